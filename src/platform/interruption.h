// What happens to a run that is interrupted, or whose mapped input fails
// under it: the signals (Windows: console events and in-page errors) that
// would end the process half-way are met here, so that no new output file
// is left behind and a failing input is reported as a read failure.
//
// This is the one piece of process-wide state in the tool, and it lives
// here and in the command line only: a signal handler can reach nothing
// else. It holds the name of the new file being written, and what to print
// if the mapped input faults; the library knows nothing of it.
#pragma once

#include <cstddef>

namespace quorvex::platform {

// Sets the handlers up, once, at the start of a run: a file-size limit makes
// a write fail instead of ending the process; an interrupt, a termination or
// a hang-up (Windows: Ctrl-C, Ctrl-Break, closing the console) removes the
// new file, then ends the process as the signal would have (a signal the
// caller set to be ignored stays ignored); a fault on the guarded input
// prints its report and ends the process as it says.
void guard_process();

// The new file being written, removed if the process is ended half-way;
// null when there is none. The name is copied.
void guard_new_file(const char* path);

// What the run prints and how it ends if reading its mapped input faults
// (the file shrank or could not be read): `out` on standard output, `err`
// on standard error, `err` again into `error_file` if that is not null, then
// the new file is removed and the process ends with `exit_code`.
struct input_fault_report {
  const char* out = nullptr;
  std::size_t out_size = 0;
  const char* err = nullptr;
  std::size_t err_size = 0;
  const char* error_file = nullptr;
  int exit_code = 0;
};

// Guards the mapped input [begin, begin + size) with `report`, which must
// stay alive until unguard_input(); a fault elsewhere is not met.
void guard_input(const void* begin, std::size_t size, const input_fault_report* report);
void unguard_input();

}  // namespace quorvex::platform
