// What the tool promises about the tables it writes whatever happens around
// a run: the output is never the file it reads (a link between the two
// names); a new table reaches the disk before it takes the old one's name,
// and the folder after; a file-size limit, an interrupt, a termination, a
// hang-up or an input that shrinks under the run leaves the old table whole
// and no new file behind; root keeps another user's file that user's; and a
// text with more records than a binary table may hold is not converted.
#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

const std::string to_text = "animdata.qz";
const std::string to_binary = "animdata.txt";
const std::string earlier = "an earlier table\r\n";

const std::string cannot_open_text = "can't open AnimData.txt\r\n";
const std::string cannot_open_binary = "can't open for writing AnimData.qz\r\n";
const std::string cannot_write_text = "can't write AnimData.txt\r\n";
const std::string cannot_write_binary = "can't write AnimData.qz\r\n";
const std::string cannot_read_text = "can't read AnimData.txt\r\n";

std::string text_written(std::size_t count) {
  return banner + std::to_string(count) + " records writen into AnimData.txt\r\n";
}
std::string binary_written(std::size_t count) {
  return banner + std::to_string(count) + " records writen into AnimData.qz\r\n\r\n";
}

// The two directions of a run: the argument, the file read and the file
// written, with a table in each form.
struct direction {
  std::string argument;
  std::string input;
  std::string output;
  std::string cannot_write;
};
const direction directions[] = {
    {to_text, "AnimData.qz", "AnimData.txt", cannot_write_text},
    {to_binary, "AnimData.txt", "AnimData.qz", cannot_write_binary},
};

// The input of `d` from table `t`, and what the run writes from it.
const std::string& input_of(const direction& d, const made_table& t) {
  return d.argument == to_text ? t.binary : t.text;
}
const std::string& output_of(const direction& d, const made_table& t) {
  return d.argument == to_text ? t.text : t.binary;
}

// A file as the scratch directory lists it: by size only if it is large.
entry as_listed(const std::string& name, const std::string& bytes) {
  return bytes.size() > big_file_threshold ? big_file(name, bytes.size()) : file(name, bytes);
}

// The new files of `output` in the scratch directory.
std::vector<fs::path> new_files_of(const scratch& s, const std::string& output) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(s.dir(), error)) {
    if (e.path().filename().string().starts_with(output + ".quorvex-new-")) {
      found.push_back(e.path());
    }
  }
  return found;
}

// True while the started run has not ended (it is not waited for here).
bool still_running(const started_run& run) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Waits until the run has made its new file of `output`, or has ended;
// true if the file was seen while the run went on.
bool new_file_seen(const scratch& s, const started_run& run, const std::string& output) {
  while (still_running(run)) {
    if (!new_files_of(s, output).empty()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// ---------------------------------------------------------------------------
// The output is never the input. A hard or symbolic link between the two
// names makes them one file: nothing is written, both names keep what they
// held, and the run ends with the fatal message of an output that cannot be
// opened. "error.txt" that is the input gets no message either: it reaches
// standard error only.

const made_table small = make_table(41, 20, 0);

std::vector<tool_case> same_file_cases() {
  const auto refused = [](std::string name, std::vector<entry> given, const std::string& argument,
                          const std::string& message) {
    return tool_case{.name = std::move(name),
                     .given = std::move(given),
                     .args = {argument},
                     .out = banner,
                     .err = message,
                     .error = error_holds(message),
                     .exit_code = 1};
  };
  const auto message_on_standard_error_only = [](std::string name, std::vector<entry> given,
                                                 const std::string& argument,
                                                 const std::string& message) {
    return tool_case{.name = std::move(name),
                     .given = std::move(given),
                     .args = {argument},
                     .out = banner,
                     .err = message,
                     .error = error_unchanged,
                     .exit_code = 1};
  };
  return {
      // One file with two names: its bytes are a binary table, or a text.
      refused("hard_link_binary_to_text",
              {file("AnimData.qz", small.binary), hard_link("AnimData.txt", "AnimData.qz")},
              to_text, cannot_open_text),
      refused("hard_link_text_to_binary",
              {file("AnimData.txt", small.text), hard_link("AnimData.qz", "AnimData.txt")},
              to_binary, cannot_open_binary),
      // The output a link to the input, and the input a link to the output.
      refused("output_links_to_input_binary_to_text",
              {file("AnimData.qz", small.binary), symlink("AnimData.txt", "AnimData.qz")}, to_text,
              cannot_open_text),
      refused("input_links_to_output_binary_to_text",
              {file("AnimData.txt", small.binary), symlink("AnimData.qz", "AnimData.txt")}, to_text,
              cannot_open_text),
      refused("output_links_to_input_text_to_binary",
              {file("AnimData.txt", small.text), symlink("AnimData.qz", "AnimData.txt")}, to_binary,
              cannot_open_binary),
      refused("input_links_to_output_text_to_binary",
              {file("AnimData.qz", small.text), symlink("AnimData.txt", "AnimData.qz")}, to_binary,
              cannot_open_binary),

      // "error.txt" the input, and the output a directory.
      message_on_standard_error_only(
          "error_file_hard_linked_to_the_text",
          {file("AnimData.txt", small.text), hard_link("error.txt", "AnimData.txt"),
           directory("AnimData.qz")},
          to_binary, cannot_open_binary),
      message_on_standard_error_only(
          "error_file_links_to_the_binary_table",
          {file("AnimData.qz", small.binary), symlink("error.txt", "AnimData.qz"),
           directory("AnimData.txt")},
          to_text, cannot_open_text),
      // All three names one file.
      message_on_standard_error_only(
          "error_file_and_output_link_to_the_input",
          {file("AnimData.qz", small.binary), symlink("AnimData.txt", "AnimData.qz"),
           symlink("error.txt", "AnimData.qz")},
          to_text, cannot_open_text),
  };
}

INSTANTIATE_TEST_SUITE_P(SameFile, ToolRun, ::testing::ValuesIn(same_file_cases()), case_name);

// ---------------------------------------------------------------------------
// Outputs forced to the disk, seen in the system calls of a run under
// strace: every write of the new file, then its sync, then the rename onto
// the old name, then a sync of the folder that holds it.

// strace, found on the PATH; empty if it is not there.
std::string strace() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path p = fs::path(folder.empty() ? "." : folder) / "strace";
    if (::access(p.c_str(), X_OK) == 0) return fs::absolute(p).string();
  }
  return "";
}

// Why strace cannot trace a run here, or nothing.
std::string why_no_strace() {
  if (under_launcher()) return "under the launcher Wine's server, outside the traced run, renames";
  if (strace().empty()) return "strace is not installed";
  if (std::system((strace() + " -f -qq -o /dev/null true >/dev/null 2>&1").c_str()) != 0) {
    return "strace may not trace here (ptrace refused)";
  }
  return "";
}

// One system call of a trace: its name, its arguments as strace prints
// them, and its result.
struct traced_call {
  std::string name;
  std::string arguments;
  long long result = -1;
};

// The calls of `trace` (strace -f output) in the order they began; a call
// that another thread interrupted ("<unfinished ...>") is joined with its
// end ("<... name resumed>").
std::vector<traced_call> calls_of(const std::string& trace) {
  std::vector<traced_call> calls;
  std::map<std::string, std::size_t> unfinished;  // thread: index in calls
  std::istringstream lines(trace);
  std::string line;
  // The end of a call: its last arguments, ")", spaces that align the
  // results, "= " and the result.
  const auto finish = [](traced_call& c, const std::string& rest) {
    const std::size_t equals = rest.rfind(" = ");
    if (equals == std::string::npos) return;
    const std::size_t close = rest.find_last_not_of(' ', equals);
    if (close == std::string::npos || rest[close] != ')') return;
    c.arguments += rest.substr(0, close);
    c.result = std::strtoll(rest.c_str() + equals + 3, nullptr, 10);
  };
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    std::string rest = line.substr(line.find_first_not_of(' ', space));
    if (rest.starts_with("<... ")) {
      const auto it = unfinished.find(thread);
      const std::size_t resumed = rest.find("resumed>");
      if (it == unfinished.end() || resumed == std::string::npos) continue;
      finish(calls[it->second], rest.substr(resumed + 8));
      unfinished.erase(it);
      continue;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string::npos || rest.starts_with("+++") || rest.starts_with("---")) continue;
    traced_call c;
    c.name = rest.substr(0, open);
    rest = rest.substr(open + 1);
    if (const std::size_t cut = rest.find(" <unfinished ...>"); cut != std::string::npos) {
      c.arguments = rest.substr(0, cut);
      unfinished[thread] = calls.size();
    } else {
      finish(c, rest);
    }
    calls.push_back(c);
  }
  return calls;
}

// The first argument of a call as strace prints it, a quoted path without
// its quotes.
std::string first_argument(const traced_call& c) {
  std::string a = c.arguments.substr(0, c.arguments.find(", "));
  if (c.name == "openat") {
    a = c.arguments.substr(c.arguments.find(", ") + 2);
    a = a.substr(0, a.find(", "));
  }
  if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
  return a;
}

// The second path of a rename (renameat and renameat2 name a folder before
// each path).
std::string rename_target(const traced_call& c) {
  std::vector<std::string> parts;
  std::string rest = c.arguments;
  for (std::size_t comma; (comma = rest.find(", ")) != std::string::npos;) {
    parts.push_back(rest.substr(0, comma));
    rest = rest.substr(comma + 2);
  }
  parts.push_back(rest);
  const std::size_t at = c.name == "rename" ? 1 : 3;
  if (at >= parts.size()) return "";
  std::string target = parts[at];
  if (target.size() >= 2 && target.front() == '"') target = target.substr(1, target.size() - 2);
  return target;
}

bool is_open(const traced_call& c) {
  return c.name == "openat" || c.name == "open";
}
bool is_sync(const traced_call& c) {
  return c.name == "fsync" || c.name == "fdatasync";
}
bool is_rename(const traced_call& c) {
  return c.name == "rename" || c.name == "renameat" || c.name == "renameat2";
}
bool is_write(const traced_call& c) {
  return c.name == "write" || c.name == "writev" || c.name == "pwrite64" || c.name == "pwritev";
}

TEST(ForcedToDisk, NewFileSyncedThenRenamedThenFolderSynced) {
  if (const std::string why = why_no_strace(); !why.empty()) GTEST_SKIP() << why;
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    scratch s;
    s.place(file(d.input, input_of(d, small)));
    s.place(file(d.output, earlier));
    if (HasFatalFailure()) return;
    const std::string trace_file = s.beside("trace").string();
    const run_result r = s.run(
        {d.argument},
        run_options{
            // LeakSanitizer (in a sanitizer build) cannot work under a tracer.
            .settings = {"ASAN_OPTIONS=detect_leaks=0"},
            .prefix = {strace(), "-f", "-qq", "-s", "4096", "-o", trace_file, "-e",
                       "trace=open,openat,close,write,writev,pwrite64,pwritev,fsync,fdatasync,"
                       "rename,renameat,renameat2"}});
    expect_result(r, d.argument == to_text ? text_written(20) : binary_written(20), 0);
    expect_listing(s, {{d.input, file(d.input, input_of(d, small))},
                       {d.output, file(d.output, output_of(d, small))}});

    const std::string trace = read_file(trace_file);
    const std::vector<traced_call> calls = calls_of(trace);
    // The new file: made beside the old one, written, synced, renamed.
    std::size_t made = calls.size();
    for (std::size_t i = 0; i < calls.size() && made == calls.size(); ++i) {
      if (is_open(calls[i]) &&
          first_argument(calls[i]).find(d.output + ".quorvex-new-") != std::string::npos) {
        made = i;
      }
    }
    ASSERT_LT(made, calls.size()) << "no new file of " << d.output << " was made:\n" << trace;
    const std::string new_file = first_argument(calls[made]);
    const std::string fd = std::to_string(calls[made].result);
    ASSERT_GE(calls[made].result, 0) << new_file << " could not be made";
    // Its calls up to its close: the writes, then a sync.
    std::size_t synced = calls.size();
    std::size_t writes = 0;
    for (std::size_t i = made + 1; i < calls.size(); ++i) {
      const traced_call& c = calls[i];
      if (first_argument(c) != fd) continue;
      if (c.name == "close") break;
      if (is_write(c)) {
        ++writes;
        EXPECT_EQ(synced, calls.size()) << "the new file was written after its sync";
      }
      if (is_sync(c) && c.result == 0 && synced == calls.size()) synced = i;
    }
    EXPECT_GT(writes, 0u) << "nothing was written into the new file";
    ASSERT_LT(synced, calls.size()) << "the new file was not synced before it was closed:\n"
                                    << trace;
    std::size_t renamed = calls.size();
    for (std::size_t i = made + 1; i < calls.size() && renamed == calls.size(); ++i) {
      if (is_rename(calls[i]) && calls[i].arguments.find('"' + new_file + '"') != std::string::npos)
        renamed = i;
    }
    ASSERT_LT(renamed, calls.size()) << "the new file was not renamed";
    EXPECT_LT(synced, renamed) << "the new file was renamed before it was synced";
    const std::string target = rename_target(calls[renamed]);
    EXPECT_TRUE(target == d.output || target.ends_with("/" + d.output))
        << "renamed onto " << target;
    // The folder: opened after the rename, and synced.
    const std::string folder =
        target.find('/') == std::string::npos ? "." : target.substr(0, target.rfind('/'));
    bool folder_synced = false;
    for (std::size_t i = renamed + 1; i < calls.size() && !folder_synced; ++i) {
      if (!is_open(calls[i]) || calls[i].result < 0 || first_argument(calls[i]) != folder) continue;
      const std::string folder_fd = std::to_string(calls[i].result);
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        if (first_argument(calls[j]) != folder_fd) continue;
        if (is_sync(calls[j])) folder_synced = true;
        break;
      }
    }
    EXPECT_TRUE(folder_synced) << "the folder " << folder << " was not synced after the rename:\n"
                               << trace;
  }
}

// ---------------------------------------------------------------------------
// A limit on the size of a file, with SIGXFSZ as a shell leaves it (its
// default disposition ends the process): a table larger than the limit is a
// write that fails, the old table stays, and no new file is left.

TEST(FileSizeLimit, WriteFailsWithTheSignalAtItsDefault) {
  if (under_launcher()) {
    GTEST_SKIP() << "a limit on the size of a file is a POSIX resource limit, whose signal "
                    "would end the launcher itself";
  }
  // 1,000 records: a text of over 500,000 bytes and a binary table of
  // 161,024, both more than the limit of 100,000 bytes.
  const made_table t = make_table(43, 1000, 0);
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    scratch s;
    s.place(file(d.input, input_of(d, t)));
    s.place(file(d.output, earlier));
    if (HasFatalFailure()) return;
    const run_result r = s.run(
        {d.argument}, run_options{.file_size_limit = 100000, .file_size_signal_ignored = false});
    expect_result(r, banner, 1, d.cannot_write);
    expect_listing(s, {{d.input, file(d.input, input_of(d, t))},
                       {d.output, file(d.output, earlier)},
                       {"error.txt", file("error.txt", d.cannot_write)}});
  }
}

// ---------------------------------------------------------------------------
// Interrupts. A run stopped by SIGTERM, SIGINT or SIGHUP while it writes its
// new file removes it and ends by that signal: the old table stays whole.
// A signal its caller set to be ignored stays ignored. Under the launcher
// SIGINT is Ctrl-C (Wine turns one into the other), after which the run
// ends with the launcher's exit code (Wine's 0, Windows' own code for
// Ctrl-C), not compared; Windows has no SIGTERM or SIGHUP: Wine ends the
// program at once, as Windows ends a program that is terminated.

// What a run stopped under the launcher printed on standard error, less what
// Wine itself may print there when it ends the program at a Ctrl-C while one
// of the program's threads is talking to Wine's server: "wine client
// error:<thread>: <why>", to the end of the line, or cut off where the
// program ended. The tool's own words are compared as they are.
std::string without_wine_client_errors(std::string err) {
  const std::string mark = "wine client error:";
  for (std::size_t at; (at = err.find(mark)) != std::string::npos;) {
    const std::size_t end = err.find('\n', at);
    err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return err;
}

// 300,000 records: each direction writes its new file for tens of
// milliseconds, time enough to stop it in the middle.
const made_table& large() {
  static const made_table t = make_table(47, 300000, 0);
  return t;
}

TEST(Interruption, SignalRemovesTheNewFileAndEndsTheRun) {
  const made_table& t = large();
  const std::vector<int> signals =
      under_launcher() ? std::vector<int>{SIGINT} : std::vector<int>{SIGTERM, SIGINT, SIGHUP};
  for (const direction& d : directions) {
    for (const int stop : signals) {
      SCOPED_TRACE(d.argument + ", signal " + std::to_string(stop));
      // The signal may come too late (the new file renamed already): then
      // the run is made again.
      bool stopped_while_writing = false;
      for (int attempt = 0; attempt < 5 && !stopped_while_writing; ++attempt) {
        scratch s;
        s.place(file(d.input, input_of(d, t)));
        s.place(file(d.output, earlier));
        if (HasFatalFailure()) return;
        const started_run run = s.start({d.argument});
        ASSERT_GT(run.pid, 0) << run.problem;
        if (new_file_seen(s, run, d.output)) ::kill(run.pid, stop);
        const run_result r = s.finish(run);
        EXPECT_TRUE(new_files_of(s, d.output).empty()) << "a new file was left";
        EXPECT_TRUE(read_file(s.dir() / d.input) == input_of(d, t)) << "the input was changed";
        const std::string output = read_file(s.dir() / d.output);
        if (output == output_of(d, t)) {
          // The run ended before the signal came, or the signal came after
          // the rename.
          if (!under_launcher() && r.signal != stop) {
            expect_result(r, d.argument == to_text ? text_written(300000) : binary_written(300000),
                          0);
          }
          continue;
        }
        stopped_while_writing = true;
        if (under_launcher()) {
          ASSERT_TRUE(r.problem.empty()) << r.problem;
        } else {
          EXPECT_EQ(r.signal, stop) << r.problem;
        }
        EXPECT_EQ(difference(banner, r.out), "") << "standard output";
        EXPECT_EQ(under_launcher() ? without_wine_client_errors(r.err) : r.err, "");
        expect_listing(s, {{d.input, as_listed(d.input, input_of(d, t))},
                           {d.output, file(d.output, earlier)}});
      }
      EXPECT_TRUE(stopped_while_writing) << "no run was stopped while it wrote its new file";
    }
  }
}

TEST(Interruption, IgnoredInterruptStaysIgnored) {
  if (under_launcher()) {
    GTEST_SKIP() << "Wine turns SIGINT into Ctrl-C whatever its disposition; a Windows caller "
                    "ignores Ctrl-C through the console, which a run under the launcher has not";
  }
  const made_table& t = large();
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    bool interrupted_while_writing = false;
    for (int attempt = 0; attempt < 5 && !interrupted_while_writing; ++attempt) {
      scratch s;
      s.place(file(d.input, input_of(d, t)));
      s.place(file(d.output, earlier));
      if (HasFatalFailure()) return;
      const started_run run = s.start({d.argument}, {.ignored_signals = {SIGINT}});
      ASSERT_GT(run.pid, 0) << run.problem;
      if (new_file_seen(s, run, d.output)) {
        ::kill(run.pid, SIGINT);
        interrupted_while_writing = true;
      }
      expect_result(s.finish(run),
                    d.argument == to_text ? text_written(300000) : binary_written(300000), 0);
      EXPECT_TRUE(new_files_of(s, d.output).empty()) << "a new file was left";
      EXPECT_TRUE(read_file(s.dir() / d.input) == input_of(d, t)) << "the input was changed";
      const std::string output = read_file(s.dir() / d.output);
      EXPECT_TRUE(output == output_of(d, t)) << difference(output_of(d, t), output);
    }
    EXPECT_TRUE(interrupted_while_writing) << "no run was interrupted while it wrote its new file";
  }
}

// ---------------------------------------------------------------------------
// An input that shrinks while the run reads it (another program rewrote
// it): the library loaded into the tool cuts the mapped input to its first
// 4,096 bytes right after the tool maps it, or once the tool has made its
// new file, so that the next read of the mapping past that faults. Binary
// to text reports the loader's disk error and writes nothing (exit code 0);
// text to binary ends with the fatal read error. Both leave the old output
// whole and no new file.

constexpr std::size_t cut_to = 4096;

struct shrinking_case {
  std::string name;
  direction d;
  bool when_creating = false;  // cut once the new file is made
  bool error_file_is_input = false;
};

TEST(ShrinkingInput, ReadFailsAndTheOldTableStays) {
  if (under_launcher()) {
    GTEST_SKIP() << "Windows refuses to shorten a file that is mapped (Wine lets it happen, and "
                    "reports the fault as an access violation)";
  }
  if (const std::string why = why_no_failing_allocations(); !why.empty()) GTEST_SKIP() << why;
  // 300 records: a binary table of 49,024 bytes and a text of over
  // 150,000, both well past the cut.
  const made_table t = make_table(53, 300, 0);
  const shrinking_case cases[] = {
      {"binary to text, cut once mapped", directions[0]},
      {"binary to text, cut once the new file is made", directions[0], true},
      {"text to binary, cut once mapped", directions[1]},
      {"text to binary, cut once mapped, error.txt the input", directions[1], false, true},
  };
  for (const shrinking_case& c : cases) {
    SCOPED_TRACE(c.name);
    const direction& d = c.d;
    scratch s;
    s.place(file(d.input, input_of(d, t)));
    s.place(file(d.output, earlier));
    if (c.error_file_is_input) s.place(hard_link("error.txt", d.input));
    if (HasFatalFailure()) return;
    std::vector<std::string> settings = {"QUORVEX_SHRINK_MAPPED_FILE=" + std::to_string(cut_to),
                                         "QUORVEX_SHRINK_MAPPED_NAME=" + d.input};
    if (c.when_creating) settings.push_back("QUORVEX_SHRINK_WHEN_CREATING=1");
    const run_result r =
        s.run({d.argument}, run_options{.settings = s.allocation_settings(settings)});
    const std::string cut = input_of(d, t).substr(0, cut_to);
    std::map<std::string, entry> expected = {{d.input, file(d.input, cut)},
                                             {d.output, file(d.output, earlier)}};
    if (d.argument == to_text) {
      expect_result(r,
                    banner + "Disk-error while reading \"animdata.qz\"\r\n" +
                        "Maybe the file is still open into another application ?\r\n",
                    0);
    } else {
      expect_result(r, banner, 1, cannot_read_text);
      expected["error.txt"] = file("error.txt", c.error_file_is_input ? cut : cannot_read_text);
    }
    expect_listing(s, expected);
  }
}

// ---------------------------------------------------------------------------
// Owners. Root replacing another user's file gives the new file that
// user's owner and group, its permission bits and its set-group-ID bit. An
// ordinary user may not replace another user's file in a folder with the
// sticky bit (such as /tmp), though the file itself is writable: the run
// says it cannot write, and the old table and the folder stay as they were.

std::string why_not_root() {
  if (under_launcher()) return "POSIX only: owners and groups of files";
  if (::geteuid() != 0) return "needs root, to give files to another user";
  return "";
}

TEST(Ownership, RootKeepsOwnerGroupAndSetGroupIdBit) {
  if (const std::string why = why_not_root(); !why.empty()) GTEST_SKIP() << why;
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    scratch s;
    s.place(file(d.input, input_of(d, small)));
    s.place(file(d.output, earlier));
    if (HasFatalFailure()) return;
    const fs::path output = s.dir() / d.output;
    ASSERT_EQ(::chown(output.c_str(), unprivileged_id, unprivileged_id), 0);
    ASSERT_EQ(::chmod(output.c_str(), 02664), 0);
    expect_result(s.run({d.argument}),
                  d.argument == to_text ? text_written(20) : binary_written(20), 0);
    expect_listing(s, {{d.input, file(d.input, input_of(d, small))},
                       {d.output, file(d.output, output_of(d, small), 02664)}});
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, unprivileged_id) << "owner";
    EXPECT_EQ(st.st_gid, unprivileged_id) << "group";
  }
}

TEST(Ownership, StickyFolderRefusesToReplaceAnotherUsersFile) {
  if (const std::string why = why_not_root(); !why.empty()) GTEST_SKIP() << why;
  for (const direction& d : directions) {
    SCOPED_TRACE(d.argument);
    scratch s;
    s.place(file(d.input, input_of(d, small)));
    s.place(file(d.output, earlier, 0666));
    s.hand_over(01777);
    if (HasFatalFailure()) return;
    // The folder and the old table belong to root; the run's user owns its
    // input only.
    ASSERT_EQ(::chown(s.dir().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(s.dir().c_str(), 01777), 0);
    ASSERT_EQ(::chown((s.dir() / d.output).c_str(), 0, 0), 0);
    const run_result r = s.run({d.argument}, run_options{.unprivileged = true});
    expect_result(r, banner, 1, d.cannot_write);
    expect_listing(s, {{d.input, file(d.input, input_of(d, small))},
                       {d.output, file(d.output, earlier, 0666)},
                       {"error.txt", file("error.txt", d.cannot_write)}});
    struct stat st {};
    ASSERT_EQ(::stat((s.dir() / d.output).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "owner of the old table";
  }
}

// ---------------------------------------------------------------------------
// The largest table. A binary table must stay below 2 GiB to be read back,
// which 13,421,766 records do (1,024 + 160 x 13,421,766 = 2,147,483,584
// bytes) and one more does not. A cheap text of that many records: the
// header line, then lines "a 0", each one record named a0 (the token read
// takes the 0) whose first value read fails at the next line's letter, so
// that lines and records agree and no line holds a whole record. Each run
// takes some seconds (under the launcher up to half a minute) and over 2 GB
// of memory.

constexpr std::int64_t most_records = 13421766;

std::string short_lines(std::int64_t count) {
  std::string text = text_header();
  text.reserve(text.size() + static_cast<std::size_t>(count) * 5);
  for (std::int64_t i = 0; i < count; ++i) text += "a 0\r\n";
  return text;
}

// The line warnings of a text whose `count` data lines hold no whole record.
std::string no_line_holds_a_record(std::int64_t count) {
  std::string s;
  for (int line = 2; line <= 11; ++line) {
    s += "warning : AnimData.txt line " + std::to_string(line) +
         " does not hold one record of 147 values\r\n";
  }
  return s + "warning : AnimData.txt has " + std::to_string(count - 10) +
         " more lines that do not hold one record\r\n";
}

TEST(LargestTable, OneRecordMoreIsNotConverted) {
  const std::string text = short_lines(most_records + 1);
  scratch s;
  s.place(file("AnimData.txt", text));
  s.place(file("AnimData.qz", earlier));
  if (HasFatalFailure()) return;
  expect_result(s.run({to_binary}),
                banner +
                    "can't convert AnimData.txt : 13421767 records, more than AnimData.qz "
                    "can hold\r\n" +
                    no_line_holds_a_record(most_records + 1),
                0);
  expect_listing(s, {{"AnimData.txt", as_listed("AnimData.txt", text)},
                     {"AnimData.qz", file("AnimData.qz", earlier)}});
  EXPECT_TRUE(read_file(s.dir() / "AnimData.txt") == text) << "the text was changed";
}

TEST(LargestTable, MostRecordsAreConverted) {
  const std::string text = short_lines(most_records);
  scratch s;
  s.place(file("AnimData.txt", text));
  s.place(file("AnimData.qz", earlier));
  if (HasFatalFailure()) return;
  const std::uint64_t size = 1024 + 160 * static_cast<std::uint64_t>(most_records);
  ASSERT_EQ(size, 2147483584u);
  expect_result(s.run({to_binary}),
                binary_written(most_records) + no_line_holds_a_record(most_records) +
                    tg::duplicate_warning("a0"),
                0);
  expect_listing(s, {{"AnimData.txt", as_listed("AnimData.txt", text)},
                     {"AnimData.qz", big_file("AnimData.qz", size)}});

  // Every record in bucket 65 + 48 = 113: the counts before it 0, its count,
  // the records (checked at the start, in the middle and at the end), then
  // the counts after it 0.
  const std::string one = tg::image(tg::make_raw_record("a0", 0, 0, {}));
  const std::string before(113 * 4, '\0');
  const std::string count = tg::le32(static_cast<std::uint32_t>(most_records));
  const std::string after(142 * 4, '\0');
  const std::size_t records_at = before.size() + 4;
  const auto bytes_at = [&](std::uint64_t offset, std::size_t n) {
    std::ifstream in(s.dir() / "AnimData.qz", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string b(n, '\0');
    in.read(b.data(), static_cast<std::streamsize>(n));
    b.resize(static_cast<std::size_t>(in.gcount()));
    return b;
  };
  EXPECT_EQ(difference(before + count + repeat(one, 1000), bytes_at(0, records_at + 160000)), "");
  EXPECT_EQ(
      difference(repeat(one, 1000),
                 bytes_at(records_at + 160 * static_cast<std::uint64_t>(most_records / 2), 160000)),
      "");
  EXPECT_EQ(difference(repeat(one, 1000) + after,
                       bytes_at(size - after.size() - 160000, 160000 + after.size() + 1)),
            "");
}

}  // namespace
}  // namespace quorvex_e2e
