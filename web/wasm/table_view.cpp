// The table view of the page: the records of a binary table in name order,
// taken from the library's own binary_table, so that the grid lists them
// exactly as the text table does.
#include <cstdint>

#include "quorvex/quorvex.h"

namespace {

// Whatever the table says while it is indexed was said by the conversion
// already.
class silent_sink final : public quorvex::message_sink {
 public:
  void write(const char*, std::size_t) override {}
};

unsigned char folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Equal in name order: the whole 8-byte field up to its first zero byte,
// A-Z and a-z the same.
bool same_name(const char* a, const char* b) {
  for (int i = 0; i < 8; ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

}  // namespace

extern "C" {

// Writes, for each record of the `size` bytes of a binary table at `data` in
// name order, its byte offset into `offsets` and 1 into `duplicated` if a
// record beside it in that order has the same name (0 otherwise). Both
// arrays hold room for size / 160 records. Returns the record count, or -1
// if the index could not be had.
std::int32_t quorvex_web_order(const unsigned char* data, std::int32_t size, std::int32_t* offsets,
                               unsigned char* duplicated) {
  silent_sink messages;
  const quorvex::binary_table table(data, size, messages);
  if (!table.complete()) return -1;
  const std::int32_t count = table.size();
  const char* previous = nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    const char* name = table.record(i).name;
    offsets[i] = static_cast<std::int32_t>(reinterpret_cast<const unsigned char*>(name) - data);
    duplicated[i] = 0;
    if (previous != nullptr && same_name(previous, name)) {
      duplicated[i] = 1;
      duplicated[i - 1] = 1;
    }
    previous = name;
  }
  return count;
}

}  // extern "C"
