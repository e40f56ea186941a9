/*
 * Turns paths into identity keys and merges the per-path selections of a run so that places
 * reached through several command-line paths are measured, excluded or skipped once. The merger
 * fixes the selection order when it is built (paths naming regular files first), records in admit
 * whether each file arriving during the walk is the first of its key, and finish replays those
 * flags over the finished selections in the same order. Hence admit must see each file of each
 * selection, in order(), before finish runs.
 */
#include "check/merge.h"

#include <sys/stat.h>

#include "common/display.h"
#include "common/file.h"

namespace bv {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Canonical form first; failing that, only the parent is canonicalised and the last component is
// rejoined. For example "dir/a.py/" gives parent "dir" and last "a.py", a bare "a.py" gets parent
// ".", and "/x" gets parent "/", joined without a doubled slash.
std::string identity_key(const std::string& path) {
  if (auto c = canonical_path(path)) return *c;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (auto c = canonical_path(parent)) return *c == "/" ? "/" + last : *c + "/" + last;
  return path;
}

SelectionMerger::SelectionMerger(const std::vector<std::string>& paths)
    : paths_(paths), may_overlap_(paths.size() > 1) {
  std::vector<size_t> walked;
  for (size_t i = 0; i < paths.size(); ++i)
    (is_regular_file(paths[i]) ? order_ : walked).push_back(i);
  order_.insert(order_.end(), walked.begin(), walked.end());
  if (may_overlap_) admitted_.resize(paths.size());
}

bool SelectionMerger::admit(size_t i, const SelectedFile& file) {
  if (!may_overlap_) return true;
  // The insert reports true only the first time a key is seen, so a later path reaching the same
  // place is refused.
  const bool first = file_keys_.insert(identity_key(file.path)).second;
  admitted_[i].push_back(first);
  return first;
}

MergedSelection SelectionMerger::finish(std::vector<PathSelection> selections) && {
  MergedSelection merged;
  for (size_t i : order_) {
    std::vector<SelectedFile>& files = selections[i].files;
    for (size_t k = 0; k < files.size(); ++k)
      if (!may_overlap_ || admitted_[i][k]) merged.files.push_back(std::move(files[k]));
    files = {};
  }

  std::unordered_set<std::string, TextHash, std::equal_to<>> excluded_seen;
  if (may_overlap_) {
    // Seeding with the command-line paths and the measured files' keys drops an excluded entry
    // naming either; the insert also drops repeated excluded entries.
    for (const std::string& p : paths_) excluded_seen.insert(identity_key(p));
    excluded_seen.insert(file_keys_.begin(), file_keys_.end());
  }
  for (PathSelection& sel : selections)
    for (std::string& e : sel.excluded)
      if (!may_overlap_ || excluded_seen.insert(identity_key(e)).second)
        merged.excluded.push_back(display_bytes(e));

  std::unordered_set<std::string> skipped_seen;
  for (PathSelection& sel : selections)
    for (SkippedFile& s : sel.skipped)
      if (!may_overlap_ || skipped_seen.insert(identity_key(s.path)).second)
        merged.skipped.push_back(std::move(s));
  return merged;
}

}  // namespace bv
