// The one letter-case rule of the tool: A-Z and a-z are the same letters,
// no other byte has a case, and no language setting plays any part.
#pragma once

namespace quorvex::platform {

// Folds A-Z to a-z and leaves every other byte as it is.
constexpr unsigned char fold_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True if the two zero-terminated strings are equal with A-Z/a-z folded.
constexpr bool equal_folded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char ca = fold_lower(static_cast<unsigned char>(*a));
    const unsigned char cb = fold_lower(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

}  // namespace quorvex::platform
