// The warnings a check prints on standard error, made as data: each is a
// complete text beginning "warning: ", without its final line break, with
// control characters of paths and quoted input escaped.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/merge.h"
#include "config/config.h"
#include "extract/prose.h"

namespace bv {

// When `ignore` holds every rule: no finding can be reported.
std::optional<std::string> all_rules_ignored_warning(const ToolConfig& config);

// When the run has no file to measure and none skipped: which paths held
// none, and how many paths `exclude` removed.
std::vector<std::string> nothing_to_measure_warnings(const std::vector<std::string>& paths,
                                                     const MergedSelection& run,
                                                     const ToolConfig& config);

// One warning per marker piece that is not a rule code, for the blocks that
// matter under `config`: over their word limit (rule not ignored) or long
// enough to be compared for repeats, in block order.
std::vector<std::string> marker_warnings(std::span<const ProseBlock> blocks,
                                         const ToolConfig& config);

// The list of skipped files, sorted, and, unless BVR003 is ignored, the note
// that repeats were looked for in an incomplete set. Empty when nothing was
// skipped.
std::vector<std::string> skipped_files_warnings(const std::vector<SkippedFile>& skipped,
                                                const ToolConfig& config);

}  // namespace bv
