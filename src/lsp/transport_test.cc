#include "lsp/transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace bv::lsp {
namespace {

// Hands out its bytes `chunk` at a time, as a pipe may.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  size_t read(char* buffer, size_t size) override {
    const size_t n = std::min({size, chunk_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

std::string body(std::string_view method) {
  return R"({"jsonrpc":"2.0","method":")" + std::string(method) + R"("})";
}

std::string framed(std::string_view method) {
  const std::string b = body(method);
  return "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
}

// One result the reader should give: for a message, its method; for a
// fault, a piece of its error text.
struct Expect {
  ReadStatus status;
  std::string text;
};

struct Case {
  const char* name;
  std::string input;
  std::vector<Expect> results;
};

std::vector<Case> cases() {
  const std::string one = body("one");
  const std::string len = std::to_string(one.size());
  const Expect next{ReadStatus::message, "after"};
  return {
      {"plain", framed("one"), {{ReadStatus::message, "one"}}},
      {"two in a row",
       framed("one") + framed("two"),
       {{ReadStatus::message, "one"}, {ReadStatus::message, "two"}}},
      {"field name in any case",
       "cOnTeNt-LeNgTh: " + len + "\r\n\r\n" + one,
       {{ReadStatus::message, "one"}}},
      {"no space after the colon, spaces around the value",
       "Content-Length:" + len + "  \r\n\r\n" + one,
       {{ReadStatus::message, "one"}}},
      {"content type before the length",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: " + len +
           "\r\n\r\n" + one,
       {{ReadStatus::message, "one"}}},
      {"older charset name utf8",
       "Content-Length: " + len + "\r\nContent-Type: application/json; charset=\"UTF8\"\r\n\r\n" +
           one,
       {{ReadStatus::message, "one"}}},
      {"unknown fields ignored",
       "X-Whatever: 1\r\nContent-Length: " + len + "\r\n\r\n" + one,
       {{ReadStatus::message, "one"}}},
      {"lines ended by a bare line feed",
       "Content-Length: " + len + "\n\n" + one,
       {{ReadStatus::message, "one"}}},
      {"stray blank lines between messages",
       framed("one") + "\r\n\r\n" + framed("after"),
       {{ReadStatus::message, "one"}, next}},
      {"other charset: body skipped",
       "Content-Length: " + len + "\r\nContent-Type: text/plain; charset=latin1\r\n\r\n" + one +
           framed("after"),
       {{ReadStatus::header_error, "unsupported Content-Type"}, next}},
      {"missing length",
       "Content-Type: application/json\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "missing Content-Length"}, next}},
      {"duplicate length: body of the first skipped",
       "Content-Length: " + len + "\r\nContent-Length: " + len + "\r\n\r\n" + one + framed("after"),
       {{ReadStatus::header_error, "duplicate Content-Length"}, next}},
      {"negative length",
       "Content-Length: -5\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length: -5"}, next}},
      {"signed length",
       "Content-Length: +5\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length"}, next}},
      {"non-numeric length",
       "Content-Length: ten\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length: ten"}, next}},
      {"digits then junk",
       "Content-Length: 12ab\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length"}, next}},
      {"empty length",
       "Content-Length:\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length"}, next}},
      {"length over 64 bits",
       "Content-Length: 99999999999999999999999\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "invalid Content-Length"}, next}},
      {"line without a colon, length known: body skipped",
       "Content-Length: " + len + "\r\nnonsense\r\n\r\n" + one + framed("after"),
       {{ReadStatus::header_error, "malformed header line: nonsense"}, next}},
      {"overlong header line",
       "X-Long: " + std::string(20000, 'x') + "\r\n\r\n" + framed("after"),
       {{ReadStatus::header_error, "header line too long"}, next}},
      {"body over the limit is skipped",
       "Content-Length: 2000\r\n\r\n" + std::string(2000, ' ') + framed("after"),
       {{ReadStatus::too_large, "2000 bytes"}, next}},
      {"bad JSON",
       "Content-Length: 5\r\n\r\n{oops" + framed("after"),
       {{ReadStatus::parse_error, "parse"}, next}},
      {"empty body",
       "Content-Length: 0\r\n\r\n" + framed("after"),
       {{ReadStatus::parse_error, "parse"}, next}},
      {"invalid UTF-8 in a string",
       "Content-Length: 6\r\n\r\n[\"\xC3(\"]" + framed("after"),
       {{ReadStatus::parse_error, "UTF-8"}, next}},
      {"two values in one body",
       "Content-Length: 4\r\n\r\n1 2 " + framed("after"),
       {{ReadStatus::parse_error, "parse"}, next}},
      {"nesting deeper than the limit",
       "Content-Length: 600\r\n\r\n" + std::string(300, '[') + std::string(300, ']') +
           framed("after"),
       {{ReadStatus::parse_error, "nested deeper"}, next}},
      {"end of input in the header", "Content-Length: 1", {}},
      {"end of input after the header", "Content-Length: 10\r\n\r\n", {}},
      {"end of input in the body", "Content-Length: 10\r\n\r\n{\"a\"", {}},
      {"end of input while skipping",
       "Content-Length: 5000\r\n\r\n   ",
       {{ReadStatus::too_large, "5000"}}},
      {"empty input", "", {}},
  };
}

TEST(MessageReader, HeaderBodyAndFaultCasesInWholeAndInPieces) {
  for (const Case& c : cases()) {
    // A pipe may cut the input anywhere: the answers must not change.
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", read " << chunk << " bytes at a time");
      ChunkedSource source(c.input, chunk);
      MessageReader reader(
          source, ReaderLimits{.max_body = 1000, .max_header_line = 8192, .max_depth = 256});
      for (const Expect& e : c.results) {
        const ReadResult r = reader.next();
        ASSERT_EQ(r.status, e.status) << r.error;
        if (e.status == ReadStatus::message) {
          EXPECT_EQ(r.message.value("method", ""), e.text);
        } else {
          EXPECT_NE(r.error.find(e.text), std::string::npos) << r.error;
        }
      }
      EXPECT_EQ(reader.next().status, ReadStatus::end);
      EXPECT_EQ(reader.next().status, ReadStatus::end);
    }
  }
}

TEST(MessageReader, BodyLargerThanOneReadArrivesWhole) {
  const std::string text(300000, 'x');
  const std::string b = R"({"text":")" + text + R"("})";
  ChunkedSource source("Content-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b, 4096);
  MessageReader reader(source);
  const ReadResult r = reader.next();
  ASSERT_EQ(r.status, ReadStatus::message);
  EXPECT_EQ(r.message["text"], text);
}

TEST(MessageReader, SkippedOversizeBodyIsNotKept) {
  // A body far over the limit passes through in pieces: the buffer never
  // holds it.
  const size_t size = size_t{8} << 20;
  ChunkedSource source("Content-Length: " + std::to_string(size) + "\r\n\r\n" +
                           std::string(size, 'x') + framed("after"),
                       65536);
  MessageReader reader(source, ReaderLimits{.max_body = 1024});
  EXPECT_EQ(reader.next().status, ReadStatus::too_large);
  EXPECT_LT(reader.buffered(), size_t{1} << 20);
  EXPECT_EQ(reader.next().message["method"], "after");
}

TEST(MessageReader, ReadsAFileDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string data = framed("one") + framed("two");
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  FdSource source(fds[0]);
  MessageReader reader(source);
  EXPECT_EQ(reader.next().message["method"], "one");
  EXPECT_EQ(reader.next().message["method"], "two");
  EXPECT_EQ(reader.next().status, ReadStatus::end);
  close(fds[0]);
}

// Keeps each write apart.
class RecordingSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    const std::lock_guard lock(mutex);
    writes.emplace_back(bytes);
    return true;
  }
  std::mutex mutex;
  std::vector<std::string> writes;
};

TEST(MessageWriter, EachMessageIsOneWholeWriteFromAnyThread) {
  RecordingSink sink;
  MessageWriter writer(sink);
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < kEach; ++i) {
          writer.send({{"thread", t}, {"i", i}, {"pad", std::string(static_cast<size_t>(i), 'p')}});
        }
      });
    }
  }
  ASSERT_EQ(sink.writes.size(), size_t{kThreads} * kEach);
  std::string all;
  for (const std::string& w : sink.writes) all += w;
  ChunkedSource source(all, 1 << 20);
  MessageReader reader(source);
  std::vector<int> next(kThreads, 0);
  for (int n = 0; n < kThreads * kEach; ++n) {
    const ReadResult r = reader.next();
    ASSERT_EQ(r.status, ReadStatus::message);
    const int t = r.message["thread"];
    // Each thread's messages in the order it sent them.
    EXPECT_EQ(r.message["i"], next[static_cast<size_t>(t)]++);
  }
  EXPECT_EQ(reader.next().status, ReadStatus::end);
}

TEST(MessageWriter, InvalidUtf8InAStringIsReplacedNotThrown) {
  const std::string f = frame_message({{"path", "/tmp/\xFF.py"}});
  EXPECT_NE(f.find("/tmp/\xEF\xBF\xBD.py"), std::string::npos) << f;
  const size_t header_end = f.find("\r\n\r\n");
  ASSERT_NE(header_end, std::string::npos);
  EXPECT_EQ(f.substr(0, header_end),
            "Content-Length: " + std::to_string(f.size() - header_end - 4));
}

TEST(MessageWriter, FailedSinkStaysFailed) {
  class FailingSink final : public ByteSink {
   public:
    bool write(std::string_view) override {
      ++calls;
      return false;
    }
    int calls = 0;
  } sink;
  MessageWriter writer(sink);
  EXPECT_FALSE(writer.send(1));
  EXPECT_FALSE(writer.send(2));
  EXPECT_EQ(sink.calls, 1);
}

}  // namespace
}  // namespace bv::lsp
