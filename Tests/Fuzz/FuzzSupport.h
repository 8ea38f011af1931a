// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers shared by the fuzz harnesses.
#ifndef TESTS_FUZZ_FUZZSUPPORT_H_
#define TESTS_FUZZ_FUZZSUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

// Reads fields from the front of the input; past its end, zeros.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U16() { return Byte() | (uint32_t(Byte()) << 8); }
  uint32_t U32() { return U16() | (U16() << 16); }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }
  bool Empty() const { return at_ >= size_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// A finding: print what was wrong and stop, so libFuzzer saves the input.
[[noreturn]] inline void Fail(const char *what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char *what) {
  if (!ok) Fail(what);
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZSUPPORT_H_
