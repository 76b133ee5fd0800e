#include "convert/binary_to_text.h"

#include "convert/load_file.h"
#include "platform/messages.h"
#include "platform/out_stream.h"
#include "platform/output_file.h"
#include "table/binary_table.h"
#include "table/hash_list.h"
#include "table/text_writer.h"

namespace quorvex::convert {

binary_to_text_result binary_to_text(const char* path, const char* text_name, allocator& memory,
                                     message_sink& messages, unsigned threads) {
  const loaded_file input = load_file(path, memory, messages);
  if (!input.loaded()) return {outcome::stopped, 0};
  if (input.size() == 0) {
    platform::report(messages, "\"%s\" is empty\n", path);
    return {outcome::stopped, 0};
  }
  table::hash_list list(memory, messages);
  table::read_binary_table(input.data(), input.size(), list);
  const std::int32_t count = table::build_sorted_name(list, threads);
  // A table that lacks records for want of memory must not replace a whole
  // one: the messages have said what is missing, and nothing is written.
  if (!list.complete()) return {outcome::stopped, 0};

  platform::output_file file;
  if (!file.open(text_name)) return {outcome::cannot_open_output, 0};
  platform::out_stream out(file, platform::line_ends::text, memory);
  table::write_text_header(out);
  table::write_text_table(out, list.animdata_sorted_name(), count, threads, memory);
  // A failed write, flush or close must not pass for a finished table.
  if (!out.flush() || !file.commit()) return {outcome::cannot_write_output, 0};
  return {outcome::done, count};
}

}  // namespace quorvex::convert
