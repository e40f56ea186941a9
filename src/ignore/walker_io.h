// Reading the files the walker takes its rules from: ignore files and git
// configuration files.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "common/file.h"

namespace bv::ignore {

// The most bytes read from one such file: far above any real one, it keeps a
// huge or sparse file from exhausting memory or time.
inline constexpr uint64_t kMaxRulesFileBytes = uint64_t(16) << 20;

// Reads the whole of `path` (relative to `dir_fd`, or AT_FDCWD) into `out`
// when it is a regular file of at most kMaxRulesFileBytes, following links.
// Never blocks on a fifo and never opens a device. The walk passes over a
// file that is missing, of another type, unreadable or too large alike;
// the error says which it was.
std::expected<void, ReadError> read_rules_file(int dir_fd, const char* path, std::string& out);

}  // namespace bv::ignore
