/*
 * Finds forms in an already-read TOML tree that toml++ accepts but TOML 1.1 does not: bare keys
 * with characters outside A-Z, a-z, 0-9, '_' and '-', and floats written in hexadecimal. The
 * Checker walks tables and arrays depth-first, checking each key before its value, and stops at
 * the first fault. For each key and float it turns the reader's line and column back into a byte
 * offset, to see how the item was written. The text must be the one the tree came from and must
 * outlive the Checker, which holds only a view of it.
 */
#include "config/toml_strict.h"

#include <vector>

namespace bv {

namespace {

class Checker {
 public:
  explicit Checker(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }

  std::optional<TomlFault> table(const toml::table& t) const {
    for (const auto& [key, value] : t) {
      if (auto f = bare_key(key)) return f;
      if (auto f = node(value)) return f;
    }
    return std::nullopt;
  }

 private:
  std::optional<TomlFault> node(const toml::node& n) const {
    if (const toml::table* t = n.as_table()) return table(*t);
    if (const toml::array* a = n.as_array()) {
      for (const toml::node& element : *a)
        if (auto f = node(element)) return f;
      return std::nullopt;
    }
    if (n.is_floating_point()) {
      std::string_view s = at(n.source().begin);
      // The sign is dropped first so that -0x1p3 is caught as well as 0x1p3.
      if (s.starts_with('+') || s.starts_with('-')) s.remove_prefix(1);
      if (s.starts_with("0x") || s.starts_with("0X"))
        return TomlFault{n.source(), "hexadecimal floats are not part of TOML 1.1"};
    }
    return std::nullopt;
  }

  // A key written without quotes may only use A-Z, a-z, 0-9, '_' and '-'.
  std::optional<TomlFault> bare_key(const toml::key& key) const {
    std::string_view written = at(key.source().begin);
    // A quoted key may hold any characters, so only keys written without a leading quote are
    // checked; an empty view, from a position outside the text, also passes.
    if (written.empty() || written.front() == '"' || written.front() == '\'') return std::nullopt;
    for (char c : key.str()) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
      if (!ok)
        return TomlFault{key.source(),
                         "a bare key may only hold the letters A-Z and a-z, the digits 0-9, '_' "
                         "and '-'; quote this key"};
    }
    return std::nullopt;
  }

  // The text from a reader position (1-based line, column in characters) on.
  std::string_view at(const toml::source_position& p) const {
    if (p.line == 0 || p.line > line_starts_.size()) return {};
    size_t i = line_starts_[p.line - 1];
    // Each step moves one character: past its lead byte, then past any UTF-8 continuation bytes
    // (10xxxxxx). In "é = 1", column 2 moves from byte 0 over C3 A9 to byte 2. A column past the
    // line's end stops at its newline.
    for (size_t c = 1; c < p.column && i < text_.size() && text_[i] != '\n'; ++c) {
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return text_.substr(i);
  }

  std::string_view text_;
  std::vector<size_t> line_starts_;
};

}  // namespace

std::optional<TomlFault> find_beyond_toml11(const toml::table& root, std::string_view text) {
  return Checker(text).table(root);
}

}  // namespace bv
