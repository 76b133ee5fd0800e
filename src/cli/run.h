// A run of the tool: banner, argument check, dispatch by file name, and the
// exit code of each way a conversion ends.
#pragma once

#include "quorvex/quorvex.h"

namespace quorvex::cli {

// Prints "quorvex v. 2.1" and flushes it, checks that exactly one argument
// was given and runs the conversion that the argument names: "animdata.qz"
// (binary to text, the argument being the path to load) or "animdata.txt"
// (text to binary), both compared whole with A-Z folded. Returns the exit
// code: 0 when a conversion returns or for a wrong argument count, 1 for an
// unrecognised argument and for a fatal error of a conversion. Every event
// of the conversion also reaches `also`, if given, after it is printed.
int run(int argc, char** argv, observer* also = nullptr);

}  // namespace quorvex::cli
