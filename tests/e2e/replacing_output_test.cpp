// How AnimData.txt and AnimData.qz are replaced: the new table goes into a
// new file beside the old one ("<name>.quorvex-new-XXXXXX") and takes its
// place only once every byte of it is written, so that a run that fails or
// is killed leaves the old table whole. The new file takes the permission
// bits of the file it replaces. A file with other names (hard links) and a
// device are written in place; a symbolic link stays a link and the file it
// leads to is replaced.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

using std::chrono::milliseconds;

const std::string to_text = "animdata.qz";
const std::string to_binary = "animdata.txt";

std::string text_written(std::size_t count) {
  return banner + std::to_string(count) + " records writen into AnimData.txt\r\n";
}
std::string binary_written(std::size_t count, const std::string& warnings = "") {
  return banner + std::to_string(count) + " records writen into AnimData.qz\r\n\r\n" + warnings;
}

// A small table, and earlier tables in place of its files.
const made_table small = make_table(3, 20, 0);
const entry small_binary = file("AnimData.qz", small.binary);
const entry small_text = file("AnimData.txt", small.text);
const std::string earlier = "an earlier table\r\n";

std::vector<tool_case> replacement_cases() {
  // 1,000 records: a text of over 500,000 bytes and a binary table of
  // 161,024, each more than a limit of 100,000 bytes on the size of a file;
  // earlier tables of 300 records in their place.
  const made_table large = make_table(5, 1000, 0);
  const made_table old = make_table(6, 300, 0);
  const std::uint64_t limit = 100000;
  const std::string cannot_write_text = "can't write AnimData.txt\r\n";
  const std::string cannot_write_binary = "can't write AnimData.qz\r\n";
  const std::string cannot_open_text = "can't open AnimData.txt\r\n";
  const std::string cannot_open_binary = "can't open for writing AnimData.qz\r\n";

  return {
      // A write that fails part-way (the limit on the size of a file): the
      // new file is removed, the earlier table is left as it was, and the
      // fatal message follows.
      {.name = "text_write_fails_part_way",
       .given = {file("AnimData.qz", large.binary), file("AnimData.txt", old.text)},
       .args = {to_text},
       .out = banner,
       .err = cannot_write_text,
       .error = error_holds(cannot_write_text),
       .exit_code = 1,
       .file_size_limit = limit},
      // 20,000 records: the text is formatted on every core, one set of
      // buffers written while the next is filled.
      {.name = "text_write_of_a_large_table_fails_part_way",
       .given = {file("AnimData.qz", make_table(7, 20000, 0).binary),
                 file("AnimData.txt", old.text)},
       .args = {to_text},
       .out = banner,
       .err = cannot_write_text,
       .error = error_holds(cannot_write_text),
       .exit_code = 1,
       .file_size_limit = limit},
      {.name = "binary_write_fails_part_way",
       .given = {file("AnimData.txt", large.text), file("AnimData.qz", old.binary)},
       .args = {to_binary},
       .out = banner,
       .err = cannot_write_binary,
       .error = error_holds(cannot_write_binary),
       .exit_code = 1,
       .file_size_limit = limit},

      // The permission bits of the file replaced, whatever the mask; a new
      // file has those the mask leaves of rw-rw-rw-.
      {.name = "text_keeps_permission_bits",
       .given = {small_binary, file("AnimData.txt", earlier, 0640)},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("AnimData.txt", small.text, 0640)},
       .posix_only = "permission bits",
       .umask = 077},
      {.name = "binary_keeps_permission_bits",
       .given = {small_text, file("AnimData.qz", earlier, 0604)},
       .args = {to_binary},
       .out = binary_written(20),
       .written = {file("AnimData.qz", small.binary, 0604)},
       .posix_only = "permission bits",
       .umask = 022},
      {.name = "new_text_takes_the_mask",
       .given = {small_binary},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("AnimData.txt", small.text, 0640)},
       .posix_only = "permission bits",
       .umask = 027},
      {.name = "new_binary_takes_the_mask",
       .given = {small_text},
       .args = {to_binary},
       .out = binary_written(20),
       .written = {file("AnimData.qz", small.binary, 0666)},
       .posix_only = "permission bits",
       .umask = 0},

      // A file with two names is written in place: both names show the new
      // table.
      {.name = "hard_linked_text_written_in_place",
       .given = {small_binary, file("Other.txt", earlier), hard_link("AnimData.txt", "Other.txt")},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("AnimData.txt", small.text), file("Other.txt", small.text)},
       .posix_only = "hard links"},
      {.name = "hard_linked_binary_written_in_place",
       .given = {small_text, file("Other.qz", earlier), hard_link("AnimData.qz", "Other.qz")},
       .args = {to_binary},
       .out = binary_written(20),
       .written = {file("AnimData.qz", small.binary), file("Other.qz", small.binary)},
       .posix_only = "hard links"},

      // A symbolic link stays a link, through a chain of them too; the file
      // at its end is replaced, its bits kept. A link that leads nowhere is
      // written through, creating the file it names.
      {.name = "text_through_a_link",
       .given = {small_binary, file("Table.txt", earlier, 0600),
                 symlink("AnimData.txt", "Table.txt")},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("Table.txt", small.text, 0600)},
       .posix_only = "symbolic links"},
      {.name = "binary_through_a_chain_of_links",
       .given = {small_text, file("Table.qz", earlier), symlink("Link.qz", "Table.qz"),
                 symlink("AnimData.qz", "Link.qz")},
       .args = {to_binary},
       .out = binary_written(20),
       .written = {file("Table.qz", small.binary)},
       .posix_only = "symbolic links"},
      {.name = "text_through_a_link_that_leads_nowhere",
       .given = {small_binary, symlink("AnimData.txt", "Missing.txt")},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("Missing.txt", small.text)},
       .posix_only = "symbolic links"},

      // As an ordinary user: a file the user owns is replaced; one the user
      // may not write is not, and neither is any file of a directory where
      // no new file can be made (nor error.txt: the message reaches
      // standard error only).
      {.name = "replaced_by_an_ordinary_user",
       .given = {small_binary, file("AnimData.txt", earlier, 0644)},
       .args = {to_text},
       .out = text_written(20),
       .written = {file("AnimData.txt", small.text, 0644)},
       .unprivileged = true},
      {.name = "read_only_text",
       .given = {small_binary, file("AnimData.txt", earlier, 0444)},
       .args = {to_text},
       .out = banner,
       .err = cannot_open_text,
       .error = error_holds(cannot_open_text),
       .exit_code = 1,
       .unprivileged = true},
      {.name = "read_only_binary",
       .given = {small_text, file("AnimData.qz", earlier, 0444)},
       .args = {to_binary},
       .out = banner,
       .err = cannot_open_binary,
       .error = error_holds(cannot_open_binary),
       .exit_code = 1,
       .unprivileged = true},
      {.name = "text_in_a_read_only_directory",
       .given = {small_binary, file("AnimData.txt", earlier, 0666)},
       .args = {to_text},
       .out = banner,
       .err = cannot_open_text,
       .exit_code = 1,
       .unprivileged = true,
       .directory_mode = 0555},
      {.name = "binary_in_a_read_only_directory",
       .given = {small_text, file("AnimData.qz", earlier, 0666)},
       .args = {to_binary},
       .out = banner,
       .err = cannot_open_binary,
       .exit_code = 1,
       .unprivileged = true,
       .directory_mode = 0555},
  };
}

INSTANTIATE_TEST_SUITE_P(Replacement, ToolRun, ::testing::ValuesIn(replacement_cases()), case_name);

// True while the started run has not ended (it is not waited for here).
bool still_running(const started_run& run) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// The new files of `output` in the scratch directory.
std::vector<fs::path> new_files_of(const scratch& s, const std::string& output) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::directory_entry& d : fs::directory_iterator(s.dir(), error)) {
    if (d.path().filename().string().starts_with(output + ".quorvex-new-")) {
      found.push_back(d.path());
    }
  }
  return found;
}

// A link to a file in another directory: the new file is made there, beside
// the file it replaces, and nothing is left in either directory.
TEST(Replacement, LinkToAnotherDirectory) {
  if (under_launcher()) GTEST_SKIP() << "POSIX only: symbolic links";
  scratch s;
  ASSERT_TRUE(s.ready());
  fs::create_directory(s.beside("tables"));
  std::ofstream(s.beside("tables") / "animdata.txt", std::ios::binary) << earlier;
  s.place(small_binary);
  s.place(symlink("AnimData.txt", "../tables/animdata.txt"));
  if (HasFatalFailure()) return;
  expect_result(s.run({to_text}), text_written(20), 0);
  expect_listing(s, {{"AnimData.qz", small_binary},
                     {"AnimData.txt", symlink("AnimData.txt", "../tables/animdata.txt")}});
  std::vector<std::string> names;
  for (const fs::directory_entry& d : fs::directory_iterator(s.beside("tables"))) {
    names.push_back(d.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"animdata.txt"});
  EXPECT_EQ(difference(small.text, read_file(s.beside("tables") / "animdata.txt")), "");
}

// SIGKILL at several moments of a conversion of 300,000 records, in both
// directions: afterwards the output is either the earlier file or the whole
// new table, never anything between; beside it there may be a new file of
// the killed run, and nothing else.
TEST(Replacement, KilledRunLeavesOldOrNewTable) {
  const made_table t = make_table(21, 300000, 50);
  struct direction {
    std::string argument;
    entry input;
    std::string output;
    const std::string& expected;
  };
  const direction directions[] = {
      {to_text, file("AnimData.qz", t.binary), "AnimData.txt", t.text},
      {to_binary, file("AnimData.txt", t.text), "AnimData.qz", t.binary},
  };
  // Kills at a time after the start, or once the new file holds a share of
  // the new table (in thousandths), or never (the run ends).
  struct moment {
    milliseconds after;
    std::uint64_t share;
  };
  const moment moments[] = {{milliseconds(10), 0}, {milliseconds(50), 0},  {milliseconds(150), 0},
                            {milliseconds(0), 1},  {milliseconds(0), 500}, {milliseconds(0), 990}};
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    scratch s;
    s.place(d.input);
    if (HasFatalFailure()) return;
    int killed_while_writing = 0;
    for (int round = 0; round < 2; ++round) {
      for (const moment& m : moments) {
        SCOPED_TRACE(m.share == 0 ? std::to_string(m.after.count()) + " ms after the start"
                                  : "once the new file holds " + std::to_string(m.share) +
                                        " thousandths of the table");
        std::error_code ignored;
        for (const fs::path& p : new_files_of(s, d.output)) fs::remove(p, ignored);
        s.place(file(d.output, earlier));
        if (HasFatalFailure()) return;
        const started_run run = s.start({d.argument});
        ASSERT_GT(run.pid, 0) << run.problem;
        if (m.share == 0) {
          std::this_thread::sleep_for(m.after);
        } else {
          // Watch the new file grow, until the run ends at the latest.
          const std::uint64_t wanted = d.expected.size() * m.share / 1000;
          for (bool reached = false; !reached && still_running(run);) {
            for (const fs::path& p : new_files_of(s, d.output)) {
              const std::uintmax_t size = fs::file_size(p, ignored);
              reached = reached || (!ignored && size >= wanted);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }
        ::kill(run.pid, SIGKILL);
        const run_result r = s.finish(run);
        const bool killed = r.signal == SIGKILL;
        if (!killed) {
          expect_result(
              r, d.argument == to_text ? text_written(300000) : binary_written(300000, t.warnings),
              0);
        }

        const std::vector<fs::path> left = new_files_of(s, d.output);
        if (killed && !left.empty()) ++killed_while_writing;
        EXPECT_LE(left.size(), 1u);
        EXPECT_TRUE(killed || left.empty()) << "a finished run left its new file";
        for (const fs::directory_entry& e : fs::directory_iterator(s.dir())) {
          const std::string name = e.path().filename().string();
          EXPECT_TRUE(name == d.input.name || name == d.output ||
                      name.starts_with(d.output + ".quorvex-new-"))
              << "\"" << name << "\" after the run";
        }
        const std::string output = read_file(s.dir() / d.output);
        if (output != earlier && output != d.expected) {
          ADD_FAILURE() << d.output << " is neither the earlier table nor the new one: "
                        << difference(d.expected, output);
        }
      }
    }
    EXPECT_GT(killed_while_writing, 0) << "no run was killed while it wrote its new file";
    EXPECT_TRUE(read_file(s.dir() / d.input.name) == d.input.bytes) << "the input was changed";
  }
}

// Two runs in opposite directions started together in one folder, again
// and again: each reads a whole table (the earlier one, or the one the
// other run has just put in place) and every table left behind is whole.
// Windows refuses to replace a file that another program holds open: under
// the launcher a run may then end with its fatal message, its earlier table
// left in place.
TEST(Replacement, OppositeRunsAtOnce) {
  const made_table a = make_table(31, 30000, 50);
  const made_table b = make_table(32, 30000, 50);
  ASSERT_NE(a.warnings, b.warnings) << "the runs' output must tell which text was read";
  int refused = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    scratch s;
    s.place(file("AnimData.qz", a.binary));
    s.place(file("AnimData.txt", b.text));
    if (HasFatalFailure()) return;
    const started_run first = s.start({to_text}, {.tag = "1"});
    const started_run second = s.start({to_binary}, {.tag = "2"});
    const run_result r1 = s.finish(first);
    const run_result r2 = s.finish(second);
    std::map<std::string, entry> expected;
    std::set<std::string> fatal_messages;
    const auto refused_to_replace = [&](const run_result& r, const std::string& output) {
      if (!under_launcher() || r.exit_code != 1) return false;
      expect_result(r, banner, 1, "can't write " + output + "\r\n");
      fatal_messages.insert(r.err);
      ++refused;
      return true;
    };
    // The first run read the earlier binary table (a) or the one the second
    // wrote, and wrote its text.
    if (refused_to_replace(r1, "AnimData.txt")) {
      expected["AnimData.txt"] = file("AnimData.txt", b.text);
    } else {
      expect_result(r1, text_written(30000), 0);
      const bool wrote_a = read_file(s.dir() / "AnimData.txt") == a.text;
      expected["AnimData.txt"] = file("AnimData.txt", wrote_a ? a.text : b.text);
    }
    // The second run read the earlier text (b) or the one the first wrote.
    if (refused_to_replace(r2, "AnimData.qz")) {
      expected["AnimData.qz"] = file("AnimData.qz", a.binary);
    } else {
      const bool read_a = r2.out == binary_written(30000, a.warnings);
      if (!read_a) expect_result(r2, binary_written(30000, b.warnings), 0);
      expected["AnimData.qz"] = file("AnimData.qz", read_a ? a.binary : b.binary);
    }
    if (!fatal_messages.empty()) {
      const std::string error = read_file(s.dir() / "error.txt");
      EXPECT_EQ(fatal_messages.count(error), 1u) << "error.txt: " << error;
      expected["error.txt"] = file("error.txt", error);
    }
    expect_listing(s, expected);
  }
  if (refused > 0) std::printf("note: Windows refused %d replacements of an open file\n", refused);
}

}  // namespace
}  // namespace quorvex_e2e
