#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace quorvex::platform {
namespace {

// Only A-Z and a-z have a case: the bytes beside the letters, and bytes
// above 0x7F whatever a language setting would say, are compared as they are.
TEST(EqualFolded, OnlyTheLettersAToZHaveACase) {
  struct fold_case {
    const char* a;
    const char* b;
    bool equal;
  };
  const fold_case cases[] = {
      {"animdata.qz", "ANIMDATA.QZ", true},
      {"AnimData.txt", "animdata.TXT", true},
      {"", "", true},
      {"animdata.qz", "animdata.qz ", false},
      {"animdata.qz", "animdata.q", false},
      {"@", "`", false},  // 0x40 and 0x60, around A and a
      {"[", "{", false},  // 0x5B and 0x7B, after Z and z
      {"\xC9", "\xE9", false},
      {"\xC9", "\xC9", true},
  };
  for (const fold_case& c : cases) {
    EXPECT_EQ(equal_folded(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_folded(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(fold_lower(byte), upper ? c + 32 : c) << c;
  }
}

}  // namespace
}  // namespace quorvex::platform
