// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool: its commands as a library and as the command-line program, on
// files written by the test, good and bad.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <sys/stat.h>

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
#include "Tests/Support/StatusAssertions.h"
#include "Tests/Tools/PeImageFixture.h"
#include "Tests/Tools/ToolTestSupport.h"
#include "Tools/flashtool/Cli.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace {

// A GUID as UEFIExtract and EDK2's files write it.
std::string RegistryForm(const EFI_GUID &g) {
  // A GUID has 32 hex digits in five groups (8-4-4-4-12) joined by four hyphens, 36 characters in
  // all; the 37th byte is for the terminating NUL that snprintf writes.
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace fs = std::filesystem;
using flashtool::Bytes;
using host::ModuleExponent;
using tool_test::Contains;

// The keys and images are files of the work directory, written once per suite and then read by
// each test under the same names. A test that needs a changed copy writes it under a name of its
// own, because overwriting key2048.pem or image.bin would change the input of the tests that run
// after it in the same process.
class FlashToolTest : public tool_test::ToolTest {
 protected:
  static void SetUpTestSuite() {
    // This static method hides the base class's method of the same name, and GoogleTest calls only
    // the most derived one, so the base's setup has to be called by name.
    ToolTest::SetUpTestSuite();
    WriteText("key2048.pem", host::RsaKey::Generate(2048, ModuleExponent()).PrivatePem());
    WriteText("key1024.pem", host::RsaKey::Generate(1024, ModuleExponent()).PrivatePem());
    // One bit short of 2048, yet its modulus still takes 256 bytes (2047 / 8 rounded up), so a
    // policy that compared byte lengths would take it for a 2048-bit key.
    WriteText("key2047.pem", host::RsaKey::Generate(2047, ModuleExponent()).PrivatePem());
    WriteText("key3072.pem", host::RsaKey::Generate(3072, ModuleExponent()).PrivatePem());
    WriteText("second2048.pem", host::RsaKey::Generate(2048, ModuleExponent()).PrivatePem());
    // Takes whichever of 3 and 65537 the module is not built for, so that this key has an accepted
    // size and can be refused for its exponent alone.
    WriteText("other-exponent.pem",
              host::RsaKey::Generate(2048, ModuleExponent() == 3 ? 65537 : 3).PrivatePem());
    // Loaded back from the file, not generated again: the public and DER files below must hold the
    // same key as key2048.pem, or what one signs the other would not verify.
    host::RsaKey key = host::RsaKey::Load(Path("key2048.pem"));
    WriteText("key2048.pub.pem", key.PublicPem());
    // The same private key in DER form.
    std::string pem = key.PrivatePem();
    // The BIO reads straight from the string's memory without copying it, so `pem` has to stay
    // alive and unchanged until BIO_free.
    BIO *in = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    // With a null pointer i2d_PrivateKey allocates the buffer itself and leaves `der` at its
    // start; given a buffer, it would write there and move the pointer past the end. The allocated
    // buffer belongs to the caller and goes back through OPENSSL_free.
    unsigned char *der = nullptr;
    int length = i2d_PrivateKey(pkey, &der);
    flashtool::WriteFile(Path("key2048.der"), Bytes(der, der + length));
    OPENSSL_free(der);
    EVP_PKEY_free(pkey);
    // The extent is a required out parameter that is not used here. The inspect test calls
    // SampleFirmwareImage again to learn it, which works only while each call builds the same
    // image.
    flashtool::ExcludedVolume excluded;
    flashtool::WriteFile(Path("image.bin"), flashtool::SampleFirmwareImage(&excluded));
    // Keys no platform would ship: an erased key (2^2048 - 1) and a
    // 2048-bit modulus with the factor 3.
    const Bytes e = key.PublicExponent();
    WriteText("erased.pub.pem", host::RsaKey::FromPublic(Bytes(256, 0xFF), e).PublicPem());
    // A placeholder's unit repeated (0x81 then a text: a 2048-bit number
    // without a small factor), whose factors are public all the same.
    const std::string unit = "\x81REPLACE THIS KE";
    Bytes text;
    // The unit is 16 bytes (0x81 and 15 characters), so 16 copies make the 256 bytes of a 2048-bit
    // modulus. The leading 0x81 has its top bit set, which keeps the full bit length, and the
    // final 'E' (0x45) makes the number odd.
    for (int i = 0; i < 16; ++i) text.insert(text.end(), unit.begin(), unit.end());
    WriteText("repeated.pub.pem", host::RsaKey::FromPublic(text, e).PublicPem());
    // Written with its private half, so that sign's refusal is about the modulus and not about a
    // missing private key.
    WriteText("factor3.pem", SmallFactorKey().PrivatePem());
    // Built directly with VolumeBuilder because the keyfile command refuses such a modulus. It
    // stands for a firmware whose key file was erased, for verify --firmware to read.
    flashtool::WriteFile(Path("erased.fv"),
                         host::VolumeBuilder()
                             .AddFile(host::RawFile(gImageSigningKeyFileGuid, Bytes(256, 0xFF)))
                             .Build());
  }

  // 3 q for a prime q that makes it 2048 bits long and leaves the module's
  // exponent invertible.
  static host::RsaKey SmallFactorKey() {
    const BN_ULONG e = ModuleExponent();
    BIGNUM *q = BN_new(), *n = BN_new();
    // A 2046-bit q lies between 2^2045 and 2^2046, so 3q has 2047 or 2048 bits, and the loop
    // repeats until it has 2048. The exponent must also share no factor with (3 - 1)(q - 1): an
    // odd e shares none with 2, so only q - 1 needs a test.
    do {
      BN_generate_prime_ex(q, 2046, 0, nullptr, nullptr, nullptr);
      // BN_copy returns its destination, so the multiplication works on n and leaves q as the
      // prime that is exported below.
      BN_mul_word(BN_copy(n, q), 3);
    } while (BN_num_bits(n) != 2048 || BN_mod_word(q, e) == 1);  // e | q - 1: no inverse
    // BN_bn2bin writes exactly BN_num_bytes(q) bytes, most significant first, and checks no buffer
    // size. For 2046 bits that is (2046 + 7) / 8 = 256 bytes.
    Bytes qBytes(size_t(BN_num_bytes(q)));
    BN_bn2bin(q, qBytes.data());
    BN_free(q);
    BN_free(n);
    return host::RsaKey::FromPrimes({3}, qBytes, ModuleExponent());
  }

  // FindSigningKeyFile takes no volume as an argument, so a test that calls it directly first adds
  // the volume to search here.
  host::PeiFoundation foundation;
};

// ---- Signing and verifying ----

struct SignCase {
  // Serves both as the suffix of the test's name and as the stem of its output file, so it must be
  // unique among the cases and hold only letters, digits and underscores.
  const char *name;
  const char *options;
  // GoogleTest finds this by argument-dependent lookup. Without it a case would print as the raw
  // bytes of the struct, which are pointer values that can differ from run to run.
  friend void PrintTo(const SignCase &c, std::ostream *os) { *os << c.name; }
};

// FlashToolTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SignAndVerifyTest : public FlashToolTest, public testing::WithParamInterface<SignCase> {};

TEST_P(SignAndVerifyTest, SignedImageVerifiesThroughTheModuleAndTamperingIsCaught) {
  // Each case writes its own file, so that no layout's result can pass for another's.
  const std::string out = Path(std::string(GetParam().name) + ".signed");
  std::string text;
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + GetParam().options + " " +
                    Path("image.bin") + " -o " + out,
                &text),
            0)
      << text;
  EXPECT_TRUE(Contains(text, "excluded volume")) << text;
  ASSERT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + out, &text), 0) << text;
  EXPECT_TRUE(Contains(text, "status: EFI_SUCCESS"));
  // The key as a firmware volume file, as the running firmware holds it.
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pem") + " --format fv -o " + Path("key.fv")), 0);
  // The same signed file again, but now the key is found by searching a firmware volume and not
  // handed over with --key.
  EXPECT_EQ(Run("verify --firmware " + Path("key.fv") + " " + out), 0);
  // One changed byte in the first volume: refused, exit status 1, and why.
  Bytes buffer = flashtool::ReadFile(out);
  // The image region starts at a different place in each layout: at 0 in a plain buffer and at 88
  // in a marked one without a container. Taking the offset from the layout makes the changed byte
  // byte 200 of the image in both, file offset 200 or 288, well before the sample's excluded
  // volume at 20480, whose bytes are not hashed as they stand.
  flashtool::LayoutReport layout = flashtool::ResolveLayout(buffer);
  buffer[layout.imageOffset + 200] ^= 1;
  flashtool::WriteFile(out + ".bad", buffer);
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + out + ".bad", &text), 1);
  EXPECT_TRUE(Contains(text, "status: EFI_SECURITY_VIOLATION"));
  // The status alone does not tell a bad signature from a missing key file or a refused layout, so
  // the reason is checked as well.
  EXPECT_TRUE(Contains(text, "why: signature:")) << text;
}

const SignCase kSignCases[] = {
    {"PlainSha256", "--layout plain"},
    {"PlainSha1Bare", "--layout plain --digest sha1 --payload bare"},
    {"MarkedSha256", "--layout marked"},
    {"MarkedSha1", "--layout marked --digest sha1"},
};
// The generator makes names that can be selected by case, ending in /PlainSha256 for example,
// where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Layouts, SignAndVerifyTest, testing::ValuesIn(kSignCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(FlashToolTest, DerKeysAndContainersAreAccepted) {
  Bytes container = {'M', 'Z', 0x90, 0x00};
  // The container is 300 bytes long: the four bytes above, then 296 of 0xCC. It needs no more of
  // an executable's structure than the leading "MZ" for flashtool to take it.
  container.resize(300, 0xCC);
  flashtool::WriteFile(Path("stub.exe"), container);
  ASSERT_EQ(Run("sign --key " + Path("key2048.der") + " --layout marked --container " +
                Path("stub.exe") + " " + Path("image.bin") + " -o " + Path("contained.signed")),
            0);
  Bytes buffer = flashtool::ReadFile(Path("contained.signed"));
  // The container must come out unchanged at the front of the signed file, so that what was an
  // executable stub before is the same stub after.
  EXPECT_TRUE(std::equal(container.begin(), container.end(), buffer.begin()));
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("contained.signed")), 0);
  // The container bytes are not authenticated.
  buffer[100] ^= 0xFF;
  // Byte 100 lies within the container's 300 bytes, ahead of the image region, so changing it
  // touches neither the hashed bytes nor the signature, and verify must still accept the file.
  flashtool::WriteFile(Path("contained2.signed"), buffer);
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("contained2.signed")), 0);
}

// Why verify refused, where the status and the inputs tell.
TEST_F(FlashToolTest, VerifySaysWhyItRefused) {
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("image.bin") + " -o " +
                Path("why.signed")),
            0);
  // A well-formed volume with no files in it: the key search has a volume to walk and ends without
  // a key, which is a different refusal from a file that holds no volume.
  flashtool::WriteFile(Path("empty.fv"), host::VolumeBuilder().Build());
  flashtool::WriteFile(Path("short.bin"), Bytes(100, 1));
  struct Case {
    std::string arguments, why;
  };
  // Each element names its type because a range-for cannot deduce one from nested bare braces. The
  // three cases fail at different stages: no key found, a buffer of 100 bytes that cannot hold a
  // 256-byte signature, and a key of another size than the one that signed.
  for (const Case &c :
       {Case{"--firmware " + Path("empty.fv") + " " + Path("why.signed"), "why: no key file"},
        Case{"--key " + Path("key2048.pem") + " " + Path("short.bin"),
             "why: layout: the buffer is shorter"},
        Case{"--key " + Path("key1024.pem") + " " + Path("why.signed"), "why: signature:"}}) {
    std::string text;
    // These are verdicts on the image, even for the short file, and so exit 1; status 2 is kept
    // for input that cannot be used, such as an unreadable key.
    EXPECT_EQ(Run("verify " + c.arguments, &text), 1) << text;
    EXPECT_TRUE(Contains(text, c.why)) << text;
  }
}

// ---- One key policy ----

struct PolicyCase {
  const char *key;
  const char *command;  // the rest of the command line, after --key KEY
  int status;
  const char *message;  // expected in the output when the status is 2
};

TEST_F(FlashToolTest, EveryCommandAppliesTheSameKeyPolicy) {
  // `out` starts with a space and holds the whole option, so it can be appended directly to the
  // command lines below.
  const std::string image = Path("image.bin"), out = " -o " + Path("policy.out");
  const PolicyCase cases[] = {
      {"key2048.pem", "--layout plain", 0, ""},
      {"key1024.pem", "--layout plain", 2, "a 1024-bit key: the plain layout needs a 2048-bit key"},
      {"key1024.pem", "--layout marked", 0, ""},
      {"key2047.pem", "--layout marked", 2, "a 2047-bit key"},
      {"key3072.pem", "--layout marked", 2,
       "a 3072-bit key: the marked layout needs a 2048- or 1024-bit key"},
      {"other-exponent.pem", "--layout plain", 2, "public exponent"},
      {"key2048.pub.pem", "--layout plain", 2, "needs a private key"},
      {"factor3.pem", "--layout plain", 2, "the modulus is no RSA key's: it is divisible by 3"},
  };
  for (const PolicyCase &c : cases) {
    std::string text;
    EXPECT_EQ(Run(std::string("sign --key ") + Path(c.key) + " " + c.command + " " + image + out +
                      " --force",
                  &text),
              c.status)
        << c.key << " " << c.command << ": " << text;
    // A refusal has to name the key file as well as the reason, so that a command reading several
    // files shows which one is at fault.
    if (c.status != 0) {
      EXPECT_TRUE(Contains(text, Path(c.key) + ": ") && Contains(text, c.message)) << text;
    }
  }
  // The key file takes what a signature may be made with, nothing else.
  for (const char *key : {"key2047.pem", "key3072.pem", "other-exponent.pem"}) {
    // The 1024-bit key is missing from this list on purpose: the marked layout accepts it, so a
    // key file may hold it.
    std::string text;
    EXPECT_EQ(Run(std::string("keyfile --key ") + Path(key) + out, &text), 2) << key;
  }
  std::string text;
  // The accepted cases above left this file behind. Without removing it, the check below that the
  // refused keyfile runs wrote nothing would find the old output and fail.
  fs::remove(Path("policy.out"));
  EXPECT_EQ(Run("keyfile --key " + Path("erased.pub.pem") + out, &text), 2);
  // Both reasons hold for this modulus: 4 leaves remainder 1 when divided by 3, so 2^2048 = 4^1024
  // does too, and 2^2048 - 1 is a multiple of 3.
  EXPECT_TRUE(Contains(text, "every byte is 0xFF, as erased flash reads; it is divisible by 3"))
      << text;
  EXPECT_EQ(Run("keyfile --key " + Path("repeated.pub.pem") + out, &text), 2);
  EXPECT_TRUE(Contains(text, "the modulus is no RSA key's: its bytes repeat a unit of 16 bytes"))
      << text;
  EXPECT_FALSE(fs::exists(Path("policy.out")));
  // A firmware whose key file is erased: the module refuses, and says why.
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + image + " -o " + Path("policy.signed")),
            0);
  // The image carries a good signature by key2048, so the refusal can only come from the
  // firmware's own key file; the reason must say so and not blame the signature.
  EXPECT_EQ(Run("verify --firmware " + Path("erased.fv") + " " + Path("policy.signed"), &text), 1);
  EXPECT_TRUE(Contains(text, "why: key file: the modulus is no RSA key's")) << text;
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pub.pem") + out, &text), 0) << text;
  // Every command that reads a key prints its modulus's SHA-256, the same
  // for the private key, the public key and the key file's data.
  const std::string fingerprint =
      flashtool::ModulusFingerprint(host::RsaKey::Load(Path("key2048.pem")));
  EXPECT_TRUE(Contains(text, "modulus SHA-256 " + fingerprint)) << text;
  Bytes keyFile = flashtool::ReadFile(Path("policy.out"));
  // Without --format the output is the bare modulus, so hashing the whole file gives the
  // fingerprint. A header or a leading zero byte in the file would break this equality.
  EXPECT_EQ(fingerprint, tool_test::Sha256Hex(keyFile));
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pem") + " --format fv -o " + Path("policy.fv")),
            0);
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + image + " -o " + Path("policy.signed"),
                &text),
            0);
  EXPECT_TRUE(Contains(text, fingerprint));
  ASSERT_EQ(Run("verify --firmware " + Path("policy.fv") + " " + Path("policy.signed"), &text), 0);
  EXPECT_TRUE(Contains(text, "SHA-256 " + fingerprint)) << text;
  // genkey refuses what sign would refuse.
  const std::string otherExponent = ModuleExponent() == 3 ? "--exponent 65537" : "--exponent 3";
  // The sizes are ones that no layout signs with. The last exponent is 2^64 - 1, the largest
  // unsigned 64-bit value, which would turn into -1 if it were narrowed to a signed type.
  for (const std::string &request :
       {std::string("--bits 3072"), std::string("--bits 1025"), std::string("--bits 4096"),
        std::string("--exponent 0"), otherExponent,
        std::string("--exponent 18446744073709551615")}) {
    EXPECT_EQ(Run(std::string("genkey ") + request + " -o " + Path("refused.pem"), &text), 2)
        << request << text;
    // The refusal has to come before the output is created, or a rejected request would leave a
    // key file behind.
    EXPECT_FALSE(fs::exists(Path("refused.pem"))) << request;
  }
}

// Encrypted PEM with its passphrase from a file or the environment, and a
// certificate for the public key.
TEST_F(FlashToolTest, EncryptedKeysAndCertificatesAreRead) {
  const std::string encrypted = Path("encrypted.pem"), certificate = Path("cert.pem");
  // The file ends in a newline that is not part of the passphrase, so decryption succeeds only if
  // the reader drops it. The space inside the passphrase has to survive.
  WriteText("passphrase.txt", "correct horse\n");
  ASSERT_EQ(RunShell("openssl pkey -in " + Path("key2048.pem") +
                     " -aes256 -passout pass:'correct horse' -out " + encrypted),
            0);
  ASSERT_EQ(RunShell("openssl req -new -x509 -key " + Path("key2048.pem") +
                     " -subj /CN=release -days 30 -out " + certificate),
            0);
  std::string text;
  // With no passphrase source the command must end with status 2 and say which option is missing;
  // a prompt would stall an unattended run.
  EXPECT_EQ(
      Run("sign --key " + encrypted + " " + Path("image.bin") + " -o " + Path("enc.signed"), &text),
      2);
  EXPECT_TRUE(Contains(text, "encrypted; give its passphrase with --pin-source")) << text;
  ASSERT_EQ(Run("sign --key " + encrypted + " --pin-source file:" + Path("passphrase.txt") + " " +
                    Path("image.bin") + " -o " + Path("enc.signed"),
                &text),
            0)
      << text;
  // Run through the shell so that env sets the variable for this one process. A wrong passphrase
  // counts as bad input, status 2, and the next run shows that the same command works with the
  // right one.
  EXPECT_EQ(RunShell("env FLASHTOOL_PASS=wrong " + std::string(FLASHTOOL_PATH) + " sign --key " +
                     encrypted + " --pin-source env:FLASHTOOL_PASS " + Path("image.bin") + " -o " +
                     Path("enc2.signed")),
            2);
  EXPECT_EQ(RunShell("env 'FLASHTOOL_PASS=correct horse' " + std::string(FLASHTOOL_PATH) +
                     " sign --key " + encrypted + " --pin-source env:FLASHTOOL_PASS " +
                     Path("image.bin") + " -o " + Path("enc2.signed") + " >/dev/null"),
            0);
  EXPECT_EQ(Run("verify --key " + certificate + " " + Path("enc.signed"), &text), 0) << text;
  EXPECT_EQ(Run("keyfile --key " + certificate + " -o " + Path("cert.key")), 0);
  // The certificate was made from key2048.pem, so the modulus taken out of it must equal that
  // key's, byte for byte.
  EXPECT_EQ(flashtool::ReadFile(Path("cert.key")),
            host::RsaKey::Load(Path("key2048.pem")).Modulus());
  // A certificate carries only the public half, so it can verify and fill a key file but cannot
  // sign.
  EXPECT_EQ(Run("sign --key " + certificate + " " + Path("image.bin") + " -o " + Path("x"), &text),
            2);
  EXPECT_TRUE(Contains(text, "needs a private key"));
}

// ---- Two-step signing: digest, a signature made elsewhere, attach ----

TEST_F(FlashToolTest, TwoStepSignWithOpenSslPkeyutl) {
  for (const char *layout : {"plain", "marked"}) {
    SCOPED_TRACE(layout);
    const std::string base = Path(std::string("two-") + layout);
    std::string text;
    // Leaves three files: the prepared buffer that attach completes later, the bytes to be signed,
    // and the bare digest for a signer that adds the algorithm itself. The private key takes no
    // part in this step.
    ASSERT_EQ(Run("digest --layout " + std::string(layout) + " " + Path("image.bin") + " -o " +
                      base + ".prepared --tbs " + base + ".tbs --digest-out " + base + ".digest",
                  &text),
              0)
        << text;
    // Signed by someone who holds only the key and a standard tool.
    ASSERT_EQ(RunShell("openssl pkeyutl -sign -inkey " + Path("key2048.pem") + " -in " + base +
                       ".tbs -out " + base + ".sig"),
              0);
    ASSERT_EQ(Run("attach --key " + Path("key2048.pub.pem") + " --signature " + base + ".sig " +
                      base + ".prepared -o " + base + ".signed",
                  &text),
              0)
        << text;
    EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + base + ".signed"), 0);
    // The same bytes as a one-step sign: PKCS#1 v1.5 is deterministic.
    ASSERT_EQ(Run("sign --layout " + std::string(layout) + " --key " + Path("key2048.pem") + " " +
                  Path("image.bin") + " -o " + base + ".onestep"),
              0);
    EXPECT_EQ(flashtool::ReadFile(base + ".signed"), flashtool::ReadFile(base + ".onestep"));
    // A service that signs a digest with its algorithm gets the bare digest.
    ASSERT_EQ(RunShell("openssl pkeyutl -sign -inkey " + Path("key2048.pem") +
                       " -pkeyopt digest:sha256 -in " + base + ".digest -out " + base + ".sig2"),
              0);
    // Without a digest option pkeyutl pads its input as it stands, so .tbs already has to name the
    // hash algorithm. With digest:sha256 it wraps the 32-byte digest in that structure itself, so
    // both routes sign the same bytes and give the same signature.
    EXPECT_EQ(flashtool::ReadFile(base + ".sig2"), flashtool::ReadFile(base + ".sig"));
    // A signature by another key is refused and nothing is written; so is
    // a second attach over a signed buffer.
    ASSERT_EQ(RunShell("openssl pkeyutl -sign -inkey " + Path("other-exponent.pem") + " -in " +
                       base + ".tbs -out " + base + ".badsig"),
              0);
    // The other key is also 2048 bits, so its signature has the right length and is turned down
    // only by the check against the public key. That is a failed verification, status 1, while the
    // 100-byte signature below is unusable input, status 2.
    EXPECT_EQ(Run("attach --key " + Path("key2048.pub.pem") + " --signature " + base + ".badsig " +
                      base + ".prepared -o " + base + ".refused",
                  &text),
              1);
    EXPECT_TRUE(Contains(text, "does not accept this signature")) << text;
    EXPECT_FALSE(fs::exists(base + ".refused"));
    // The signature itself is good here; what is refused is the buffer, which is no longer a
    // prepared one.
    EXPECT_EQ(Run("attach --key " + Path("key2048.pub.pem") + " --signature " + base + ".sig " +
                      base + ".signed -o " + base + ".again",
                  &text),
              2);
    EXPECT_TRUE(Contains(text, "signed already")) << text;
    flashtool::WriteFile(base + ".short", Bytes(100, 1));
    EXPECT_EQ(Run("attach --key " + Path("key2048.pub.pem") + " --signature " + base + ".short " +
                      base + ".prepared -o " + base + ".refused",
                  &text),
              2);
    EXPECT_TRUE(Contains(text, base + ".short: the signature is 100 bytes")) << text;
  }
}

// ---- Safe output ----

TEST_F(FlashToolTest, OutputsAreCompleteOrAbsent) {
  std::string text;
  // The output may not be an input, under any name.
  EXPECT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("image.bin") + " -o " +
                    Path("image.bin"),
                &text),
            2);
  EXPECT_TRUE(Contains(text, "is also an input")) << text;
  // A link gives the image a second path, so an output check that compared path strings would miss
  // that both names lead to one file.
  fs::create_symlink(Path("image.bin"), Path("image-link.bin"));
  EXPECT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("image.bin") + " -o " +
                    Path("image-link.bin"),
                &text),
            2);
  // Had the signed output taken the link's place, reading it would give 24576 + 256 bytes against
  // the image's 24576.
  EXPECT_EQ(flashtool::ReadFile(Path("image.bin")).size(),
            flashtool::ReadFile(Path("image-link.bin")).size());
  // A write that fails part-way (a 16 KiB file-size limit) leaves nothing,
  // neither the output nor a temporary file beside it.
  fs::create_directories(Path("limited"));
  Bytes big(1 << 20, 0x5A);
  flashtool::WriteFile(Path("big.bin"), big);
  // The limit holds only in this shell and its children, not in the test process. Going past it
  // raises SIGXFSZ, which ends a process by default, so the expected status and message need
  // flashtool to outlive the signal and report the failed write. The messages go to a file outside
  // `limited`, because that directory must be found empty.
  EXPECT_EQ(RunShell("ulimit -f 16; " + std::string(FLASHTOOL_PATH) + " sign --key " +
                     Path("key2048.pem") + " " + Path("big.bin") + " -o " +
                     Path("limited/partial.signed") + " 2>" + Path("limited.err")),
            2);
  EXPECT_TRUE(fs::is_empty(Path("limited")));
  EXPECT_TRUE(Contains(ReadText("limited.err"),
                       Path("limited/partial.signed") + ": cannot write: File too large"))
      << ReadText("limited.err");
  // A private key is written 0600 and never overwritten without --force.
  ASSERT_EQ(Run("genkey -o " + Path("new.pem"), &text), 0) << text;
  struct stat st;
  ASSERT_EQ(::stat(Path("new.pem").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
  // write for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Kept to tell the next two runs apart: the refused one must leave these bytes as they are, and
  // the forced one must replace them with a newly generated key.
  Bytes before = flashtool::ReadFile(Path("new.pem"));
  EXPECT_EQ(Run("genkey -o " + Path("new.pem"), &text), 2);
  EXPECT_EQ(flashtool::ReadFile(Path("new.pem")), before);
  EXPECT_EQ(Run("genkey --force -o " + Path("new.pem")), 0);
  EXPECT_NE(flashtool::ReadFile(Path("new.pem")), before);
}

TEST_F(FlashToolTest, EmptyAndAlreadySignedImagesNeedForce) {
  std::string text;
  // flashtool sign with `options` and the key file `key`, from `in` to
  // `out` (files of the work directory); its messages go to `text`.
  auto sign = [&](const std::string &options, const char *key, const char *in, const char *out) {
    // `options` is placed directly before --key, so it must be empty or end in a space, as
    // "--force " does.
    return Run("sign " + options + "--key " + Path(key) + " " + Path(in) + " -o " + Path(out),
               &text);
  };
  flashtool::WriteFile(Path("empty.bin"), {});
  for (const char *layout : {"plain", "marked"}) {
    EXPECT_EQ(
        sign("--layout " + std::string(layout) + " ", "key2048.pem", "empty.bin", "empty.signed"),
        2);
    EXPECT_TRUE(Contains(text, Path("empty.bin") + ": the image is empty")) << text;
  }
  ASSERT_EQ(sign("", "key2048.pem", "image.bin", "once.signed"), 0);
  EXPECT_EQ(sign("", "key2048.pem", "once.signed", "twice.signed"), 2);
  EXPECT_TRUE(Contains(text, "looks signed already")) << text;
  // Bytes that hold no firmware volume do not show whether they are signed:
  // a signature this key verifies does (another key's is not seen).
  flashtool::WriteFile(Path("novolume.bin"), Bytes(40000, 0x3C));
  // 40000 bytes of one value have no volume whose end could show where a signature starts, so the
  // second signing is refused only because the signature verifies with the key in use.
  ASSERT_EQ(sign("", "key2048.pem", "novolume.bin", "novolume.signed"), 0);
  EXPECT_EQ(sign("", "key2048.pem", "novolume.signed", "novolume2.signed"), 2);
  EXPECT_TRUE(Contains(text, "already carries a signature this key verifies")) << text;
  // The same key in DER form is the same key; another key's signature is
  // refused too, by the image's shape (a volume ends where the last 256
  // bytes begin, and they are no padding).
  EXPECT_EQ(sign("", "key2048.der", "once.signed", "twice.signed"), 2);
  // This key did not make the signature, so verifying with it finds nothing; the refusal rests on
  // the image's shape alone.
  EXPECT_EQ(sign("", "second2048.pem", "once.signed", "twice.signed"), 2);
  EXPECT_TRUE(Contains(text, "looks signed already")) << text;
  // Has to stay ahead of the forced run at the end of the test, which does write this file.
  EXPECT_FALSE(fs::exists(Path("twice.signed")));
  ASSERT_EQ(sign("--layout marked ", "key2048.pem", "image.bin", "marked.signed"), 0);
  // In the marked layout the marker gives the signed state away, so no signature has to be
  // checked.
  ASSERT_EQ(sign("--layout marked ", "key2048.pem", "marked.signed", "marked2.signed"), 2);
  EXPECT_TRUE(Contains(text, "already holds a block marker")) << text;
  EXPECT_EQ(sign("--force ", "key2048.pem", "once.signed", "twice.signed"), 0);
}

// ---- Messages and exit statuses ----

TEST_F(FlashToolTest, BadFilesAreNamedInOneLineWithTheReason) {
  std::string text;
  EXPECT_EQ(Run("inspect " + Path("missing.bin"), &text), 2);
  // Compared whole, not searched: the message must be this one line, with the program, the file
  // and the system's reason, and nothing after it.
  EXPECT_EQ(text,
            "flashtool: " + Path("missing.bin") + ": cannot open: No such file or directory\n");
  // An empty name makes Path give the work directory itself, which exists and so gets past a plain
  // existence check.
  EXPECT_EQ(Run("inspect " + Path(""), &text), 2);
  EXPECT_TRUE(Contains(text, "is a directory, not a file")) << text;
  flashtool::WriteFile(Path("garbage.pem"), Bytes(50, 'x'));
  EXPECT_EQ(Run("sign --key " + Path("garbage.pem") + " " + Path("image.bin") + " -o " + Path("x"),
                &text),
            2);
  EXPECT_TRUE(Contains(text, Path("garbage.pem") + ": not an RSA key")) << text;
  flashtool::WriteFile(Path("notmz.bin"), Bytes(10, 1));
  EXPECT_EQ(Run("sign --key " + Path("key2048.pem") + " --layout marked --container " +
                    Path("notmz.bin") + " " + Path("image.bin") + " -o " + Path("x"),
                &text),
            2);
  EXPECT_TRUE(Contains(text, "does not begin with \"MZ\"")) << text;
  // In the plain layout the signed buffer starts with the image's own first byte, so an image that
  // begins with "MZ" would make the buffer open as a container does. It is refused when signing,
  // before such a file can exist.
  flashtool::WriteFile(Path("mz.bin"), Bytes{'M', 'Z', 1, 2, 3});
  EXPECT_EQ(
      Run("sign --key " + Path("key2048.pem") + " " + Path("mz.bin") + " -o " + Path("x"), &text),
      2);
  EXPECT_TRUE(Contains(text, Path("mz.bin") + ": the image begins with \"MZ\"")) << text;
  EXPECT_EQ(Run("verify " + Path("image.bin"), &text), 64);  // a missing option: usage
  EXPECT_TRUE(Contains(text, "verify needs one of --firmware and --key")) << text;
  // The file can be read but holds only ten bytes of 1, so it is the firmware input that is
  // unusable: status 2, not the 1 of a failed verification.
  EXPECT_EQ(Run("verify --firmware " + Path("notmz.bin") + " " + Path("image.bin"), &text), 2);
  EXPECT_TRUE(Contains(text, "no firmware volume found")) << text;
  EXPECT_EQ(Run("ffs raw --name 0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F --data " + Path("") + " -o " +
                    Path("x"),
                &text),
            2);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

struct ExitCase {
  const char *arguments;
  int status;
  const char *output;
};

// The conventions of the tools release engineers use: -V and version,
// help and help COMMAND, unknown commands and options named with the
// nearest known one, one exit status per class (a bad value is bad input,
// a missing or unknown option usage).
TEST_F(FlashToolTest, ExitStatusesFollowSysexits) {
  // The names k, i and o need not be real files: each case expects a complaint about the command
  // line, which has to come before any file is opened. FLASHTOOL_VERSION is joined to the literal
  // in front of it and must therefore be a string literal itself.
  const ExitCase cases[] = {
      {"--version", 0, "flashtool " FLASHTOOL_VERSION},
      {"-V", 0, "flashtool " FLASHTOOL_VERSION},
      {"version", 0, "flashtool " FLASHTOOL_VERSION},
      {"help", 0, "sign "},
      {"help attach", 0, "--signature SIG"},
      {"help ffs raw", 0, "--large"},
      {"help bogus", 64, "no command 'bogus'"},
      {"", 64, "give a command"},
      {"bogus", 64, "unknown command 'bogus'"},
      {"sgin", 64, "unknown command 'sgin' (did you mean sign?)"},
      {"sign --key k i -o o --bogus", 64, "unknown option --bogus of sign"},
      {"sign -k key.pem i -o o", 64, "unknown option -k of sign (did you mean --key?)"},
      {"sign --kye key.pem i -o o", 64, "(did you mean --key?)"},
      {"sign i -o o", 64, "sign needs --key"},
      {"sign --key k -o o", 64, "sign needs an IMAGE"},
      {"sign --layout sideways --key k i -o o", 2, "--layout sideways: one of plain, marked"},
      {"genkey --bits abc -o k.pem", 2, "--bits abc: a decimal number"},
      {"ffs peim --pe32 x --name 0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F -o y --offset", 64,
       "--offset"},
      {"sign --help", 0, "--digest ALGORITHM          sha256 (default) or sha1"},
      {"verify --help", 0, "Exit status: 0 verified or done; 1 not verified"},
  };
  for (const ExitCase &c : cases) {
    std::string text;
    EXPECT_EQ(Run(c.arguments, &text), c.status) << c.arguments << ": " << text;
    EXPECT_TRUE(Contains(text, c.output)) << c.arguments << ": " << text;
  }
}

TEST_F(FlashToolTest, InspectShowsRegionsAndTellsUnsignedImages) {
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " --layout marked " + Path("image.bin") +
                " -o " + Path("i.signed")),
            0);
  std::string text;
  ASSERT_EQ(Run("inspect " + Path("i.signed"), &text), 0);
  // Builds the sample again only for the extent of its excluded volume, so that the offsets
  // expected below follow the sample and are not written out here.
  flashtool::ExcludedVolume excluded;
  flashtool::SampleFirmwareImage(&excluded);
  EXPECT_TRUE(Contains(text, "layout: marked")) << text;
  EXPECT_TRUE(Contains(text, "image region: offset 88")) << text;
  EXPECT_TRUE(Contains(text, "offset " + std::to_string(excluded.offset) + ", length " +
                                 std::to_string(excluded.length)))
      << text;
  // The sample image unsigned: its last 256 bytes are part of a volume.
  EXPECT_EQ(Run("inspect " + Path("image.bin"), &text), 1);
  EXPECT_TRUE(Contains(text, "inside the firmware volume at offset " +
                                 std::to_string(excluded.offset) +
                                 ": this looks like an unsigned image"))
      << text;
  // "MZ" followed by 998 zeros starts like a container but has no block marker after it, so it
  // fits neither layout.
  Bytes mz = {'M', 'Z'};
  mz.resize(1000, 0);
  flashtool::WriteFile(Path("mz-empty.bin"), mz);
  EXPECT_EQ(Run("inspect " + Path("mz-empty.bin"), &text), 1);
  EXPECT_TRUE(Contains(text, "the layout is refused: it begins with \"MZ\"")) << text;
  flashtool::WriteFile(Path("short.bin"), Bytes(100, 1));
  EXPECT_EQ(Run("inspect " + Path("short.bin"), &text), 1);
  EXPECT_TRUE(Contains(text, "shorter than the 256-byte signature")) << text;
}

// --json prints one object with the documented fields (checked by
// Python's JSON parser).
TEST_F(FlashToolTest, JsonReportsHoldTheDocumentedFields) {
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("image.bin") + " -o " +
                Path("j.signed")),
            0);
  struct JsonCase {
    // Pasted into a python3 -c "..." shell command, so the expression may use single quotes but no
    // double quotes, dollar signs or backquotes.
    std::string arguments;
    int status;
    std::string fields;  // a Python expression over the object `o`
  };
  const std::string pub = Path("key2048.pub.pem");
  // The expected lengths follow from the formats: a SHA-256 fingerprint is 32 bytes or 64 hex
  // digits, a SHA-1 digest 20 bytes or 40, and the ffs key file is a 24-byte file header and a
  // 256-byte modulus.
  const JsonCase cases[] = {
      {"inspect --json " + Path("j.signed"), 0,
       "o['layout'] == 'plain' and o['signed'] and o['excluded_volume']['offset'] == 20480 and "
       "o['image_region'] == {'offset': 0, 'length': 24576} and o['signature_region']['length'] == "
       "256"},
      {"verify --json --key " + pub + " " + Path("j.signed"), 0,
       "o['status'] == 'EFI_SUCCESS' and o['verified'] and len(o['key']['fingerprint']) == 64 and "
       "o['memory']['pages'] == 0 and o['memory']['pool_allocations'] > 0"},
      {"verify --json --key " + pub + " " + Path("image.bin"), 1,
       "not o['verified'] and 'why' in o"},
      {"sign --json --key " + Path("key2048.pem") + " --digest sha1 " + Path("image.bin") + " -o " +
           Path("j2.signed"),
       0,
       "o['digest_algorithm'] == 'sha1' and len(o['digest']) == 40 and o['key']['bits'] == 2048"},
      {"keyfile --json --key " + pub + " --format ffs -o " + Path("j.ffs"), 0,
       "o['format'] == 'ffs' and o['bytes'] == 24 + 256 and o['key']['exponent'] == " +
           std::to_string(ModuleExponent())},
  };
  for (const JsonCase &c : cases) {
    std::string text, errors;
    // Standard output is captured apart from the errors, because the parser must get the JSON
    // object alone; json.load fails on any text after it.
    EXPECT_EQ(Run(c.arguments, &text, &errors), c.status) << c.arguments << ": " << errors;
    WriteText("report.json", text);
    EXPECT_EQ(
        RunShell("python3 -c \"import json,sys; o = json.load(open(sys.argv[1])); sys.exit(0 if " +
                 c.fields + " else 1)\" " + Path("report.json")),
        0)
        << c.arguments << ": " << text;
  }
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
  // These 16 bytes read 0xFF before and after blanking. Finding the extent by comparing the image
  // with its blanked copy would therefore give offset 4112 and length 20464, where the module
  // blanks 20480 bytes from 4096.
  std::fill_n(excluded.begin(), 16, 0xFF);
  image.insert(image.end(), excluded.begin(), excluded.end());
  // Pins the two volume lengths that the offsets below rely on; if the builder's sizes changed,
  // the test would stop here and not at a puzzling mismatch.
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
                    Path("erased-start.signed"),
                &text),
            0)
      << text;
  EXPECT_TRUE(Contains(text, "offset in the image region): offset 4096, length 20480")) << text;
  ASSERT_EQ(Run("inspect " + Path("erased-start.signed"), &text), 0);
  EXPECT_TRUE(Contains(text, "offset 4096, length 20480")) << text;
  // The signer and the module each work out the blanked range for themselves; this passes only if
  // both hashed the same bytes.
  EXPECT_EQ(Run("verify --key " + Path("key2048.pub.pem") + " " + Path("erased-start.signed")), 0);
}

// ---- Key files ----

TEST_F(FlashToolTest, KeyFilesInEachFormatHoldTheModulus) {
  host::RsaKey key = host::RsaKey::Load(Path("key2048.pem"));
  EXPECT_EQ(flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kRaw), key.Modulus());
  Bytes ffs = flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kFfs);
  // A file header takes 24 bytes: the name GUID at 0, two checksum bytes at 16, the type at 18,
  // the attributes at 19, a 3-byte size at 20 and the state at 23. The checks below index the
  // bytes by these offsets.
  ASSERT_EQ(ffs.size(), 24 + key.Modulus().size());
  EXPECT_EQ(std::memcmp(ffs.data(), &gImageSigningKeyFileGuid, 16), 0);
  EXPECT_STATUS(ffs[18], EFI_FV_FILETYPE_RAW);
  EXPECT_EQ(ffs[23], 0x07);  // standalone: the polarity-0 state
  // The volume form is found by the module's own key search.
  foundation.AddVolume(flashtool::KeyFile(key.Modulus(), flashtool::KeyFormat::kFv));
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  // An ASSERT, since the next line reads through `contents`, which stays null if no key file is
  // found.
  ASSERT_STATUS(FindSigningKeyFile(&contents, &length), EFI_SUCCESS);
  EXPECT_EQ(Bytes(contents, contents + length), key.Modulus());
}

TEST_F(FlashToolTest, EveryCommandHasHelpAndTheDemoRuns) {
  for (const char *command :
       {"sign", "digest", "attach", "keyfile", "inspect", "verify", "demo", "genkey"}) {
    std::string text;
    EXPECT_EQ(Run(std::string(command) + " --help", &text), 0) << command;
    EXPECT_TRUE(Contains(text, "Usage")) << command;
  }
  std::string text;
  // Run with no key, image or output named, so the demo has to bring its own; its output must mark
  // the key as a test key.
  EXPECT_EQ(Run("demo", &text), 0) << text;
  EXPECT_TRUE(Contains(text, "TEST KEY"));
}

// ---- Firmware files ----

TEST_F(FlashToolTest, PeimOffsetsAreCheckedAndLargeFilesOffered) {
  std::string text;
  // -8 is a multiple of 8 but negative; 0x49 is 73, one more than 9 * 8. The next test uses 0x48,
  // which is accepted.
  for (const char *offset : {"-8", "0x49"}) {
    EXPECT_EQ(Run(std::string("ffs peim --pe32 ") + Path("image.bin") +
                      " --name 0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F "
                      "-o " +
                      Path("x.ffs") + " --offset " + offset,
                  &text),
              2)
        << offset;
    EXPECT_TRUE(Contains(text, "--offset " + std::string(offset) + ": ")) << text;
  }
  // `text` still holds the output of the last pass of the loop, so this looks at the message for
  // 0x49.
  EXPECT_TRUE(Contains(text, "multiples of 8")) << text;
  // 17 MiB is 17825792 bytes, more than the 16777215 that the 3-byte size field of an ordinary
  // file header can express.
  flashtool::WriteFile(Path("seventeen.bin"), Bytes((17u << 20), 0x11));
  EXPECT_EQ(Run("ffs raw --name 0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F --data " +
                    Path("seventeen.bin") + " -o " + Path("big.ffs"),
                &text),
            2);
  EXPECT_TRUE(Contains(text, "--large makes a large file")) << text;
  EXPECT_EQ(Run("ffs raw --large --name 0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F --data " +
                Path("seventeen.bin") + " -o " + Path("big.ffs")),
            0);
  // A large file's header has an extra 8-byte size field, so it is 32 bytes long where an ordinary
  // one is 24.
  EXPECT_EQ(fs::file_size(Path("big.ffs")), (17u << 20) + 32);
}

// ---- An outside parser ----

// A standalone file in a volume, placed as GenFv places one.
Bytes InVolume(const Bytes &ffs) {
  host::VolumeBuilder builder;
  // Byte 19 of the file header holds the attributes. Large files belong to the version 3 file
  // system, so the volume must announce that one for a parser to read the extended size.
  if (ffs[19] & FFS_ATTRIB_LARGE_FILE) builder.SetFileSystemGuid(host::kFirmwareFileSystem3Guid);
  return builder.AddStandaloneFile(ffs).Build();
}

// UEFIExtract (uefitool-cli) reads every file and volume flashtool writes
// without a complaint, and finds the files in them.
TEST_F(FlashToolTest, UefiExtractReadsEveryFileFlashtoolWrites) {
  // `command -v` fails when the program is not on the PATH. The test then skips itself, which the
  // test main turns into exit status 77 if nothing else ran.
  if (RunShell("command -v UEFIExtract") != 0)
    GTEST_SKIP() << "uefitool-cli is needed (the bootstrap installs it)";
  flashtool::WriteFile(Path("module.efi"), pe_fixture::Image(pe_fixture::kGood));
  flashtool::WriteFile(Path("data.bin"), Bytes(5000, 0x42));
  const std::string guid = "0C8D3E1F-2A4B-4C6D-8E9F-0A1B2C3D4E5F";
  ASSERT_EQ(Run("sign --key " + Path("key2048.pem") + " " + Path("image.bin") + " -o " +
                Path("ue.signed")),
            0);
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pem") + " --format fv -o " + Path("ue-key.fv")),
            0);
  ASSERT_EQ(Run("keyfile --key " + Path("key2048.pem") + " --format ffs -o " + Path("ue-key.ffs")),
            0);
  ASSERT_EQ(Run("ffs peim --pe32 " + Path("module.efi") + " --name " + guid + " --depex " + guid +
                " --ui FlashImageVerifyPeim --version-string 1.1.0 -o " + Path("ue-peim.ffs")),
            0);
  ASSERT_EQ(Run("ffs peim --pe32 " + Path("module.efi") + " --name " + guid + " --offset 0x48 -o " +
                Path("ue-peim-at.ffs")),
            0);
  ASSERT_EQ(
      Run("ffs raw --name " + guid + " --data " + Path("data.bin") + " -o " + Path("ue-raw.ffs")),
      0);
  ASSERT_EQ(Run("ffs raw --large --name " + guid + " --data " + Path("data.bin") + " -o " +
                Path("ue-large.ffs")),
            0);
  struct Checked {
    std::string file, mustList;  // a name the report must show
  };
  for (const char *ffs :
       {"ue-key.ffs", "ue-peim.ffs", "ue-peim-at.ffs", "ue-raw.ffs", "ue-large.ffs"}) {
    // A bare file is wrapped in a volume first, so that the parser meets it where firmware would
    // hold it and checks its header and placement too.
    flashtool::WriteFile(Path(std::string(ffs) + ".fv"), InVolume(flashtool::ReadFile(Path(ffs))));
  }
  const Checked checked[] = {
      {"image.bin", "5A3C0004-1D2E-4F60-8192-A3B4C5D6E704"},
      {"ue.signed", "5A3C0001-1D2E-4F60-8192-A3B4C5D6E701"},
      {"ue-key.fv", RegistryForm(gImageSigningKeyFileGuid)},
      {"ue-key.ffs.fv", RegistryForm(gImageSigningKeyFileGuid)},
      {"ue-peim.ffs.fv", "FlashImageVerifyPeim"},
      {"ue-peim-at.ffs.fv", "PE32 image section"},
      {"ue-raw.ffs.fv", guid},
      {"ue-large.ffs.fv", guid},
  };
  for (const Checked &c : checked) {
    const std::string path = Path(c.file);
    // Run from the work directory, with the parser's messages sent to one file; the report is read
    // from a second file named after the input. An exit status of 0 is not enough, because
    // complaints about the contents appear only in the messages.
    ASSERT_EQ(
        RunShell("cd " + Path("") + " && UEFIExtract " + path + " report > " + path + ".messages"),
        0);
    std::istringstream messages(ReadText(c.file + ".messages"));
    // Any line left is a complaint, apart from the expected one below. ADD_FAILURE lets the loop
    // go on, so one run shows all the complaints about a file.
    for (std::string line; std::getline(messages, line);) {
      // Only a whole flash image ends in a volume top file.
      if (!line.empty() && !Contains(line, "not a single Volume Top File"))
        ADD_FAILURE() << c.file << ": " << line;
    }
    // A parser that skipped the file without a word would pass the check above, so the report must
    // also show the expected name.
    EXPECT_TRUE(Contains(ReadText(c.file + ".report.txt"), c.mustList)) << c.file;
  }
}

}  // namespace
