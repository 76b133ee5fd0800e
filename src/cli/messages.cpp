// The tool's texts. Each is a printf format string, written exactly as the
// tool prints it, and filled with the C type its conversion names. A count
// that may not fit in a 32-bit long (Windows) takes %lli, and says so.
#include "cli/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/fatal.h"

namespace quorvex::cli {

namespace {

// Texts printed from more than one place.
constexpr char disk_error_text[] = "Disk-error while reading \"%s\"\n";
// This text has no conversion; input_fault still passes it an argument, which snprintf leaves
// unused.
constexpr char still_open_text[] = "Maybe the file is still open into another application ?\n";
// Shared by cannot_read_text and input_fault, so the prepared fault text matches the fatal
// message.
constexpr char cannot_read_format[] = "can't read %s\n";

// Appends a message as its bytes reach the console, each "\n" as CR LF, to
// the `size` bytes at `to`, as far as `room` allows.
template <std::size_t room>
void append_console_bytes(char (&to)[room], std::size_t& size, const char* format,
                          const char* argument) {
  // The message is first formatted into `room` bytes, so text longer than room - 1 is cut. A byte
  // is appended only while two remain free, so a "\n" always gets its CR. For example, with room
  // 64 and size 62, a newline adds CR LF and fills the buffer. Any other byte leaves size 63, and
  // nothing more fits. The result is not terminated; `size` counts it.
  char text[room];
  std::snprintf(text, sizeof text, format, argument);
  for (const char* c = text; *c != 0 && size + 2 <= room; ++c) {
    if (*c == '\n') to[size++] = '\r';
    to[size++] = *c;
  }
}

}  // namespace

void messages::banner() {
  out_.print("quorvex v. 2.1\n");
  out_.flush();
}

void messages::cannot_open_input(const char* path) {
  out_.print("can't open \"%s\"\n", path);
}

void messages::too_big(const char* path, std::int64_t size) {
  // The size is cast to long long for %lli because load_file calls this only when the size is
  // above INT32_MAX.
  out_.print("\"%s\" is too big (%lli bytes)\n", path, static_cast<long long>(size));
}

void messages::cannot_copy(const char* path, std::int64_t size) {
  // `size` comes from load_file and is at most INT32_MAX, so it fits a 32-bit long.
  out_.print("can't allocate %li bytes for copying \"%s\" in memory\n", static_cast<long>(size),
             path);
}

void messages::disk_error(const char* path) {
  out_.print(disk_error_text, path);
  out_.print(still_open_text);
}

messages::fault_texts messages::input_fault(const char* path) const {
  fault_texts texts;
  // Binary to text gets the loader's two read-failure lines on standard output; text to binary
  // gets the fatal "can't read" on standard error. A non-empty err part is what makes input_guard
  // in run.cpp choose exit code 1.
  if (way_ == direction::binary_to_text) {
    append_console_bytes(texts.out, texts.out_size, disk_error_text, path);
    append_console_bytes(texts.out, texts.out_size, still_open_text, "");
  } else {
    append_console_bytes(texts.err, texts.err_size, cannot_read_format, text_file_name);
  }
  return texts;
}

void messages::empty(const char* path) {
  out_.print("\"%s\" is empty\n", path);
}

int messages::usage() {
  // This is the only fatal error with exit code 0; all the others give 1.
  return fatal_error(out_, input_, 0,
                     "syntaxe : quorvex <file>\n   <file> is either animdata.qz OR animdata.txt\n");
}

int messages::not_a_table_name(const char* argument) {
  return fatal_error(out_, input_, 1, "can't process %s : not animdata.qz nor animdata.txt",
                     argument);
}

int messages::cannot_open_text() {
  return fatal_error(out_, input_, 1, "can't open %s\n", text_file_name);
}

int messages::cannot_open_binary_for_writing() {
  return fatal_error(out_, input_, 1, "can't open for writing %s\n", binary_file_name);
}

int messages::cannot_write_output() {
  // way_ is set by converting() and starts as binary_to_text, so the output named here follows the
  // direction last set.
  return fatal_error(out_, input_, 1, "can't write %s\n",
                     way_ == direction::binary_to_text ? text_file_name : binary_file_name);
}

int messages::cannot_read_text() {
  return fatal_error(out_, input_, 1, cannot_read_format, text_file_name);
}

void messages::memory_refused(const memory_refusal& refusal) {
  switch (refusal.what) {
    case allocation::hash_node:
      // %.7s prints at most 7 bytes of the name.
      out_.print("can't allocate %i bytes for adding record '%.7s' to the hash list # %i\n",
                 static_cast<int>(refusal.bytes), refusal.name, refusal.bucket);
      break;
    case allocation::sorted_name_index:
      out_.print("can't allocate %li bytes for animdata_sorted_name\n",
                 static_cast<long>(refusal.bytes));
      break;
    case allocation::records_array:
      // One slot per data line: more than a 32-bit long holds for a text of
      // a few gigabytes.
      out_.print("can't allocate %lli bytes for animdata_records\n",
                 static_cast<long long>(refusal.bytes));
      break;
    case allocation::record_buffer:
      out_.print("can't allocate %li bytes for animdata_records[%i]\n",
                 static_cast<long>(refusal.bytes), static_cast<int>(refusal.index));
      break;
  }
  // Each kind is printed first and then handed to `also`, the same order every event below keeps.
  if (also_ != nullptr) also_->memory_refused(refusal);
}

void messages::converted(std::int64_t records) {
  if (way_ == direction::binary_to_text) {
    out_.print("%li records writen into %s\n", static_cast<long>(records), text_file_name);
  } else {
    // The extra newline leaves a blank line before the warnings that can follow a text-to-binary
    // conversion.
    out_.print("%li records writen into %s\n\n", static_cast<long>(records), binary_file_name);
  }
  if (also_ != nullptr) also_->converted(records);
}

void messages::lines_and_records_differ(std::int64_t lines, std::int64_t records) {
  // Printed as an event only; run.cpp maps this outcome to exit code 0.
  out_.print("can't convert %s : %lli data lines but %lli records\n", text_file_name,
             static_cast<long long>(lines), static_cast<long long>(records));
  if (also_ != nullptr) also_->lines_and_records_differ(lines, records);
}

void messages::too_many_records(std::int64_t records) {
  out_.print("can't convert %s : %lli records, more than %s can hold\n", text_file_name,
             static_cast<long long>(records), binary_file_name);
  if (also_ != nullptr) also_->too_many_records(records);
}

void messages::header_line_missing() {
  out_.print("warning : %s line 1 is not the header line and was skipped\n", text_file_name);
  if (also_ != nullptr) also_->header_line_missing();
}

void messages::line_not_one_record(std::int64_t line) {
  out_.print("warning : %s line %lli does not hold one record of 147 values\n", text_file_name,
             static_cast<long long>(line));
  if (also_ != nullptr) also_->line_not_one_record(line);
}

void messages::more_lines_not_one_record(std::int64_t count) {
  out_.print("warning : %s has %lli more lines that do not hold one record\n", text_file_name,
             static_cast<long long>(count));
  if (also_ != nullptr) also_->more_lines_not_one_record(count);
}

void messages::value_not_stored_as_written(const value_note& note) {
  // The field as written, "..." after a number cut short; the stored value
  // as the text table shows it.
  char written[32] = {};
  // At most 24 bytes of the field are copied, then "..." is added, with the zeroed tail as
  // terminator: 27 of 32 bytes at most.
  std::memcpy(written, note.written, std::min<std::size_t>(note.written_length, 24));
  if (note.written_cut) std::strcat(written, "...");
  char stored[24] = {};
  // Column 0 holds the name, up to 7 bytes. The other columns print their number, whose longest
  // form, "-9223372036854775808", takes 20 of 24 bytes.
  if (note.column == 0) {
    std::memcpy(stored, note.stored_name, std::min<std::size_t>(note.stored_name_length, 7));
  } else {
    std::snprintf(stored, sizeof stored, "%lli", static_cast<long long>(note.stored));
  }
  out_.print("warning : %s line %lli : %s %s is stored as %s\n", text_file_name,
             static_cast<long long>(note.line), column_name(note.column), written, stored);
  if (also_ != nullptr) also_->value_not_stored_as_written(note);
}

void messages::more_values_not_stored_as_written(std::int64_t count) {
  out_.print("warning : %s has %lli more values not stored as written\n", text_file_name,
             static_cast<long long>(count));
  if (also_ != nullptr) also_->more_values_not_stored_as_written(count);
}

void messages::duplicate_name(const record_view& first) {
  // "warning : '%.7s' is present more than once in %s\n" with the name and
  // "AnimData.qz", put together by hand: a table can hold many names twice.
  constexpr std::string_view before = "warning : '";
  constexpr std::string_view after = "' is present more than once in AnimData.qz\n";
  // Sized for a name of at most 7 bytes. It is sent through write(), so the name goes out
  // unformatted and needs no terminator.
  char line[before.size() + 7 + after.size()];
  char* p = std::copy(before.begin(), before.end(), line);
  p = std::copy(first.name, first.name + first.name_length, p);
  p = std::copy(after.begin(), after.end(), p);
  out_.write(line, static_cast<std::size_t>(p - line));
  if (also_ != nullptr) also_->duplicate_name(first);
}

void messages::flush() {
  out_.flush();
  // Flushes its own console first, then the observer it forwards to.
  if (also_ != nullptr) also_->flush();
}

}  // namespace quorvex::cli
