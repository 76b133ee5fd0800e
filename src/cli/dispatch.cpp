/*
 * Runs the tool from its command line: prints the banner, checks for one argument, picks a
 * conversion by comparing that argument with the two table names, and turns the conversion's
 * outcome into a message and an exit code. Binary to text loads the argument's path and writes
 * AnimData.txt. Text to binary reads AnimData.txt into a text table held here and writes
 * AnimData.qz. It then reports from that table: a mismatch between line and record counts,
 * misaligned lines and duplicate names. Each conversion and the duplicate search read the thread
 * count anew.
 */
#include "cli/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/fatal.h"
#include "convert/binary_to_text.h"
#include "convert/text_to_binary.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "table/text_reader.h"

namespace quorvex::cli {

namespace {

// The threads a conversion may use: QUORVEX_THREADS if it holds a number
// from 1 to 64, otherwise one for each processor the machine has.
unsigned thread_count() {
  if (const char* forced = std::getenv("QUORVEX_THREADS")) {
    char* end = nullptr;
    // Base 10 parse: "8" gives 8, while "8x" stops at 'x', so *end is not '\0' and the machine
    // count is used, as it is for "0" or "65".
    const long n = std::strtol(forced, &end, 10);
    if (end != forced && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the count is unknown, and one thread is used then.
  return machine == 0 ? 1 : machine;
}

int binary_to_text(platform::console& console, const char* path, allocator& memory) {
  const convert::binary_to_text_result result =
      convert::binary_to_text(path, text_file_name, memory, console, thread_count());
  switch (result.status) {
    case convert::outcome::done:
      platform::report(console, "%li records writen into %s\n", static_cast<long>(result.records),
                       text_file_name);
      return 0;
    case convert::outcome::cannot_open_output:
      return fatal_error(console, 1, "can't open %s\n", text_file_name);
    case convert::outcome::cannot_write_output:
      return fatal_error(console, 1, "can't write %s\n", text_file_name);
    // Any other outcome ends the run with code 0 and prints nothing here.
    default:
      return 0;
  }
}

int text_to_binary(platform::console& console, allocator& memory) {
  // Owned here rather than by the converter, so its count, shape and records stay readable for the
  // reports that follow the conversion.
  table::text_table records(memory);
  switch (convert::text_to_binary(text_file_name, binary_file_name, records, memory, console,
                                  thread_count())) {
    case convert::outcome::done:
      break;
    case convert::outcome::cannot_open_input:
      return fatal_error(console, 1, "can't open %s\n", text_file_name);
    case convert::outcome::cannot_read_input:
      return fatal_error(console, 1, "can't read %s\n", text_file_name);
    case convert::outcome::cannot_open_output:
      return fatal_error(console, 1, "can't open for writing %s\n", binary_file_name);
    case convert::outcome::cannot_write_output:
      return fatal_error(console, 1, "can't write %s\n", binary_file_name);
    case convert::outcome::stopped:
      return 0;
  }
  platform::report(console, "%li records writen into %s\n\n", static_cast<long>(records.count()),
                   binary_file_name);
  const table::text_table_shape& shape = records.shape();
  // A mismatch is only a warning, because the binary table has already been written by now.
  if (shape.records != shape.data_lines) {
    platform::report(console, "warning : %s has %lli data lines but %lli records\n", text_file_name,
                     static_cast<long long>(shape.data_lines),
                     static_cast<long long>(shape.records));
  }
  convert::report_misaligned_lines(records, text_file_name, console);
  // Flushed so the misaligned-line report reaches the console before the duplicate search starts.
  console.flush();
  convert::report_duplicates(records.animdata_records(), records.count(), binary_file_name, memory,
                             console, thread_count());
  console.flush();
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  platform::console console(stdout);
  platform::report(console, "quorvex v. 2.1\n");
  console.flush();
  if (argc != 2) {
    return fatal_error(
        console, 0, "syntaxe : quorvex <file>\n   <file> is either animdata.qz OR animdata.txt\n");
  }
  allocator& memory = system_allocator();
  const char* argument = argv[1];
  if (platform::equal_folded(argument, "animdata.qz")) {
    return binary_to_text(console, argument, memory);
  }
  if (platform::equal_folded(argument, "animdata.txt")) return text_to_binary(console, memory);
  return fatal_error(console, 1, "can't process %s : not animdata.qz nor animdata.txt", argument);
}

}  // namespace quorvex::cli
