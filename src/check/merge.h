// Merging the selections of a run's command-line paths into one file list.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/hash_seed.h"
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

// Merges the selections of a run's command-line paths while they are made,
// so that each file can be measured as soon as the walk finds it. Files of
// paths that name a regular file come before walked files, in command-line
// order, and each place (by identity key) is measured, excluded or skipped
// once. An excluded path is dropped when it is a command-line path or a
// file of the run.
class SelectionMerger {
 public:
  explicit SelectionMerger(const std::vector<std::string>& paths);

  // The indices of the paths in the order they are to be selected: those
  // that name a regular file first, then the others, each in command-line
  // order.
  const std::vector<size_t>& order() const { return order_; }
  // Whether `file`, the next file of the selection of paths[i], made in
  // order(), is measured: false when its place is measured already.
  bool admit(size_t i, const SelectedFile& file);
  // The merged selection, `selections[i]` the selection of paths[i] whose
  // files admit was told of.
  MergedSelection finish(std::vector<PathSelection> selections) &&;

 private:
  const std::vector<std::string>& paths_;
  std::vector<size_t> order_;
  // One walk never meets a place twice (links below the start are not
  // followed), so identity keys, which cost a realpath each, are only
  // needed when several selections can overlap.
  bool may_overlap_;
  std::unordered_set<std::string, TextHash, std::equal_to<>> file_keys_;
  std::vector<std::vector<bool>> admitted_;  // per path, per file; when they may overlap
};

}  // namespace bv
