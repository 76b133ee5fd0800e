// The page's entries into the module: a run of the command line, exactly as
// the executable runs it, with every event of the conversion also kept for
// the page; and the records of a table for the grid, taken through the
// library's public interface, so that the page itself knows nothing of how
// a table is stored.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cli/run.h"
#include "quorvex/quorvex.h"

namespace {

// The events of a run, for the page's worker to read from memory: each event
// is its kind, the number of values that follow, then the values, all as
// doubles (exact for every count, line and value here); text (names, fields
// as written) lies in `bytes` and is given as an offset and a length.
enum event_kind {
  memory_refused = 1,               // what, bytes, bucket, index, name offset, name length
  converted = 2,                    // records
  lines_and_records_differ = 3,     // lines, records
  too_many_records = 4,             // records
  header_line_missing = 5,          //
  line_not_one_record = 6,          // line
  more_lines_not_one_record = 7,    // count
  value_not_stored_as_written = 8,  // line, column, written offset, written length, cut,
                                    // stored, stored name offset, stored name length (-1: a number)
  more_values_not_stored_as_written = 9,  // count
  duplicate_name = 10,                    // name offset, name length
  // Not from the run: the duplicated names again, from the page's own
  // reading of the text, which keeps lines: name offset, name length, and
  // the line of the first record of the name's first neighbouring pair.
  duplicate_name_line = 11,
};

struct event_log {
  std::vector<double> words;
  std::vector<unsigned char> bytes;

  void add(event_kind kind, std::initializer_list<double> values) {
    words.push_back(kind);
    words.push_back(static_cast<double>(values.size()));
    words.insert(words.end(), values.begin(), values.end());
  }
  // Keeps `size` bytes and gives their offset.
  double text(const char* data, std::size_t size) {
    const std::size_t at = bytes.size();
    if (data != nullptr) bytes.insert(bytes.end(), data, data + size);
    return static_cast<double>(at);
  }
  void clear() {
    words.clear();
    bytes.clear();
  }
};

event_log the_log;

class recorder final : public quorvex::observer {
 public:
  explicit recorder(event_log& log) : log_(log) {}

  void memory_refused(const quorvex::memory_refusal& r) override {
    const std::size_t length = r.name == nullptr ? 0 : strnlen(r.name, quorvex::name_size - 1);
    log_.add(
        event_kind::memory_refused,
        {static_cast<double>(r.what), static_cast<double>(r.bytes), static_cast<double>(r.bucket),
         static_cast<double>(r.index), log_.text(r.name, length), static_cast<double>(length)});
  }
  void converted(std::int64_t records) override {
    log_.add(event_kind::converted, {static_cast<double>(records)});
  }
  void lines_and_records_differ(std::int64_t lines, std::int64_t records) override {
    log_.add(event_kind::lines_and_records_differ,
             {static_cast<double>(lines), static_cast<double>(records)});
  }
  void too_many_records(std::int64_t records) override {
    log_.add(event_kind::too_many_records, {static_cast<double>(records)});
  }
  void header_line_missing() override { log_.add(event_kind::header_line_missing, {}); }
  void line_not_one_record(std::int64_t line) override {
    log_.add(event_kind::line_not_one_record, {static_cast<double>(line)});
  }
  void more_lines_not_one_record(std::int64_t count) override {
    log_.add(event_kind::more_lines_not_one_record, {static_cast<double>(count)});
  }
  void value_not_stored_as_written(const quorvex::value_note& note) override {
    // The name column stores a name; every other column a number.
    const bool name = note.column == 0 && note.stored_name != nullptr;
    const double written = log_.text(note.written, note.written_length);
    const double stored_name = log_.text(note.stored_name, name ? note.stored_name_length : 0);
    log_.add(event_kind::value_not_stored_as_written,
             {static_cast<double>(note.line), static_cast<double>(note.column), written,
              static_cast<double>(note.written_length), note.written_cut ? 1.0 : 0.0,
              static_cast<double>(note.stored), stored_name,
              name ? static_cast<double>(note.stored_name_length) : -1.0});
  }
  void more_values_not_stored_as_written(std::int64_t count) override {
    log_.add(event_kind::more_values_not_stored_as_written, {static_cast<double>(count)});
  }
  void duplicate_name(const quorvex::record_view& first) override {
    log_.add(event_kind::duplicate_name,
             {log_.text(first.name, first.name_length), static_cast<double>(first.name_length)});
  }

 private:
  event_log& log_;
};

// The records of a table as columns, one entry per record, for the page to
// copy out: the layout below is read by worker.js, field by field.
struct table_view {
  std::int32_t count = 0;
  std::int32_t from_text = 0;             // 1: records in the order of their lines, from a text
  unsigned char* names = nullptr;         // name_size bytes a record, zero after the name
  unsigned char* name_lengths = nullptr;  // the name's length, as printed
  std::int32_t* frames_per_direction = nullptr;
  std::int32_t* animation_speed = nullptr;
  unsigned char* frame_data = nullptr;  // frame_count bytes a record
  std::int32_t* lines = nullptr;        // the line the record stands on in its text
  std::int32_t* name_order = nullptr;   // the records in name order, by number
  unsigned char* marks = nullptr;       // mark_* bits
  std::int32_t name_size = static_cast<std::int32_t>(quorvex::name_size);
  std::int32_t frame_count = static_cast<std::int32_t>(quorvex::frame_count);
};

// A record's name equals a neighbour's in name order.
constexpr unsigned char mark_shared_name = 1;
// A warning of the run names the line the record starts on.
constexpr unsigned char mark_line_warned = 2;
// The run warned that the record's name stands on neighbouring lines.
constexpr unsigned char mark_name_warned = 4;

void free_view(table_view* view) {
  if (view == nullptr) return;
  std::free(view->names);
  std::free(view->name_lengths);
  std::free(view->frames_per_direction);
  std::free(view->animation_speed);
  std::free(view->frame_data);
  std::free(view->lines);
  std::free(view->name_order);
  std::free(view->marks);
  delete view;
}

template <typename T>
bool allocate(T*& column, std::size_t count) {
  column = static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
  return column != nullptr;
}

table_view* make_view(std::int64_t count) {
  auto* view = new (std::nothrow) table_view;
  if (view == nullptr || count > INT32_MAX) {
    delete view;
    return nullptr;
  }
  const auto n = static_cast<std::size_t>(count);
  view->count = static_cast<std::int32_t>(count);
  if (!allocate(view->names, n * quorvex::name_size) || !allocate(view->name_lengths, n) ||
      !allocate(view->frames_per_direction, n) || !allocate(view->animation_speed, n) ||
      !allocate(view->frame_data, n * quorvex::frame_count) || !allocate(view->lines, n) ||
      !allocate(view->name_order, n) || !allocate(view->marks, n)) {
    free_view(view);
    return nullptr;
  }
  return view;
}

void set_record(table_view& view, std::size_t i, const quorvex::record_view& r, std::int64_t line) {
  std::memcpy(view.names + i * quorvex::name_size, r.name, r.name_length);
  view.name_lengths[i] = static_cast<unsigned char>(r.name_length);
  view.frames_per_direction[i] = r.frames_per_direction;
  view.animation_speed[i] = r.animation_speed;
  std::memcpy(view.frame_data + i * quorvex::frame_count, r.frame_data, quorvex::frame_count);
  view.lines[i] = static_cast<std::int32_t>(std::min<std::int64_t>(line, INT32_MAX));
}

// Marks the records whose name equals a neighbour's in name order.
void mark_shared_names(table_view& view, const std::vector<std::uint64_t>& keys) {
  for (std::int32_t k = 1; k < view.count; ++k) {
    const std::int32_t a = view.name_order[k - 1];
    const std::int32_t b = view.name_order[k];
    if (keys[static_cast<std::size_t>(a)] == keys[static_cast<std::size_t>(b)]) {
      view.marks[a] |= mark_shared_name;
      view.marks[b] |= mark_shared_name;
    }
  }
}

// The duplicated names of a text, as its table reports them: each name's
// spelling and key, in the order of the report.
class duplicate_names final : public quorvex::observer {
 public:
  struct name {
    char bytes[quorvex::name_size];
    std::size_t length;
    std::uint64_t key;
  };
  void duplicate_name(const quorvex::record_view& first) override {
    name n{};
    std::memcpy(n.bytes, first.name, first.name_length);
    n.length = first.name_length;
    n.key = quorvex::name_key(first.name);
    names.push_back(n);
  }
  std::vector<name> names;
};

// The lines that the run's warnings name, in increasing order.
std::vector<std::int64_t> warned_lines(const event_log& log) {
  std::vector<std::int64_t> lines;
  for (std::size_t i = 0; i + 1 < log.words.size();
       i += 2 + static_cast<std::size_t>(log.words[i + 1])) {
    const auto kind = static_cast<int>(log.words[i]);
    if (kind == event_kind::line_not_one_record ||
        kind == event_kind::value_not_stored_as_written) {
      lines.push_back(static_cast<std::int64_t>(log.words[i + 2]));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

table_view* text_view(const unsigned char* data, std::size_t size) {
  // The table's observer hears nothing but its duplicate report: the run
  // told everything else already.
  duplicate_names found;
  quorvex::options how;
  how.keep_lines = true;
  quorvex::text_table table(found, how);
  if (table.read(data, size) != quorvex::status::ok) return nullptr;
  table_view* view = make_view(table.size());
  if (view == nullptr) return nullptr;
  view->from_text = 1;
  const auto n = static_cast<std::size_t>(view->count);
  // Name order as the binary table written from this text has it: by name,
  // equal names by their place in that file, which is by bucket and then
  // by line.
  struct sort_key {
    std::uint64_t key;
    std::int32_t bucket;
    std::int32_t index;
  };
  std::vector<sort_key> order(n);
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const quorvex::record_view r = table.record(static_cast<std::int64_t>(i));
    set_record(*view, i, r, r.line);
    keys[i] = quorvex::name_key(r.name);
    order[i] = {keys[i], r.bucket, static_cast<std::int32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [](const sort_key& a, const sort_key& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    return a.index < b.index;
  });
  for (std::size_t k = 0; k < n; ++k) view->name_order[k] = order[k].index;
  mark_shared_names(*view, keys);

  const std::vector<std::int64_t> lines = warned_lines(the_log);
  // Only a converted table has its duplicated names reported.
  bool reported = false;
  for (std::size_t i = 0; i + 1 < the_log.words.size();
       i += 2 + static_cast<std::size_t>(the_log.words[i + 1])) {
    if (static_cast<int>(the_log.words[i]) == event_kind::duplicate_name) reported = true;
  }
  if (reported) table.report_duplicates();
  // Each reported name with the line of its first neighbouring pair, for
  // the page to link to.
  std::vector<std::uint64_t> warned_names;
  for (const duplicate_names::name& n : found.names) warned_names.push_back(n.key);
  std::sort(warned_names.begin(), warned_names.end());
  std::vector<std::pair<std::uint64_t, std::int32_t>> first_pairs;
  for (std::size_t i = 1; i < n; ++i) {
    if (keys[i] == keys[i - 1] &&
        std::binary_search(warned_names.begin(), warned_names.end(), keys[i]))
      first_pairs.emplace_back(keys[i], view->lines[i - 1]);
  }
  // Stable: the first pair of each name stays first among its pairs.
  std::stable_sort(first_pairs.begin(), first_pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const duplicate_names::name& name : found.names) {
    const auto at =
        std::lower_bound(first_pairs.begin(), first_pairs.end(), name.key,
                         [](const auto& pair, std::uint64_t key) { return pair.first < key; });
    const double line = at != first_pairs.end() && at->first == name.key ? at->second : 0;
    the_log.add(event_kind::duplicate_name_line,
                {the_log.text(name.bytes, name.length), static_cast<double>(name.length), line});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (std::binary_search(lines.begin(), lines.end(), view->lines[i]))
      view->marks[i] |= mark_line_warned;
    if (std::binary_search(warned_names.begin(), warned_names.end(), keys[i]))
      view->marks[i] |= mark_name_warned;
  }
  return view;
}

table_view* binary_view(const unsigned char* data, std::size_t size) {
  quorvex::observer quiet;
  const quorvex::binary_table table(data, size, quiet);
  if (table.state() != quorvex::status::ok) return nullptr;
  table_view* view = make_view(table.size());
  if (view == nullptr) return nullptr;
  const auto n = static_cast<std::size_t>(view->count);
  std::vector<std::uint64_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const quorvex::record_view r = table.record(static_cast<std::int64_t>(i));
    // Its line in the text table written from it: the header is line 1.
    set_record(*view, i, r, static_cast<std::int64_t>(i) + 2);
    keys[i] = quorvex::name_key(r.name);
    view->name_order[i] = static_cast<std::int32_t>(i);
  }
  mark_shared_names(*view, keys);
  return view;
}

}  // namespace

extern "C" {

// Runs the tool with `argument` as its one argument, in the current folder,
// as the executable would, and keeps the events of the conversion for
// quorvex_web_events(). Returns the exit code. Once per module instance:
// a fatal error leaves standard output pointing into "error.txt".
int quorvex_web_run(const char* argument) {
  the_log.clear();
  recorder events(the_log);
  char program[] = "quorvex";
  char* argv[] = {program, const_cast<char*>(argument), nullptr};
  const int code = quorvex::cli::run(2, argv, &events);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

// The events kept: { words, word count, bytes, byte count }, 32-bit each.
const std::int32_t* quorvex_web_events() {
  static std::int32_t answer[4];
  answer[0] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(the_log.words.data()));
  answer[1] = static_cast<std::int32_t>(the_log.words.size());
  answer[2] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(the_log.bytes.data()));
  answer[3] = static_cast<std::int32_t>(the_log.bytes.size());
  return answer;
}

// The records of the table in the `size` bytes at `data` (a block from
// malloc, which this takes and frees): a text table (`text` non-zero) in
// the order of its lines, a binary table in name order. Null if the table
// cannot be read or its view cannot be had. Called after quorvex_web_run,
// whose warnings it marks; quorvex_web_view_free releases it.
table_view* quorvex_web_view(unsigned char* data, std::size_t size, int text) {
  table_view* view = text != 0 ? text_view(data, size) : binary_view(data, size);
  std::free(data);
  return view;
}

void quorvex_web_view_free(table_view* view) {
  free_view(view);
}

// The name of column `column` as the header line spells it, or null.
const char* quorvex_web_column_name(int column) {
  return quorvex::column_name(column);
}

}  // extern "C"
