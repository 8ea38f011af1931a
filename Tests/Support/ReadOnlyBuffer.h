// SPDX-License-Identifier: BSD-2-Clause-Patent
// A copy of a buffer in pages that are then made read-only, as memory-mapped
// flash is: any write through it faults. The in-place form of the service
// is run on such copies.
#ifndef TESTS_SUPPORT_READONLYBUFFER_H_
#define TESTS_SUPPORT_READONLYBUFFER_H_

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace test_support {

class ReadOnlyBuffer {
 public:
  explicit ReadOnlyBuffer(const std::vector<uint8_t> &bytes) : size_(bytes.size()) {
    mapped_ = (bytes.size() + 4095) / 4096 * 4096 + 4096;
    void *memory =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("no memory for a read-only copy");
    memory_ = static_cast<uint8_t *>(memory);
    if (!bytes.empty()) std::memcpy(memory_, bytes.data(), bytes.size());
    if (::mprotect(memory_, mapped_, PROT_READ) != 0) {
      ::munmap(memory_, mapped_);
      throw std::runtime_error("mprotect failed");
    }
  }
  ReadOnlyBuffer(const ReadOnlyBuffer &) = delete;
  ReadOnlyBuffer &operator=(const ReadOnlyBuffer &) = delete;
  ~ReadOnlyBuffer() { ::munmap(memory_, mapped_); }

  // The copy; null for an empty buffer, as a caller would pass it.
  uint8_t *data() const { return size_ == 0 ? nullptr : memory_; }
  size_t size() const { return size_; }

 private:
  uint8_t *memory_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_READONLYBUFFER_H_
