// The framing of messages on a byte stream: each message is a header of
// "Name: value" lines ended by "\r\n", a blank line, and a body of exactly
// Content-Length bytes holding one JSON value in UTF-8.
//
// The reader never trusts its input. Every fault ends in a result that says
// what was wrong, and the reader goes on with the bytes after it: a header
// fault with a usable Content-Length skips that message's body; without one
// the bytes that follow are read as the next header. A body over the size
// limit is skipped without being kept. The end of the input, anywhere, is a
// clean end.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bv::lsp {

using Json = nlohmann::json;

// Where a reader gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`: how many (at least one), or 0
  // at the end of the input or on an error that ends it.
  virtual size_t read(char* buffer, size_t size) = 0;
};

// Reads a file descriptor (standard input), retrying interrupted reads.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  size_t read(char* buffer, size_t size) override;

 private:
  int fd_;
};

// Where a writer puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`; false if they could not all be written.
  virtual bool write(std::string_view bytes) = 0;
};

// Writes a file descriptor (standard output), retrying interrupted and
// partial writes.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;

 private:
  int fd_;
};

struct ReaderLimits {
  // The largest body read; a larger one is skipped.
  size_t max_body = size_t{64} << 20;
  // The longest header line kept; a longer one is a header fault.
  size_t max_header_line = 8192;
  // The deepest nesting of arrays and objects in a body; a deeper one is a
  // parse error (a value's memory grows with its depth).
  int max_depth = 256;
};

enum class ReadStatus : unsigned char {
  // `message` holds the body's JSON value.
  message,
  // The body is not JSON (or not UTF-8): answer with a parse error.
  parse_error,
  // The header is malformed, or names an encoding other than UTF-8.
  header_error,
  // The body is larger than the limit; it was skipped.
  too_large,
  // The input ended; nothing more will be read.
  end,
};

struct ReadResult {
  ReadStatus status = ReadStatus::end;
  Json message;
  // For the faults: what was wrong, for the log.
  std::string error;
};

class MessageReader {
 public:
  explicit MessageReader(ByteSource& source, ReaderLimits limits = {});
  // The next message or fault. After `end`, always `end`.
  ReadResult next();
  // Bytes read from the source and not yet taken by a message.
  size_t buffered() const { return buffer_.size() - pos_; }

 private:
  enum class LineStatus : unsigned char { line, too_long, end };
  // The next header line, without its "\n" or "\r\n", in `line`.
  LineStatus read_line(std::string& line);
  // Reads more bytes into the buffer; false at the end of the input.
  bool fill();
  // Discards `count` bytes of input; false if the input ended first.
  bool skip(size_t count);

  ByteSource& source_;
  ReaderLimits limits_;
  std::string buffer_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// The bytes of one framed message.
std::string frame_message(const Json& message);

// Writes framed messages, each with one write to the sink, from any number
// of threads.
class MessageWriter {
 public:
  explicit MessageWriter(ByteSink& sink) : sink_(sink) {}
  // False if the sink failed (now or before): the peer is gone.
  bool send(const Json& message);

 private:
  std::mutex mutex_;
  ByteSink& sink_;
  bool failed_ = false;
};

}  // namespace bv::lsp
