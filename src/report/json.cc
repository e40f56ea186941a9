/*
 * Renders a RunReport as the versioned JSON document through a JsonWriter. The text goes to a sink
 * in pieces each time the pending output grows past kPiece, so the document is never built whole.
 * Skipped files and exclusions are sorted first, findings are written in the report's order, and a
 * cluster's places are drained one at a time. render_json_report runs the same writer with a sink
 * that appends everything to one string.
 */
#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "report/json_writer.h"

namespace bv {

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  // to_chars picks the shortest round-trip form; make sure it reads as a
  // float in JSON (1 -> 1.0, 1e+20 -> 1.0e+20).
  size_t exp = s.find_first_of("eE");
  // For 1e300, to_chars gives "1e+300": the mantissa "1" gains ".0" and the exponent is put back,
  // giving "1.0e+300"; 7.0/9 already has a point and is left unchanged.
  std::string mantissa = s.substr(0, exp);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  return exp == std::string::npos ? mantissa : mantissa + s.substr(exp);
}

namespace {

void write_location(JsonWriter& w, const Location& l) {
  w.begin_object();
  w.key("path");
  w.string(l.path);
  w.key("line");
  w.integer(l.line);
  w.key("end_line");
  w.integer(l.end_line);
  w.key("prose_kind");
  w.string(prose_kind_text(l.kind));
  w.end_object();
}

// 256 << 10 is 262144 bytes. Below this, drain_full_piece returns true without calling the sink; a
// piece is drained only once it reaches the threshold, so it can run over by the last location or
// finding written.
constexpr size_t kPiece = size_t(256) << 10;

// Hands the written text to `sink` once a piece's worth is pending.
template <class Sink>
bool drain_full_piece(JsonWriter& w, const Sink& sink) {
  return w.pending() < kPiece || w.drain_to(sink);
}

// One finding object; a cluster's places are drained as they are written,
// so that a finding of a million places is never held whole. `message` is
// scratch space for the message.
bool write_finding(JsonWriter& w, const Finding& f, std::string& message,
                   const std::function<bool(std::string_view)>& sink) {
  w.begin_object();
  w.key("code");
  w.string(rule_code_text(f.code));
  w.key("path");
  w.string(f.location.path);
  w.key("line");
  w.integer(f.location.line);
  w.key("end_line");
  w.integer(f.location.end_line);
  w.key("prose_kind");
  w.string(prose_kind_text(f.location.kind));
  message.clear();
  append_message(message, f);
  w.key("message");
  w.string(message);
  // Without a cluster, the detail is taken to be a VolumeDetail; std::get throws
  // std::bad_variant_access if it holds anything else.
  if (const ClusterDetail* c = f.cluster()) {
    w.key("locations");
    w.begin_array();
    for (const Location& l : c->locations) {
      write_location(w, l);
      // A false from the sink stops the finding in the middle of its array, and write_json_report
      // returns false at once.
      if (!drain_full_piece(w, sink)) return false;
    }
    w.end_array();
    w.key("weakest");
    w.begin_object();
    w.key("first");
    write_location(w, c->weakest.first);
    w.key("second");
    write_location(w, c->weakest.second);
    w.key("similarity");
    w.raw(json_number(c->weakest.similarity));
    w.end_object();
  } else {
    const auto& v = std::get<VolumeDetail>(f.detail);
    w.key("words");
    w.integer(v.words);
    w.key("max_volume");
    w.integer(v.max_volume);
  }
  w.end_object();
  return drain_full_piece(w, sink);
}

}  // namespace

bool write_json_report(const RunReport& report, const std::function<bool(std::string_view)>& sink) {
  std::vector<const SkippedFile*> skipped;
  skipped.reserve(report.skipped.size());
  for (const SkippedFile& s : report.skipped) skipped.push_back(&s);
  // The sort is bytewise, by path and then by reason, so "B.py" comes before "a.py"; sorting
  // pointers leaves the records themselves in place.
  std::sort(skipped.begin(), skipped.end(), [](const SkippedFile* a, const SkippedFile* b) {
    if (a->path != b->path) return a->path < b->path;
    return a->reason < b->reason;
  });
  std::vector<std::string_view> excluded(report.excluded.begin(), report.excluded.end());
  std::sort(excluded.begin(), excluded.end());

  JsonWriter w;
  w.begin_object();
  w.key("schema_version");
  w.string("2");
  w.key("complete");
  w.boolean(report.complete());
  w.key("skipped");
  w.begin_array();
  for (const SkippedFile* s : skipped) {
    w.begin_object();
    w.key("path");
    w.string(s->path);
    w.key("reason");
    w.string(s->reason);
    w.end_object();
  }
  w.end_array();
  w.key("excluded");
  w.begin_array();
  for (std::string_view e : excluded) w.string(e);
  w.end_array();
  w.key("findings");
  w.begin_array();
  std::string message;
  for (const Finding& f : report.findings)
    if (!write_finding(w, f, message, sink)) return false;
  w.end_array();
  w.end_object();
  w.end_line();
  return w.drain_to(sink);
}

std::string render_json_report(const RunReport& report) {
  std::string out;
  // This sink always returns true, so the bool from write_json_report carries nothing and is
  // dropped.
  write_json_report(report, [&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

}  // namespace bv
