// An output file that replaces the file of its name only when it is whole.
//
// The bytes go into a new file beside the one they replace, named
// "<name>.quorvex-new-XXXXXX", which is renamed over it after every write,
// the flush and the close succeeded. Until then the previous file stays as
// it was; a failed or abandoned output removes its new file, and a killed
// run leaves at worst that new file beside an untouched old one. No data is
// forced to the disk (no fsync): a power loss may still lose the new file.
//
// Written in place instead, as any program would write them: a target that
// exists and is not a regular file (a device, a FIFO), a regular file with
// more than one hard link (its other names must see the new content), and a
// symbolic link that leads nowhere. A symbolic link to a regular file stays
// a link: the file it leads to is replaced.
#pragma once

#include <cstddef>
#include <string>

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
  // the tool opens). False if it cannot be written: an existing file this
  // user may not write, a directory, or no new file can be made beside it.
  // The new file takes the permission bits of the file it replaces, or those
  // any newly created file gets.
  bool open(const char* name);

  bool write(const void* data, std::size_t size) override;

  // Flushes and closes the new file and puts it in place of the old one.
  // False if any write, the flush, the close or the rename failed; the new
  // file is then removed and the old one is as it was.
  bool commit();

 private:
  bool open_resolved(const char* name);
  bool create_beside(std::string target, int permissions, bool keep_permissions);

  file_sink file_;
  std::string target_;     // where the finished file goes
  std::string temporary_;  // the new file; empty when written in place
};

}  // namespace quorvex::platform
