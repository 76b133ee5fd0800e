// Converts a text table file into a binary table file, and warns about names
// that occur more than once.
#pragma once

#include <cstdint>

#include "convert/outcome.h"
#include "quorvex/sinks.h"
#include "table/record.h"
#include "table/text_reader.h"

namespace quorvex::convert {

// Reads the text table file `text_name` into `records` (new, and kept for the
// duplicate report) and writes the binary table file `binary_name`, all
// memory from `memory`. Reports the reader's allocation failures on
// `messages` (stopped; nothing written then). cannot_open_input /
// cannot_read_input if the text table cannot be opened or read;
// cannot_open_output / cannot_write_output if the binary table cannot be
// opened or written. A large table is read by up to `threads` threads.
outcome text_to_binary(const char* text_name, const char* binary_name, table::text_table& records,
                       allocator& memory, message_sink& messages, unsigned threads = 1);

// Points out the lines of the text table that do not hold one record of 147
// values, as the reader found them, `text_name` shown as the file:
// "warning : %s line %lli does not hold one record of 147 values\n" for each
// of the first ten, then
// "warning : %s has %lli more lines that do not hold one record\n" if there
// are more.
void report_misaligned_lines(const table::text_table& records, const char* text_name,
                             message_sink& messages);

// Warns once about each name that stands on two neighbouring records, in the
// order of the first such pair, with the name as the first record of that
// pair spells it: "warning : '%.7s' is present more than once in %s\n", the
// second filled with `binary_name`. Every bucket byte becomes a reported
// flag: 1 for the first record of a warned pair and every later record of
// that name, 0 otherwise. On one thread: no memory for a table without two
// equal neighbours, else linear with 16 bytes per two records from
// `memory`; without them, the literal marking, quadratic on many duplicated
// names, gives the same warnings and flags. A table of
// parallel_duplicates_minimum records or more is looked over on up to
// `threads` threads, with 8 bytes a record for the name keys and up to 48 a run
// of equal neighbours (on one thread if they cannot be had).
void report_duplicates(table::record_buffer* const* records, std::int32_t count,
                       const char* binary_name, allocator& memory, message_sink& messages,
                       unsigned threads = 1);

// Tables with fewer records are looked over on one thread.
constexpr std::int32_t parallel_duplicates_minimum = 65536;

}  // namespace quorvex::convert
