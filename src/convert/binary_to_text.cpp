// The binary side of the public interface: a binary table's records in name
// order, and the conversion of a binary table into the text table.
#include "convert/common.h"
#include "platform/out_stream.h"
#include "table/binary_table.h"
#include "table/hash_list.h"
#include "table/text_writer.h"

namespace quorvex {

struct binary_table::impl {
  impl(const unsigned char* data, std::size_t size, observer& events, const options& how)
      : memory(convert::memory_of(how)), plan(convert::plan_of(how)), list(memory, events) {
    if (size > 0) table::read_binary_table(data, size, list);
    count = table::build_sorted_name(list, plan);
  }

  allocator& memory;
  platform::parallel_plan plan;
  table::hash_list list;
  std::int64_t count = 0;
};

binary_table::binary_table(const unsigned char* data, std::size_t size, observer& events,
                           const options& how) {
  convert::make_in<impl>(storage_, data, size, events, how);
}

binary_table::~binary_table() {
  self().~impl();
}

binary_table::impl& binary_table::self() const {
  return convert::held_in<impl>(storage_);
}

status binary_table::state() const {
  return self().list.complete() ? status::ok : status::out_of_memory;
}

std::int64_t binary_table::size() const {
  return self().count;
}

record_view binary_table::record(std::int64_t i) const {
  if (i < 0 || i >= self().count) return {};
  const table::hash_node& node = *self().list.animdata_sorted_name()[i];
  return convert::view_of(*node.record, static_cast<int>(node.bucket));
}

status binary_table::write_text(byte_sink& out) const {
  platform::out_stream stream(out, platform::line_ends::text, self().memory);
  table::write_text_header(stream);
  table::write_text_table(stream, self().list.animdata_sorted_name(), self().count, self().memory,
                          self().plan);
  return stream.flush() ? status::ok : status::write_failed;
}

status binary_to_text(const unsigned char* data, std::size_t size, output& out, observer& events,
                      const options& how) {
  if (size == 0) return status::empty_input;
  const binary_table table(data, size, events, how);
  // A table that lacks records for want of memory must not replace a whole
  // one: the events have said what is missing, and nothing is written.
  if (table.state() != status::ok) return status::out_of_memory;
  byte_sink* sink = out.open();
  if (sink == nullptr) return status::cannot_open_output;
  if (table.write_text(*sink) != status::ok || !out.commit()) return status::write_failed;
  events.converted(table.size());
  return status::ok;
}

}  // namespace quorvex
