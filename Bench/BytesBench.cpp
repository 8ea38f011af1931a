// SPDX-License-Identifier: BSD-2-Clause-Patent
// The byte primitives the verify service spends a call's copies and fill
// in: CopyBytes (the backup and the restore, 16 MiB each) against the C
// library's memcpy, and SetBytes (the excluded volume's fill) against
// memset, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/Services/BytePrimitives.h"

namespace {

constexpr size_t kSize = 16 << 20;

std::vector<unsigned char> &Source() {
  static std::vector<unsigned char> source(kSize, 0x5A);
  return source;
}

void OursCopy(benchmark::State &state) {
  std::vector<unsigned char> destination(kSize, 0);
  for (auto _ : state) {
    CopyBytes(destination.data(), Source().data(), kSize);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void LibcCopy(benchmark::State &state) {
  std::vector<unsigned char> destination(kSize, 0);
  for (auto _ : state) {
    std::memcpy(destination.data(), Source().data(), kSize);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OursFill(benchmark::State &state) {
  std::vector<unsigned char> destination(kSize, 0);
  for (auto _ : state) {
    SetBytes(destination.data(), kSize, 0xFF);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void LibcFill(benchmark::State &state) {
  std::vector<unsigned char> destination(kSize, 0);
  for (auto _ : state) {
    std::memset(destination.data(), 0xFF, kSize);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(OursCopy)->Name("CopyBytes_16MiB/Ours");
BENCHMARK(LibcCopy)->Name("CopyBytes_16MiB/Libc");
BENCHMARK(OursFill)->Name("SetBytes_16MiB/Ours");
BENCHMARK(LibcFill)->Name("SetBytes_16MiB/Libc");

}  // namespace
