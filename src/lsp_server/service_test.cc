#include "lsp_server/service.h"

#include <gtest/gtest.h>

TEST(Service, Builds) {}
