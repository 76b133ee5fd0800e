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
// standard error), 2 for a wrong command line. C++17 is enough.
#include <quorvex/quorvex.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// What the library tells while a table is read: the duplicated names, as
// data; memory that could not be had goes to standard error.
class report_events : public quorvex::observer {
 public:
  void duplicate_name(const quorvex::record_view& first) override {
    names.emplace_back(first.name, first.name_length);
  }
  void memory_refused(const quorvex::memory_refusal& refusal) override {
    std::fprintf(stderr, "bucket_report: no memory (%lld bytes)\n",
                 static_cast<long long>(refusal.bytes));
  }
  void line_not_one_record(std::int64_t line) override {
    std::fprintf(stderr, "bucket_report: line %lld does not hold one record\n",
                 static_cast<long long>(line));
  }

  std::vector<std::string> names;
};

struct report {
  std::int64_t per_bucket[quorvex::bucket_count] = {};
  std::int64_t records = 0;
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
  report_events events;
  quorvex::text_table table(events);
  const quorvex::status read = table.read(file);
  std::fclose(file);
  if (read != quorvex::status::ok) {
    std::fprintf(stderr, "bucket_report: cannot read %s\n", path);
    return false;
  }
  // Lines that do not hold one record each are pointed out on standard error.
  table.report_lines();
  out.records = table.size();
  for (std::int64_t i = 0; i < table.size(); ++i) ++out.per_bucket[table.record(i).bucket];
  table.report_duplicates();
  out.duplicated = events.names;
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
  if (failed) {
    std::fprintf(stderr, "bucket_report: cannot read %s\n", path);
    return false;
  }

  report_events events;
  const quorvex::binary_table table(bytes.data(), bytes.size(), events);
  if (table.state() != quorvex::status::ok) return false;
  out.records = table.size();
  for (std::int64_t i = 0; i < table.size(); ++i) {
    const quorvex::record_view r = table.record(i);
    ++out.per_bucket[r.bucket];
    const bool same_as_before =
        i > 0 && quorvex::compare_names(table.record(i - 1).name, r.name) == 0;
    const bool run_before = i > 1 && quorvex::compare_names(table.record(i - 2).name, r.name) == 0;
    if (same_as_before && !run_before) {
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
