// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool with a key that never leaves a TPM 2.0: a software TPM of the
// test's own (swtpm), an RSA-2048 key made inside it with tpm2-tools and
// kept at a persistent handle, and one made by OpenSSL's tpm2 provider as a
// TSS2 PEM file; a firmware image signed through the provider with each,
// the key file made from the same key, and the image verified by the
// module on our foundation.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Host/ModuleRunner.h"
#include "Tests/Tools/SoftwareTpm.h"
#include "Tests/Tools/ToolTestSupport.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Contains;

constexpr const char *kHandle = "0x81000001";

class TpmSigningTest : public tool_test::ToolTest {
 protected:
  static void SetUpTestSuite() {
    ToolTest::SetUpTestSuite();
    if (sizeof(void *) != 8 || host::ModuleExponent() != 65537) return;
    if (RunShell("command -v swtpm && command -v tpm2_createprimary") != 0 ||
        !fs::exists("/usr/lib/x86_64-linux-gnu/ossl-modules/tpm2.so")) {
      return;
    }
    tpm_ = new tool_test::SoftwareTpm(Path("tpm"));
    if (!tpm_->Running()) return;
    const std::string d = Path("");
    // A transient object each step, flushed: the TPM holds three at most.
    ready_ = RunShell("cd " + d +
                      " && tpm2_createprimary -C o -c primary.ctx -Q && "
                      "tpm2_flushcontext -t && "
                      "tpm2_create -C primary.ctx -G rsa2048 -u key.pub -r key.priv -Q && "
                      "tpm2_flushcontext -t && "
                      "tpm2_load -C primary.ctx -u key.pub -r key.priv -c key.ctx -Q && "
                      "tpm2_evictcontrol -C o -c key.ctx " +
                      std::string(kHandle) +
                      " && "
                      "tpm2_flushcontext -t") == 0 &&
             RunShell("cd " + d +
                      " && openssl genpkey -provider tpm2 -provider default "
                      "-algorithm RSA -pkeyopt bits:2048 -out tss2.pem") == 0;
    flashtool::ExcludedVolume excluded;
    flashtool::WriteFile(Path("image.bin"), flashtool::SampleFirmwareImage(&excluded));
  }
  static void TearDownTestSuite() {
    delete tpm_;
    tpm_ = nullptr;
    ToolTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (host::ModuleExponent() != 65537) {
      GTEST_SKIP() << "the software TPM makes RSA keys of exponent 65537 only, not the module's "
                   << host::ModuleExponent();
    }
    if (!ready_) {
      GTEST_SKIP() << "swtpm, tpm2-tools and OpenSSL's tpm2 provider (tpm2-openssl) are needed "
                      "(the bootstrap installs them for the 64-bit builds)";
    }
  }
  static inline tool_test::SoftwareTpm *tpm_ = nullptr;
  static inline bool ready_ = false;
};

// Signed in the TPM, verified by the module with the key file made from the
// TPM's key: through the persistent handle and through the TSS2 key file.
TEST_F(TpmSigningTest, ImageSignedInTheTpmVerifiesThroughTheModule) {
  for (const std::string &key : {"handle:" + std::string(kHandle), Path("tss2.pem")}) {
    SCOPED_TRACE(key);
    std::string text;
    ASSERT_EQ(
        Run("sign --key " + key + " " + Path("image.bin") + " -o " + Path("tpm.signed"), &text), 0)
        << text;
    ASSERT_EQ(Run("keyfile --key " + key + " --format fv -o " + Path("tpm-key.fv"), &text), 0)
        << text;
    const std::string fingerprint = text.substr(text.find("modulus SHA-256 ") + 16, 64);
    ASSERT_EQ(Run("verify --firmware " + Path("tpm-key.fv") + " --expect-fingerprint " +
                      fingerprint + " " + Path("tpm.signed"),
                  &text),
              0)
        << text;
    // The public half comes out as PEM, and verifies the image too.
    ASSERT_EQ(Run("pubkey --key " + key + " -o " + Path("tpm.pub.pem"), &text), 0) << text;
    EXPECT_EQ(Run("verify --key " + Path("tpm.pub.pem") + " " + Path("tpm.signed"), &text), 0)
        << text;
  }
}

// A handle that holds no key: one line that names it.
TEST_F(TpmSigningTest, AnEmptyHandleIsNamed) {
  std::string text;
  EXPECT_EQ(Run("keyfile --key handle:0x81000077 -o " + Path("none.key"), &text), 2) << text;
  EXPECT_TRUE(Contains(text, "handle:0x81000077: no loaded provider gives a key there")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
