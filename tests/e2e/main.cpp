// quorvex_e2e_tests [gtest options] --tool PATH [--launcher PATH] [--failalloc LIB]
//
// Runs the end-to-end cases against the quorvex executable at PATH. With a
// launcher, every run is `launcher tool args...`: a Windows build is tested
// as `--tool quorvex.exe --launcher /usr/lib/wine/wine64`. With --failalloc,
// the out-of-memory cases load that library into the tool to make chosen
// allocations fail.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "e2e/support.h"

namespace quorvex_e2e {

TEST_P(ToolRun, Case) {
  expect_run(GetParam());
}

}  // namespace quorvex_e2e

namespace {

// Wine starts services of its own (device drivers, plug and play, ...) with
// the first program of a session, and they inherit that program's standard
// output and error; the session ends a few seconds after its last program.
// Were a case's run the first of a session, whatever a service prints (a
// service that crashes reports it there) would land in what the case
// compares. A command interpreter held open under the launcher for the whole
// suite keeps one session, whose services print nowhere: it starts with its
// standard error on /dev/null and its standard output in a file of its own,
// and ends when its input closes, here or when the runner dies.
class launcher_session {
 public:
  launcher_session() {
    int input[2];
    if (!files_.ready() || ::pipe2(input, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {quorvex_e2e::command().launcher, "cmd"};
    std::vector<std::string> env = quorvex_e2e::child_environment({});
    const std::vector<char*> argv = quorvex_e2e::pointers_to(words);
    const std::vector<char*> envp = quorvex_e2e::pointers_to(env);
    const std::string out = files_.beside("session").string();
    const std::string work = files_.dir().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null_fd = ::open("/dev/null", O_WRONLY);
      if (out_fd < 0 || null_fd < 0 || ::chdir(work.c_str()) != 0) ::_exit(126);
      ::dup2(input[0], 0);
      ::dup2(out_fd, 1);
      ::dup2(null_fd, 2);
      ::close(input[0]);
      ::close(input[1]);
      ::close(out_fd);
      ::close(null_fd);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(input[0]);
    input_ = input[1];
    if (pid_ < 0) return;
    // The interpreter answers once it runs, and so once its session and the
    // services have started. The caret keeps the echoed command itself from
    // matching.
    const std::string ask = "echo quorvex^-session\r\n";
    if (::write(input_, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (quorvex_e2e::read_file(out).find("quorvex-session") != std::string::npos) {
        ready_ = true;
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // the launcher could not start one
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~launcher_session() {
    if (input_ >= 0) ::close(input_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  launcher_session(const launcher_session&) = delete;
  launcher_session& operator=(const launcher_session&) = delete;

  bool ready() const { return ready_; }

 private:
  quorvex_e2e::scratch files_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

// Wine writes on standard error while it makes or updates its prefix on its
// first run ("wine: created the configuration directory ..."), even with its
// diagnostics off. One run before the cases lets that happen outside them, so
// that every case can compare standard error exactly. The run itself prints
// the usage message there.
void warm_up_launcher() {
  quorvex_e2e::scratch s;
  const quorvex_e2e::run_result r = s.run({});
  if (!r.problem.empty() || r.err != quorvex_e2e::usage) {
    std::cerr << "note: the first run under the launcher"
              << (r.problem.empty() ? "" : " failed (" + r.problem + ")")
              << (r.err == quorvex_e2e::usage ? "" : " wrote on standard error:\n" + r.err) << "\n";
  }
}

// A path that stays valid after the runs change directory.
std::string absolute(const char* path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto& cmd = quorvex_e2e::command();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tool") == 0 && i + 1 < argc) {
      cmd.tool = absolute(argv[++i]);
    } else if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) {
      cmd.launcher = absolute(argv[++i]);
    } else if (std::strcmp(argv[i], "--failalloc") == 0 && i + 1 < argc) {
      cmd.failalloc = absolute(argv[++i]);
    } else {
      std::cerr << "unknown argument: " << argv[i]
                << "\nusage: quorvex_e2e_tests [gtest options] --tool PATH [--launcher PATH] "
                   "[--failalloc LIB]\n";
      return 2;
    }
  }
  if (cmd.tool.empty() || !std::filesystem::exists(cmd.tool)) {
    std::cerr << "--tool must name the quorvex executable to test\n";
    return 2;
  }
  std::optional<launcher_session> session;
  if (!cmd.launcher.empty()) {
    if (!std::filesystem::exists(cmd.launcher)) {
      std::cerr << "launcher not found: " << cmd.launcher << "\n";
      return 2;
    }
    session.emplace();
    if (!session->ready()) std::cerr << "note: no session could be held open under the launcher\n";
    warm_up_launcher();
  }
  return RUN_ALL_TESTS();
}
