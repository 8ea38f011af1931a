// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool as a step of a signing pipeline: it never harms a file it was
// not asked to write (inputs named as outputs, outputs named twice, device
// nodes and FIFOs), never blocks on an input, never shows or prompts for a
// secret, leaves nothing half written when a signal ends it, and offers the
// checks a release needs (expected fingerprints, signing records, dry
// runs, several images in one call).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Host/ModuleRunner.h"
#include "Tests/Tools/ToolTestSupport.h"
#include "Tools/flashtool/FileIo.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/KeyPolicy.h"

namespace {

namespace fs = std::filesystem;
using host::Bytes;
using tool_test::Contains;

class PipelineSafetyTest : public tool_test::ToolTest {
 protected:
  static void SetUpTestSuite() {
    ToolTest::SetUpTestSuite();
    host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
    WriteText("key.pem", key.PrivatePem());
    fs::permissions(Path("key.pem"), fs::perms::owner_read | fs::perms::owner_write);
    WriteText("key.pub.pem", key.PublicPem());
    fingerprint_ = flashtool::ModulusFingerprint(key);
    WriteText("passphrase.txt", "correct horse\n");
    RunShell("openssl pkey -in " + Path("key.pem") +
             " -aes256 -passout pass:'correct horse' -out " + Path("encrypted.pem") +
             " && chmod 600 " + Path("encrypted.pem"));
    flashtool::ExcludedVolume excluded;
    flashtool::WriteFile(Path("image.bin"), flashtool::SampleFirmwareImage(&excluded));
  }
  void SetUp() override {
    if (host::ModuleExponent() != 65537) GTEST_SKIP() << "OpenSSL's keys here use e = 65537";
  }
  // The file's bytes, or nothing when it is missing.
  static std::optional<Bytes> Contents(const std::string &name) {
    if (!fs::exists(Path(name))) return std::nullopt;
    return flashtool::ReadFile(Path(name));
  }
  static std::string Key() { return " --key " + Path("key.pem") + " "; }
  static inline std::string fingerprint_;
};

// ---- Files it was not asked to write ----

struct PlanCase {
  const char *name;
  std::string arguments;
  std::vector<std::string> untouched;  // files that must keep their bytes
};

// Every file a command reads counts as an input, and no two outputs may be
// one file, under any name: each is refused with exit 2 before anything is
// written, and the inputs keep their bytes.
TEST_F(PipelineSafetyTest, OutputsThatAreInputsOrEachOtherAreRefused) {
  fs::create_directories(Path("sub"));
  fs::remove(Path("image-link.bin"));
  fs::create_symlink(Path("image.bin"), Path("image-link.bin"));
  fs::remove(Path("image-hard.bin"));
  fs::create_hard_link(Path("image.bin"), Path("image-hard.bin"));
  fs::copy_file(Path("image.bin"), Path("second.bin"), fs::copy_options::overwrite_existing);
  fs::remove(Path("same.bin"));
  const std::string pin =
      " --key " + Path("encrypted.pem") + " --pin-source file:" + Path("passphrase.txt") + " ";
  const PlanCase cases[] = {
      {"SignOverThePassphraseFile",
       "sign" + pin + Path("image.bin") + " -o " + Path("passphrase.txt"),
       {"passphrase.txt"}},
      {"DigestOutOverTheImage",
       "digest " + Path("image.bin") + " -o " + Path("p.bin") + " --tbs " + Path("t.bin") +
           " --digest-out " + Path("image.bin"),
       {"image.bin"}},
      {"DigestOverTheKey",
       "digest --key " + Path("key.pub.pem") + " " + Path("image.bin") + " -o " +
           Path("key.pub.pem") + " --tbs " + Path("t.bin"),
       {"key.pub.pem"}},
      {"TbsOverTheKey",
       "digest" + Key() + Path("image.bin") + " -o " + Path("p.bin") + " --tbs " + Path("key.pem"),
       {"key.pem"}},
      {"TwoOutputsOneFile",
       "digest " + Path("image.bin") + " -o " + Path("same.bin") + " --tbs " + Path("same.bin"),
       {}},
      {"OutputThroughASymbolicLink",
       "sign" + Key() + Path("image.bin") + " -o " + Path("image-link.bin"),
       {"image.bin"}},
      {"OutputThroughAHardLink",
       "sign" + Key() + Path("image.bin") + " -o " + Path("image-hard.bin"),
       {"image.bin"}},
      {"OutputSpelledAnotherWay",
       "sign" + Key() + Path("image.bin") + " -o " + Path("sub") + "/../image.bin",
       {"image.bin"}},
      {"TwoImagesToOneOutput",
       "sign" + Key() + Path("image.bin") + " " + Path("second.bin") + " -o " + Path("x.signed") +
           " -o " + Path("sub") + "/../x.signed",
       {}},
      {"RecordOverTheOutput",
       "sign" + Key() + Path("image.bin") + " -o " + Path("r.signed") + " --record " +
           Path("r.signed"),
       {}},
      {"KeyfileOverTheKey", "keyfile" + Key() + "-o " + Path("key.pem"), {"key.pem"}},
  };
  for (const PlanCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<Bytes>> before;
    for (const std::string &name : c.untouched) before.push_back(Contents(name));
    std::string text, errors;
    EXPECT_EQ(Run(c.arguments + " --json", &text, &errors), 2) << errors;
    EXPECT_TRUE(Contains(errors, "is also")) << errors;
    EXPECT_TRUE(Contains(text, "\"stage\": \"output\"")) << text;
    for (size_t i = 0; i < c.untouched.size(); ++i) EXPECT_EQ(Contents(c.untouched[i]), before[i]);
    EXPECT_FALSE(fs::exists(Path("same.bin")));
    EXPECT_FALSE(fs::exists(Path("x.signed")));
    EXPECT_FALSE(fs::exists(Path("r.signed")));
  }
}

// An output that exists and is not a regular file is refused before
// anything is written; a symbolic link to a regular file is written
// through, and stays a link.
TEST_F(PipelineSafetyTest, OnlyRegularFilesAreReplaced) {
  fs::remove(Path("fifo"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(Path("dir"));
  fs::remove(Path("dangling"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  for (const std::string &target : {std::string("/dev/null"), std::string("/dev/full"),
                                    Path("fifo"), Path("dir"), Path("dangling")}) {
    SCOPED_TRACE(target);
    std::string text;
    EXPECT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + target, &text), 2) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_FALSE(fs::exists(Path("nowhere")));

  flashtool::WriteFile(Path("real.signed"), Bytes(10, 1));
  fs::remove(Path("link.signed"));
  fs::create_symlink(Path("real.signed"), Path("link.signed"));
  ASSERT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + Path("link.signed")), 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.signed")));
  EXPECT_GT(fs::file_size(Path("real.signed")), 10u);
  EXPECT_EQ(Run("verify --key " + Path("key.pub.pem") + " " + Path("real.signed")), 0);
}

// Inputs that are no regular file (a FIFO, a device) are refused at once,
// never waited for; one larger than its kind could be is refused unread.
TEST_F(PipelineSafetyTest, InputsNeverBlockOrExhaustMemory) {
  fs::remove(Path("in-fifo"));
  ASSERT_EQ(::mkfifo(Path("in-fifo").c_str(), 0600), 0);
  flashtool::WriteFile(Path("big-key.pem"), Bytes(2 << 20, 'A'));
  const std::string timeout = "timeout 20 " + std::string(FLASHTOOL_PATH) + " ";
  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"sign" + Key() + Path("in-fifo") + " -o " + Path("f.signed"), "is not a regular file"},
      {"sign --key " + Path("in-fifo") + " " + Path("image.bin") + " -o " + Path("f.signed"),
       "is not a regular file"},
      {"sign --key /dev/zero " + Path("image.bin") + " -o " + Path("f.signed"),
       "is not a regular file"},
      {"sign --key " + Path("encrypted.pem") + " --pin-source file:" + Path("in-fifo") + " " +
           Path("image.bin") + " -o " + Path("f.signed"),
       "is not a regular file"},
      {"verify --firmware " + Path("in-fifo") + " " + Path("image.bin"), "is not a regular file"},
      {"verify --key " + Path("key.pub.pem") + " " + Path("in-fifo"), "is not a regular file"},
      {"sign --key " + Path("big-key.pem") + " " + Path("image.bin") + " -o " + Path("f.signed"),
       "more than any key or certificate file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(RunShell(timeout + c.arguments + " > " + Path("msg.txt") + " 2>&1; test $? -eq 2"), 0)
        << ReadText("msg.txt");
    EXPECT_TRUE(Contains(ReadText("msg.txt"), c.message)) << ReadText("msg.txt");
  }
  EXPECT_FALSE(fs::exists(Path("f.signed")));
}

// ---- Secrets ----

// A PIN source of no known form is refused without repeating it (it may be
// the secret itself); fd:N reads the secret from a descriptor; a missing
// key file says why.
TEST_F(PipelineSafetyTest, SecretsAreNeverShownAndComeFromTheirSources) {
  const std::string sign = "sign --key " + Path("encrypted.pem") + " " + Path("image.bin") +
                           " -o " + Path("s.signed") + " --pin-source ";
  for (const std::string &source : {std::string("pass:hunter2secret"), std::string("hunter2secret"),
                                    std::string("fd:hunter2secret")}) {
    std::string text;
    EXPECT_EQ(Run(sign + source, &text), 2) << text;
    EXPECT_FALSE(Contains(text, "hunter2secret")) << text;
    EXPECT_TRUE(Contains(text, "env:NAME, file:PATH or fd:N")) << text;
  }
  EXPECT_EQ(RunShell(std::string(FLASHTOOL_PATH) + " " + sign + "fd:3 3<" + Path("passphrase.txt")),
            0);
  EXPECT_EQ(Run("verify --key " + Path("key.pub.pem") + " " + Path("s.signed")), 0);
  std::string text;
  EXPECT_EQ(
      Run("sign --key " + Path("missing.pem") + " " + Path("image.bin") + " -o " + Path("m.signed"),
          &text),
      2);
  EXPECT_TRUE(Contains(text, Path("missing.pem") + ": cannot open: No such file or directory"))
      << text;
}

// ---- Half-written files ----

// SIGINT, SIGTERM or SIGHUP while the output is being written removes the
// temporary file beside it, and the process ends by that signal.
TEST_F(PipelineSafetyTest, SignalsLeaveNoHalfWrittenFile) {
  {
    Bytes big(256u << 20);
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = uint8_t(i >> 12);
    flashtool::WriteFile(Path("big.bin"), big);
  }
  fs::create_directories(Path("signal-out"));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::string out = Path("signal-out") + "/big.signed";
        ::execl(FLASHTOOL_PATH, FLASHTOOL_PATH, "sign", "--force", "--key", Path("key.pem").c_str(),
                Path("big.bin").c_str(), "-o", out.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
      }
      // The signal goes as soon as the temporary file is there.
      bool seen = false;
      for (int wait = 0; wait < 20000 && !seen; ++wait) {
        for (const auto &entry : fs::directory_iterator(Path("signal-out"))) {
          seen = seen || entry.path().filename().string().rfind(".big.signed.", 0) == 0;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(child, signal);
      int status = 0;
      ::waitpid(child, &status, 0);
      caught = seen && WIFSIGNALED(status) && WTERMSIG(status) == signal;
      EXPECT_TRUE(fs::is_empty(Path("signal-out")) || !caught);
      fs::remove_all(Path("signal-out"));
      fs::create_directories(Path("signal-out"));
    }
    EXPECT_TRUE(caught) << "the signal never came while the output was being written";
  }
  fs::remove(Path("big.bin"));
}

// ---- What a release needs ----

// --expect-fingerprint: another key is refused with exit 1 and nothing is
// written; the expected one (any case, with colons) passes.
TEST_F(PipelineSafetyTest, ExpectedFingerprintsGuardEveryKeyUse) {
  const std::string wrong = std::string(64, 'a');
  std::string colons;
  for (size_t i = 0; i < fingerprint_.size(); i += 2) {
    colons += (i ? ":" : "") + fingerprint_.substr(i, 2);
  }
  for (char &c : colons) c = char(std::toupper((unsigned char)c));
  struct Case {
    std::string arguments, output;
  };
  const Case cases[] = {
      {"sign" + Key() + Path("image.bin") + " -o " + Path("e.signed"), "e.signed"},
      {"keyfile" + Key() + "-o " + Path("e.key"), "e.key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string text;
    EXPECT_EQ(Run(c.arguments + " --expect-fingerprint " + wrong, &text), 1) << text;
    EXPECT_TRUE(Contains(text, "not the expected")) << text;
    EXPECT_FALSE(fs::exists(Path(c.output)));
    EXPECT_EQ(Run(c.arguments + " --expect-fingerprint " + colons, &text), 0) << text;
    EXPECT_TRUE(fs::exists(Path(c.output)));
  }
  std::string text;
  EXPECT_EQ(Run("verify --key " + Path("key.pub.pem") + " " + Path("e.signed") +
                    " --expect-fingerprint " + wrong,
                &text),
            1);
  EXPECT_EQ(Run("verify --key " + Path("key.pub.pem") + " " + Path("e.signed") +
                " --expect-fingerprint " + fingerprint_),
            0);
  EXPECT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + Path("f.signed") +
                    " --expect-fingerprint 1234",
                &text),
            2);
}

// --record writes one JSON object beside the output: the tool, the time,
// each input's and output's SHA-256, layout, digest, excluded volume, and
// the key's location and fingerprint.
TEST_F(PipelineSafetyTest, SigningRecordDescribesWhatWasSigned) {
  ASSERT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + Path("rec.signed") + " --record " +
                Path("rec.json")),
            0);
  const std::string check =
      "import json,sys,hashlib; r = json.load(open(sys.argv[1])); i = r['images'][0]; "
      "h = lambda p: hashlib.sha256(open(p,'rb').read()).hexdigest(); "
      "sys.exit(0 if r['tool'] == 'flashtool' and r['version'] == '" FLASHTOOL_VERSION
      "' and "
      "r['time'].endswith('Z') and i['input']['sha256'] == h(sys.argv[2]) and "
      "i['output']['sha256'] == h(sys.argv[3]) and i['layout'] == 'plain' and "
      "i['digest_algorithm'] == 'sha256' and i['excluded_volume']['length'] > 0 and "
      "r['key']['fingerprint'] == sys.argv[4] else 1)";
  EXPECT_EQ(RunShell("python3 -c \"" + check + "\" " + Path("rec.json") + " " + Path("image.bin") +
                     " " + Path("rec.signed") + " " + fingerprint_),
            0)
      << ReadText("rec.json");
}

// --dry-run: every check, no write; a check that fails still fails.
TEST_F(PipelineSafetyTest, DryRunsCheckEverythingAndWriteNothing) {
  const std::string cases[] = {
      "sign" + Key() + Path("image.bin") + " -o " + Path("d.out") + " --record " + Path("d.json"),
      "digest" + Key() + Path("image.bin") + " -o " + Path("d.out") + " --tbs " + Path("d.tbs"),
      "keyfile" + Key() + "-o " + Path("d.out"),
  };
  for (const std::string &arguments : cases) {
    SCOPED_TRACE(arguments);
    std::string text;
    EXPECT_EQ(Run(arguments + " --dry-run", &text), 0) << text;
    EXPECT_TRUE(Contains(text, "dry run (nothing written): yes")) << text;
    EXPECT_FALSE(fs::exists(Path("d.out")));
    EXPECT_FALSE(fs::exists(Path("d.tbs")));
    EXPECT_FALSE(fs::exists(Path("d.json")));
  }
  EXPECT_EQ(Run("sign --key " + Path("key.pub.pem") + " " + Path("image.bin") + " -o " +
                Path("d.out") + " --dry-run"),
            2);
  // Every output the real run would write is checked: one in a directory
  // that does not exist fails the dry run as it fails the real one.
  const std::string missing = Path("no-dir") + "/d";
  const std::string unwritable[] = {
      "sign" + Key() + Path("image.bin") + " -o " + missing + ".out",
      "sign" + Key() + Path("image.bin") + " -o " + Path("d.out") + " --record " + missing +
          ".json",
      "digest" + Key() + Path("image.bin") + " -o " + Path("d.out") + " --tbs " + missing + ".tbs",
      "digest" + Key() + Path("image.bin") + " -o " + Path("d.out") + " --tbs " + Path("d.tbs") +
          " --digest-out " + missing + ".digest",
      "keyfile" + Key() + "-o " + missing + ".key",
  };
  for (const std::string &arguments : unwritable) {
    SCOPED_TRACE(arguments);
    std::string text;
    EXPECT_EQ(Run(arguments + " --dry-run", &text), 2) << text;
    EXPECT_TRUE(Contains(text, Path("no-dir") + "/d.")) << text;
    EXPECT_EQ(Run(arguments, &text), 2) << text;
    EXPECT_FALSE(fs::exists(Path("d.out")));
    EXPECT_FALSE(fs::exists(Path("d.tbs")));
  }
}

// Several images in one call, each to its output; one refused image means
// none is written.
TEST_F(PipelineSafetyTest, SeveralImagesAreSignedAllOrNothing) {
  fs::copy_file(Path("image.bin"), Path("two.bin"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(Run("sign" + Key() + Path("image.bin") + " " + Path("two.bin") + " -o " +
                Path("one.signed") + " -o " + Path("two.signed")),
            0);
  for (const char *name : {"one.signed", "two.signed"}) {
    EXPECT_EQ(Run("verify --key " + Path("key.pub.pem") + " " + Path(name)), 0) << name;
  }
  flashtool::WriteFile(Path("empty.bin"), {});
  std::string text;
  EXPECT_EQ(Run("sign" + Key() + Path("image.bin") + " " + Path("empty.bin") + " -o " +
                    Path("a.signed") + " -o " + Path("b.signed"),
                &text),
            2);
  EXPECT_FALSE(fs::exists(Path("a.signed")));
  EXPECT_FALSE(fs::exists(Path("b.signed")));
  EXPECT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + Path("a.signed") + " -o " +
                    Path("b.signed"),
                &text),
            2);
  EXPECT_TRUE(Contains(text, "give one -o for each image")) << text;
}

// The targets of a sign of several images, each holding old bytes.
std::vector<std::string> OldTargets(const std::string &directory, int count) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::vector<std::string> targets;
  for (int i = 0; i < count; ++i) {
    targets.push_back(directory + "/" + std::to_string(i) + ".signed");
    flashtool::WriteFile(targets.back(), Bytes{'o', 'l', 'd'});
  }
  return targets;
}

int OldCount(const std::vector<std::string> &targets) {
  int old = 0;
  for (const std::string &target : targets) {
    old += flashtool::ReadFile(target) == Bytes{'o', 'l', 'd'} ? 1 : 0;
  }
  return old;
}

std::string SignCommand(const std::string &key, const std::vector<std::string> &targets,
                        const std::string &image) {
  std::string command = "sign --key " + key;
  for (size_t i = 0; i < targets.size(); ++i) command += " " + image;
  for (const std::string &target : targets) command += " -o " + target;
  return command;
}

// An output that cannot be replaced fails the command before any other is:
// the last target made immutable (as root), or its directory read-only.
TEST_F(PipelineSafetyTest, AnOutputThatCannotBeReplacedLeavesEveryTargetAsItWas) {
  std::vector<std::string> targets = OldTargets(Path("immutable"), 4);
  fs::create_directories(Path("locked"));
  targets.push_back(Path("locked") + "/last.signed");
  flashtool::WriteFile(targets.back(), Bytes{'o', 'l', 'd'});
  bool locked = false;
  if (::geteuid() == 0) {
    locked = RunShell("chattr +i " + targets.back() + " 2>/dev/null") == 0;
  } else {
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    locked = true;
  }
  if (!locked) GTEST_SKIP() << "chattr +i is refused here, and root ignores a read-only directory";
  std::string text;
  const int status = Run(SignCommand(Path("key.pem"), targets, Path("image.bin")), &text);
  if (::geteuid() == 0) {
    RunShell("chattr -i " + targets.back());
  } else {
    fs::permissions(Path("locked"), fs::perms::owner_all);
  }
  EXPECT_EQ(status, 2) << text;
  EXPECT_TRUE(Contains(text, "no output was replaced")) << text;
  EXPECT_EQ(OldCount(targets), int(targets.size()));
  size_t left = 0;
  for (const auto &entry : fs::directory_iterator(Path("immutable"))) {
    left += entry.path().filename().string()[0] == '.' ? 1 : 0;
  }
  EXPECT_EQ(left, 0u) << "temporary or kept files were left beside the targets";
}

// SIGTERM as the outputs go in place: the renames are finished first, so
// every target is new or every target is old, never some of each.
TEST_F(PipelineSafetyTest, ASignalDuringTheRenamesLeavesAllOldOrAllNew) {
  const int kOutputs = 150;
  bool during = false;
  for (int attempt = 0; attempt < 5 && !during; ++attempt) {
    const std::vector<std::string> targets = OldTargets(Path("renames"), kOutputs);
    struct stat first;
    ASSERT_EQ(::stat(targets.front().c_str(), &first), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string command = std::string(FLASHTOOL_PATH) + " " +
                                  SignCommand(Path("key.pem"), targets, Path("image.bin")) +
                                  " >/dev/null";
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    // The signal goes the moment the first target is replaced.
    struct stat now = first;
    for (int wait = 0; wait < 20000000 && now.st_ino == first.st_ino; ++wait) {
      if (::stat(targets.front().c_str(), &now) != 0) now = first;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    const int old = OldCount(targets);
    EXPECT_TRUE(old == 0 || old == kOutputs) << old << " of " << kOutputs << " targets are old";
    during = WIFSIGNALED(status) && now.st_ino != first.st_ino;
  }
  EXPECT_TRUE(during) << "the signal never came while the outputs went in place";
}

// New outputs follow the umask; an existing target keeps its mode.
TEST_F(PipelineSafetyTest, OutputModesFollowTheUmaskOrTheTarget) {
  ASSERT_EQ(RunShell("umask 027 && " + std::string(FLASHTOOL_PATH) + " sign" + Key() +
                     Path("image.bin") + " -o " + Path("mode.signed")),
            0);
  EXPECT_EQ(fs::status(Path("mode.signed")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(Path("mode.signed"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Run("sign --force" + Key() + Path("image.bin") + " -o " + Path("mode.signed")), 0);
  EXPECT_EQ(fs::status(Path("mode.signed")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Warnings on stderr: a SHA-1 signature, a private key file others may read.
TEST_F(PipelineSafetyTest, WarningsForSha1AndReadableKeys) {
  std::string text, errors;
  ASSERT_EQ(Run("sign" + Key() + Path("image.bin") + " -o " + Path("w.signed"), &text, &errors), 0);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(Run("sign" + Key() + "--digest sha1 " + Path("image.bin") + " -o " + Path("w1.signed"),
                &text, &errors),
            0);
  EXPECT_TRUE(Contains(errors, "warning: SHA-1 is broken for collisions")) << errors;
  fs::copy_file(Path("key.pem"), Path("open.pem"), fs::copy_options::overwrite_existing);
  fs::permissions(Path("open.pem"), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(
      Run("sign --key " + Path("open.pem") + " " + Path("image.bin") + " -o " + Path("w2.signed"),
          &text, &errors),
      0);
  EXPECT_TRUE(Contains(errors, "others may read it (mode 0644)")) << errors;
}

// ---- Answers a script can rely on ----

// A failure with --json still prints one JSON object: the exit status, the
// stage and the reason. Names that are not UTF-8 give valid JSON.
TEST_F(PipelineSafetyTest, JsonIsValidOnFailuresAndForAnyFileName) {
  struct Case {
    std::string arguments;
    int status;
    std::string stage;
  };
  const Case cases[] = {
      {"inspect --json " + Path("missing.bin"), 2, "input"},
      {"sign --json --key " + Path("missing.pem") + " " + Path("image.bin") + " -o " +
           Path("j.out"),
       2, "key"},
      {"sign --json --digest md5" + Key() + Path("image.bin") + " -o " + Path("j.out"), 2,
       "arguments"},
      {"sign --json --bogus" + Key() + Path("image.bin") + " -o " + Path("j.out"), 64, "arguments"},
      {"sign --json" + Key() + Path("image.bin") + " -o /dev/null", 2, "output"},
      {"sgin --json" + Key() + Path("image.bin") + " -o " + Path("j.out"), 64, "arguments"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string text, errors;
    EXPECT_EQ(Run(c.arguments, &text, &errors), c.status) << errors;
    WriteText("error.json", text);
    EXPECT_EQ(RunShell("python3 -c \"import json,sys; o = json.load(open(sys.argv[1])); "
                       "sys.exit(0 if o['status'] == " +
                       std::to_string(c.status) + " and o['stage'] == '" + c.stage +
                       "' and o['reason'] else 1)\" " + Path("error.json")),
              0)
        << text;
  }
  const std::string odd = Path("\xff\xfe-name.bin");
  fs::copy_file(Path("image.bin"), odd, fs::copy_options::overwrite_existing);
  std::string text, errors;
  EXPECT_EQ(Run("inspect --json '" + odd + "'", &text, &errors), 1) << errors;
  WriteText("odd.json", text);
  EXPECT_EQ(RunShell("python3 -c \"import json,sys; o = json.load(open(sys.argv[1])); "
                     "sys.exit(0 if o['file'].endswith('\\ufffd\\ufffd-name.bin') else 1)\" " +
                     Path("odd.json")),
            0)
      << text;
}

// Images of 2 GiB and more open on 32-bit hosts too (64-bit file offsets);
// beyond 4 GiB, or beyond what the host's address space holds, a file is
// refused by its size. The files are sparse: they take no disk.
TEST_F(PipelineSafetyTest, ImagesPastTwoGibibytesOpenOnEveryHost) {
  const std::string big = Path("sparse.bin");
  struct Case {
    uint64_t bytes;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {(uint64_t{2} << 30) + 4096, 1, "signed: no"},
      {uint64_t{5} << 30, 2, "is 5368709120 bytes, more than any image (4294967296)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(::truncate(big.c_str(), 0) == 0 || !fs::exists(big), true);
    { std::ofstream(big, std::ios::binary).flush(); }
    ASSERT_EQ(::truncate(big.c_str(), off_t(c.bytes)), 0);
    std::string text;
    EXPECT_EQ(Run("inspect " + big, &text), c.status) << text;
    EXPECT_TRUE(Contains(text, c.says)) << text;
    EXPECT_FALSE(Contains(text, "Value too large")) << text;
  }
  fs::remove(big);
}

// inspect tells bytes that are no signed firmware image: random bytes, an
// image whose last 256 bytes are padding, a prepared buffer's placeholder.
TEST_F(PipelineSafetyTest, InspectCallsOnlySignedImagesSigned) {
  Bytes random(40000);
  for (size_t i = 0; i < random.size(); ++i) random[i] = uint8_t((i * 2654435761u) >> 13);
  flashtool::WriteFile(Path("random.bin"), random);
  Bytes padded = flashtool::ReadFile(Path("image.bin"));
  padded.resize(padded.size() + 256, 0xFF);
  flashtool::WriteFile(Path("padded.bin"), padded);
  ASSERT_EQ(Run("digest " + Path("image.bin") + " -o " + Path("prepared.bin") + " --tbs " +
                Path("prepared.tbs")),
            0);
  ASSERT_EQ(Run("digest --layout marked " + Path("image.bin") + " -o " + Path("prepared-m.bin") +
                " --tbs " + Path("prepared-m.tbs")),
            0);
  struct Case {
    const char *file, *why;
  };
  const Case cases[] = {
      {"random.bin", "no firmware volume before the last 256 bytes"},
      {"padded.bin", "one repeated byte"},
      {"prepared.bin", "one repeated byte"},
      {"prepared-m.bin", "one repeated byte"},
  };
  for (const Case &c : cases) {
    std::string text;
    EXPECT_EQ(Run("inspect " + Path(c.file), &text), 1) << c.file << ": " << text;
    EXPECT_TRUE(Contains(text, "signed: no")) << text;
    EXPECT_TRUE(Contains(text, c.why)) << text;
  }
}

// A marked image that holds a block marker cannot be signed in the marked
// layout, --force or not (the module would read the old block).
TEST_F(PipelineSafetyTest, MarkedImagesWithAMarkerAreRefusedEvenWithForce) {
  ASSERT_EQ(Run("sign --layout marked" + Key() + Path("image.bin") + " -o " + Path("m.signed")), 0);
  std::string text;
  EXPECT_EQ(
      Run("sign --force --layout marked" + Key() + Path("m.signed") + " -o " + Path("m2.signed"),
          &text),
      2);
  EXPECT_TRUE(Contains(text, "--force does not change this")) << text;
  EXPECT_FALSE(fs::exists(Path("m2.signed")));
}

}  // namespace
