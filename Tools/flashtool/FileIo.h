// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool's files. Inputs are regular files, opened without blocking and
// read (or mapped) within a limit for their kind. Outputs are checked as a
// plan before anything is read or written, then written beside their
// target and renamed into place only when complete, with the target's mode
// (or the umask's for a new file); a signal removes what is half written.
// Secrets (PINs, passphrases) come from a file, the environment or an open
// descriptor, and are never shown. Every failure is a ToolError
// (ToolError.h): one line naming the file and the operating system's
// reason.
#ifndef TOOLS_FLASHTOOL_FILEIO_H_
#define TOOLS_FLASHTOOL_FILEIO_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/flashtool/ToolError.h"

namespace flashtool {

using Bytes = std::vector<uint8_t>;

// What an input is: a file larger than its kind could be is refused before
// it is read (a device such as /dev/zero never is a regular file at all).
enum class InputKind {
  kImage,      // an image, prepared or signed buffer, container: 4 GiB
  kFirmware,   // a firmware image or volume file: 4 GiB
  kKey,        // a key or certificate file: 1 MiB
  kSignature,  // a signature: 4 KiB
  kSecret,     // a PIN or passphrase file: 4 KiB
  kPe32,       // a PE32 image: 64 MiB
  kData,       // a firmware file's contents: 4 GiB
};
uint64_t InputLimit(InputKind kind);

// "-" as an input: standard input, read to its end (within the kind's
// limit); as an output: standard output, written once the output is
// complete.
inline bool IsStandardStream(const std::string &path) { return path == "-"; }

// The whole file, read into a buffer of its size. A missing, unreadable,
// non-regular or over-large file is a FileError with the reason; a FIFO or
// device is refused without blocking.
Bytes ReadFile(const std::string &path, InputKind kind = InputKind::kData);

// A file mapped read-only, its pages read in as the mapping is made (no
// copy: they are the page cache's). Any write through it would fault.
// Standard input ("-") is read into memory instead.
class MappedFile {
 public:
  MappedFile(const std::string &path, InputKind kind);
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  ~MappedFile();
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
  Bytes read_;  // standard input's bytes
};

// The files one command reads and writes. Check() runs before anything is
// read or written: an output that names an input, or another output, under
// any name (a symbolic or hard link, another spelling of the path), or that
// exists and is not a regular file or a symbolic link to one (a device, a
// FIFO, a directory), is a FileError at stage "output" (exit 2). "-" is
// standard input or output, once each at most.
class FilePlan {
 public:
  FilePlan &Read(const std::string &path);
  FilePlan &Write(const std::string &path);
  void Check() const;
  // What a dry run checks beyond Check(): that every output's directory
  // exists and lets us write there (a FileError at stage "output").
  void CheckWritable() const;

 private:
  std::vector<std::string> inputs_, outputs_;
};

// An output being written: a temporary file beside its target, renamed over
// it by Commit() once complete and flushed, so that the target holds its old
// contents or all of the new ones. A symbolic link to a regular file is
// written through (the link stays). The file takes `mode` when given, else
// the existing target's mode, else 0666 less the umask. Destroying an
// uncommitted file removes the temporary file; so does SIGINT, SIGTERM or
// SIGHUP (RemoveTemporaryFilesOnSignals). "-" is standard output: the bytes
// are held and written there by Commit().
class AtomicFile {
 public:
  explicit AtomicFile(const std::string &path, std::optional<mode_t> mode = std::nullopt);
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;
  ~AtomicFile();
  void Write(const uint8_t *data, size_t size);
  void Write(const Bytes &bytes) { Write(bytes.data(), bytes.size()); }
  // Flushes and closes the temporary file: what Commit() will put in place.
  void Finish();
  const std::string &TemporaryPath() const { return temporary_; }
  bool ToStandardOutput() const { return toStandardOutput_; }
  const Bytes &Buffered() const { return buffered_; }
  void Commit();

 private:
  friend class OutputSet;
  // For OutputSet: a second name for the target's present file, beside it
  // (a hard link, so that nothing is copied), or "" when there is none.
  std::string KeepTarget() const;
  // Undoes Commit(): the kept file back in place, or the new one removed
  // where there was none.
  void PutBack(const std::string &kept) const;

  void Abandon();  // closes and removes the temporary file unless committed
  std::string path_, temporary_;
  int fd_ = -1;
  bool committed_ = false;
  bool toStandardOutput_ = false;
  Bytes buffered_;  // standard output's bytes
};

// Several outputs of one command, written and flushed, then put in place
// together: every output becomes the new file, or every target stays as it
// was. Before the first rename each existing target gets a second name; a
// rename that fails puts back those already renamed. SIGINT, SIGTERM and
// SIGHUP wait while the outputs go in place, so that a signal leaves all of
// them old or all new. An output whose present file cannot be kept (an
// immutable file) fails the command before anything is replaced.
class OutputSet {
 public:
  AtomicFile &Add(const std::string &path, std::optional<mode_t> mode = std::nullopt);
  void CommitAll();

 private:
  std::vector<std::unique_ptr<AtomicFile>> files_;
};

void WriteFileAtomically(const std::string &path, const Bytes &bytes,
                         std::optional<mode_t> mode = std::nullopt);
inline void WriteFile(const std::string &path, const Bytes &bytes) {
  WriteFileAtomically(path, bytes);
}

// Installs the handlers that remove every uncommitted temporary file on
// SIGINT, SIGTERM and SIGHUP, then end the process by the same signal.
void RemoveTemporaryFilesOnSignals();

// A secret from "env:NAME" (the variable's value), "file:PATH" (the file's
// first line) or "fd:N" (the first line of what the open descriptor N
// holds, read to its end). Never taken from the command line itself, and
// never shown: a source of another form is refused without repeating it.
// The returned string is the caller's to wipe.
std::string ReadSecret(const std::string &source);

// Overwrites a secret's bytes before it goes out of use.
void WipeSecret(std::string &secret);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_FILEIO_H_
