#include "lsp/transport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>

namespace bv::lsp {

size_t FdSource::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

bool FdSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

constexpr size_t kChunk = 65536;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A header value as shown in a fault: cut short, as it may be anything.
std::string shown(std::string_view value) {
  constexpr size_t kShown = 40;
  if (value.size() <= kShown) return std::string(value);
  return std::string(value.substr(0, kShown)) + "...";
}

// A Content-Length value: decimal digits only, no sign, within 64 bits.
std::optional<uint64_t> parse_length(std::string_view value) {
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  if (value.front() < '0' || value.front() > '9') return std::nullopt;
  return n;
}

// Whether a Content-Type value names UTF-8 or no charset at all (UTF-8 is
// the default). "utf8" is taken too, as older clients wrote it.
bool charset_is_utf8(std::string_view value) {
  size_t semicolon = value.find(';');
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view parameter = trim(value.substr(0, semicolon));
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim(parameter.substr(0, equals)), "charset")) continue;
    std::string_view charset = trim(parameter.substr(equals + 1));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
      charset = charset.substr(1, charset.size() - 2);
    }
    return equals_ignoring_case(charset, "utf-8") || equals_ignoring_case(charset, "utf8");
  }
  return true;
}

struct TooDeep {};

}  // namespace

MessageReader::MessageReader(ByteSource& source, ReaderLimits limits)
    : source_(source), limits_(limits) {}

bool MessageReader::fill() {
  if (ended_) return false;
  // Drop what was taken once it is most of the buffer, so that the buffer
  // stays near the size of one message.
  if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
    buffer_.erase(0, pos_);
    pos_ = 0;
    // Nor does the room a large message took stay taken.
    if (buffer_.empty() && buffer_.capacity() > 4 * kChunk) buffer_.shrink_to_fit();
  }
  // Read straight into the buffer's spare room, which is not cleared
  // first: a client sends many small messages.
  const size_t old_size = buffer_.size();
  size_t n = 0;
  buffer_.resize_and_overwrite(old_size + kChunk, [&](char* data, size_t) {
    n = source_.read(data + old_size, kChunk);
    return old_size + n;
  });
  if (n == 0) ended_ = true;
  return n > 0;
}

bool MessageReader::skip(size_t count) {
  for (;;) {
    const size_t taken = std::min(count, buffered());
    pos_ += taken;
    count -= taken;
    if (count == 0) return true;
    buffer_.clear();
    pos_ = 0;
    if (!fill()) return false;
  }
}

MessageReader::LineStatus MessageReader::read_line(std::string& line) {
  // How much of the buffered bytes is known to hold no line feed; counted
  // from pos_, which fill() may move.
  size_t searched = 0;
  bool too_long = false;
  for (;;) {
    const size_t newline = buffer_.find('\n', pos_ + searched);
    if (newline != std::string::npos) {
      if (newline - pos_ > limits_.max_header_line) too_long = true;
      if (!too_long) {
        size_t end = newline;
        if (end > pos_ && buffer_[end - 1] == '\r') --end;
        line.assign(buffer_, pos_, end - pos_);
      }
      pos_ = newline + 1;
      return too_long ? LineStatus::too_long : LineStatus::line;
    }
    if (buffered() > limits_.max_header_line) {
      // Keep nothing of an overlong line: drop what is buffered and look
      // for its end in what comes next.
      too_long = true;
      buffer_.clear();
      pos_ = 0;
    }
    searched = buffered();
    if (!fill()) return LineStatus::end;
  }
}

ReadResult MessageReader::next() {
  if (ended_ && buffered() == 0) return {};
  std::optional<uint64_t> length;
  std::string fault;
  bool any_field = false;
  std::string line;
  for (;;) {
    const LineStatus status = read_line(line);
    if (status == LineStatus::end) return {};
    if (status == LineStatus::too_long) {
      if (fault.empty()) fault = "header line too long";
      any_field = true;
      continue;
    }
    if (line.empty()) {
      // Blank lines before a header are stray line breaks: skip them.
      if (!any_field) continue;
      break;
    }
    any_field = true;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (fault.empty()) fault = "malformed header line: " + shown(line);
      continue;
    }
    const std::string_view name = trim(std::string_view(line).substr(0, colon));
    const std::string_view value = trim(std::string_view(line).substr(colon + 1));
    if (equals_ignoring_case(name, "Content-Length")) {
      const auto parsed = parse_length(value);
      if (length) {
        if (fault.empty()) fault = "duplicate Content-Length";
      } else if (parsed) {
        length = parsed;
      } else if (fault.empty()) {
        fault = "invalid Content-Length: " + shown(value);
      }
    } else if (equals_ignoring_case(name, "Content-Type")) {
      if (!charset_is_utf8(value) && fault.empty()) {
        fault = "unsupported Content-Type: " + shown(value);
      }
    }
  }

  if (!length) {
    return {ReadStatus::header_error, {}, fault.empty() ? "missing Content-Length" : fault};
  }
  if (!fault.empty()) {
    skip(*length);
    return {ReadStatus::header_error, {}, fault};
  }
  if (*length > limits_.max_body) {
    skip(*length);
    return {ReadStatus::too_large,
            {},
            "message of " + std::to_string(*length) + " bytes is over the limit of " +
                std::to_string(limits_.max_body)};
  }
  const auto size = static_cast<size_t>(*length);
  if (buffered() < size) {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    buffer_.reserve(size);
    while (buffered() < size) {
      if (!fill()) {
        buffer_.clear();
        pos_ = 0;
        return {};
      }
    }
  }
  const char* begin = buffer_.data() + pos_;
  pos_ += size;

  ReadResult result{ReadStatus::message, {}, {}};
  const int max_depth = limits_.max_depth;
  const Json::parser_callback_t depth_check = [max_depth](int depth, Json::parse_event_t event,
                                                          Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= max_depth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    result.message = Json::parse(begin, begin + size, depth_check);
  } catch (const Json::exception& e) {
    result = {ReadStatus::parse_error, {}, e.what()};
  } catch (const TooDeep&) {
    result = {ReadStatus::parse_error,
              {},
              "value nested deeper than " + std::to_string(max_depth) + " levels"};
  }
  return result;
}

std::string frame_message(const Json& message) {
  // Text this program made may hold bytes that are not UTF-8 (a path, a
  // file's text): they are replaced rather than failing the message.
  const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed += body;
  return framed;
}

bool MessageWriter::send(const Json& message) {
  const std::string framed = frame_message(message);
  const std::lock_guard lock(mutex_);
  if (failed_) return false;
  if (!sink_.write(framed)) failed_ = true;
  return !failed_;
}

}  // namespace bv::lsp
