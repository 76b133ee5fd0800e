#include "table/record.h"

#include "platform/ascii.h"

namespace quorvex::table {

using platform::fold_lower;

unsigned char name_hash(const char* name7) {
  unsigned sum = 0;
  for (int i = 0; i < 7; ++i) {
    const auto c = static_cast<unsigned char>(name7[i]);
    sum += (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  }
  return static_cast<unsigned char>(sum);
}

int compare_names(const animdata_record& a, const animdata_record& b) {
  for (std::size_t i = 0; i < name_size; ++i) {
    const auto ca = static_cast<unsigned char>(a.CofName[i]);
    const auto cb = static_cast<unsigned char>(b.CofName[i]);
    if (ca == cb) {
      if (ca == 0) return 0;
      continue;
    }
    const unsigned char fa = fold_lower(ca);
    const unsigned char fb = fold_lower(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return 0;
}

std::uint64_t name_key(const animdata_record& r) {
  // The 8 name bytes as one word, byte 0 lowest, worked on all at once.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < name_size; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(r.CofName[i])} << (8 * i);
  }
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // The lowest flagged byte is the first zero byte (later flags may be
  // false, from the borrow); it and every byte after it become zero.
  const std::uint64_t zeros = (v - ones) & ~v & highs;
  if (zeros != 0) {
    const int first_zero = __builtin_ctzll(zeros) / 8;
    v &= first_zero == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * first_zero);
  }
  // A-Z to a-z: bytes below 0x80 whose low 7 bits reach 'A' but not 'Z' + 1
  // gain 0x20.
  const std::uint64_t low7 = v & ~highs;
  const std::uint64_t from_a = low7 + (0x80 - 'A') * ones;
  const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;
  v |= (from_a & ~past_z & ~v & highs) >> 2;
  // Most significant first: byte 0 on top.
  return __builtin_bswap64(v);
}

}  // namespace quorvex::table
