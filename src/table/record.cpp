#include "table/record.h"

#include <bit>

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

int compare_names(const char* a, const char* b) {
  for (std::size_t i = 0; i < name_size; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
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

std::uint64_t name_key(const char* name_field) {
  // The 8 name bytes as one word, byte 0 on top, worked on all at once.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < name_size; ++i) {
    v = (v << 8) | static_cast<unsigned char>(name_field[i]);
  }
  constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // The high bit of each zero byte, exactly: no carry crosses a byte here.
  const std::uint64_t zeros = ~(((v & lows) + lows) | v) & highs;
  if (zeros != 0) {
    // The name ends at its first zero byte, the highest one flagged: it and
    // every byte after it become zero.
    const int kept = std::countl_zero(zeros) / 8;
    v = kept == 0 ? 0 : v & ~std::uint64_t{0} << (64 - 8 * kept);
  }
  // A-Z to a-z: bytes below 0x80 whose low 7 bits reach 'A' but not 'Z' + 1
  // gain 0x20.
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t low7 = v & ~highs;
  const std::uint64_t from_a = low7 + (0x80 - 'A') * ones;
  const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ones;
  return v | ((from_a & ~past_z & ~v & highs) >> 2);
}

}  // namespace quorvex::table
