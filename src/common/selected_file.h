// A file chosen for measuring, as reports show it and as it is opened.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "common/file.h"

namespace bv {

struct SelectedFile {
  // A file named directly: opened by its path, following links.
  SelectedFile(std::string path) : path(std::move(path)) {}  // NOLINT: implicit
  // A file found by walking `start`: opened as the part of `path` from
  // `below` on, relative to `start`, with no link followed, so that nothing
  // put in place of a walked directory leads the read out of the tree.
  SelectedFile(std::string path, std::shared_ptr<const OpenDir> start, size_t below)
      : path(std::move(path)), start(std::move(start)), below(below) {}

  std::string path;                      // raw bytes, shaped as reports show it
  std::shared_ptr<const OpenDir> start;  // the walk's start, open; null when named
  size_t below = 0;                      // where in `path` the part below `start` begins

  bool walked() const { return start != nullptr; }
  // Reads the file whole into `out`, as read_regular_file (named) or
  // read_regular_file_below (walked) does.
  std::expected<void, ReadError> read(uint64_t limit, std::string& out) const {
    if (!start) return read_regular_file(path, limit, out);
    return read_regular_file_below(start->fd(), path.c_str() + below, limit, out);
  }
};

}  // namespace bv
