/*
 * Keeps the process-wide state the handlers read: the new file's name with its completeness flag,
 * and the guarded input range with its fault report, all held in atomics because a handler may
 * read them at any moment. guard_process installs the handlers once; guard_new_file, guard_input
 * and unguard_input then update that state as a run goes on. A stop signal or console event
 * removes the new file and lets the process end as the signal would. A fault inside the guarded
 * range writes the report and exits with its code, and any other fault is passed on.
 */
#include "platform/interruption.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvex::platform {

#ifdef __EMSCRIPTEN__

// The page's module: no signals to meet, no mapping that could fail under
// it, and nothing of a run outlives it.
void guard_process() {}
void guard_new_file(const char*) {}
void guard_input(const void*, std::size_t, const input_fault_report*) {}
void unguard_input() {}

#else

namespace {

// The new file's name: written by the run, read by a handler. The flag says
// whether the name is whole; a handler that finds it unset removes nothing.
char new_file[4096];
// Cleared before the name is rewritten and set only after the copy, so a handler never reads a
// half-copied name.
std::atomic<bool> new_file_set{false};

std::atomic<const input_fault_report*> fault_report{nullptr};
std::atomic<const char*> guarded_begin{nullptr};
std::atomic<std::size_t> guarded_size{0};

// A null begin means nothing is guarded; the range is half-open, so an address at begin + size is
// outside it.
bool in_guarded_input(const void* address) {
  const char* begin = guarded_begin.load();
  const auto* a = static_cast<const char*>(address);
  return begin != nullptr && a >= begin && a < begin + guarded_size.load();
}

void remove_new_file() {
  if (!new_file_set.load()) return;
#ifdef _WIN32
  DeleteFileA(new_file);
#else
  unlink(new_file);
#endif
}

#ifdef _WIN32

// Loops because WriteFile may write fewer bytes than asked; it stops on an error, a zero-byte
// write or a missing handle, since a handler has nothing else to try.
void write_all(HANDLE h, const char* data, std::size_t size) {
  while (size > 0 && h != INVALID_HANDLE_VALUE && h != nullptr) {
    DWORD n = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &n, nullptr) || n == 0) return;
    data += n;
    size -= n;
  }
}

[[noreturn]] void report_fault(const input_fault_report& r) {
  remove_new_file();
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), r.out, r.out_size);
  write_all(GetStdHandle(STD_ERROR_HANDLE), r.err, r.err_size);
  if (r.error_file != nullptr) {
    HANDLE f = CreateFileA(r.error_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    write_all(f, r.err, r.err_size);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  ExitProcess(static_cast<UINT>(r.exit_code));
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD& x = *e->ExceptionRecord;
  const input_fault_report* report = fault_report.load();
  // ExceptionInformation[1] of an in-page error holds the address whose read failed; any other
  // exception, or one outside the guarded range, goes on to the next handler.
  if (x.ExceptionCode == EXCEPTION_IN_PAGE_ERROR && report != nullptr && x.NumberParameters >= 2 &&
      in_guarded_input(reinterpret_cast<const void*>(x.ExceptionInformation[1]))) {
    report_fault(*report);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

BOOL WINAPI on_console_event(DWORD) {
  remove_new_file();
  // The next handler, the system's, ends the process.
  return FALSE;
}

#else

// Uses only write(), which a signal handler may call; a short write carries on with the rest, and
// an error or a zero result ends the loop.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0 && data != nullptr) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void on_fault(int signal, siginfo_t* info, void*) {
  const input_fault_report* report = fault_report.load();
  if (report != nullptr && in_guarded_input(info->si_addr)) {
    remove_new_file();
    write_all(STDOUT_FILENO, report->out, report->out_size);
    write_all(STDERR_FILENO, report->err, report->err_size);
    if (report->error_file != nullptr) {
      const int fd = open(report->error_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) {
        write_all(fd, report->err, report->err_size);
        close(fd);
      }
    }
    // _exit skips atexit handlers and stream flushing, neither of which a signal handler may run.
    _exit(report->exit_code);
  }
  // Not the input: the fault ends the process as it would have.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void on_stop(int signal) {
  remove_new_file();
  // Restoring the default action and raising again ends the process by the signal itself, so the
  // parent sees it killed by that signal; the raised signal stays blocked until this handler
  // returns.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

#endif

}  // namespace

void guard_process() {
#ifdef _WIN32
  AddVectoredExceptionHandler(1, on_exception);
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of killing
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was;
    // A stop signal that is already ignored, as under nohup, stays ignored, and a failed query
    // leaves the signal as it was.
    if (sigaction(stop, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    struct sigaction now = {};
    now.sa_handler = on_stop;
    sigemptyset(&now.sa_mask);
    sigaction(stop, &now, nullptr);
  }
  struct sigaction fault = {};
  fault.sa_sigaction = on_fault;
  // SA_SIGINFO is what gives on_fault the faulting address in si_addr.
  fault.sa_flags = SA_SIGINFO;
  sigemptyset(&fault.sa_mask);
  sigaction(SIGBUS, &fault, nullptr);
#endif
}

void guard_new_file(const char* path) {
  new_file_set.store(false);
  if (path == nullptr) return;
  const std::size_t n = std::strlen(path);
  // A name that does not fit leaves the flag unset, so no handler removes anything.
  if (n >= sizeof new_file) return;
  std::memcpy(new_file, path, n + 1);
  new_file_set.store(true);
}

void guard_input(const void* begin, std::size_t size, const input_fault_report* report) {
  fault_report.store(report);
  guarded_size.store(size);
  // Begin is stored last, so a handler that sees the new begin already sees the new report and
  // size.
  guarded_begin.store(static_cast<const char*>(begin));
}

void unguard_input() {
  // Begin is cleared first, so a handler stops matching addresses before the report goes away.
  guarded_begin.store(nullptr);
  fault_report.store(nullptr);
}

#endif

}  // namespace quorvex::platform
