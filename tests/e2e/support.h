// End-to-end runner for quorvex: each case places files in a fresh scratch
// directory, runs the tool there with its arguments (through a launcher such
// as Wine if one was given), and compares byte for byte what it printed, its
// exit code, "error.txt" and every entry left in the directory.
// The cases that are pure data (files and arguments in, bytes out) are the
// corpus in tests/corpus, which corpus_test.cpp runs; the cases in C++ here
// need a setup of their own.
//
// Expected bytes are written by hand in the cases. Records, binary tables
// and the header line are built with the format model of the table generator
// (tools/tablegen/table_format.h), which shares no code with the tool; text
// lines are spelled out from their values by the small builders below.
//
// A run starts the tool with a prepared environment, standard input from
// /dev/null, and standard output and standard error in files beside the
// directory it runs in (or standard output closed, or on /dev/full); every
// case compares both, standard error being empty unless the case says
// otherwise. A case may also limit the size of the files the tool writes,
// set its file-mode mask or run it as an ordinary user; a run may be started
// and waited for later, to be killed or to run beside another.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// The format model is header only, so the runner includes it from the
// generator's folder and links nothing of it.
#include "../../tools/tablegen/table_format.h"

extern char** environ;

namespace quorvex_e2e {

using namespace std::string_literals;
namespace fs = std::filesystem;
namespace tg = quorvex::tablegen;

// ---------------------------------------------------------------------------
// How the tool is started, set once by main from --tool and --launcher.

struct tool_command {
  std::string tool{};
  std::string launcher{};   // empty: the tool runs directly
  std::string failalloc{};  // the allocation-failing library, if built
};

inline tool_command& command() {
  static tool_command c;
  return c;
}

inline bool under_launcher() {
  return !command().launcher.empty();
}

// ---------------------------------------------------------------------------
// Bytes the tool prints on every run, and the usage message of "error.txt".

inline const std::string banner = "quorvex v. 2.1\r\n";
inline const std::string usage =
    "syntaxe : quorvex <file>\r\n   <file> is either animdata.qz OR animdata.txt\r\n";

inline std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// ---------------------------------------------------------------------------
// Binary tables.

// One 160-byte record: the name field (zero-filled to 8 bytes; it may hold
// zero bytes of its own), the two 32-bit fields as stored, and FrameData from
// byte 0 on, the rest 0.
struct record {
  std::string name;
  std::uint32_t frames_per_direction;
  std::uint32_t animation_speed;
  std::vector<int> frames;

  record(std::string n, std::uint32_t fpd = 0, std::uint32_t speed = 0, std::vector<int> f = {})
      : name(std::move(n)),
        frames_per_direction(fpd),
        animation_speed(speed),
        frames(std::move(f)) {}

  tg::record model() const {
    std::vector<unsigned char> data;
    for (int v : frames) data.push_back(static_cast<unsigned char>(v));
    return tg::make_raw_record(name, static_cast<std::int32_t>(frames_per_direction),
                               static_cast<std::int32_t>(animation_speed), data);
  }

  std::string bytes() const { return tg::image(model()); }
};

struct block {
  int bucket = 0;
  std::vector<record> records{};
};

// A well-formed binary table: 256 counts, each followed by its records;
// buckets not named have a count of 0.
inline std::string qz(const std::vector<block>& blocks) {
  std::vector<tg::block> laid_out;
  for (const block& b : blocks) {
    tg::block& out = laid_out.emplace_back();
    out.bucket = b.bucket;
    for (const record& r : b.records) out.records.push_back(r.model());
  }
  return tg::binary_table(laid_out);
}

// ---------------------------------------------------------------------------
// Text tables.

// The header line with its CR LF: 1,915 bytes.
inline std::string text_header() {
  return tg::text_header();
}

// A record line as the tool writes it, ending in CR LF: the name text, then
// each value after a tab; FrameData from byte 0 on, the rest 0.
inline std::string line(const std::string& name, const std::string& fpd, const std::string& speed,
                        const std::vector<int>& frames = {}) {
  std::string s = name;
  for (const std::string& value : {fpd, speed}) {
    s += '\t';
    s += value;
  }
  for (std::size_t i = 0; i < 144; ++i) {
    s += '\t';
    s += i < frames.size() ? std::to_string(frames[i]) : "0";
  }
  s += "\r\n";
  return s;
}

// Records from a fixed pseudo-random sequence: names of `shortest_name` to 7
// bytes (letters, digits, punctuation and a byte from 0x80, never white
// space or a double quote, so that a name of 2 to 7 bytes reads back as
// written), every value over its whole range. About one in `repeat_one_in`
// repeats an earlier name with the case of its letters drawn anew; with
// `repeat_one_in` 0, no two names are equal, letter case aside.
inline std::vector<tg::record> made_records(std::uint64_t seed, std::size_t count,
                                            std::uint32_t repeat_one_in,
                                            std::uint32_t shortest_name = 2) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.#@\xE9";
  std::uint64_t state = seed;
  const auto next = [&](std::uint32_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(((state >> 32) * below) >> 32);
  };
  const auto folded = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return name;
  };
  std::set<std::string> used;
  std::vector<tg::record> records;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name;
    if (i > 0 && repeat_one_in != 0 && next(repeat_one_in) == 0) {
      name = tg::name_of(records[next(static_cast<std::uint32_t>(i))]);
      for (char& c : name) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 && next(2) == 0) c ^= 0x20;
      }
    } else {
      do {
        name.resize(shortest_name + next(8 - shortest_name));
        for (char& c : name) c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
      } while (repeat_one_in == 0 && !used.insert(folded(name)).second);
    }
    std::vector<unsigned char> frames(144);
    for (unsigned char& f : frames) f = static_cast<unsigned char>(next(256));
    records.push_back(tg::make_raw_record(name, static_cast<std::int32_t>(next(0xFFFFFFFFu)),
                                          static_cast<std::int32_t>(next(0xFFFFFFFFu)), frames));
  }
  return records;
}

// A made table whose two files convert into each other: its records in name
// order, each in the bucket of its name, so that the tool writes its text
// from its binary table and its binary table back from its text.
struct made_table {
  std::vector<tg::record> records{};  // in name order: the lines of the text
  std::string binary{};
  std::string text{};
  std::string warnings{};  // the duplicate warnings of reading the text back
};

inline made_table make_table(std::uint64_t seed, std::size_t count, std::uint32_t repeat_one_in,
                             std::uint32_t shortest_name = 2) {
  made_table t;
  t.records = tg::in_name_order(made_records(seed, count, repeat_one_in, shortest_name));
  t.binary = tg::bucketed_binary_table(t.records);
  t.text = tg::sorted_text_table(t.records);
  t.warnings = tg::duplicate_warnings(t.records);
  return t;
}

// ---------------------------------------------------------------------------
// Directory entries.

enum class entry_kind { file, directory, symlink, big_file, fifo, hard_link };

struct entry {
  std::string name{};
  entry_kind kind = entry_kind::file;
  std::string bytes{};     // a file's contents, a symlink's target, a hard link's other name
  std::uint64_t size = 0;  // big files: their length (they are made sparse)
  int mode = -1;           // permission bits (0777) set and compared; -1: as made, not compared

  bool operator==(const entry&) const = default;
};

inline entry file(std::string name, std::string bytes, int mode = -1) {
  return {std::move(name), entry_kind::file, std::move(bytes), 0, mode};
}
inline entry directory(std::string name) {
  return {std::move(name), entry_kind::directory, "", 0};
}
inline entry symlink(std::string name, std::string target) {
  return {std::move(name), entry_kind::symlink, std::move(target), 0};
}
// A sparse file of `size` bytes, compared by length only.
inline entry big_file(std::string name, std::uint64_t size) {
  return {std::move(name), entry_kind::big_file, "", size};
}
// A named pipe, with nothing at its other end.
inline entry fifo(std::string name) {
  return {std::move(name), entry_kind::fifo, "", 0};
}
// A second name of the file `other`, placed after it. Runs list it as the
// file it is: unless a case writes it, it is expected to hold what `other`
// holds.
inline entry hard_link(std::string name, std::string other) {
  return {std::move(name), entry_kind::hard_link, std::move(other), 0};
}

// Files larger than this are listed by size only.
constexpr std::uintmax_t big_file_threshold = 64u << 20;

// What "error.txt" must be after the run.
struct error_file {
  enum class state { absent, unchanged, holds };
  state expect = state::absent;
  std::string bytes{};
};
inline const error_file no_error_file{error_file::state::absent, ""};
inline const error_file error_unchanged{error_file::state::unchanged, ""};
inline error_file error_holds(std::string bytes) {
  return {error_file::state::holds, std::move(bytes)};
}

// ---------------------------------------------------------------------------
// Byte comparison with a readable account of the first difference.

inline std::string escaped(const std::string& s, std::size_t from, std::size_t count) {
  std::string r;
  for (std::size_t i = from; i < s.size() && i < from + count; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t') {
      r += "\\t";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\\' || c == '"') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      r += hex;
    }
  }
  return r;
}

// Empty if equal; otherwise the sizes and both sides around the first byte
// that differs.
inline std::string difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  std::ostringstream s;
  s << "expected " << expected.size() << " bytes, got " << actual.size()
    << "; first difference at offset " << at << "\n  expected: \"" << escaped(expected, from, 120)
    << "\"\n  actual:   \"" << escaped(actual, from, 120) << "\"";
  return s.str();
}

// ---------------------------------------------------------------------------
// A scratch directory and one run of the tool in it.

// Where the tool's standard output goes.
enum class standard_output {
  captured,     // a file beside the scratch directory, compared by every case
  closed,       // file descriptor 1 closed when the tool starts
  full_device,  // /dev/full: every write fails with "no space left"
};

struct run_result {
  std::string out{};  // standard output, as the tool left it in its file
  std::string err{};  // standard error
  int exit_code = -1;
  int signal = 0;         // the signal that ended the tool, if one did
  std::string problem{};  // why the run itself failed (not started, killed)
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment of a run: the runner's own, with each NAME=VALUE of
// `settings` in place of any earlier value of NAME. Under a launcher, Wine's
// diagnostics are turned off, so that standard error stays the tool's own.
inline std::vector<std::string> child_environment(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<std::string> all;
  if (under_launcher()) all.push_back("WINEDEBUG=-all");
  all.insert(all.end(), settings.begin(), settings.end());
  for (const std::string& setting : all) {
    const std::string prefix = setting.substr(0, setting.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
    env.push_back(setting);
  }
  return env;
}

// The list of pointers that execve takes, ending in a null pointer; it points
// into `words`, which must outlive it.
inline std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// How one run is set up, beyond its arguments.
struct run_options {
  std::vector<std::string> settings{};  // NAME=VALUE for the environment (child_environment)
  standard_output stdout_to = standard_output::captured;
  // A limit on the size of any file the tool writes (RLIMIT_FSIZE), with
  // SIGXFSZ ignored, so that a write past it fails with EFBIG.
  std::optional<std::uint64_t> file_size_limit{};
  // The file-mode creation mask of the tool; the runner's own if not given.
  std::optional<mode_t> umask{};
  // As an ordinary user: the runner's own user if that is not root,
  // otherwise the user and group 65534, who then own the scratch directory
  // and everything placed in it (see scratch::hand_over).
  bool unprivileged = false;
  // A run that has not ended by then is killed and fails (Wine may need a
  // while to start).
  std::chrono::seconds timeout{180};
  // Standard output and standard error go into "stdout<tag>" and
  // "stderr<tag>", so that runs at the same time keep theirs apart.
  std::string tag{};
  // With `file_size_limit`, false leaves SIGXFSZ at its default disposition
  // (a write past the limit then ends a process that does not see to it).
  bool file_size_signal_ignored = true;
  // Signals the tool starts with set to be ignored, as a caller may leave
  // them (nohup, a job in the background).
  std::vector<int> ignored_signals{};
  // Words that start the run in front of the launcher and the tool, such as
  // a tracer and its options.
  std::vector<std::string> prefix{};
};

// The user and group an unprivileged run takes when the runner is root.
constexpr uid_t unprivileged_id = 65534;

// A run of the tool that has been started and not yet waited for.
struct started_run {
  pid_t pid = -1;
  std::string problem{};  // why it could not be started
  std::string program{};
  fs::path out_path{};
  fs::path err_path{};
  bool stdout_captured = true;
  std::chrono::steady_clock::time_point deadline{};
};

class scratch {
 public:
  // Without a scratch directory the case fails and the tool is never run:
  // run() refuses, so that nothing lands in the runner's own folder.
  scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvex-e2e-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a scratch directory from " << pattern << ": "
                    << std::strerror(errno);
      return;
    }
    std::error_code error;
    fs::create_directory(fs::path(pattern) / "work", error);
    if (error) {
      ADD_FAILURE() << "cannot make " << pattern << "/work: " << error.message();
      fs::remove_all(pattern, error);
      return;
    }
    root_ = pattern;
  }
  ~scratch() {
    std::error_code ignored;
    if (!ready()) return;
    // A case may have left the directory without write permission.
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;

  bool ready() const { return !root_.empty(); }

  // The directory the tool runs in; standard output and standard error are
  // captured beside it, outside.
  fs::path dir() const { return root_ / "work"; }
  // A file beside the directory the tool runs in, not listed with it.
  fs::path beside(const std::string& name) const { return root_ / name; }

  void place(const entry& e) const {
    ASSERT_TRUE(ready()) << "no scratch directory to place \"" << e.name << "\" in";
    const fs::path p = dir() / e.name;
    switch (e.kind) {
      case entry_kind::file: {
        std::ofstream out(p, std::ios::binary);
        out.write(e.bytes.data(), static_cast<std::streamsize>(e.bytes.size()));
        ASSERT_TRUE(out.good()) << "cannot write " << p;
        break;
      }
      case entry_kind::directory:
        fs::create_directory(p);
        break;
      case entry_kind::symlink:
        fs::create_symlink(e.bytes, p);
        break;
      case entry_kind::big_file: {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << "cannot create " << p;
        const int rc = ::ftruncate(fd, static_cast<off_t>(e.size));
        ::close(fd);
        ASSERT_EQ(rc, 0) << "cannot extend " << p << " to " << e.size << " bytes";
        break;
      }
      case entry_kind::fifo:
        ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << "cannot make the FIFO " << p;
        break;
      case entry_kind::hard_link:
        fs::create_hard_link(dir() / e.bytes, p);
        break;
    }
    if (e.mode >= 0) {
      ASSERT_EQ(::chmod(p.c_str(), static_cast<mode_t>(e.mode)), 0) << p;
    }
  }

  // Gives the scratch directory and everything in it to the user an
  // unprivileged run takes, with `directory_mode` for the directory, and
  // lets that user reach it. Nothing to give when the runner is not root.
  void hand_over(mode_t directory_mode) const {
    ASSERT_TRUE(ready());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
      for (const fs::directory_entry& d : fs::recursive_directory_iterator(dir())) {
        ASSERT_EQ(::lchown(d.path().c_str(), unprivileged_id, unprivileged_id), 0) << d.path();
      }
      ASSERT_EQ(::chown(dir().c_str(), unprivileged_id, unprivileged_id), 0);
    }
    ASSERT_EQ(::chmod(dir().c_str(), directory_mode), 0);
  }

  // Starts `launcher tool args...` (or `tool args...`) with the scratch
  // directory as working directory, standard input from /dev/null, standard
  // output as the options say and standard error into a file. Everything the
  // child needs is made before fork; the child itself only opens, duplicates
  // and closes descriptors, changes directory, sets its limits, mask and
  // user, and calls execve.
  started_run start(const std::vector<std::string>& args, const run_options& options = {}) const {
    started_run r;
    if (!ready()) {
      r.problem = "no scratch directory: the tool was not run";
      return r;
    }
    std::vector<std::string> words = options.prefix;
    if (under_launcher()) words.push_back(command().launcher);
    words.push_back(command().tool);
    words.insert(words.end(), args.begin(), args.end());
    r.program = words[0];
    std::vector<std::string> env = child_environment(options.settings);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(env);
    const std::string work = dir().string();
    r.out_path = options.stdout_to == standard_output::full_device ? fs::path("/dev/full")
                                                                   : beside("stdout" + options.tag);
    r.err_path = beside("stderr" + options.tag);
    r.stdout_captured = options.stdout_to == standard_output::captured;
    const std::string out_path = r.out_path.string();
    const std::string err_path = r.err_path.string();
    const bool stdout_closed = options.stdout_to == standard_output::closed;
    rlimit size_limit{};
    if (options.file_size_limit) {
      size_limit.rlim_cur = size_limit.rlim_max = static_cast<rlim_t>(*options.file_size_limit);
    }
    const bool become_other_user = options.unprivileged && ::geteuid() == 0;

    const pid_t pid = ::fork();
    if (pid < 0) {
      r.problem = "fork failed";
      return r;
    }
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out =
          stdout_closed ? -1 : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || (out < 0 && !stdout_closed) || err < 0 || ::chdir(work.c_str()) != 0) {
        ::_exit(126);
      }
      ::dup2(in, 0);
      ::dup2(err, 2);
      if (stdout_closed) {
        ::close(1);
      } else {
        ::dup2(out, 1);
        ::close(out);
      }
      ::close(in);
      ::close(err);
      if (options.file_size_limit) {
        ::signal(SIGXFSZ, options.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
        if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) ::_exit(126);
      }
      for (const int ignored : options.ignored_signals) ::signal(ignored, SIG_IGN);
      if (options.umask) ::umask(*options.umask);
      if (become_other_user && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
                                ::setuid(unprivileged_id) != 0)) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    r.pid = pid;
    r.deadline = std::chrono::steady_clock::now() + options.timeout;
    return r;
  }

  // Waits for a started run to end (killing it at its deadline) and
  // collects what it printed.
  run_result finish(const started_run& s) const {
    run_result r;
    if (s.pid < 0) {
      r.problem = s.problem;
      return r;
    }
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(s.pid, &status, WNOHANG);
      if (done == s.pid) break;
      if (done < 0) {
        r.problem = "waitpid failed";
        return r;
      }
      if (std::chrono::steady_clock::now() > s.deadline) {
        ::kill(s.pid, SIGKILL);
        ::waitpid(s.pid, &status, 0);
        r.problem = "the tool did not end in time and was killed";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (r.problem.empty()) {
      if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
        if (r.exit_code == 126) r.problem = "exit code 126: the run could not be set up";
        if (r.exit_code == 127) r.problem = "exit code 127: could not start " + s.program + "?";
      } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        r.problem = "the tool was ended by signal " + std::to_string(r.signal);
      }
    }
    if (s.stdout_captured) r.out = read_file(s.out_path);
    r.err = read_file(s.err_path);
    return r;
  }

  // One whole run: start, then finish. The tool prints on every failure, so
  // a run under the launcher that fails having printed nothing and changed
  // nothing in its directory never reached the tool: Wine, on a busy
  // machine, now and then ends a program it starts before the program's
  // first step. Such a run is made once more, with a note.
  run_result run(const std::vector<std::string>& args, const run_options& options) const {
    if (!under_launcher()) return finish(start(args, options));
    const std::map<std::string, entry> before = listing();
    run_result r = finish(start(args, options));
    if (r.problem.empty() && r.exit_code != 0 && r.out.empty() && r.err.empty() &&
        listing() == before) {
      std::cerr << "note: the launcher ended with exit code " << r.exit_code
                << " before the tool printed or changed anything; the run is made again\n";
      r = finish(start(args, options));
    }
    return r;
  }
  run_result run(const std::vector<std::string>& args,
                 const std::vector<std::string>& settings = {},
                 standard_output to = standard_output::captured) const {
    run_options options;
    options.settings = settings;
    options.stdout_to = to;
    return run(args, options);
  }

  // What the allocation-failing library refused in the last run, in the
  // order refused; empty if nothing was, or if the run did not name the log
  // (allocation_settings does).
  struct refusal_log {
    std::vector<std::pair<std::size_t, std::size_t>> requests{};  // ordinal, size
    std::vector<std::size_t> mappings{};                          // bytes of a file
  };
  refusal_log refusals() const {
    refusal_log found;
    std::istringstream log(read_file(beside("refusals")));
    std::string first;
    std::size_t size = 0;
    while (log >> first >> size) {
      if (first == "map") {
        found.mappings.push_back(size);
      } else {
        found.requests.emplace_back(std::stoul(first), size);
      }
    }
    return found;
  }

  // The environment settings that load the allocation-failing library with
  // `settings` and have it log its refusals for refusals().
  std::vector<std::string> allocation_settings(std::vector<std::string> settings) const {
    std::error_code ignored;
    fs::remove(beside("refusals"), ignored);
    settings.push_back("QUORVEX_FAIL_ALLOC_LOG=" + beside("refusals").string());
    settings.push_back("LD_PRELOAD=" + command().failalloc);
    return settings;
  }

  // Every entry of the scratch directory as it is now. A directory lists
  // the names it holds in `bytes` (one per line); a file larger than
  // big_file_threshold is listed by size only.
  std::map<std::string, entry> listing() const {
    std::map<std::string, entry> found;
    if (!ready()) return found;
    for (const fs::directory_entry& d : fs::directory_iterator(dir())) {
      const std::string name = d.path().filename().string();
      const fs::file_status st = d.symlink_status();
      entry e;
      e.name = name;
      e.mode = static_cast<int>(st.permissions() & fs::perms::mask);
      if (fs::is_symlink(st)) {
        e.kind = entry_kind::symlink;
        e.bytes = fs::read_symlink(d.path()).string();
      } else if (fs::is_directory(st)) {
        e.kind = entry_kind::directory;
        std::set<std::string> names;
        for (const fs::directory_entry& inner : fs::directory_iterator(d.path())) {
          names.insert(inner.path().filename().string());
        }
        for (const std::string& inner : names) e.bytes += inner + "\n";
      } else if (fs::is_fifo(st)) {
        e.kind = entry_kind::fifo;
      } else if (fs::file_size(d.path()) > big_file_threshold) {
        e.kind = entry_kind::big_file;
        e.size = fs::file_size(d.path());
      } else {
        e.kind = entry_kind::file;
        e.bytes = read_file(d.path());
      }
      found[name] = e;
    }
    return found;
  }

 private:
  fs::path root_;
};

inline const char* kind_name(entry_kind k) {
  switch (k) {
    case entry_kind::file:
      return "a file";
    case entry_kind::directory:
      return "a directory";
    case entry_kind::symlink:
      return "a symlink";
    case entry_kind::big_file:
      return "a big file";
    case entry_kind::fifo:
      return "a FIFO";
    case entry_kind::hard_link:
      return "a hard link";
  }
  return "?";
}

// Checks that the scratch directory holds exactly `expected`, each entry of
// the same kind and bytes (a directory empty, a symlink with its target, a
// big file with its size).
inline void expect_listing(const scratch& s, const std::map<std::string, entry>& expected) {
  const std::map<std::string, entry> found = s.listing();
  for (const auto& [name, want] : expected) {
    const auto it = found.find(name);
    if (it == found.end()) {
      ADD_FAILURE() << "\"" << name << "\" is missing after the run";
      continue;
    }
    const entry& got = it->second;
    if (got.kind != want.kind) {
      ADD_FAILURE() << "\"" << name << "\" should be " << kind_name(want.kind) << ", is "
                    << kind_name(got.kind);
    } else if (want.kind == entry_kind::big_file) {
      EXPECT_EQ(got.size, want.size) << "size of \"" << name << "\"";
    } else if (const std::string d = difference(want.bytes, got.bytes); !d.empty()) {
      ADD_FAILURE() << "\"" << name << "\" differs: " << d;
    }
    if (want.mode >= 0 && got.mode != want.mode) {
      ADD_FAILURE() << "\"" << name << "\" has permission bits " << std::oct << got.mode << ", not "
                    << want.mode << std::dec;
    }
  }
  for (const auto& [name, got] : found) {
    if (expected.count(name) == 0) {
      ADD_FAILURE() << "unexpected " << kind_name(got.kind) << " \"" << name
                    << "\" after the run: \"" << escaped(got.bytes, 0, 120) << "\"";
    }
  }
}

// Checks what a run printed and how it ended: standard output and standard
// error byte for byte, under every launcher.
inline void expect_result(const run_result& r, const std::string& out, int exit_code,
                          const std::string& err = "") {
  ASSERT_TRUE(r.problem.empty()) << r.problem << "\nstderr: " << r.err;
  EXPECT_EQ(r.exit_code, exit_code) << "stderr: " << r.err;
  if (const std::string d = difference(out, r.out); !d.empty()) {
    ADD_FAILURE() << "standard output differs: " << d;
  }
  if (const std::string d = difference(err, r.err); !d.empty()) {
    ADD_FAILURE() << "standard error differs: " << d;
  }
}

// Why allocations cannot be made to fail in this run, or nothing.
inline std::string why_no_failing_allocations() {
  if (under_launcher()) return "allocations cannot be made to fail under the launcher";
  if (command().failalloc.empty()) {
    return "no allocation-failing library in this build (sanitizers bring their own allocator)";
  }
  return "";
}

// ---------------------------------------------------------------------------
// One table-driven case.

struct tool_case {
  std::string name{};          // test name: letters, digits, underscores
  std::vector<entry> given{};  // the scratch directory before the run
  std::vector<std::string> args{};
  std::string out{};             // exact standard output (nothing unless captured)
  std::string err{};             // exact standard error
  error_file error{};            // what "error.txt" is afterwards
  std::vector<entry> written{};  // entries the run creates or replaces
  int exit_code = 0;
  // Needs a file system that tells letter case apart (native Linux runs).
  bool case_sensitive_names = false;
  standard_output stdout_to = standard_output::captured;
  // Settings of the allocation-failing library, loaded into the tool with
  // LD_PRELOAD (native runs without sanitizers). Every request of exactly
  // `refused_size` bytes is refused, and with `refuse_file_mappings` every
  // mapping of a file into memory. Each refusal asked for must have happened
  // at least once, or the case does not reach what it aims at.
  std::optional<std::size_t> refused_size{};
  bool refuse_file_mappings = false;
  // With `refused_count`, only that many requests are refused in all: the
  // first one refused and the ones right after it, whatever their sizes.
  std::optional<int> refused_count{};
  // Needs what the launcher's system does not offer as POSIX does (hard
  // links, symbolic links kept as links, permission bits); the reason is
  // printed when the case is skipped under the launcher.
  std::string posix_only{};
  std::optional<std::uint64_t> file_size_limit{};  // see run_options
  std::optional<mode_t> umask{};
  // Run as an ordinary user (run_options::unprivileged), who owns the
  // directory and every entry given; the directory has `directory_mode`.
  bool unprivileged = false;
  mode_t directory_mode = 0755;
  std::chrono::seconds timeout{180};
};

inline void PrintTo(const tool_case& c, std::ostream* os) {
  *os << c.name;
}

inline std::string case_name(const ::testing::TestParamInfo<tool_case>& info) {
  return info.param.name;
}

// Places the given entries, runs the tool and checks standard output and
// standard error, the exit code and the whole directory: the given entries
// unchanged unless written, the written ones with their bytes, "error.txt" as
// expected, and nothing else.
inline void expect_run(const tool_case& c) {
  if (c.case_sensitive_names && under_launcher()) {
    GTEST_SKIP() << "file-name letter case is resolved by the system under the launcher";
  }
  const bool failing = c.refused_size || c.refuse_file_mappings;
  if (failing) {
    if (const std::string why = why_no_failing_allocations(); !why.empty()) GTEST_SKIP() << why;
  }
  if (c.stdout_to == standard_output::full_device && !fs::exists("/dev/full")) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  if (!c.posix_only.empty() && under_launcher()) {
    GTEST_SKIP() << "POSIX only: " << c.posix_only;
  }
  if (c.unprivileged && under_launcher() && ::geteuid() == 0) {
    GTEST_SKIP() << "under the launcher the tool runs as root, who may write any file (Wine "
                    "serves its prefix to the user who made it only)";
  }
  scratch s;
  if (!s.ready()) return;
  std::map<std::string, entry> expected;
  for (const entry& e : c.given) {
    s.place(e);
    expected[e.name] = e;
    if (e.kind == entry_kind::hard_link) {
      expected[e.name] = file(e.name, expected[e.bytes].bytes, expected[e.bytes].mode);
    }
  }
  if (c.unprivileged) s.hand_over(c.directory_mode);
  if (::testing::Test::HasFatalFailure()) return;
  for (const entry& e : c.written) expected[e.name] = e;
  switch (c.error.expect) {
    case error_file::state::absent:
      ASSERT_EQ(expected.count("error.txt"), 0u) << "case error: error.txt given but absent";
      break;
    case error_file::state::unchanged:
      ASSERT_EQ(expected.count("error.txt"), 1u) << "case error: no error.txt given";
      break;
    case error_file::state::holds:
      expected["error.txt"] = file("error.txt", c.error.bytes);
      break;
  }
  std::vector<std::string> settings;
  if (c.refused_size)
    settings.push_back("QUORVEX_FAIL_ALLOC_EXACT=" + std::to_string(*c.refused_size));
  if (c.refuse_file_mappings) settings.push_back("QUORVEX_FAIL_MAP_FILES=1");
  if (c.refused_count)
    settings.push_back("QUORVEX_FAIL_ALLOC_COUNT=" + std::to_string(*c.refused_count));
  if (failing) settings = s.allocation_settings(settings);
  const run_result r = s.run(c.args, {.settings = settings,
                                      .stdout_to = c.stdout_to,
                                      .file_size_limit = c.file_size_limit,
                                      .umask = c.umask,
                                      .unprivileged = c.unprivileged,
                                      .timeout = c.timeout});
  expect_result(r, c.out, c.exit_code, c.err);
  expect_listing(s, expected);
  const scratch::refusal_log refused = s.refusals();
  if (c.refused_size && refused.requests.empty()) {
    ADD_FAILURE() << "no request of " << *c.refused_size
                  << " bytes was made, so none was refused: the case no longer reaches what it "
                     "aims at";
  }
  if (c.refused_count && refused.requests.size() != static_cast<std::size_t>(*c.refused_count)) {
    ADD_FAILURE() << refused.requests.size() << " requests were refused, not " << *c.refused_count;
  }
  if (c.refuse_file_mappings && refused.mappings.empty()) {
    ADD_FAILURE() << "no file was mapped into memory, so no mapping was refused: the case no "
                     "longer reaches what it aims at";
  }
}

class ToolRun : public ::testing::TestWithParam<tool_case> {};

}  // namespace quorvex_e2e
