// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool's files: inputs read whole with one read (or mapped), outputs
// written beside their target and renamed into place only when complete,
// and secrets (PINs, passphrases) read from a file or the environment.
// Every failure is a FileError: one line naming the file and the operating
// system's reason.
#ifndef TOOLS_FLASHTOOL_FILEIO_H_
#define TOOLS_FLASHTOOL_FILEIO_H_

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace flashtool {

using Bytes = std::vector<uint8_t>;

// A problem with a file or an argument: bad input (exit status 2).
class FileError : public std::runtime_error {
 public:
  FileError(const std::string &path, const std::string &what)
      : std::runtime_error(path + ": " + what) {}
};

// The whole file, read with one read into a buffer of its size. A missing,
// unreadable or non-regular file is a FileError with the reason.
Bytes ReadFile(const std::string &path);

// A file mapped read-only, its pages read in as the mapping is made (no
// copy: they are the page cache's), so that a pass over it takes no page
// faults. Any write through it would fault.
class MappedFile {
 public:
  explicit MappedFile(const std::string &path);
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile();
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
};

// Writes `bytes` to a temporary file beside `path` with the given mode and
// renames it into place once it is complete and flushed: `path` then holds
// either its old contents or all of the new ones, and nothing is left
// behind on failure.
void WriteFileAtomically(const std::string &path, const Bytes &bytes, mode_t mode = 0644);
void WriteFile(const std::string &path, const Bytes &bytes);

// Throws FileError when `output` names the same file as one of `inputs`
// (the same device and inode, whatever the path says).
void RefuseOutputThatIsAnInput(const std::string &output, const std::vector<std::string> &inputs);

// A secret from "env:NAME" (the variable's value) or "file:PATH" (the
// file's first line). Never taken from the command line itself. The
// returned string is the caller's to wipe.
std::string ReadSecret(const std::string &source);

// Overwrites a secret's bytes before it goes out of use.
void WipeSecret(std::string &secret);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_FILEIO_H_
