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

}  // namespace bench

#endif  // BENCH_BENCHSUPPORT_H_
