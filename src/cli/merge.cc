/*
 * Merges the per-path selections into one run's lists of files, excluded paths and skipped files.
 * Files of arguments that name a regular file come first, then walked files, each group in
 * command-line order. When more than one path is given, identity keys drop every later repeat of a
 * place in each list; with a single path the keys are never computed.
 */
#include "cli/merge.h"

#include <sys/stat.h>

#include <unordered_set>

#include "common/display.h"
#include "common/file.h"
#include "common/hash_seed.h"

namespace bv {
namespace {

// stat follows links, so a link to a regular file counts as one; a path stat cannot read counts as
// not one.
bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string identity_key(const std::string& path) {
  if (auto c = canonical_path(path)) return *c;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  // Example, after trailing slashes are trimmed: "a/b/" becomes "a/b" with parent "a" and last
  // "b"; "/x" has parent "/"; a bare "x" has parent ".".
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (auto c = canonical_path(parent)) return *c == "/" ? "/" + last : *c + "/" + last;
  return path;
}

MergedSelection merge_selections(const std::vector<std::string>& paths,
                                 std::vector<PathSelection> selections) {
  MergedSelection merged;
  std::vector<SelectedFile>& files = merged.files;
  std::vector<SelectedFile> walked;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::vector<SelectedFile>& into = is_regular_file(paths[i]) ? files : walked;
    into.insert(into.end(), std::make_move_iterator(selections[i].files.begin()),
                std::make_move_iterator(selections[i].files.end()));
  }
  files.insert(files.end(), std::make_move_iterator(walked.begin()),
               std::make_move_iterator(walked.end()));

  // One walk never meets a place twice (links below the start are not
  // followed), so identity keys, which cost a realpath each, are only needed
  // when several selections can overlap.
  const bool may_overlap = paths.size() > 1;
  std::unordered_set<std::string, TextHash, std::equal_to<>> file_keys;
  if (may_overlap)
    std::erase_if(files, [&](const SelectedFile& f) {
      // insert fails for a key already held, so the first copy stays: a file named directly wins
      // over the same file found by a walk.
      return !file_keys.insert(identity_key(f.path)).second;
    });

  std::unordered_set<std::string, TextHash, std::equal_to<>> excluded_seen;
  if (may_overlap) {
    // Seeding with the command-line paths and the run's files drops any excluded entry that names
    // either.
    for (const std::string& p : paths) excluded_seen.insert(identity_key(p));
    excluded_seen.insert(file_keys.begin(), file_keys.end());
  }
  for (PathSelection& sel : selections)
    for (std::string& e : sel.excluded)
      if (!may_overlap || excluded_seen.insert(identity_key(e)).second)
        merged.excluded.push_back(display_bytes(e));

  std::unordered_set<std::string> skipped_seen;
  for (PathSelection& sel : selections)
    for (SkippedFile& s : sel.skipped)
      if (!may_overlap || skipped_seen.insert(identity_key(s.path)).second)
        merged.skipped.push_back(std::move(s));
  return merged;
}

}  // namespace bv
