// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test seam of the exponentiation: the steps a test may count to see
// which path BigNumExpMod took and how much work the window scan did. Each
// step is reported through EXPMOD_STEP where it happens. In a library built
// with FIV_EXPMOD_STEPS=1 (host builds make one, for the tests that count),
// the report calls ExpModStepTaken, which the test program defines; in every
// other build, the module's among them, it compiles to nothing.
#ifndef CRYPTO_MODEXP_EXPMODSTEPS_H_
#define CRYPTO_MODEXP_EXPMODSTEPS_H_

#include "Base/PiBase.h"

enum class ExpModStep : UINT32 {
  kBarrettSetup,     // the Barrett constant made (once per Barrett path)
  kMontgomeryEntry,  // the Montgomery exponentiation entered
  kMontgomerySquare,
  kMontgomeryProduct,
};

#ifndef FIV_EXPMOD_STEPS
#define FIV_EXPMOD_STEPS 0
#endif

#if FIV_EXPMOD_STEPS
extern "C" void ExpModStepTaken(ExpModStep step);
#define EXPMOD_STEP(step) ExpModStepTaken(step)
#else
#define EXPMOD_STEP(step) ((void)0)
#endif

#endif  // CRYPTO_MODEXP_EXPMODSTEPS_H_
