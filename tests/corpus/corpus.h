// Reads the corpus of whole-run cases (tests/corpus/<case>/, described in
// tests/corpus/README.md) for its two runners: the end-to-end runner, which
// runs the built executable on each case, and the library runner, which
// converts each case's table in process. Standard C++ only, so that both
// build for Windows as well.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvex_corpus {

namespace fs = std::filesystem;

// One entry of a case's folder before or after the run: a file with its
// bytes, or a folder, which stands for an empty folder (it holds only the
// placeholder that git needs).
struct entry {
  std::string name{};
  bool folder = false;
  std::string bytes{};
};

struct case_data {
  std::string name{};       // the folder's name, also the test's
  std::vector<entry> in{};  // the working folder before the run, by name
  std::vector<std::string> args{};
  std::string out{};  // standard output, exactly
  std::string err{};  // standard error, exactly
  int exit_code = 0;
  std::vector<entry> after{};         // the working folder after the run, by name
  std::string skip_under_launcher{};  // why the case cannot hold under Wine
  std::string problem{};              // why the folder is no well-formed case
};

// GoogleTest names a failing case by its folder.
inline void PrintTo(const case_data& c, std::ostream* os) {
  *os << "tests/corpus/" << c.name;
}

// The placeholder file that keeps a folder entry in git.
inline constexpr std::string_view folder_placeholder = ".keep";

inline std::string read_bytes(const fs::path& p, std::string& problem) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    problem = "cannot read " + p.generic_string();
    return "";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of `in/` or `out/`, sorted by name; a folder that is absent
// holds nothing (git keeps no empty folder).
inline std::vector<entry> read_entries(const fs::path& dir, std::string& problem) {
  std::vector<entry> entries;
  std::error_code error;
  if (!fs::exists(dir, error)) return entries;
  for (const fs::directory_entry& d : fs::directory_iterator(dir, error)) {
    entry e;
    e.name = d.path().filename().string();
    if (d.is_directory()) {
      e.folder = true;
      for (const fs::directory_entry& inner : fs::directory_iterator(d.path(), error)) {
        if (inner.path().filename().string() != folder_placeholder) {
          problem = d.path().generic_string() + " holds more than its " +
                    std::string(folder_placeholder) + " file";
        }
      }
    } else {
      e.bytes = read_bytes(d.path(), problem);
    }
    entries.push_back(std::move(e));
  }
  if (error) problem = "cannot list " + dir.generic_string() + ": " + error.message();
  std::sort(entries.begin(), entries.end(),
            [](const entry& a, const entry& b) { return a.name < b.name; });
  return entries;
}

inline const entry* find(const std::vector<entry>& entries, std::string_view name) {
  for (const entry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Reads the case in folder `dir`. A folder that does not follow the format
// gives a case whose `problem` says why, for the runners to fail.
inline case_data read_case(const fs::path& dir) {
  case_data c;
  c.name = dir.filename().string();
  std::string& problem = c.problem;
  const bool test_name = !c.name.empty() && std::all_of(c.name.begin(), c.name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
  });
  if (!test_name) {
    problem = "a case's name is small letters, digits and underscores: \"" + c.name + "\"";
    for (char& ch : c.name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    c.name = "malformed_" + c.name;
    return c;
  }
  const std::set<std::string> known = {"about",     "args", "stdout", "stderr",
                                       "exit_code", "in",   "out",    "skip_under_launcher"};
  std::error_code error;
  for (const fs::directory_entry& d : fs::directory_iterator(dir, error)) {
    if (known.count(d.path().filename().string()) == 0) {
      problem = "unknown entry " + d.path().generic_string();
    }
  }
  for (const char* required : {"about", "args", "stdout", "stderr", "exit_code"}) {
    if (!fs::is_regular_file(dir / required, error)) {
      problem = std::string("no file \"") + required + "\"";
      return c;
    }
  }
  // One argument a line, each ended by LF.
  const std::string args = read_bytes(dir / "args", problem);
  if (!args.empty() && args.back() != '\n') problem = "the last argument has no line end";
  for (std::size_t from = 0, end; from < args.size(); from = end + 1) {
    end = args.find('\n', from);
    if (end == std::string::npos) end = args.size();
    c.args.push_back(args.substr(from, end - from));
  }
  c.out = read_bytes(dir / "stdout", problem);
  c.err = read_bytes(dir / "stderr", problem);
  const std::string code = read_bytes(dir / "exit_code", problem);
  if (code == "0\n" || code == "1\n") {
    c.exit_code = code[0] - '0';
  } else {
    problem = "exit_code holds \"" + code + "\", not 0 or 1 and a line end";
  }
  if (fs::exists(dir / "skip_under_launcher", error)) {
    c.skip_under_launcher = read_bytes(dir / "skip_under_launcher", problem);
    while (!c.skip_under_launcher.empty() && c.skip_under_launcher.back() == '\n') {
      c.skip_under_launcher.pop_back();
    }
  }
  c.in = read_entries(dir / "in", problem);
  c.after = read_entries(dir / "out", problem);
  // The tool removes nothing: what was there before is there after.
  for (const entry& e : c.in) {
    if (find(c.after, e.name) == nullptr) problem = "out/ lacks " + e.name + ", which in/ holds";
  }
  return c;
}

// Every case of the corpus, by name; a single failing case if none is found.
inline std::vector<case_data> read_corpus(const fs::path& dir = QUORVEX_CORPUS_DIR) {
  std::vector<case_data> cases;
  std::error_code error;
  for (const fs::directory_entry& d : fs::directory_iterator(dir, error)) {
    if (d.is_directory()) cases.push_back(read_case(d.path()));
  }
  std::sort(cases.begin(), cases.end(),
            [](const case_data& a, const case_data& b) { return a.name < b.name; });
  if (cases.empty()) {
    case_data none;
    none.name = "corpus_not_found";
    none.problem = "no case found in " + dir.generic_string();
    cases.push_back(none);
  }
  return cases;
}

}  // namespace quorvex_corpus
