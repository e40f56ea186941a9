// Merging the selections of a run's command-line paths into one file list.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "walk/select.h"

namespace bv {

// What a run measures and reports from the selections of all its paths.
struct MergedSelection {
  std::vector<SelectedFile> files;    // raw bytes, in measuring order
  std::vector<std::string> excluded;  // as displayed
  std::vector<SkippedFile> skipped;
};

// The identity key of a path: canonical form, else the canonical parent
// joined with the last component, else the path as given. Two paths are the
// same place when their keys are equal.
std::string identity_key(const std::string& path);

// Merges `selections[i]`, the selection of `paths[i]`, in command-line
// order: files of paths that name a regular file come before walked files,
// and each place (by identity key) is measured, excluded or skipped once.
// An excluded path is dropped when it is a command-line path or a file of
// the run.
MergedSelection merge_selections(const std::vector<std::string>& paths,
                                 std::vector<PathSelection> selections);

}  // namespace bv
