// The runner itself: what every case relies on from it, checked with a shell
// in place of the tool. A run without a scratch directory must fail and
// start nothing; the child's environment must hold each case setting once,
// in place of the runner's own value; standard output must be arranged as
// the case asks (captured, closed, or on /dev/full), and so must the limit,
// the mask and the user of the run.
#include <gtest/gtest-spi.h>

#include "e2e/support.h"

namespace quorvex_e2e {
namespace {

// Runs /bin/sh instead of the tool, directly, while it lives.
class shell_as_tool {
 public:
  shell_as_tool() : saved_(command()) {
    command().tool = "/bin/sh";
    command().launcher.clear();
  }
  ~shell_as_tool() { command() = saved_; }
  shell_as_tool(const shell_as_tool&) = delete;
  shell_as_tool& operator=(const shell_as_tool&) = delete;

 private:
  tool_command saved_;
};

// Sets an environment variable of the runner while it lives.
class runner_variable {
 public:
  runner_variable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~runner_variable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  runner_variable(const runner_variable&) = delete;
  runner_variable& operator=(const runner_variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

run_result run_without_scratch_directory;

void run_with_missing_temporary_folder() {
  const runner_variable tmp("TMPDIR", "/nonexistent/quorvex-e2e");
  const scratch s;
  run_without_scratch_directory = s.run({"-c", "echo ran > ran.txt"});
}

TEST(Harness, NoScratchDirectoryMeansNoRun) {
  const shell_as_tool shell;
  EXPECT_NONFATAL_FAILURE(run_with_missing_temporary_folder(), "cannot make a scratch directory");
  EXPECT_EQ(run_without_scratch_directory.problem, "no scratch directory: the tool was not run");
  EXPECT_EQ(run_without_scratch_directory.exit_code, -1);
  EXPECT_FALSE(fs::exists("ran.txt")) << "the shell ran in the runner's own folder";
  EXPECT_FALSE(fs::exists("work/ran.txt")) << "the shell ran in the runner's own folder";
}

TEST(Harness, ChildEnvironment) {
  const shell_as_tool shell;
  const runner_variable replaced("QUORVEX_E2E_PROBE", "runner");
  const runner_variable inherited("QUORVEX_E2E_INHERITED", "yes");
  scratch s;
  ASSERT_TRUE(s.ready());
  const run_result r =
      s.run({"-c",
             "echo \"$QUORVEX_E2E_PROBE $QUORVEX_E2E_INHERITED $QUORVEX_E2E_ADDED\"; "
             "env | grep -c '^QUORVEX_E2E_PROBE='"},
            {"QUORVEX_E2E_PROBE=case", "QUORVEX_E2E_ADDED=a=b"});
  expect_result(r, "case yes a=b\n1\n", 0);
}

TEST(Harness, StandardOutputAsTheCaseAsks) {
  const shell_as_tool shell;
  struct arrangement {
    standard_output to;
    std::string shown;  // where descriptor 1 leads, as /proc shows it
  };
  const arrangement arrangements[] = {
      {standard_output::captured, "the capture file"},
      {standard_output::closed, "closed"},
      {standard_output::full_device, "/dev/full"},
  };
  for (const arrangement& a : arrangements) {
    SCOPED_TRACE(a.shown);
    scratch s;
    ASSERT_TRUE(s.ready());
    const run_result r =
        s.run({"-c",
               "if (exec 3>&1) 2>/dev/null; then exec 3>&1; readlink /proc/$$/fd/3 >&2; "
               "else echo closed >&2; fi"},
              {}, a.to);
    const std::string shown =
        a.to == standard_output::captured ? s.beside("stdout").string() : a.shown;
    expect_result(r, "", 0, shown + "\n");
  }
}

// The limit on file sizes (in blocks of 512 bytes for the shell), the mask
// and the user a case asks for reach the child.
TEST(Harness, RunOptionsReachTheChild) {
  const shell_as_tool shell;
  scratch s;
  ASSERT_TRUE(s.ready());
  s.hand_over(0755);
  const run_result r = s.run({"-c", "ulimit -f; umask; id -u"},
                             {.file_size_limit = 51200, .umask = 027, .unprivileged = true});
  const uid_t user = ::geteuid() == 0 ? unprivileged_id : ::geteuid();
  expect_result(r, "100\n0027\n" + std::to_string(user) + "\n", 0);
}

}  // namespace
}  // namespace quorvex_e2e
