// An output file that replaces the file of its name only when it is whole.
//
// The bytes go into a new file beside the one they replace, named
// "<name>.quorvex-new-XXXXXX", which is renamed over it after every write,
// the flush and the close succeeded, and its data was forced to the disk;
// then the folder's entry is forced to the disk too, so that after a power
// loss the name holds the old table or the new one, whole. Until the rename
// the previous file stays as it was; a failed or abandoned output removes
// its new file, and so does an interrupted run (platform/interruption.h).
//
// Written in place instead, as any program would write them: a target that
// exists and is not a regular file (a device, a FIFO), a regular file with
// more than one hard link (its other names must see the new content), and a
// symbolic link that leads nowhere. A symbolic link to a regular file stays
// a link: the file it leads to is replaced.
#pragma once

#include <cstddef>
#include <string>

#include <sys/stat.h>

#include "platform/platform.h"
#include "quorvex/sinks.h"

namespace quorvex::platform {

class output_file final : public byte_sink {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Removes the new file of an output that was not committed.
  ~output_file() override;

  // Prepares to write the file `name` (letter case resolved as for any name
  // the tool opens). False if it cannot be written: the file `input` (the
  // run's input, through a link), an existing file this user may not write,
  // a directory, or no new file can be made beside it. The new file takes
  // the permission bits and the set-group-ID bit of the file it replaces,
  // and its owner and group where the process may give them, or what any
  // newly created file gets.
  [[nodiscard]] bool open(const char* name, const file_identity& input);

  bool write(const void* data, std::size_t size) override;

  // Flushes, forces to the disk and closes the new file and puts it in
  // place of the old one (a regular file written in place is forced to the
  // disk too). False if any write, the flush, the sync, the close or the
  // rename failed, the new file being removed and the old one as it was;
  // or if the folder could not be forced to the disk after the rename.
  [[nodiscard]] bool commit();

 private:
  bool open_resolved(const char* name, const file_identity& input);
#ifdef _WIN32
  using file_status = struct _stat64;
#else
  using file_status = struct stat;
#endif
  bool create_beside(std::string target, const file_status* old);

  file_sink file_;
  std::string target_;     // where the finished file goes
  std::string temporary_;  // the new file; empty when written in place
  std::string directory_;  // the folder that holds both
};

}  // namespace quorvex::platform
