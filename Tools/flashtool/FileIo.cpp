// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/FileIo.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace flashtool {
namespace {

// Reads inputs within a size limit for their kind, and writes outputs so that a path holds either
// its old contents or the complete new ones. FilePlan compares all paths of a run before work
// starts; AtomicFile then writes to a temporary file beside the target and renames it, and
// OutputSet does this for several files with a way back. Temporary names stand in one process-wide
// list, which the signal handler empties from disk, so every change to that list happens with
// those signals blocked. Secrets are read by separate functions that overwrite their read buffers.
std::string Reason(int error) { return std::strerror(error); }

// An open descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Two copies would close the same number twice, and the second close could hit a descriptor
  // opened in between.
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it; -1 keeps the destructor from doing so.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

const char *KindName(InputKind kind) {
  switch (kind) {
    case InputKind::kImage:
      return "image";
    case InputKind::kFirmware:
      return "firmware image";
    case InputKind::kKey:
      return "key or certificate file";
    case InputKind::kSignature:
      return "signature";
    case InputKind::kSecret:
      return "PIN or passphrase file";
    case InputKind::kPe32:
      return "PE32 image";
    case InputKind::kData:
      return "firmware file's contents";
  }
  return "input";
}

// Opens `path` for reading and returns its size. O_NONBLOCK: a FIFO would
// otherwise block the open until a writer came; it and every other
// non-regular file is refused by name before any read.
int OpenRegularFile(const std::string &path, InputKind kind, size_t *size) {
  // The holder closes the descriptor on each throw below; only the release at the end lets it out.
  // O_NOCTTY keeps a terminal given as a path from becoming the controlling one.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(path, "cannot open: " + Reason(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError(path, "cannot read: " + Reason(errno));
  if (S_ISDIR(st.st_mode)) throw FileError(path, "is a directory, not a file");
  if (!S_ISREG(st.st_mode)) {
    throw FileError(path, "is not a regular file (a FIFO, a device or a socket); give a file");
  }
  // A file of exactly the limit passes. The size comes from the open descriptor, not the path, so
  // it belongs to the file that will be read.
  if (uint64_t(st.st_size) > InputLimit(kind)) {
    throw FileError(path, "is " + std::to_string(st.st_size) + " bytes, more than any " +
                              KindName(kind) + " (" + std::to_string(InputLimit(kind)) + ")");
  }
  // A 32-bit host holds less than 4 GiB in its address space.
  if (uint64_t(st.st_size) > SIZE_MAX) {
    throw FileError(path, "is " + std::to_string(st.st_size) +
                              " bytes, more than a 32-bit host can hold in memory; use a 64-bit "
                              "flashtool");
  }
  *size = size_t(st.st_size);
  return fd.release();
}

// In pieces of 256 KiB: one write of a whole mapped image copies it into
// the page cache at half the speed (its source pages fall out of the
// processor's caches before they are copied).
void WriteAll(int fd, const uint8_t *data, size_t size, const std::string &path) {
  constexpr size_t kPiece = 256 * 1024;
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop advances by what was taken: 600 KiB goes
    // out as 256, 256 and 88 KiB when each call is complete.
    ssize_t written = ::write(fd, data, std::min(size, kPiece));
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full device instead of looping forever.
    if (written <= 0) {
      throw FileError(path, "cannot write: " + Reason(written < 0 ? errno : ENOSPC), "output");
    }
    data += written;
    size -= size_t(written);
  }
}

// The mask can be read only by setting it, so it is 0 for a moment. Doing this once and keeping
// the answer limits that to the first call.
mode_t Umask() {
  static const mode_t mask = [] {
    mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// ---- Temporary files, removed on the signals that end a pipeline's step ----

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Never freed: a signal may come at any time, up to the process's end.
std::vector<std::string> &Temporaries() {
  static auto *temporaries = new std::vector<std::string>;
  return *temporaries;
}

// The list changes only with the signals blocked, so that a handler never
// sees it half changed.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  // Restores the mask found at construction instead of unblocking, so a nested use, such as
  // ForgetTemporary inside CommitAll, leaves the signals blocked for the outer one.
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Takes a temporary file off the list, once it is removed or in place.
void ForgetTemporary(const std::string &temporary) {
  SignalsBlocked blocked;
  auto &list = Temporaries();
  list.erase(std::remove(list.begin(), list.end(), temporary), list.end());
}

// Removes the listed files, then restores the default action and raises the signal again. The
// signal is blocked while its handler runs, so it takes effect on return, and the parent sees a
// process ended by that signal.
void RemoveOnSignal(int signal) {
  for (const std::string &path : Temporaries()) ::unlink(path.c_str());
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// ---- Identities of files, for the plan ----

// A file that exists is its device and inode, whatever the path; one that
// does not is the path with every existing directory resolved.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

// stat follows symbolic links, so a link and its target get the same identity, as do two hard
// links. If the path cannot be resolved, its text as given is used.
Identity IdentityOf(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {true, st.st_dev, st.st_ino, ""};
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return {false, 0, 0, error ? path : resolved.string()};
}

// A file that exists never equals one that does not; the remaining fields are compared only where
// they are filled.
bool SameFile(const Identity &a, const Identity &b) {
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

// An output must be a new file or a regular one (directly or through a
// symbolic link): rename() would put a regular file in place of a device
// node or a FIFO.
void CheckOutputKind(const std::string &path) {
  // lstat looks at the link itself, so that a link to nothing is told apart from a path where
  // nothing exists, which is accepted as a new file.
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) return;
  struct stat target;
  if (S_ISLNK(link.st_mode)) {
    if (::stat(path.c_str(), &target) != 0) {
      throw FileError(path, "is a symbolic link to no file; write to another path", "output");
    }
    if (!S_ISREG(target.st_mode)) {
      throw FileError(path, "is a symbolic link to something other than a regular file", "output");
    }
    return;
  }
  if (!S_ISREG(link.st_mode)) {
    throw FileError(path,
                    "exists and is not a regular file (a device, a FIFO, a directory or a "
                    "socket); flashtool replaces only regular files",
                    "output");
  }
}

// The file an output is written to: a symbolic link's target, else itself.
std::string OutputTarget(const std::string &path) {
  // Renaming onto the link would replace the link; renaming onto its target keeps the link and
  // changes the file behind it.
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) return target.string();
  }
  return path;
}

}  // namespace

uint64_t InputLimit(InputKind kind) {
  switch (kind) {
    case InputKind::kImage:
    case InputKind::kFirmware:
    case InputKind::kData:
      // The 64-bit type is needed: shifting a 32-bit int by 32 is undefined. The result is
      // 4294967296 bytes, 4 GiB.
      return uint64_t{1} << 32;
    case InputKind::kKey:
      return 1 << 20;
    case InputKind::kSignature:
    case InputKind::kSecret:
      return 4096;
    case InputKind::kPe32:
      return 64 << 20;
  }
  // Reached only by a value outside the enumeration; a limit of 0 then admits nothing but empty
  // input.
  return 0;
}

namespace {

// Standard input to its end, within the kind's limit. A terminal is
// refused: flashtool never reads one.
Bytes ReadStandardInput(InputKind kind) {
  if (::isatty(0)) {
    throw FileError("-", "standard input is a terminal; give a file, or pipe one in");
  }
  Bytes bytes;
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t got = ::read(0, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError("-", "cannot read standard input: " + Reason(errno));
    if (got == 0) break;
    // Tested before the bytes are added, so the buffer never holds more than the limit, however
    // much the pipe delivers.
    if (bytes.size() + size_t(got) > InputLimit(kind)) {
      throw FileError("-", std::string("standard input holds more than any ") + KindName(kind) +
                               " (" + std::to_string(InputLimit(kind)) + " bytes)");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

}  // namespace

Bytes ReadFile(const std::string &path, InputKind kind) {
  if (IsStandardStream(path)) return ReadStandardInput(kind);
  size_t size = 0;
  Descriptor fd(OpenRegularFile(path, kind, &size));
  Bytes bytes(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(path, "cannot read: " + Reason(errno));
    // The size was fixed at open. An early end is an error, not a short result; bytes appended
    // since then are not read.
    if (got == 0) throw FileError(path, "cannot read: the file shrank while it was read");
    done += size_t(got);
  }
  return bytes;
}

// Gives one view of the input from two sources: standard input is copied into read_, a regular
// file is mapped read-only. Empty input of either sort leaves data_ null and size_ 0.
MappedFile::MappedFile(const std::string &path, InputKind kind) {
  if (IsStandardStream(path)) {
    read_ = ReadStandardInput(kind);
    data_ = read_.empty() ? nullptr : read_.data();
    size_ = read_.size();
    return;
  }
  fd_ = OpenRegularFile(path, kind, &size_);
  // mmap refuses a length of 0. The descriptor stays in fd_ for the destructor to close.
  if (size_ == 0) return;
  void *view = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, 0);
  if (view == MAP_FAILED) {
    // Saved because close may change errno. The close is done by hand since a constructor that
    // throws gets no destructor call.
    int error = errno;
    ::close(fd_);
    throw FileError(path, "cannot map: " + Reason(error));
  }
  data_ = static_cast<uint8_t *>(view);
}

MappedFile::~MappedFile() {
  // A non-empty read_ means that data_ points into that vector, which frees itself; only a mapping
  // may go to munmap.
  if (data_ != nullptr && read_.empty()) ::munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
}

FilePlan &FilePlan::Read(const std::string &path) {
  inputs_.push_back(path);
  return *this;
}

FilePlan &FilePlan::Write(const std::string &path) {
  outputs_.push_back(path);
  return *this;
}

// Looks at the whole plan without creating or changing a file. Inputs may repeat among themselves,
// but an output may match neither an input nor an earlier output.
void FilePlan::Check() const {
  for (const std::vector<std::string> *paths : {&inputs_, &outputs_}) {
    // Counted for each direction apart, so a run may read from one standard stream and write to
    // the other.
    if (std::count_if(paths->begin(), paths->end(), IsStandardStream) > 1) {
      throw ToolError("arguments", std::string("- may stand for one ") +
                                       (paths == &inputs_ ? "input" : "output") + " only");
    }
  }
  std::vector<Identity> inputs;
  for (const std::string &input : inputs_) {
    if (!IsStandardStream(input)) inputs.push_back(IdentityOf(input));
  }
  std::vector<Identity> outputs;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const std::string &output = outputs_[i];
    if (IsStandardStream(output)) continue;
    CheckOutputKind(output);
    Identity identity = IdentityOf(output);
    for (size_t j = 0; j < inputs.size(); ++j) {
      if (inputs[j].exists && SameFile(identity, inputs[j])) {
        throw FileError(output,
                        "is also an input (" + inputs_[j] + "); write the output to another file",
                        "output");
      }
    }
    for (size_t j = 0; j < outputs.size(); ++j) {
      if (SameFile(identity, outputs[j])) {
        throw FileError(output,
                        "is also another output (" + outputs_[j] + "); give each its own file",
                        "output");
      }
    }
    outputs.push_back(identity);
  }
}

// Tests the directory, not the file: the output is created beside the target and renamed, which
// needs write and search permission there, while a read-only target can still be replaced.
void FilePlan::CheckWritable() const {
  for (const std::string &output : outputs_) {
    if (IsStandardStream(output)) continue;
    std::filesystem::path target(OutputTarget(output));
    std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
      throw FileError(output, "cannot be written here: " + Reason(errno), "output");
    }
  }
}

AtomicFile::AtomicFile(const std::string &path, std::optional<mode_t> mode)
    : path_(OutputTarget(path)), toStandardOutput_(IsStandardStream(path)) {
  if (toStandardOutput_) return;
  std::filesystem::path target(path_);
  std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
  // The same directory means the same file system, without which rename would fail. For out/fw.bin
  // the pattern is out/.fw.bin.XXXXXX, whose last six characters mkstemp fills in.
  std::string temporary = directory + "/." + target.filename().string() + ".XXXXXX";
  {
    // Covers creation and listing together; a signal between the two would leave a file that the
    // handler does not know of.
    SignalsBlocked blocked;
    fd_ = ::mkstemp(temporary.data());
    if (fd_ < 0) {
      throw FileError(path, "cannot create a file beside it: " + Reason(errno), "output");
    }
    temporary_ = temporary;
    Temporaries().push_back(temporary_);
  }
  struct stat existing;
  // mkstemp makes the file readable and writable by its owner only, so the mode has to be set. A
  // given mode wins, then that of the file being replaced, then the usual default: a umask of 022
  // turns 0666 into 0644.
  mode_t chosen = mode                                    ? *mode
                  : ::stat(path_.c_str(), &existing) == 0 ? mode_t(existing.st_mode & 07777)
                                                          : mode_t(0666 & ~Umask());
  if (::fchmod(fd_, chosen) != 0) {
    int error = errno;
    // The destructor does not run when the constructor throws, so the temporary file is removed
    // here.
    Abandon();
    throw FileError(path, "cannot set its mode: " + Reason(error), "output");
  }
}

AtomicFile::~AtomicFile() { Abandon(); }

// May be called in any state: a committed file, one already abandoned and one bound for standard
// output have nothing left to remove.
void AtomicFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_ && !temporary_.empty()) {
    SignalsBlocked blocked;  // a handler never unlinks a name taken again
    ::unlink(temporary_.c_str());
    ForgetTemporary(temporary_);
    temporary_.clear();
  }
}

void AtomicFile::Write(const uint8_t *data, size_t size) {
  if (toStandardOutput_) {
    // Held back until Commit, so that a run that fails earlier has sent nothing to standard
    // output.
    buffered_.insert(buffered_.end(), data, data + size);
  } else {
    WriteAll(fd_, data, size, path_);
  }
}

// Flushes and closes, so that late write errors show before any rename. A second call finds fd_ at
// -1 and does nothing, which lets CommitAll finish files that their writer has already finished.
void AtomicFile::Finish() {
  if (fd_ < 0) return;
  if (::fsync(fd_) != 0) throw FileError(path_, "cannot write: " + Reason(errno), "output");
  int fd = fd_;
  // Cleared before close, so that Abandon does not close the number again if this close fails.
  fd_ = -1;
  if (::close(fd) != 0) throw FileError(path_, "cannot write: " + Reason(errno), "output");
}

void AtomicFile::Commit() {
  if (toStandardOutput_) {
    WriteAll(1, buffered_.data(), buffered_.size(), "standard output");
    committed_ = true;
    return;
  }
  // The data must be on disk before the name points to it; otherwise a crash could leave the
  // target's name on an incomplete file.
  Finish();
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw FileError(path_, "cannot replace: " + Reason(errno), "output");
  }
  committed_ = true;
  ForgetTemporary(temporary_);
}

// Gives the present target a second name, a hard link ending in ".old", so that its contents
// outlive the rename without a copy. An empty result means there is nothing to keep, which PutBack
// reads as a file that was new.
std::string AtomicFile::KeepTarget() const {
  if (toStandardOutput_) return "";
  struct stat existing;
  if (::lstat(path_.c_str(), &existing) != 0) return "";
  const std::string kept = temporary_ + ".old";
  if (::link(path_.c_str(), kept.c_str()) != 0) {
    throw FileError(path_, "cannot replace: " + Reason(errno) + "; no output was replaced",
                    "output");
  }
  return kept;
}

// Undoes a Commit: a target that was new is removed, and one that replaced a file gets that file
// back by renaming the kept link over it.
void AtomicFile::PutBack(const std::string &kept) const {
  if (toStandardOutput_) return;
  if (kept.empty()) {
    ::unlink(path_.c_str());
  } else {
    ::rename(kept.c_str(), path_.c_str());
  }
}

// The set holds pointers, so the returned reference survives both growth of the list and the
// reordering in CommitAll.
AtomicFile &OutputSet::Add(const std::string &path, std::optional<mode_t> mode) {
  files_.push_back(std::make_unique<AtomicFile>(path, mode));
  return *files_.back();
}

void OutputSet::CommitAll() {
  // Standard output last: what went there cannot be taken back.
  std::stable_partition(files_.begin(), files_.end(),
                        [](const auto &file) { return !file->ToStandardOutput(); });
  // All files are flushed before the first rename, so a full disk is noticed while every target is
  // still untouched.
  for (auto &file : files_) file->Finish();
  SignalsBlocked blocked;  // all in place, or none, when a signal ends us
  std::vector<std::string> kept;
  auto removeKept = [&kept] {
    for (const std::string &path : kept) {
      if (!path.empty()) ::unlink(path.c_str());
    }
  };
  try {
    // Every target gets its second name before any is replaced; kept[i] belongs to files_[i], so
    // the order must not change from here on.
    for (auto &file : files_) kept.push_back(file->KeepTarget());
  } catch (const ToolError &) {
    removeKept();
    throw;
  }
  size_t renamed = 0;
  try {
    for (; renamed < files_.size(); ++renamed) files_[renamed]->Commit();
  } catch (const ToolError &) {
    // If the third of three commits fails, `renamed` is 2: files 0 and 1 are put back, and the
    // third's spare link is removed by removeKept, its target having stayed in place. Clearing
    // kept[i] marks a link already used.
    for (size_t i = 0; i < renamed; ++i) {
      files_[i]->PutBack(kept[i]);
      kept[i].clear();
    }
    removeKept();
    throw;
  }
  removeKept();
}

// If Write or Commit throws, the destructor of `file` removes the temporary and the old target
// stays.
void WriteFileAtomically(const std::string &path, const Bytes &bytes, std::optional<mode_t> mode) {
  AtomicFile file(path, mode);
  file.Write(bytes);
  file.Commit();
}

void RemoveTemporaryFilesOnSignals() {
  Temporaries();  // made before any handler can run
  for (int signal : kCleanupSignals) {
    struct sigaction action {};
    action.sa_handler = RemoveOnSignal;
    sigemptyset(&action.sa_mask);
    // Blocks the other cleanup signals while the handler runs, so that a second one cannot cut the
    // removal short.
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

namespace {

constexpr const char *kSecretForms =
    "--pin-source: a PIN or passphrase source is env:NAME, file:PATH or fd:N (what was given is "
    "not repeated: it may be the secret itself)";

// What a descriptor holds, read to its end, as a secret's source.
std::string ReadDescriptor(const std::string &source) {
  const std::string number = source.substr(3);
  // Nine digits at most keep stoi within int: 999999999 is below 2147483647. An empty number, a
  // sign or a space is refused as well.
  if (number.empty() || number.size() > 9 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw ToolError("arguments", kSecretForms);
  }
  const int fd = std::stoi(number);
  if (::fcntl(fd, F_GETFD) < 0) throw ToolError("arguments", source + ": descriptor not open");
  if (::isatty(fd)) {
    throw ToolError("arguments", source + ": is a terminal; flashtool never reads one");
  }
  std::string secret;
  char chunk[512];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError("arguments", source + ": cannot read: " + Reason(errno));
    if (got == 0) break;
    secret.append(chunk, size_t(got));
    // Done before the limit test, so that the throw below leaves no piece of the secret in the
    // buffer.
    OPENSSL_cleanse(chunk, sizeof chunk);
    if (secret.size() > InputLimit(InputKind::kSecret)) {
      WipeSecret(secret);
      throw ToolError("arguments", source + ": holds more than a PIN or passphrase (4 KiB)");
    }
  }
  return secret;
}

}  // namespace

// The prefix picks the source, and the secret is its first line: "1234\r\n" gives "1234". An empty
// first line gives an empty secret, not an error. The caller owns the result and has to wipe it.
std::string ReadSecret(const std::string &source) {
  std::string secret;
  if (source.rfind("env:", 0) == 0) {
    const char *value = std::getenv(source.c_str() + 4);
    if (value == nullptr) {
      throw ToolError("arguments", source + ": the environment variable is not set");
    }
    secret = value;
  } else if (source.rfind("file:", 0) == 0) {
    // The 4096-byte limit applies to the whole file, including lines after the first.
    Bytes bytes = ReadFile(source.substr(5), InputKind::kSecret);
    secret.assign(bytes.begin(), bytes.end());
    OPENSSL_cleanse(bytes.data(), bytes.size());
  } else if (source.rfind("fd:", 0) == 0) {
    secret = ReadDescriptor(source);
  } else {
    throw ToolError("arguments", kSecretForms);
  }
  size_t end = secret.find_first_of("\r\n");
  if (end != std::string::npos) {
    // Shortening a string leaves the old bytes in its buffer, so they are overwritten before the
    // resize.
    OPENSSL_cleanse(secret.data() + end, secret.size() - end);
    secret.resize(end);
  }
  return secret;
}

// clear alone would only set the length to 0. OPENSSL_cleanse is used because a plain memset of
// memory about to be dropped may be optimized away.
void WipeSecret(std::string &secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace flashtool
