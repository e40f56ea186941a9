/*
 * JsonWriter appends everything to out_ and keeps counts_, one member count per open container.
 * The first member of each container gets no comma, and after_key_ keeps a value on its key's
 * line.
 */
#include "report/json_writer.h"

#include <fmt/format.h>

namespace bv {

void append_json_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of characters copied as they are
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // Printable bytes other than the quote and the backslash only lengthen the run that is later
    // copied in one append.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(value.substr(run));
  out += '"';
}

void JsonWriter::newline_indent(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value written with no container open, the document's root, gets no comma or line break.
  if (!counts_.empty()) {
    // The post-increment lets the first member read 0, so only the later ones get a comma.
    if (counts_.back()++ > 0) out_ += ',';
    newline_indent(counts_.size());
  }
}

void JsonWriter::key(std::string_view name) {
  // counts_.back() needs an open container, so key must not be called at the top level.
  if (counts_.back()++ > 0) out_ += ',';
  newline_indent(counts_.size());
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
  size_t n = counts_.back();
  counts_.pop_back();
  // An empty container closes on the same line, as "[]" or "{}"; otherwise the bracket goes on a
  // new line at the parent's depth.
  if (n > 0) newline_indent(counts_.size());
  out_ += bracket;
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::integer(uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace bv
