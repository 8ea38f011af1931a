// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/FileIo.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace flashtool {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// An open descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path` for reading and returns its size; directories, devices and
// other non-regular files are refused by name.
int OpenRegularFile(const std::string &path, size_t *size) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw FileError(path, "cannot open: " + Reason(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw FileError(path, "cannot read: " + Reason(errno));
  if (S_ISDIR(st.st_mode)) throw FileError(path, "is a directory, not a file");
  if (!S_ISREG(st.st_mode)) throw FileError(path, "is not a regular file");
  *size = size_t(st.st_size);
  return fd.release();
}

void WriteAll(int fd, const uint8_t *data, size_t size, const std::string &path) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      throw FileError(path, "cannot write: " + Reason(written < 0 ? errno : ENOSPC));
    data += written;
    size -= size_t(written);
  }
}

}  // namespace

Bytes ReadFile(const std::string &path) {
  size_t size = 0;
  Descriptor fd(OpenRegularFile(path, &size));
  Bytes bytes(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(path, "cannot read: " + Reason(errno));
    if (got == 0) throw FileError(path, "cannot read: the file shrank while it was read");
    done += size_t(got);
  }
  return bytes;
}

MappedFile::MappedFile(const std::string &path) {
  fd_ = OpenRegularFile(path, &size_);
  if (size_ == 0) return;
  void *view = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, 0);
  if (view == MAP_FAILED) {
    int error = errno;
    ::close(fd_);
    throw FileError(path, "cannot map: " + Reason(error));
  }
  data_ = static_cast<uint8_t *>(view);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
}

void WriteFileAtomically(const std::string &path, const Bytes &bytes, mode_t mode) {
  std::filesystem::path target(path);
  std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string temporary = directory + "/." + target.filename().string() + ".XXXXXX";
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) throw FileError(path, "cannot create a file beside it: " + Reason(errno));
  try {
    if (::fchmod(fd.get(), mode) != 0)
      throw FileError(path, "cannot set its mode: " + Reason(errno));
    WriteAll(fd.get(), bytes.data(), bytes.size(), path);
    if (::fsync(fd.get()) != 0) throw FileError(path, "cannot write: " + Reason(errno));
    if (::close(fd.release()) != 0) throw FileError(path, "cannot write: " + Reason(errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
      throw FileError(path, "cannot replace: " + Reason(errno));
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

void WriteFile(const std::string &path, const Bytes &bytes) { WriteFileAtomically(path, bytes); }

void RefuseOutputThatIsAnInput(const std::string &output, const std::vector<std::string> &inputs) {
  struct stat out;
  if (::stat(output.c_str(), &out) != 0) return;  // a new file is no input
  for (const std::string &input : inputs) {
    struct stat in;
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      throw FileError(output, "the output is also an input (" + input + "); write to another file");
    }
  }
}

std::string ReadSecret(const std::string &source) {
  if (source.rfind("env:", 0) == 0) {
    const char *value = std::getenv(source.c_str() + 4);
    if (value == nullptr) throw FileError(source, "the environment variable is not set");
    return value;
  }
  if (source.rfind("file:", 0) == 0) {
    Bytes bytes = ReadFile(source.substr(5));
    std::string secret(bytes.begin(), bytes.end());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    size_t end = secret.find_first_of("\r\n");
    if (end != std::string::npos) {
      OPENSSL_cleanse(secret.data() + end, secret.size() - end);
      secret.resize(end);
    }
    return secret;
  }
  throw FileError(source, "a PIN or passphrase source is env:NAME or file:PATH");
}

void WipeSecret(std::string &secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace flashtool
