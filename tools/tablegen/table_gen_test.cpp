#include "tablegen/table_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvex::tablegen {
namespace {

std::string collect(bool (*write)(const generated_table&, const sink&),
                    const generated_table& table) {
  std::string bytes;
  const bool ok = write(table, [&](const char* data, std::size_t size) {
    bytes.append(data, size);
    return true;
  });
  EXPECT_TRUE(ok);
  return bytes;
}

std::array<unsigned char, frame_count> frames(const std::map<int, unsigned char>& set) {
  std::array<unsigned char, frame_count> f{};
  for (const auto& [index, value] : set) f[index] = value;
  return f;
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Six records whose buckets, order and text were worked out by hand:
//   Walking 87+65+76+75+73+78+71 = 525 -> 13    a9 65+57 = 122
//   BA, AB  66+65 = 131                          ABC, abc 65+66+67 = 198
// Name order: a9 < AB < ABC = abc < BA < Walking ('9' < 'b'; a prefix first;
// equal names keep their order in the binary table).
TEST(TableGen, HandWorkedTable) {
  const record ba = make_record("BA", 1, 256, frames({{0, 4}}));
  const record abc_upper = make_record("ABC", -1, 2147483647, frames({{143, 255}}));
  const record a9 = make_record("a9", 7, -2147483647 - 1, frames({{0, 255}, {1, 16}}));
  const record ab = make_record("AB", 0, 64, frames({}));
  const record abc_lower = make_record("abc", 2, 3, frames({}));
  const record walking = make_record("Walking", 12, 256, frames({{5, 1}}));
  const generated_table table = from_records({ba, abc_upper, a9, ab, abc_lower, walking});

  const std::string zeros = le32(0);
  // Buckets 0-12 empty, 13, 14-121 empty, 122, 123-130 empty, 131,
  // 132-197 empty, 198, 199-255 empty.
  auto blocks = [&](const record& first131, const record& second131) {
    return repeat(zeros, 13) + le32(1) + image(walking) + repeat(zeros, 108) + le32(1) + image(a9) +
           repeat(zeros, 8) + le32(2) + image(first131) + image(second131) + repeat(zeros, 66) +
           le32(2) + image(abc_upper) + image(abc_lower) + repeat(zeros, 57);
  };
  const std::string binary = collect(write_binary_table, table);
  EXPECT_EQ(binary.size(), 1024u + 6 * 160);
  EXPECT_EQ(binary, blocks(ba, ab));
  // Read back from the text, bucket 131 holds AB (line 2) before BA (line 5).
  EXPECT_EQ(collect(write_expected_binary, table), blocks(ab, ba));

  const std::string text = collect(write_expected_text, table);
  const std::string header_end = "\tFrameData142\tFrameData143\r\n";
  ASSERT_TRUE(text.starts_with("CofName\tFramesPerDirection\tAnimationSpeed\tFrameData000\t"));
  ASSERT_EQ(text.compare(1915 - header_end.size(), header_end.size(), header_end), 0);
  EXPECT_EQ(std::count(text.begin(), text.begin() + 1915, '\t'), 146);
  const std::string z = "\t0";
  EXPECT_EQ(text.substr(1915), "a9\t7\t-2147483648\t255\t16" + repeat(z, 142) + "\r\n" +   //
                                   "AB\t0\t64" + repeat(z, 144) + "\r\n" +                 //
                                   "ABC\t-1\t2147483647" + repeat(z, 143) + "\t255\r\n" +  //
                                   "abc\t2\t3" + repeat(z, 144) + "\r\n" +                 //
                                   "BA\t1\t256\t4" + repeat(z, 143) + "\r\n" +             //
                                   "Walking\t12\t256" + repeat(z, 5) + "\t1" + repeat(z, 138) +
                                   "\r\n");

  EXPECT_EQ(expected_duplicate_names(table), std::vector<std::string>{"ABC"});

  // The model's own table writers agree with the generator's.
  std::vector<record> in_binary_order;
  for (std::uint32_t i : table.binary_order) in_binary_order.push_back(table.records[i]);
  std::vector<record> in_text_order;
  for (std::uint32_t i : table.text_order) in_text_order.push_back(table.records[i]);
  EXPECT_EQ(sorted_text_table(in_binary_order), text);
  EXPECT_EQ(bucketed_binary_table(in_text_order), blocks(ab, ba));
  EXPECT_EQ(duplicate_warnings(in_text_order),
            "warning : 'ABC' is present more than once in AnimData.qz\r\n");
}

// 64-bit FNV-1a of a byte string.
std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The generator is the independent model the tool's tests compare against,
// so its tables must not drift: a kind, a count and a seed give the same
// bytes on every platform, compiler and standard library, build after
// build. The sizes and digests below were computed once, from the
// generator's three streams for 400 records and seed 7, by a throwaway
// program that hashed them with the FNV-1a above; a change to them is a
// change to the model, to be made on purpose.
TEST(TableGen, SameSeedSameBytes) {
  struct pinned {
    table_kind kind;
    std::size_t text_size;
    std::uint64_t binary;
    std::uint64_t text;
    std::uint64_t rewritten;
  };
  const pinned cases[] = {
      {table_kind::sparse, 122434, 0xb773ec5249f90587u, 0x1888d3b7b5c8f0d0u, 0x20112583b1819653u},
      {table_kind::dense, 219191, 0xf87e049381a695b3u, 0x7055610a4c2e944fu, 0xd6019d905aefabdfu},
      {table_kind::dups, 122311, 0x0423bd57e3f6f995u, 0x57e5abaa009b521du, 0x4ba4de69e998cae1u},
      {table_kind::sample, 123119, 0x8a3b62f0f6f21b40u, 0x44d21daca90f727eu, 0x497d912c697f4b20u},
  };
  for (const pinned& c : cases) {
    SCOPED_TRACE(kind_name(c.kind));
    const generated_table table = generate(c.kind, 400, 7);
    const std::string binary = collect(write_binary_table, table);
    const std::string text = collect(write_expected_text, table);
    const std::string rewritten = collect(write_expected_binary, table);
    EXPECT_EQ(binary.size(), 1024u + 400 * 160);
    EXPECT_EQ(text.size(), c.text_size);
    EXPECT_EQ(rewritten.size(), 1024u + 400 * 160);
    EXPECT_EQ(fnv1a(binary), c.binary);
    EXPECT_EQ(fnv1a(text), c.text);
    EXPECT_EQ(fnv1a(rewritten), c.rewritten);
    // Another seed, another table.
    EXPECT_NE(fnv1a(collect(write_binary_table, generate(c.kind, 400, 8))), c.binary);
  }
}

bool plain_name(const std::string& name) {
  return name.size() >= 2 && name.size() <= 7 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

TEST(TableGen, SizesLinesAndNames) {
  struct {
    table_kind kind;
    std::size_t count;
    double min_line;  // text bytes per record
    double max_line;
  } const cases[] = {
      {table_kind::sparse, 3000, 290, 315}, {table_kind::dense, 3000, 530, 560},
      {table_kind::dups, 1001, 290, 315},   {table_kind::sample, 300, 290, 315},
      {table_kind::dense, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + std::to_string(c.count));
    const generated_table table = generate(c.kind, c.count, 1);
    ASSERT_EQ(table.records.size(), c.count);
    const std::string binary = collect(write_binary_table, table);
    const std::string rewritten = collect(write_expected_binary, table);
    const std::string text = collect(write_expected_text, table);
    EXPECT_EQ(binary.size(), 1024 + 160 * c.count);
    EXPECT_EQ(rewritten.size(), 1024 + 160 * c.count);

    // 1 + n lines, each ending in CR LF, no other CR or LF.
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++crlf;
        ++i;
      } else {
        ASSERT_NE(text[i], '\r');
        ASSERT_NE(text[i], '\n');
      }
    }
    EXPECT_EQ(crlf, 1 + c.count);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    if (c.count > 0) {
      const double per_record = double(text.size() - 1915) / double(c.count);
      EXPECT_GE(per_record, c.min_line);
      EXPECT_LE(per_record, c.max_line);
    }

    for (const record& r : table.records) {
      ASSERT_TRUE(plain_name(name_of(r))) << name_of(r);
      ASSERT_EQ(r.bytes[7], 0);
    }
    if (c.kind == table_kind::dups) {
      for (std::size_t i = 1; i < c.count; i += 2) {
        const record& first = table.records[i - 1];
        const record& second = table.records[i];
        ASSERT_EQ(compare_names(first, second), 0);
        // Every other pair differs in letter case.
        ASSERT_EQ(name_of(first) != name_of(second), (i / 2) % 2 == 1) << name_of(first);
      }
    }
  }
}

TEST(TableGen, FailingSinkStopsTheWriter) {
  const generated_table table = generate(table_kind::sparse, 5000, 3);
  int calls = 0;
  const sink failing = [&](const char*, std::size_t) {
    ++calls;
    return false;
  };
  EXPECT_FALSE(write_expected_text(table, failing));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(write_binary_table(table, failing));
  EXPECT_FALSE(write_expected_binary(table, failing));
}

// ---------------------------------------------------------------------------
// The format model on records no generator makes: names with zero bytes,
// line ends, 8 bytes or bytes from 0x80; extreme values. Every answer below
// was worked out by hand.

using namespace std::string_literals;

std::vector<unsigned char> bytes_of(std::initializer_list<int> values) {
  std::vector<unsigned char> b;
  for (int v : values) b.push_back(static_cast<unsigned char>(v));
  return b;
}

TEST(TableFormat, RecordImage) {
  const std::vector<unsigned char> frames = bytes_of({1, 255});
  const record r = make_raw_record("A\0B"s, -2, 0x01020304, frames);
  EXPECT_EQ(image(r), "A\0B\0\0\0\0\0"s + "\xFE\xFF\xFF\xFF" + "\x04\x03\x02\x01" + "\x01\xFF" +
                          std::string(142, '\0'));
  EXPECT_EQ(frames_per_direction(r), -2);
  EXPECT_EQ(animation_speed(r), 0x01020304);
  EXPECT_EQ(image(record_from_image(r.bytes.data())), image(r));
  // A generator's record keeps 7 name bytes; a raw one all 8.
  EXPECT_EQ(image(make_record("RunFast8", 0, 0, {})).substr(0, 8), "RunFast\0"s);
  EXPECT_EQ(image(make_raw_record("RunFast8", 0, 0)).substr(0, 8), "RunFast8");
  EXPECT_EQ(le32(0x80000000u), "\0\0\0\x80"s);
}

TEST(TableFormat, NamesHashAndOrder) {
  struct hash_case {
    std::string field;
    int bucket;
    std::string printed;
  };
  const hash_case hashes[] = {
      {"Walking", 13, "Walking"},  // 87+65+76+75+73+78+71 = 525
      {"wALKING", 13, "wALKING"},
      {"A\0B"s, 131, "A"},          // 65+0+66: bytes after a zero byte count
      {"RunFast8", 35, "RunFast"},  // 82+85+78+70+65+83+84 = 547; the 8th byte not
      {"", 0, ""},
      {"\xFF\xFF", 254, "\xFF\xFF"},  // 510, unsigned bytes
      {"z{", 90 + 123, "z{"},         // only a-z folded
  };
  for (const hash_case& c : hashes) {
    const record r = make_raw_record(c.field, 0, 0);
    EXPECT_EQ(name_hash(r), c.bucket) << c.field;
    EXPECT_EQ(name_of(r), c.printed) << c.field;
  }

  struct order_case {
    std::string a;
    std::string b;
    int sign;
  };
  const order_case orders[] = {
      {"A9", "A_B", -1},      // '9' < '_'
      {"A_B", "AAB", -1},     // '_' < 'a': letters compare folded to lower case
      {"AB", "ABC", -1},      // a prefix first
      {"ABz", "AB\xE9", -1},  // unsigned bytes
      {"Walk", "wALK", 0},
      {"AB\0x"s, "ab\0y"s, 0},       // nothing after the name's end
      {"ABCDEFGH", "abcdefgh", 0},   // 8 bytes without a zero byte
      {"ABCDEFGH", "ABCDEFGI", -1},  // ... all of them compared
      {"", "A", -1},
  };
  for (const order_case& c : orders) {
    const record a = make_raw_record(c.a, 0, 0);
    const record b = make_raw_record(c.b, 0, 0);
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(compare_names(a, b)), c.sign) << c.a << " " << c.b;
    EXPECT_EQ(sign(compare_names(b, a)), -c.sign) << c.a << " " << c.b;
  }
}

TEST(TableFormat, TextLines) {
  const std::string zeros = repeat("\t0", 144);
  struct line_case {
    record r;
    std::string line;
  };
  const line_case cases[] = {
      {make_raw_record("AB12CDEZ", 8, 256, bytes_of({0, 1, 2, 255})),
       "AB12CDE\t8\t256\t0\t1\t2\t255" + repeat("\t0", 140) + "\r\n"},
      // An LF in a name leaves as CR LF; CR, tab, double quote and blank as
      // they are.
      {make_raw_record("A\nB\r\t\" ", 7, 0), "A\r\nB\r\t\" \t7\t0" + zeros + "\r\n"},
      {make_raw_record("abc\0XYZ"s, -1, -2147483647 - 1), "abc\t-1\t-2147483648" + zeros + "\r\n"},
      {make_raw_record("", 0, 2147483647), "\t0\t2147483647" + zeros + "\r\n"},
      {make_raw_record("AB\xE9", 0, 0, std::vector<unsigned char>(144, 255)),
       "AB\xE9\t0\t0" + repeat("\t255", 144) + "\r\n"},
  };
  for (const line_case& c : cases) EXPECT_EQ(text_line(c.r), c.line);

  const std::string& header = text_header();
  EXPECT_EQ(header.size(), text_header_size);
  EXPECT_TRUE(header.starts_with("CofName\tFramesPerDirection\tAnimationSpeed\tFrameData000\t"));
  EXPECT_TRUE(header.ends_with("\tFrameData142\tFrameData143\r\n"));
}

TEST(TableFormat, BinaryTableFromBlocks) {
  const record walking = make_raw_record("Walking", 1, 0);
  const record a = make_raw_record("a", 2, 0);
  const record b = make_raw_record("b", 3, 0);
  const std::string zeros = le32(0);
  // Records lie in the blocks they are given, whatever their bucket; blocks
  // naming the same bucket join in the order given.
  EXPECT_EQ(binary_table({{7, {walking}}, {0, {a}}, {7, {b}}}),
            le32(1) + image(a) + repeat(zeros, 6) + le32(2) + image(walking) + image(b) +
                repeat(zeros, 248));
  EXPECT_EQ(binary_table({}), std::string(1024, '\0'));
  // Each record in its own bucket: Walking 13, a and A 65, b 66.
  const record in_line_order[] = {b, walking, a, make_raw_record("A", 4, 0)};
  EXPECT_EQ(bucketed_binary_table(in_line_order),
            repeat(zeros, 13) + le32(1) + image(walking) + repeat(zeros, 51) + le32(2) + image(a) +
                image(in_line_order[3]) + le32(1) + image(b) + repeat(zeros, 189));
}

TEST(TableFormat, SortedTextTable) {
  // Equal names keep the order given; a name with bytes after its zero byte
  // sorts by its printed part.
  const record records[] = {make_raw_record("b", 1, 0), make_raw_record("B\0z"s, 2, 0),
                            make_raw_record("a", 3, 0), make_raw_record("b", 4, 0)};
  const std::string z = repeat("\t0", 144);
  const std::vector<record> sorted = in_name_order(records);
  ASSERT_EQ(sorted.size(), 4u);
  EXPECT_EQ(frames_per_direction(sorted[0]) * 1000 + frames_per_direction(sorted[1]) * 100 +
                frames_per_direction(sorted[2]) * 10 + frames_per_direction(sorted[3]),
            3124);
  // Buckets: a 65, b 66, B^@z 66 + 90 = 156.
  const std::vector<record> grouped = in_bucket_order(records);
  ASSERT_EQ(grouped.size(), 4u);
  EXPECT_EQ(frames_per_direction(grouped[0]) * 1000 + frames_per_direction(grouped[1]) * 100 +
                frames_per_direction(grouped[2]) * 10 + frames_per_direction(grouped[3]),
            3142);
  EXPECT_EQ(sorted_text_table(records), text_header() + "a\t3\t0" + z + "\r\n" + "b\t1\t0" + z +
                                            "\r\n" + "B\t2\t0" + z + "\r\n" + "b\t4\t0" + z +
                                            "\r\n");
}

TEST(TableFormat, DuplicateReport) {
  struct report_case {
    std::vector<std::string> names;  // name fields, line by line
    std::vector<std::string> warned;
  };
  const report_case cases[] = {
      {{"X", "X", "Y", "X"}, {"X"}},
      {{"X", "Y", "X"}, {}},
      {{"X", "X", "X"}, {"X"}},
      {{"X", "X", "Y", "Y"}, {"X", "Y"}},
      {{"X", "X", "Y", "X", "X"}, {"X"}},  // once per name, however many pairs
      {{"Y", "X", "X", "Y", "Y"}, {"X", "Y"}},
      {{"Walking", "WALKING"}, {"Walking"}},
      {{"A", "b", "a", "A"}, {"a"}},  // spelled as on the first line of the pair
      {{"AB\0x"s, "ab\0y"s}, {"AB"}},
      {{"", ""}, {""}},
      {{"ABCDEFGH", "abcdefgh"}, {"ABCDEFG"}},  // printed with at most 7 bytes
      {{"X"}, {}},
      {{}, {}},
  };
  for (const report_case& c : cases) {
    std::vector<record> lines;
    for (const std::string& name : c.names) lines.push_back(make_raw_record(name, 0, 0));
    EXPECT_EQ(duplicate_names(lines), c.warned) << testing::PrintToString(c.names);
    std::string warnings;
    for (const std::string& name : c.warned) {
      warnings += "warning : '" + name + "' is present more than once in AnimData.qz\r\n";
    }
    EXPECT_EQ(duplicate_warnings(lines), warnings);
  }
}

}  // namespace
}  // namespace quorvex::tablegen
