// A valid table, decoded from the input, carried binary -> text -> binary ->
// text in memory through the public library.
//
// The input is decoded record by record until it runs out. Each record
// starts with a control byte c:
//   c & 7      name length 2 + (c & 7) % 6, that is 2 to 7 characters
//   c & 0x08   reuse the previous record's name (and length) ...
//   c & 0x10   ... with the case of its letters swapped
//   c & 0x20   FramesPerDirection and AnimationSpeed from 4 bytes each,
//              otherwise from one signed byte each
//   c & 0x40   FrameData from 144 bytes, otherwise from one byte b as
//              b, b + 1, b + 2, ... (modulo 256)
//   c & 0x80   for a 7-character name, one more byte for the name field's
//              eighth byte, which the text form never holds
// followed by the name bytes (unless reused) and the values. A name byte that
// is zero or white space is replaced by itself | 0x40, and so is the last
// byte of a name that begins and ends with a double quote, which would read
// back as the bytes between the quotes. Missing bytes read as zero. The binary table is the
// model's: every record in the block of its name's bucket, in decoding order.
//
// Checked against the model: the text is the model's text table of those
// records (every record once, in name order with equal names in the order of
// the binary table); it reads back, through a file as the tool reads it, as
// those lines, each record without its eighth byte and in its name's bucket;
// the binary table written from them is the model's, block by block in text
// order; the duplicated names are the model's for those lines; and that
// binary table gives the very same text again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quorvex/quorvex.h"

namespace {

using namespace quorvex;
namespace model = fuzz::model;

struct input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool empty() const { return pos >= size; }
  unsigned char byte() { return pos < size ? data[pos++] : 0; }
};

bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<model::record> decode(input in) {
  std::vector<model::record> records;
  while (!in.empty()) {
    const unsigned char c = in.byte();
    model::record record;
    auto& r = record.bytes;
    std::size_t length = 2 + (c & 7u) % 6;
    if ((c & 0x08) != 0 && !records.empty()) {
      const auto& previous = records.back().bytes;
      length = model::printed_length(previous.data());
      for (std::size_t i = 0; i < length; ++i) {
        r[i] = previous[i];
        if ((c & 0x10) != 0 && is_letter(r[i])) r[i] ^= 0x20;
      }
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        unsigned char b = in.byte();
        if (b == 0 || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r' || b == ' ') {
          b |= 0x40;
        }
        r[i] = b;
      }
      if (r[0] == '"' && r[length - 1] == '"') r[length - 1] |= 0x40;
    }
    if ((c & 0x20) != 0) {
      for (std::size_t i = 8; i < 16; ++i) r[i] = in.byte();
    } else {
      model::store_le32(&r[8], static_cast<signed char>(in.byte()));
      model::store_le32(&r[12], static_cast<signed char>(in.byte()));
    }
    if ((c & 0x40) != 0) {
      for (std::size_t j = 0; j < model::frame_count; ++j) r[model::frame_offset + j] = in.byte();
    } else {
      const unsigned char b = in.byte();
      for (std::size_t j = 0; j < model::frame_count; ++j) {
        r[model::frame_offset + j] = static_cast<unsigned char>(b + j);
      }
    }
    if ((c & 0x80) != 0 && length == 7) r[7] = in.byte();
    records.push_back(record);
  }
  return records;
}

// The text table the library writes from a binary table, through the
// conversion, with its event.
std::string text_of(const std::string& binary, std::int64_t expected) {
  fuzz::vector_sink text;
  struct into final : public output {
    explicit into(fuzz::vector_sink& sink) : sink_(sink) {}
    byte_sink* open() override { return &sink_; }
    bool commit() override { return true; }
    fuzz::vector_sink& sink_;
  } out(text);
  struct count final : public observer {
    void converted(std::int64_t records) override { told = records; }
    std::int64_t told = -1;
  } events;
  FUZZ_CHECK(binary_to_text(reinterpret_cast<const unsigned char*>(binary.data()), binary.size(),
                            out, events) == status::ok);
  FUZZ_CHECK(events.told == expected);
  return text.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<model::record> records = decode(input{data, size});
  const auto n = static_cast<std::int64_t>(records.size());
  const std::string binary = model::bucketed_binary_table(records);

  // Records with equal names share a bucket, so the binary table holds them
  // in decoding order, and the model may sort the records as decoded.
  const std::string text = text_of(binary, n);
  FUZZ_CHECK(text == model::sorted_text_table(records));

  // The lines of that text as they read back: the records in name order,
  // each without its eighth byte.
  std::vector<model::record> lines = model::in_name_order(records);
  for (model::record& r : lines) r.bytes[7] = 0;

  fuzz::event_log events;
  text_table back(events);
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(back.read(file) == status::ok);
  std::fclose(file);
  FUZZ_CHECK(back.size() == n && back.data_lines() == n && back.records_met() == n);
  for (std::int64_t i = 0; i < n; ++i) {
    fuzz::check_record(back.record(i), lines[static_cast<std::size_t>(i)]);
  }

  fuzz::vector_sink binary_again;
  FUZZ_CHECK(back.write_binary(binary_again) == status::ok);
  FUZZ_CHECK(binary_again.bytes() == model::bucketed_binary_table(lines));
  // The header line written, and every record on a line of its own: no
  // header or line to point out.
  back.report_header();
  back.report_lines();
  FUZZ_CHECK(events.headers_missing() == 0 && events.lines().empty() && events.more_lines() == 0);
  back.report_duplicates();
  FUZZ_CHECK(events.names() == fuzz::expected_names(lines));
  FUZZ_CHECK(events.others() == 0);

  FUZZ_CHECK(text_of(binary_again.bytes(), n) == text);
  return 0;
}
