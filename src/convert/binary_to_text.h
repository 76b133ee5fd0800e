// Converts a binary table file into a text table file.
#pragma once

#include <cstdint>

#include "convert/outcome.h"
#include "quorvex/sinks.h"

namespace quorvex::convert {

struct binary_to_text_result {
  outcome status;
  std::int32_t records;  // record lines written, when done
};

// Loads `path`, walks its bucket blocks into a hash list, writes the header
// and one line per record in name order into the file `text_name`, all
// memory from `memory`. Reports on `messages` what the loader and the hash
// list report, and "\"%s\" is empty\n" for an empty input (stopped; no file
// is written then). When a record could not be added to the hash list or
// the index could not be made for want of memory, the table would be
// incomplete: stopped, and nothing is written. cannot_open_output /
// cannot_write_output if the text file cannot be opened or written; a file
// that existed is then as it was.
// A large table is formatted by up to `threads` threads.
binary_to_text_result binary_to_text(const char* path, const char* text_name, allocator& memory,
                                     message_sink& messages, unsigned threads = 1);

}  // namespace quorvex::convert
