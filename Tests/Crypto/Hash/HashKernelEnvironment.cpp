// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every hash test runs against each compression kernel: CTest runs this
// program twice, once as built (the SHA extension kernel wherever the
// processor has it) and once with FIV_PORTABLE_SHA set, which clears the
// simulated CR4.OSFXSR for the whole run, so that the engines take the
// portable kernel as on a platform without SSE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Base/Processor/ProcessorFeatures.h"
#include "Crypto/Hash/ShaExtensions.h"
#include "Host/HostControlRegisters.h"

namespace {

class KernelEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("FIV_PORTABLE_SHA") != nullptr) xmmOff_ = std::make_unique<host::XmmDisabled>();
    std::printf("hash kernels under test: %s\n",
                ShaExtensionsUsable() ? "SHA extensions" : "portable (no SHA extensions here)");
  }
  void TearDown() override { xmmOff_.reset(); }

 private:
  std::unique_ptr<host::XmmDisabled> xmmOff_;
};

const testing::Environment *const kEnvironment =
    testing::AddGlobalTestEnvironment(new KernelEnvironment);

// The choice follows the processor and the platform: SSE disabled (CR4 as
// the platform left it) always means the portable kernel.
TEST(HashKernelChoice, FollowsTheProcessorAndThePlatform) {
  if (std::getenv("FIV_PORTABLE_SHA") != nullptr) {
    EXPECT_FALSE(ShaExtensionsUsable());
    return;
  }
  EXPECT_EQ(ShaExtensionsUsable(), FIV_SHA_EXTENSIONS && CpuHasShaExtensions());
  host::XmmDisabled off;
  EXPECT_FALSE(XmmInstructionsEnabled());
  EXPECT_FALSE(ShaExtensionsUsable());
}

}  // namespace
