// What the tool needs from the operating system, made the same on Linux and
// Windows: file names whose letter case does not matter, files opened for
// reading that are never directories, 64-bit file sizes, a checked file
// writer, and a standard output that passes bytes through unchanged
// (text-mode line ends are made by out_stream, not by the C runtime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "quorvex/sinks.h"

namespace quorvex::platform {

// The name to open for a name the tool was given. Where the file system tells
// letter case apart: the name itself if such an entry exists; otherwise, for a
// name without a directory part, the first entry of the current directory in
// byte order that equals it with A-Z/a-z folded; otherwise the name itself.
// Where the system ignores case, the name itself.
std::string resolve_name(const char* name);

// Which file a name or an open file is, whatever name led to it: the device
// and inode (Windows: the volume serial number and the file index). Two
// names of one file, through hard or symbolic links, have one identity.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool known = false;
};

// True if both identities are known and are one file.
inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

// The identity of an open file; not known if it cannot be learned.
file_identity identity_of(std::FILE* f);
// The identity of the file a path leads to (links followed); not known if
// there is none.
file_identity identity_of(const char* path);
// The same for a name the tool was given, its letter case resolved.
file_identity identity_of_name(const char* name);

// Opens an existing file for reading in binary mode. Only a regular file (a
// symbolic link is followed) can be opened: a directory, device, FIFO or
// socket counts as a file that cannot be opened. Null on failure.
std::FILE* open_for_reading(const char* name);

// Re-opens the C standard output onto a file for writing in binary mode.
// False if the file cannot be opened; standard output is closed either way.
bool reopen_standard_output(const char* name);

// Puts the C standard output and error into binary mode (a no-op where there
// is none),
// and, where a process can start without one, gives it a standard output and
// error that lead nowhere rather than leave their descriptors free for the
// next file opened.
void prepare_standard_streams();

// The length of an open file in bytes, or -1 if it cannot be learned. The
// position is left at the start of the file.
std::int64_t file_size(std::FILE* f);

// Moves to an absolute byte offset. False on failure.
bool seek_to(std::FILE* f, std::int64_t offset);

// A byte sink over a C stream. Remembers the first failure: a write that
// did not take every byte, a flush or the close.
class file_sink final : public byte_sink {
 public:
  // Takes `file` (null gives a sink whose every write fails); close() or the
  // destructor closes it.
  explicit file_sink(std::FILE* file = nullptr) : file_(file), failed_(file == nullptr) {}
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;
  // Closes the file; a caller that needs to know whether that worked calls
  // close() itself.
  ~file_sink() override { (void)close(); }

  bool is_open() const { return file_ != nullptr; }
  bool write(const void* data, std::size_t size) override;
  // Flushes the C stream. False if anything so far failed.
  [[nodiscard]] bool flush();
  // Flushes the C stream and, for a regular file, forces its data to the
  // disk. False if anything so far failed.
  [[nodiscard]] bool sync();
  // Flushes and closes the file. False if any write, the flush or the close
  // failed.
  [[nodiscard]] bool close();
  // Flushes and lets go of the file without closing it.
  std::FILE* release();
  // Closes the present file, if any, and takes `file` with a clean record.
  void adopt(std::FILE* file);

 private:
  std::FILE* file_;
  bool failed_;
};

}  // namespace quorvex::platform
