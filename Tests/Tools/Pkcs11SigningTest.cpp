// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool with a key that never leaves a token: a SoftHSM2 token made by
// the test, a key pair generated inside it, an image signed through
// OpenSSL's pkcs11 provider and verified by the module, the PIN taken only
// from its source, and each cause of a failure its own message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Base/Compiler.h"
#include "Host/ModuleRunner.h"
#include "Tests/Tools/ToolTestSupport.h"
#include "Tools/flashtool/FileIo.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Contains;

constexpr const char *kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char *kPin = "4711";

class Pkcs11SigningTest : public tool_test::ToolTest {
 protected:
  static void SetUpTestSuite() {
    ToolTest::SetUpTestSuite();
    // Debian's SoftHSM2 and pkcs11-provider packages cannot be installed for
    // i386 beside amd64: the 32-bit build has no provider to load.
    if (sizeof(void *) != 8) return;
    if (!fs::exists(kSoftHsmModule) || !fs::exists(ProviderModule()) ||
        RunShell("command -v softhsm2-util && command -v pkcs11-tool") != 0)
      return;
    // A token store of the test's own: SoftHSM2 reads its configuration
    // from SOFTHSM2_CONF, in this process and in every tool it starts.
    fs::create_directories(Path("tokens"));
    WriteText("softhsm2.conf", "directories.tokendir = " + Path("tokens") + "\n");
    setenv("SOFTHSM2_CONF", Path("softhsm2.conf").c_str(), 1);
    token_ = "fw" + std::to_string(::getpid());
    ready_ = RunShell("softhsm2-util --init-token --free --label " + token_ +
                      " --so-pin 0000 --pin " + kPin) == 0 &&
             RunShell(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label " +
                      token_ + " --login --pin " + kPin +
                      " --keypairgen --key-type rsa:2048 --label release --id 01") == 0;
    WriteText("pin", std::string(kPin) + "\n");
    fs::permissions(Path("pin"), fs::perms::owner_read | fs::perms::owner_write);
    flashtool::WriteFile(Path("image.bin"), flashtool::Bytes(40000, 0x3C));
  }
  void SetUp() override {
    if (PEIM_SANITIZED) {
      GTEST_SKIP() << "the pkcs11 provider opens token modules with RTLD_DEEPBIND, which "
                      "AddressSanitizer's runtime refuses (the host64 build runs these)";
    }
    if (host::ModuleExponent() != 65537) {
      GTEST_SKIP() << "pkcs11-tool makes keys with e = 65537, not the module's exponent "
                   << host::ModuleExponent();
    }
    if (!ready_) {
      GTEST_SKIP() << "SoftHSM2, OpenSC's pkcs11-tool and OpenSSL's pkcs11 provider are needed "
                      "(the bootstrap installs them for the 64-bit builds)";
    }
  }
  // Where Debian's pkcs11-provider puts the provider's module.
  static std::string ProviderModule() {
    return std::string("/usr/lib/") + (sizeof(void *) == 8 ? "x86_64" : "i386") +
           "-linux-gnu/ossl-modules/pkcs11.so";
  }
  static std::string Uri(const std::string &type) {
    return "'pkcs11:token=" + token_ + ";object=release;type=" + type + "'";
  }
  static inline bool ready_ = false;
  static inline std::string token_;
};

TEST_F(Pkcs11SigningTest, ImageSignedInTheTokenVerifiesThroughTheModule) {
  std::string text;
  ASSERT_EQ(Run("sign --key " + Uri("private") + " --pin-source file:" + Path("pin") + " " +
                    Path("image.bin") + " -o " + Path("image.signed"),
                &text),
            0)
      << text;
  EXPECT_FALSE(Contains(text, kPin));
  // The token's public key, and the key file made from it, verify it.
  ASSERT_EQ(Run("verify --key " + Uri("public") + " " + Path("image.signed"), &text), 0) << text;
  ASSERT_EQ(Run("keyfile --key " + Uri("public") + " --format fv -o " + Path("key.fv"), &text), 0)
      << text;
  ASSERT_EQ(Run("verify --firmware " + Path("key.fv") + " " + Path("image.signed"), &text), 0)
      << text;
  // The same through an explicit module and a PIN in the environment.
  EXPECT_EQ(RunShell(std::string("env FW_PIN=") + kPin + " " + FLASHTOOL_PATH +
                     " sign --pkcs11-module " + kSoftHsmModule + " --key " + Uri("private") +
                     " --pin-source env:FW_PIN --layout marked " + Path("image.bin") + " -o " +
                     Path("marked.signed")),
            0);
  EXPECT_EQ(Run("verify --firmware " + Path("key.fv") + " " + Path("marked.signed"), &text), 0)
      << text;
}

TEST_F(Pkcs11SigningTest, ThePinComesOnlyFromItsSource) {
  struct Case {
    std::string key, pinSource, message;
  };
  WriteText("wrong-pin", "0000\n");
  const std::string release = "'pkcs11:token=" + token_ + ";object=release;type=private";
  const std::string carries = "the URI carries a PIN (pin-value); give it with --pin-source";
  const Case cases[] = {
      {release + ";pin-value=" + kPin + "'", "", carries},
      // However it is spelt, a PIN is refused and never repeated.
      {release + "?PIN-VALUE=" + kPin + "'", "", carries},
      {release + "?Pin-Value=" + kPin + "'", "", carries},
      {release + "?pin%2Dvalue=" + kPin + "'", "", carries},
      {release + ";PIN-VALUE=" + kPin + "'", "", carries},
      // A vendor attribute's value may be a secret too: it is not shown.
      {release + "?x-pin=" + kPin + "'", "", "needs the token's PIN: give it with --pin-source"},
      {Uri("private"), "", "needs the token's PIN: give it with --pin-source"},
      {Uri("private"), "file:" + Path("wrong-pin"), "the PIN is wrong"},
      {Uri("private"), "env:FLASHTOOL_TEST_UNSET_PIN", "the environment variable is not set"},
      {"'pkcs11:token=" + token_ + ";object=nothing;type=private'", "file:" + Path("pin"),
       "the token holds no private key labelled 'nothing'"},
  };
  for (const Case &c : cases) {
    std::string text;
    EXPECT_EQ(
        Run("sign --key " + c.key + (c.pinSource.empty() ? "" : " --pin-source " + c.pinSource) +
                " " + Path("image.bin") + " -o " + Path("refused.signed"),
            &text),
        2)
        << c.key;
    EXPECT_TRUE(Contains(text, c.message)) << text;
    EXPECT_FALSE(Contains(text, kPin)) << text;  // never shown, not even from the URI
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_FALSE(fs::exists(Path("refused.signed")));
    // Nor in the JSON object of the failure.
    EXPECT_EQ(Run("sign --json --key " + c.key +
                      (c.pinSource.empty() ? "" : " --pin-source " + c.pinSource) + " " +
                      Path("image.bin") + " -o " + Path("refused.signed"),
                  &text),
              2);
    EXPECT_TRUE(Contains(text, "\"reason\"")) << text;
    EXPECT_FALSE(Contains(text, kPin)) << text;
  }
}

// Each cause of a failure to reach the key has its own one-line message
// naming the URI; the URI's module-path is the module used.
TEST_F(Pkcs11SigningTest, EachCauseHasItsOwnMessage) {
  struct Case {
    std::string arguments, message;
  };
  const std::string token = "pkcs11:token=" + token_;
  const Case cases[] = {
      {"--key 'pkcs11:token=nosuch;object=release;type=public'", "no token matches the URI"},
      {"--key '" + token + ";object=nothing;type=public'",
       "the token holds no public key labelled 'nothing'"},
      {"--key 'pkcs11:tok%zzen=fw;type=public'", "malformed PKCS#11 URI (RFC 7512)"},
      {"--key '" + token + ";object=release;kind=public'", "'kind' is no path attribute"},
      {"--pkcs11-module /nonexistent/module.so --key '" + token + ";object=release;type=public'",
       "cannot load the PKCS#11 module /nonexistent/module.so"},
      {"--key '" + token + ";object=release;type=public?module-path=/nonexistent/module.so'",
       "cannot load the PKCS#11 module /nonexistent/module.so"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string text;
    EXPECT_EQ(Run("keyfile " + c.arguments + " -o " + Path("cause.key"), &text), 2) << text;
    EXPECT_TRUE(Contains(text, c.message)) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  std::string text;
  EXPECT_EQ(Run("keyfile --key '" + token + ";object=release;type=public?module-path=" +
                    kSoftHsmModule + "' -o " + Path("module-path.key"),
                &text),
            0)
      << text;
}

// The provider never prompts for a PIN or reads standard input: a key it
// would ask a PIN for fails at once, with a pipeline's stdin left unread
// (stdin is a FIFO that holds a writer and no data: a read would wait).
TEST_F(Pkcs11SigningTest, NothingPromptsOrReadsStandardInput) {
  fs::remove(Path("stdin.fifo"));
  const std::string command =
      "exec 3<>" + Path("stdin.fifo") + "; timeout 20 " + std::string(FLASHTOOL_PATH) +
      " keyfile --key 'pkcs11:token=" + token_ + ";object=nothing;type=public' -o " +
      Path("noprompt.key") + " <&3 > " + Path("noprompt.txt") + " 2>&1";
  ASSERT_EQ(::mkfifo(Path("stdin.fifo").c_str(), 0600), 0);
  int status = std::system(("bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "124: flashtool waited for input";
  EXPECT_FALSE(Contains(ReadText("noprompt.txt"), "PIN:")) << ReadText("noprompt.txt");
}

}  // namespace
