// bucket_report: how the records of an animation table spread over the 256
// buckets, and which names the table holds more than once. Written against
// the installed library only (<quorvex/quorvex.h>).
//
//   bucket_report AnimData.txt     reads the text table
//   bucket_report AnimData.qz      reads the binary table
//
// A file name ending in ".qz" (any letter case) is read as a binary table,
// any other as a text table. Both give the same report for the same table:
//
//   records: 300
//   buckets in use: 143
//     bucket 3: 2
//     ...
//   duplicated names: 1
//     A1
//
// Exit status 0 on success, 1 if the file cannot be read (the reason goes to
// standard error), 2 for a wrong command line.
#include <quorvex/quorvex.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The name the duplicate warnings mention; any name would do.
constexpr const char* shown_name = "AnimData.qz";

// The library's messages. The duplicate warnings of a text table
// ("warning : 'NAME' is present more than once in AnimData.qz") give the
// duplicated names; anything else (memory that could not be had) goes to
// standard error as it is. Every write() is one whole message.
class report_sink : public quorvex::message_sink {
 public:
  void write(const char* text, std::size_t size) override {
    const std::string message(text, size);
    const std::string head = "warning : '";
    const std::string tail = std::string("' is present more than once in ") + shown_name + "\n";
    if (message.size() >= head.size() + tail.size() && message.starts_with(head) &&
        message.ends_with(tail)) {
      names.push_back(message.substr(head.size(), message.size() - head.size() - tail.size()));
    } else {
      std::fwrite(text, 1, size, stderr);
    }
  }
  void flush() override { std::fflush(stderr); }

  std::vector<std::string> names;
};

// Takes the bytes of a table and keeps none of them.
class discard_sink : public quorvex::byte_sink {
 public:
  bool write(const void*, std::size_t) override { return true; }
};

struct report {
  std::int64_t per_bucket[quorvex::bucket_count] = {};
  std::int32_t records = 0;
  std::vector<std::string> duplicated;
};

void print(const report& r) {
  int used = 0;
  for (const std::int64_t n : r.per_bucket) used += n > 0 ? 1 : 0;
  std::printf("records: %lld\n", static_cast<long long>(r.records));
  std::printf("buckets in use: %d\n", used);
  for (int b = 0; b < quorvex::bucket_count; ++b) {
    if (r.per_bucket[b] > 0)
      std::printf("  bucket %d: %lld\n", b, static_cast<long long>(r.per_bucket[b]));
  }
  std::printf("duplicated names: %zu\n", r.duplicated.size());
  for (const std::string& name : r.duplicated) std::printf("  %s\n", name.c_str());
}

bool ends_with_qz(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string end = path.substr(path.size() - 3);
  return end[0] == '.' && (end[1] == 'q' || end[1] == 'Q') && (end[2] == 'z' || end[2] == 'Z');
}

// The text table: records in line order, each in the bucket its name sums
// to. The library names the duplicates: names on neighbouring lines.
bool read_text(const char* path, report& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "bucket_report: cannot open %s\n", path);
    return false;
  }
  report_sink messages;
  quorvex::text_table table(messages);
  const quorvex::status read = table.read(file);
  std::fclose(file);
  if (read != quorvex::status::ok) {
    std::fprintf(stderr, "bucket_report: cannot read %s\n", path);
    return false;
  }
  // Lines that do not hold one record each are pointed out on standard error.
  table.report_misaligned_lines(path);
  out.records = table.size();
  for (std::int32_t i = 0; i < table.size(); ++i) ++out.per_bucket[table.record(i).bucket];

  // The duplicate report reuses what write_binary kept the buckets in, so the
  // binary table is written first, here into nothing.
  discard_sink nowhere;
  if (table.write_binary(nowhere) != quorvex::status::ok) return false;
  table.report_duplicates(shown_name);
  out.duplicated = messages.names;
  return true;
}

// Names as the tool prints them: up to 7 bytes, A-Z and a-z alike.
bool same_name(const quorvex::record_view& a, const quorvex::record_view& b) {
  if (a.name_length != b.name_length) return false;
  for (std::size_t i = 0; i < a.name_length; ++i) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a.name[i]) != fold(b.name[i])) return false;
  }
  return true;
}

// The binary table: records in name order, each in the bucket block it lies
// in. In name order equal names stand together; each run of two or more is
// one duplicated name, spelt as its first record.
bool read_binary(const char* path, report& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "bucket_report: cannot open %s\n", path);
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || bytes.size() > INT32_MAX) {
    std::fprintf(stderr, "bucket_report: cannot read %s\n", path);
    return false;
  }

  report_sink messages;
  const quorvex::binary_table table(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                    messages);
  if (!table.complete()) return false;
  out.records = table.size();
  for (std::int32_t i = 0; i < table.size(); ++i) {
    const quorvex::record_view r = table.record(i);
    ++out.per_bucket[r.bucket];
    if (i > 0 && same_name(table.record(i - 1), r) &&
        (i < 2 || !same_name(table.record(i - 2), r))) {
      const quorvex::record_view first = table.record(i - 1);
      out.duplicated.emplace_back(first.name, first.name_length);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bucket_report AnimData.txt|AnimData.qz\n");
    return 2;
  }
  report r;
  const bool read = ends_with_qz(argv[1]) ? read_binary(argv[1], r) : read_text(argv[1], r);
  if (!read) return 1;
  print(r);
  return 0;
}
