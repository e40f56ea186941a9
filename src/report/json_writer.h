// A streaming JSON writer with a fixed layout: two-space indents, one member
// or element per line, empty arrays as "[]".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next value belongs to this key; only inside an object.
  void key(std::string_view name);
  void string(std::string_view value);
  void integer(uint64_t value);
  void boolean(bool value);
  // A value already rendered as JSON (a number).
  void raw(std::string_view json);
  // Ends the line the document ends on; nothing may follow.
  void end_line() { out_ += '\n'; }
  std::string take() { return std::move(out_); }
  // How many bytes are written and not yet taken or drained.
  size_t pending() const { return out_.size(); }
  // Hands what is written so far to `sink` (which returns false to stop)
  // and goes on from empty, so that a long document need not be held whole.
  template <class Sink>
  bool drain_to(Sink&& sink) {
    const bool more = sink(std::string_view(out_));
    out_.clear();
    return more;
  }

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline_indent(size_t depth);

  std::string out_;
  // Per open container: how many members or elements it has so far.
  std::vector<size_t> counts_;
  bool after_key_ = false;
};

// `value` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view value);

}  // namespace bv
