// SPDX-License-Identifier: BSD-2-Clause-Patent
// Helpers shared by the benchmark programs.
#ifndef BENCH_BENCHSUPPORT_H_
#define BENCH_BENCHSUPPORT_H_

#include "Host/PeiFoundation.h"

namespace bench {

// One PEI foundation per program. PEI memory is never given back, so
// benchmarks that allocate in their loop grow; the pattern fill of new
// memory (host-only work) is off.
inline host::PeiFoundation &Foundation() {
  static host::PeiFoundation foundation;
  static const bool configured = [] {
    foundation.SetFillNewMemory(false);
    return true;
  }();
  (void)configured;
  return foundation;
}

// One benchmark run on the program's foundation: what the run allocated is
// freed when it ends, so that a whole program's runs fit a 32-bit host.
class FoundationRun {
 public:
  FoundationRun() : mark_(Foundation().HostMemoryMark()) {}
  ~FoundationRun() { Foundation().ReleaseHostMemorySince(mark_); }
  FoundationRun(const FoundationRun &) = delete;
  FoundationRun &operator=(const FoundationRun &) = delete;

 private:
  size_t mark_;
};

}  // namespace bench

#endif  // BENCH_BENCHSUPPORT_H_
