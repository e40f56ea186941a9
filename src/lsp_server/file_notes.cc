#include "lsp_server/file_notes.h"

#include <fmt/format.h>

#include "check/warnings.h"
#include "common/display.h"
#include "python/parse.h"

namespace bv::lsp {

std::string FileNotes::key() const {
  std::string out;
  auto add = [&out](const FileNote& n) {
    out += std::to_string(n.line);
    if (n.range)
      out += fmt::format(" {}:{}-{}:{}", n.range->start.line, n.range->start.character,
                         n.range->end.line, n.range->end.character);
    out.push_back('\0');
    out += n.message;
    out.push_back('\n');
  };
  for (const FileNote& n : markers) add(n);
  if (syntax) add(*syntax);
  return out;
}

std::vector<FileNote> marker_notes(std::span<const ProseBlock> blocks, const ToolConfig& config) {
  std::vector<FileNote> out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ProseBlock& block = blocks[i];
    if (block.marker.unrecognised().empty()) continue;
    const uint32_t line = block.first_line - 1;
    // The check's own warnings, without the place they begin with.
    const std::string lead = escape_controls(fmt::format("warning: {}:{}: ", block.path, line));
    for (std::string& text : marker_warnings(blocks.subspan(i, 1), config)) {
      if (text.starts_with(lead)) text.erase(0, lead.size());
      out.push_back({line, std::nullopt, std::move(text)});
    }
  }
  return out;
}

std::optional<FileNote> syntax_note(std::string_view text, PositionEncoding encoding) {
  python::Module module;
  const auto parsed = python::parse_module(text, module);
  if (parsed) return std::nullopt;
  const python::SyntaxError& error = parsed.error();
  const LineIndex lines(text);
  const size_t start = std::min<size_t>(error.range.start, text.size());
  const size_t end = std::max(start, std::min<size_t>(error.range.end, text.size()));
  return FileNote{0,
                  Range{lines.position(text, start, encoding), lines.position(text, end, encoding)},
                  "could not parse Python source: " + error.message()};
}

bool skipped_for_syntax(std::string_view reason) {
  return reason.starts_with("could not parse Python source: ") ||
         reason.ends_with(": stream did not contain valid UTF-8");
}

}  // namespace bv::lsp
