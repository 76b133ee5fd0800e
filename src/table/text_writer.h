// Writes the text table: a header line of 147
// tab-separated column names, then one line per record:
//
//   name \t FramesPerDirection \t AnimationSpeed \t FrameData000 ... \t FrameData143
//
// The name is its bytes up to the first zero byte, at most 7, copied as they
// are; the two 32-bit fields in signed decimal; each FrameData byte in
// unsigned decimal 0..255. Every line ends in CR LF, and an LF byte inside a
// name leaves as CR LF too, as through any text-mode stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/out_stream.h"
#include "platform/threads.h"
#include "quorvex/sinks.h"
#include "table/hash_list.h"

namespace quorvex::table {

// Longest record line in bytes: a name of 7 LF bytes, two 11-character
// numbers, 144 four-character values, CR LF.
constexpr std::size_t max_line_size = 14 + 2 * 12 + 144 * 4 + 2;

using quorvex::column_count;

// The name of column `column` (0 to 146) as the header line spells it; null
// for any other number.
const char* column_name(int column);

// The header line, 1,913 characters and its line end.
void write_text_header(platform::out_stream& out);

// One line for each of the first `count` entries of `index`; nothing for a
// count of 0 or less. A large table is formatted on the plan's threads, in
// buffers from `memory` (on one thread if they cannot be had); the bytes
// are the same.
void write_text_table(platform::out_stream& out, const hash_node* const* index, std::int64_t count,
                      allocator& memory, const platform::parallel_plan& plan);

// Formats one record line (with its CR LF) at `p`, which has room for
// max_line_size + 4 bytes, and returns the end of what was written.
char* format_record_line(char* p, const animdata_record& r);

}  // namespace quorvex::table
