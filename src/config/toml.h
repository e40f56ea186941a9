// toml++ as this folder uses it: header-only, with the TOML 1.1 additions and
// without exceptions (the build sets the three switches for src/config).
// Included by this folder's sources only.
#pragma once

#include <toml++/toml.h>
