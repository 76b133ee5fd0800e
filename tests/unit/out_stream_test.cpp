#include "platform/out_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace quorvex::platform {
namespace {

// The stream's buffer: the small one inside it, a large one from the
// allocator, and a large one asked for and refused, where the small one
// must serve with the same bytes.
struct buffer_case {
  const char* name;
  std::size_t capacity;
  bool refused;
};
const buffer_case buffer_cases[] = {
    {"small", out_stream::minimum_capacity, false},
    {"large", out_stream::default_capacity, false},
    {"large_refused", out_stream::default_capacity, true},
};

class OutStream : public testing::TestWithParam<buffer_case> {
 protected:
  OutStream() {
    if (GetParam().refused) memory_.refuse_from(1);
  }
  ~OutStream() override {
    // A buffer larger than the stream's own is asked for once a stream, and
    // only then.
    const bool large = GetParam().capacity > out_stream::minimum_capacity;
    EXPECT_EQ(memory_.requests(), large ? streams_ : 0u);
    EXPECT_EQ(memory_.refused(), GetParam().refused);
  }

  std::string written(line_ends mode, const std::string& text, bool raw = false) {
    test::vector_sink sink;
    {
      out_stream out(sink, mode, memory_, GetParam().capacity);
      ++streams_;
      if (raw) {
        out.write_raw(text.data(), text.size());
      } else {
        out.write(text.data(), text.size());
      }
      EXPECT_TRUE(out.flush());
      EXPECT_FALSE(out.failed());
    }
    return sink.str();
  }

  test::failing_allocator memory_;
  std::size_t streams_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Buffers, OutStream, testing::ValuesIn(buffer_cases),
                         [](const testing::TestParamInfo<buffer_case>& info) {
                           return std::string(info.param.name);
                         });

// Text mode turns every LF into CR LF, including an LF after a CR; binary
// mode and raw writes pass every byte as it is. Long texts cross the buffer.
TEST_P(OutStream, LineEndsAndBytesAsTheyAre) {
  std::string long_text;
  std::string long_crlf;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = "line " + std::to_string(i) + (i % 3 == 0 ? "\r" : "");
    long_text += piece + "\n";
    long_crlf += piece + "\r\n";
  }
  struct text_case {
    std::string in;
    std::string text_mode;
  };
  const text_case cases[] = {
      {"", ""},
      {"\n", "\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"\r\n", "\r\r\n"},
      {"\n\n\r", "\r\n\r\n\r"},
      {std::string("\0\n\xFF", 3), std::string("\0\r\n\xFF", 4)},
      {long_text, long_crlf},
  };
  for (const text_case& c : cases) {
    EXPECT_EQ(written(line_ends::text, c.in), c.text_mode) << testing::PrintToString(c.in);
    EXPECT_EQ(written(line_ends::binary, c.in), c.in);
    EXPECT_EQ(written(line_ends::text, c.in, true), c.in) << "raw";
  }
}

// The first refusal of the sink is remembered: flush() says so, and nothing
// more is handed to the sink, until the stream is given another one.
TEST_P(OutStream, FirstFailedWriteIsRemembered) {
  const std::string chunk(10000, 'x');
  test::vector_sink refusing(5000);
  test::vector_sink next;
  {
    out_stream out(refusing, line_ends::binary, memory_, GetParam().capacity);
    ++streams_;
    out.write(chunk.data(), chunk.size());
    out.write(chunk.data(), chunk.size());
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    out.write("more", 4);
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(refusing.writes_after_refusal(), 0);

    out.retarget(next);
    EXPECT_FALSE(out.failed());
    out.write("fresh\n", 6);
    EXPECT_TRUE(out.flush());
  }
  EXPECT_TRUE(refusing.refused());
  EXPECT_EQ(refusing.str(), std::string(refusing.bytes().size(), 'x'));
  EXPECT_EQ(next.str(), "fresh\n");
}

}  // namespace
}  // namespace quorvex::platform
