// flashtool: its commands as a library and as the command-line program, on
// files written by the test, good and bad.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Host/ModuleRunner.h"
#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tools/flashtool/Commands.h"

namespace {

namespace fs = std::filesystem;
using flashtool::Bytes;

using host::ModuleExponent;

class FlashToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("flashtool-test-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    WriteText("key2048.pem", host::RsaKey::Generate(2048, ModuleExponent()).PrivatePem());
    WriteText("key1024.pem", host::RsaKey::Generate(1024, ModuleExponent()).PrivatePem());
    WriteText("key3072.pem", host::RsaKey::Generate(3072, ModuleExponent()).PrivatePem());
    WriteText("other-exponent.pem", host::RsaKey::Generate(2048, ModuleExponent() == 3 ? 65537 : 3).PrivatePem());
    host::RsaKey key = host::RsaKey::Load(Path("key2048.pem"));
    WriteText("key2048.pub.pem", key.PublicPem());
    // The same private key in DER form.
    std::string pem = key.PrivatePem();
    BIO *in = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    unsigned char *der = nullptr;
    int length = i2d_PrivateKey(pkey, &der);
    flashtool::WriteFile(Path("key2048.der"), Bytes(der, der + length));
    OPENSSL_free(der);
    EVP_PKEY_free(pkey);
    flashtool::ExcludedVolume excluded;
    flashtool::WriteFile(Path("image.bin"), flashtool::SampleFirmwareImage(&excluded));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static std::string Path(const std::string &name) { return (*dir_ / name).string(); }
  static void WriteText(const std::string &name, const std::string &text) { std::ofstream(Path(name)) << text; }

  // Runs the program; returns its exit status and its output.
  static int Run(const std::string &arguments, std::string *output = nullptr) {
    std::string command = std::string(FLASHTOOL_PATH) + " " + arguments + " > " + Path("out.txt") + " 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(Path("out.txt"));
    std::stringstream text;
    text << in.rdbuf();
    if (output) *output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  host::PeiFoundation foundation;
  static fs::path *dir_;
};

fs::path *FlashToolTest::dir_ = nullptr;

struct SignCase {
  const char *name;
  const char *options;
  friend void PrintTo(const SignCase &c, std::ostream *os) { *os << c.name; }
};

class SignAndVerifyTest : public FlashToolTest, public testing::WithParamInterface<SignCase> {};

TEST_P(SignAndVerifyTest, SignedImageVerifiesThroughTheModuleAndTamperingIsCaught) {
  const std::string out = Path(std::string(GetParam().name) + ".signed");
  std::string text;
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + GetParam().options + " " + Path("image.bin") +
                " -o " + out, &text), 0) << text;
  EXPECT_NE(text.find("excluded volume"), std::string::npos) << text;
  ASSERT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + out, &text), 0) << text;
  EXPECT_NE(text.find("status: EFI_SUCCESS"), std::string::npos);
  EXPECT_NE(text.find("buffer restored: yes"), std::string::npos);
  // The key as a firmware volume file, as the running firmware holds it.
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pem") + " --format fv -o " + Path("key.fv")), 0);
  EXPECT_EQ(Run("verify --firmware " + Path("key.fv") + " " + out), 0);
  // One changed byte in the first volume: refused, exit status 1.
  Bytes buffer = flashtool::ReadFile(out);
  flashtool::LayoutReport layout = flashtool::ResolveLayout(buffer);
  buffer[layout.imageOffset + 200] ^= 1;
  flashtool::WriteFile(out + ".bad", buffer);
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + out + ".bad", &text), 1);
  EXPECT_NE(text.find("status: EFI_SECURITY_VIOLATION"), std::string::npos);
}

const SignCase kSignCases[] = {
    {"PlainSha256", "--layout plain"},
    {"PlainSha1Bare", "--layout plain --digest sha1 --payload bare"},
    {"MarkedSha256", "--layout marked"},
    {"MarkedSha1", "--layout marked --digest sha1"},
};
INSTANTIATE_TEST_SUITE_P(Layouts, SignAndVerifyTest, testing::ValuesIn(kSignCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(FlashToolTest, DerKeysAndContainersAreAccepted) {
  Bytes container = {'M', 'Z', 0x90, 0x00};
  container.resize(300, 0xCC);
  flashtool::WriteFile(Path("stub.exe"), container);
  ASSERT_EQ(Run("sign --key " + Path("key2048.der") + " --layout marked --container " + Path("stub.exe") + " " +
                Path("image.bin") + " -o " + Path("contained.signed")), 0);
  Bytes buffer = flashtool::ReadFile(Path("contained.signed"));
  EXPECT_TRUE(std::equal(container.begin(), container.end(), buffer.begin()));
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("contained.signed")), 0);
  // The container bytes are not authenticated.
  buffer[100] ^= 0xFF;
  flashtool::WriteFile(Path("contained2.signed"), buffer);
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("contained2.signed")), 0);
}

TEST_F(FlashToolTest, KeysThatDoNotFitTheLayoutGetAClearError) {
  std::string text;
  EXPECT_EQ(Run("sign --key " + Path("key1024.pem") + " " + Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find("plain layout needs a 2048-bit key"), std::string::npos) << text;
  EXPECT_EQ(Run("sign --key " + Path("key3072.pem") + " --layout marked " + Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find("256 or 128"), std::string::npos) << text;
  EXPECT_EQ(Run("sign --key " + Path("key1024.pem") + " --layout marked " + Path("image.bin") + " -o " + Path("k1024.signed")), 0);
  EXPECT_EQ(Run("sign --key " + Path("other-exponent.pem") + " " + Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find("public exponent"), std::string::npos) << text;
  EXPECT_EQ(Run("sign --key " + Path("key2048.pub.pem") + " " + Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find("needs a private key"), std::string::npos) << text;
}

TEST_F(FlashToolTest, BadFilesAreNamedInOneLine) {
  std::string text;
  EXPECT_EQ(Run("inspect " + Path("missing.bin"), &text), 2);
  EXPECT_EQ(text, "flashtool: " + Path("missing.bin") + ": cannot open the file\n");
  flashtool::WriteFile(Path("garbage.pem"), Bytes(50, 'x'));
  EXPECT_EQ(Run("sign --key " + Path("garbage.pem") + " " + Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find(Path("garbage.pem") + ": not an RSA key"), std::string::npos) << text;
  flashtool::WriteFile(Path("notmz.bin"), Bytes(10, 1));
  EXPECT_EQ(Run("sign --key " + Path("key2048.pem") + " --layout marked --container " + Path("notmz.bin") + " " +
                Path("image.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find("does not begin with \"MZ\""), std::string::npos) << text;
  Bytes mzImage = {'M', 'Z', 1, 2, 3};
  flashtool::WriteFile(Path("mz.bin"), mzImage);
  EXPECT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("mz.bin") + " -o " + Path("x"), &text), 2);
  EXPECT_NE(text.find(Path("mz.bin") + ": the image begins with \"MZ\""), std::string::npos) << text;
  EXPECT_EQ(Run("verify " + Path("image.bin"), &text), 2);
  EXPECT_NE(text.find("exactly one of --firmware and --key"), std::string::npos) << text;
  EXPECT_EQ(Run("verify --firmware " + Path("notmz.bin") + " " + Path("image.bin"), &text), 2);
  EXPECT_NE(text.find("no firmware volume found"), std::string::npos) << text;
  EXPECT_NE(Run("sign --bogus", &text), 0);
}

TEST_F(FlashToolTest, InspectShowsRegionsAndReasons) {
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " --layout marked " + Path("image.bin") + " -o " + Path("i.signed")), 0);
  std::string text;
  ASSERT_EQ(Run("inspect " + Path("i.signed"), &text), 0);
  flashtool::ExcludedVolume excluded;
  flashtool::SampleFirmwareImage(&excluded);
  EXPECT_NE(text.find("layout: marked"), std::string::npos) << text;
  EXPECT_NE(text.find("image region: offset 88"), std::string::npos) << text;
  EXPECT_NE(text.find("excluded volume: image offset " + std::to_string(excluded.offset)), std::string::npos) << text;
  EXPECT_NE(text.find("length " + std::to_string(excluded.length)), std::string::npos) << text;
  Bytes mz = {'M', 'Z'};
  mz.resize(1000, 0);
  flashtool::WriteFile(Path("mz-empty.bin"), mz);
  EXPECT_EQ(Run("inspect " + Path("mz-empty.bin"), &text), 1);
  EXPECT_NE(text.find("refused with EFI_SECURITY_VIOLATION: it begins with \"MZ\""), std::string::npos) << text;
  flashtool::WriteFile(Path("short.bin"), Bytes(100, 1));
  EXPECT_EQ(Run("inspect " + Path("short.bin"), &text), 1);
  EXPECT_NE(text.find("shorter than the 256-byte signature"), std::string::npos) << text;
}

// The signer is told exactly the extent the module blanks, also for a
// volume whose header begins with 0xFF bytes (which blanking leaves as
// they were).
TEST_F(FlashToolTest, ExcludedVolumeWithErasedZeroVectorIsReportedWhole) {
  const EFI_GUID other = host::MakeGuid(0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14});
  Bytes image = host::VolumeBuilder().AddFile(host::RawFile(other, Bytes(100, 1))).Build();
  Bytes excluded = host::VolumeBuilder()
                       .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                       .AddFile(host::RawFile(other, Bytes(16000, 2)))
                       .SetMinimumLength(20480)
                       .Build();
  std::fill_n(excluded.begin(), 16, 0xFF);
  image.insert(image.end(), excluded.begin(), excluded.end());
  ASSERT_EQ(image.size(), 4096u + 20480u);
  auto found = flashtool::FindExcludedVolume(image);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->offset, 4096u);
  EXPECT_EQ(found->length, 20480u);
  Bytes hashed = flashtool::HashedBytes(image);
  Bytes expected = image;
  std::fill(expected.begin() + 4096, expected.end(), 0xFF);
  EXPECT_EQ(hashed, expected);
  flashtool::WriteFile(Path("erased-start.bin"), image);
  std::string text;
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("erased-start.bin") + " -o " +
                Path("erased-start.signed"), &text), 0) << text;
  EXPECT_NE(text.find("image offset 4096, length 20480"), std::string::npos) << text;
  ASSERT_EQ(Run("inspect " + Path("erased-start.signed"), &text), 0);
  EXPECT_NE(text.find("image offset 4096 (buffer offset 4096), length 20480"), std::string::npos) << text;
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("erased-start.signed")), 0);
}

TEST_F(FlashToolTest, KeyFilesInEachFormatHoldTheModulus) {
  host::RsaKey key = host::RsaKey::Load(Path("key2048.pem"));
  EXPECT_EQ(flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kRaw), key.Modulus());
  Bytes ffs = flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kFfs);
  ASSERT_EQ(ffs.size(), 24 + key.Modulus().size());
  EXPECT_EQ(std::memcmp(ffs.data(), &gImageSigningKeyFileGuid, 16), 0);
  EXPECT_EQ(ffs[18], EFI_FV_FILETYPE_RAW);
  // The volume form is found by the module's own key search.
  foundation.AddVolume(flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kFv));
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  ASSERT_EQ(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), key.Modulus());
}

TEST_F(FlashToolTest, EveryCommandHasHelpAndTheDemoRuns) {
  for (const char *command : {"sign", "keyfile", "inspect", "verify", "demo"}) {
    std::string text;
    EXPECT_EQ(Run(std::string(command) + " --help", &text), 0) << command;
    EXPECT_NE(text.find("Usage"), std::string::npos) << command;
  }
  std::string text;
  EXPECT_EQ(Run("demo", &text), 0) << text;
  EXPECT_NE(text.find("TEST KEY"), std::string::npos);
}

}  // namespace
