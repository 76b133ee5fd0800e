// A text table saved by a spreadsheet and read back: every text cell, the
// names and the header's column names, between double quotes, and LF line
// ends. The edits of a table by hand, and the lines they point out, are data,
// in the corpus (tests/corpus/edited_*).
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

// A made table converted to text, saved again as a spreadsheet saves it
// (every text cell, the names and the header's column names, between double
// quotes; LF line ends), and read back: the same records, in the same
// buckets and order, and no warning. Names of one character are among them:
// between quotes they keep their values in place.
TEST(TextEdits, SpreadsheetRoundTrip) {
  const made_table t = make_table(11, 2000, 0, 1);
  const std::string& binary = t.binary;
  const std::string& text = t.text;

  scratch s;
  s.place(file("AnimData.qz", binary));
  if (HasFatalFailure()) return;
  expect_result(s.run({"animdata.qz"}), banner + "2000 records writen into AnimData.txt\r\n", 0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", text)}});
  if (HasFailure()) return;

  std::string saved;
  bool header = true;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    const std::string l = text.substr(from, end - from);
    from = end + 2;
    std::size_t cell_start = 0;
    for (std::size_t i = 0; i <= l.size(); ++i) {
      if (i < l.size() && l[i] != '\t') continue;
      const std::string cell = l.substr(cell_start, i - cell_start);
      saved += (header || cell_start == 0) ? "\"" + cell + "\"" : cell;
      if (i < l.size()) saved += '\t';
      cell_start = i + 1;
    }
    saved += '\n';
    header = false;
  }
  ASSERT_EQ(saved.substr(0, 40), "\"CofName\"\t\"FramesPerDirection\"\t\"Animatio");

  std::filesystem::remove(s.dir() / "AnimData.qz");
  s.place(file("AnimData.txt", saved));
  expect_result(s.run({"animdata.txt"}), banner + "2000 records writen into AnimData.qz\r\n\r\n",
                0);
  expect_listing(s, {{"AnimData.qz", file("AnimData.qz", binary)},
                     {"AnimData.txt", file("AnimData.txt", saved)}});
}

}  // namespace
}  // namespace quorvex_e2e
