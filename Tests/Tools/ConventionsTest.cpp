// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool as the tools release engineers already use behave: one manual
// behind every help text, standard input and output where a command
// streams, a quiet report on request, a public half on demand, a refusal
// that says an image is not signed, and a provider's absence named.
#include <gtest/gtest.h>

#include "Host/ModuleRunner.h"
#include "Tests/Tools/ToolTestSupport.h"
#include "Tools/flashtool/Cli.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace {

using tool_test::Contains;

class ConventionsTest : public tool_test::ToolTest {
 protected:
  static void SetUpTestSuite() {
    ToolTest::SetUpTestSuite();
    host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
    WriteText("key.pem", key.PrivatePem());
    std::filesystem::permissions(
        Path("key.pem"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    fingerprint_ = flashtool::ModulusFingerprint(key);
    flashtool::ExcludedVolume excluded;
    flashtool::WriteFile(Path("image.bin"), flashtool::SampleFirmwareImage(&excluded));
  }
  static inline std::string fingerprint_;
};

// Every option a command defines is described in the manual, and every row
// of the manual is an option some command defines (a missing row would
// stop flashtool at start; this catches the other way round).
TEST(FlashToolManual, DescribesEveryOptionAndNothingElse) {
  EXPECT_EQ(flashtool::ManualRowsNoCommandDefines(), std::vector<std::string>{});
}

// - is standard input for the image and standard output for the output;
// the report then goes to standard error, so that the signed bytes alone
// go down the pipe.
TEST_F(ConventionsTest, StandardInputAndOutputWhereACommandStreams) {
  const std::string tool = FLASHTOOL_PATH;
  ASSERT_EQ(RunShell(tool + " sign --key " + Path("key.pem") + " - -o - < " + Path("image.bin") +
                     " > " + Path("piped.signed")),
            0);
  ASSERT_EQ(
      Run("sign --key " + Path("key.pem") + " " + Path("image.bin") + " -o " + Path("file.signed")),
      0);
  EXPECT_EQ(flashtool::ReadFile(Path("piped.signed")), flashtool::ReadFile(Path("file.signed")));
  EXPECT_EQ(RunShell(tool + " verify --key " + Path("key.pem") + " - < " + Path("piped.signed")),
            0);
  EXPECT_EQ(RunShell(tool + " pubkey --key " + Path("key.pem") + " -o - > " + Path("stdout.pub")),
            0);
  EXPECT_TRUE(Contains(ReadText("stdout.pub"), "-----BEGIN PUBLIC KEY-----"));
  std::string text;
  EXPECT_EQ(Run("sign --key " + Path("key.pem") + " - - -o a -o b", &text), 2) << text;
  EXPECT_TRUE(Contains(text, "- may stand for one input only")) << text;
}

// -q: nothing on success; a refusal still says why.
TEST_F(ConventionsTest, QuietLeavesOutTheReportOfASuccess) {
  std::string text;
  ASSERT_EQ(Run("sign -q --key " + Path("key.pem") + " " + Path("image.bin") + " -o " +
                    Path("quiet.signed"),
                &text),
            0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Run("verify -q --key " + Path("key.pem") + " " + Path("quiet.signed"), &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Run("verify -q --key " + Path("key.pem") + " " + Path("image.bin"), &text), 1);
  EXPECT_TRUE(Contains(text, "why: not signed: ")) << text;
  // A real run says nothing of dry runs; a dry run says it was one.
  ASSERT_EQ(Run("sign --key " + Path("key.pem") + " " + Path("image.bin") + " -o " +
                    Path("real.signed") + " --force",
                &text),
            0);
  EXPECT_FALSE(Contains(text, "dry run")) << text;
}

// pubkey writes the key's public half: the same fingerprint, no private
// part.
TEST_F(ConventionsTest, PubkeyWritesThePublicHalfOnly) {
  std::string text;
  ASSERT_EQ(Run("pubkey --key " + Path("key.pem") + " -o " + Path("key.pub.pem"), &text), 0)
      << text;
  EXPECT_TRUE(Contains(text, "modulus SHA-256 " + fingerprint_)) << text;
  const std::string pem = ReadText("key.pub.pem");
  EXPECT_TRUE(Contains(pem, "-----BEGIN PUBLIC KEY-----")) << pem;
  EXPECT_FALSE(Contains(pem, "PRIVATE")) << pem;
  EXPECT_EQ(flashtool::ModulusFingerprint(host::RsaKey::Load(Path("key.pub.pem"))), fingerprint_);
  EXPECT_EQ(Run("pubkey --key " + Path("key.pem") + " --expect-fingerprint " +
                    std::string(64, 'a') + " -o " + Path("other.pub.pem"),
                &text),
            1);
}

// A provider that is not there is named, with nothing else.
TEST_F(ConventionsTest, AMissingProviderIsNamed) {
  std::string text;
  EXPECT_EQ(
      Run("keyfile --provider nosuchprovider --key " + Path("key.pem") + " -o " + Path("k.bin"),
          &text),
      2);
  EXPECT_TRUE(Contains(text, "OpenSSL has no provider named nosuchprovider")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
