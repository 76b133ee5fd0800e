// The public library: the table layer's readers and writers behind the
// interface of quorvex/quorvex.h.
#include <algorithm>
#include <new>

#include "convert/text_to_binary.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/out_stream.h"
#include "quorvex/quorvex.h"
#include "table/binary_table.h"
#include "table/hash_list.h"
#include "table/scan.h"
#include "table/text_reader.h"
#include "table/text_writer.h"

namespace quorvex {

namespace {

// An object whose memory comes from the caller's allocator; null if it
// cannot be had.
// An object whose memory comes from the caller's allocator; null, after
// saying so on `messages`, if it cannot be had.
template <typename T, typename... Args>
T* make(allocator& memory, message_sink& messages, Args&&... args) {
  void* block = memory.allocate(sizeof(T));
  if (block == nullptr) {
    platform::report(messages, "can't allocate %lli bytes for the table\n",
                     static_cast<long long>(sizeof(T)));
    return nullptr;
  }
  return new (block) T(static_cast<Args&&>(args)...);
}

template <typename T>
void destroy(allocator& memory, T* object) {
  // A null object is allowed, so the result of a failed make() can be passed straight here. The
  // destructor runs before the block goes back, and with the same sizeof(T) that make() asked for,
  // so the two must always be used as a pair.
  if (object == nullptr) return;
  object->~T();
  memory.deallocate(object, sizeof(T));
}

// Counts the name up to its first zero byte, but never past 7 bytes, so a name that fills all 7
// bytes has no terminator. For example, "AB" followed by zeros gives length 2. The two numbers are
// read as little-endian.
record_view view_of(const table::animdata_record& r, int bucket) {
  std::size_t length = 0;
  while (length < 7 && r.CofName[length] != 0) ++length;
  return {r.CofName,
          length,
          table::load_le32(r.FramesPerDirection),
          table::load_le32(r.AnimationSpeed),
          r.FrameData,
          bucket};
}

// Where the records of each block end, as the reader walks them: blocks lie
// back to back, so a record belongs to the first block that ends after it.
void find_block_ends(const unsigned char* data, std::int32_t size, std::int64_t* ends) {
  // Each block is a 4-byte little-endian count followed by that many 160-byte records. For
  // example, a count of 2 at offset 0 gives ends[0] = 4 + 320 = 324.
  std::int64_t pos = 0;
  for (int b = 0; b < bucket_count; ++b) {
    // When fewer than 4 bytes remain, this block and every later one end where the previous block
    // ended.
    if (pos + 4 <= size) {
      const std::int32_t count = table::load_le32(data + pos);
      pos += 4;
      // Stops at the last whole record, so a cut file never moves pos past size. A negative count
      // adds nothing.
      for (std::int32_t i = 0; i < count && pos + 160 <= size; ++i) pos += 160;
    }
    ends[b] = pos;
  }
}

}  // namespace

// data is kept so that record() can turn a record's address back into an offset. block_ends holds
// what find_block_ends produced.
struct binary_table::impl {
  impl(allocator& memory, message_sink& messages) : list(memory, messages) {}
  table::hash_list list;
  std::int32_t count = 0;
  const unsigned char* data = nullptr;
  std::int64_t block_ends[bucket_count] = {};
};

binary_table::binary_table(const unsigned char* data, std::int32_t size, message_sink& messages,
                           allocator& memory)
    : memory_(memory), impl_(make<impl>(memory, messages, memory, messages)) {
  // If the allocator refuses, impl_ stays null. In that case size() is 0 and complete() is false.
  if (impl_ == nullptr) return;
  impl_->data = data;
  // With no bytes, nothing is read and every block end stays 0. The sorted index is still built,
  // over an empty list.
  if (size > 0) {
    table::read_binary_table(data, size, impl_->list);
    find_block_ends(data, size, impl_->block_ends);
  }
  impl_->count = table::build_sorted_name(impl_->list);
}

binary_table::~binary_table() {
  destroy(memory_, impl_);
}

bool binary_table::complete() const {
  return impl_ != nullptr && impl_->list.complete();
}

std::int32_t binary_table::size() const {
  return impl_ != nullptr ? impl_->count : 0;
}

// i must lie in [0, size()).
record_view binary_table::record(std::int32_t i) const {
  const table::animdata_record* r = impl_->list.animdata_sorted_name()[i]->record;
  const std::int64_t offset = reinterpret_cast<const unsigned char*>(r) - impl_->data;
  const std::int64_t* end =
      std::upper_bound(impl_->block_ends, impl_->block_ends + bucket_count, offset);
  return view_of(*r, static_cast<int>(end - impl_->block_ends));
}

status binary_table::write_text(byte_sink& out) const {
  platform::out_stream stream(out, platform::line_ends::text, memory_);
  table::write_text_header(stream);
  // Without state, only the header is written.
  if (impl_ != nullptr) {
    table::write_text_table(stream, impl_->list.animdata_sorted_name(), impl_->count);
  }
  return stream.flush() ? status::ok : status::write_failed;
}

struct text_table::impl {
  impl(allocator& memory, message_sink& sink) : records(memory), messages(sink) {}
  table::text_table records;
  message_sink& messages;
  // Set before the first read begins, so a table takes one read only, even when that read fails.
  bool read = false;
};

text_table::text_table(message_sink& messages, allocator& memory)
    : memory_(memory), impl_(make<impl>(memory, messages, memory, messages)) {}

text_table::~text_table() {
  destroy(memory_, impl_);
}

namespace {

status read_into(table::byte_source& in, table::text_table& records, message_sink& messages) {
  // read_error, and any value not listed here, ends as read_failed.
  switch (table::read_text_table(in, records, messages)) {
    case table::read_status::ok:
      return status::ok;
    case table::read_status::out_of_memory:
      return status::out_of_memory;
    case table::read_status::read_error:
      break;
  }
  return status::read_failed;
}

}  // namespace

status text_table::read(const unsigned char* data, std::size_t size) {
  if (impl_ == nullptr) return status::out_of_memory;
  if (impl_->read) return status::read_failed;
  impl_->read = true;
  table::byte_source in(data, size);
  return read_into(in, impl_->records, impl_->messages);
}

status text_table::read(std::FILE* file) {
  if (impl_ == nullptr) return status::out_of_memory;
  if (impl_->read) return status::read_failed;
  impl_->read = true;
  table::byte_source in(file, memory_);
  return read_into(in, impl_->records, impl_->messages);
}

std::int32_t text_table::size() const {
  return impl_ != nullptr ? impl_->records.count() : 0;
}

std::int64_t text_table::data_lines() const {
  return impl_ != nullptr ? impl_->records.shape().data_lines : 0;
}

std::int64_t text_table::records_met() const {
  return impl_ != nullptr ? impl_->records.shape().records : 0;
}

record_view text_table::record(std::int32_t i) const {
  const table::record_buffer& r = *impl_->records.animdata_records()[i];
  // The bucket comes from the name hash, not from the buffer's own bucket bytes.
  return view_of(r.record, table::name_hash(r.record.CofName));
}

status text_table::write_binary(byte_sink& out) const {
  platform::out_stream stream(out, platform::line_ends::binary, memory_);
  if (impl_ != nullptr) {
    // The bucket bytes may hold the duplicate report's flags by now.
    table::record_buffer* const* records = impl_->records.animdata_records();
    // Each bucket is set again from the name hash, so the binary output is the same whether or not
    // report_duplicates ran before this call.
    for (std::int32_t i = 0; i < impl_->records.count(); ++i) {
      records[i]->bucket = table::name_hash(records[i]->record.CofName);
    }
    table::write_binary_table(stream, records, impl_->records.count(), memory_);
  } else {
    // An object without state still writes a table, one with no records.
    table::write_binary_table(stream, nullptr, 0, memory_);
  }
  return stream.flush() ? status::ok : status::write_failed;
}

void text_table::report_misaligned_lines(const char* shown_name) const {
  // Without state there is nothing to report, and nothing is printed.
  if (impl_ == nullptr) return;
  convert::report_misaligned_lines(impl_->records, shown_name, impl_->messages);
}

void text_table::report_duplicates(const char* shown_name) {
  if (impl_ == nullptr) return;
  convert::report_duplicates(impl_->records.animdata_records(), impl_->records.count(), shown_name,
                             memory_, impl_->messages);
}

}  // namespace quorvex
