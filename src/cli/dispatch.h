// The start of every run: banner, argument check, dispatch by file name, and
// the messages and exit code of each way a conversion ends.
#pragma once

namespace quorvex::cli {

constexpr const char* text_file_name = "AnimData.txt";
constexpr const char* binary_file_name = "AnimData.qz";

// Prints "quorvex v. 2.1\n" and flushes it, checks that exactly one argument
// was given and runs the conversion that the argument names: "animdata.qz"
// (binary to text, the argument being the path to load) or "animdata.txt"
// (text to binary), both compared whole with A-Z folded. Returns the exit
// code: 0 when a conversion returns or for a wrong argument count, 1 for an
// unrecognised argument and for a fatal error of a conversion.
int run(int argc, char** argv);

}  // namespace quorvex::cli
