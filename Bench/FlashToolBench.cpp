// SPDX-License-Identifier: BSD-2-Clause-Patent
// flashtool as whole processes, against OpenSSL's command line on the same
// files, wall time from spawn to exit with the files in the page cache:
//   - `flashtool verify` of a 16 MiB signed image against `openssl dgst
//     -sha256 -verify` on the image and its detached signature;
//   - `flashtool sign` of firmware images of 16 and 64 MiB (volumes of
//     1 MiB files and a variable store as the excluded volume) against
//     `openssl dgst -sha256 -sign` plus writing the same output (the image
//     and the signature): with the output flushed to disk, as flashtool
//     does before it renames the output into place ("durable"), and without.
// Each iteration runs the command five times and counts the fastest run;
// peak_rss_mb is a run's peak resident set (GNU time's count). The
// OpenSSL process inherits the run's OPENSSL_ia32cap; "OursPortable" runs
// flashtool_portable, flashtool with the module's portable kernels, to
// stand beside the integer-only OpenSSL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Files {
  std::string signedImage, image, signature, publicKey;
};

void Write(const std::string &path, const host::Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A 16 MiB image signed (plain layout, SHA-256) and the same bytes as
// OpenSSL takes them: the image and its detached signature.
const Files &SignedFiles() {
  static const Files files = [] {
    fs::path dir = fs::temp_directory_path() / ("flashtool-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
    host::Bytes image(16u << 20);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 2654435761u >> 24);
    host::Bytes digest = host::OpenSslDigest(host::Digest::kSha256, image.data(), image.size());
    host::Bytes signature =
        key.SignDigest(host::Digest::kSha256, digest, host::Payload::kDigestInfo);
    Files f{(dir / "image.signed").string(), (dir / "image.bin").string(),
            (dir / "image.sig").string(), (dir / "key.pub.pem").string()};
    Write(f.image, image);
    Write(f.signature, signature);
    image.insert(image.end(), signature.begin(), signature.end());
    Write(f.signedImage, image);
    std::string pem = key.PublicPem();
    Write(f.publicKey, host::Bytes(pem.begin(), pem.end()));
    std::atexit([] { fs::remove_all(fs::path(SignedFiles().image).parent_path()); });
    return f;
  }();
  return files;
}

// What one run of a command cost.
struct Spawned {
  int status = -1;
  double seconds = 0;
};

// Runs `arguments` with stdout and stderr to /dev/null.
Spawned Spawn(const std::vector<std::string> &arguments,
              const std::vector<std::string> &extraEnvironment) {
  std::vector<char *> argv;
  for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char **e = environ; *e != nullptr; ++e) environment.push_back(*e);
  std::vector<char *> envp;
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Spawned run;
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    waitpid(pid, &status, 0);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

constexpr int kRunsPerIteration = 5;

// The command's peak resident set in MiB, as GNU time reports it: time
// forks the command from a small process of its own, where a child spawned
// from this one would count this process's peak too (the kernel carries the
// larger of the two across exec).
double PeakResidentMebibytes(const std::vector<std::string> &arguments,
                             const std::vector<std::string> &env) {
  const std::string report =
      fs::temp_directory_path() / ("flashtool-bench-rss-" + std::to_string(::getpid()));
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), arguments.begin(), arguments.end());
  if (Spawn(timed, env).status != 0) return -1;
  double kilobytes = -1;
  std::ifstream(report) >> kilobytes;
  fs::remove(report);
  return kilobytes / 1024;
}

void Run(benchmark::State &state, const std::vector<std::string> &arguments,
         const std::vector<std::string> &env, size_t bytes) {
  if (Spawn(arguments, env).status != 0) {
    state.SkipWithError("the command failed");
    return;
  }
  for (auto _ : state) {
    double fastest = 1e9;
    for (int i = 0; i < kRunsPerIteration; ++i)
      fastest = std::min(fastest, Spawn(arguments, env).seconds);
    state.SetIterationTime(fastest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["peak_rss_mb"] = PeakResidentMebibytes(arguments, env);
}

void Ours(benchmark::State &state, bool portable) {
  const Files &f = SignedFiles();
  Run(state,
      {portable ? FLASHTOOL_PORTABLE_PATH : FLASHTOOL_PATH, "verify", "--key", f.publicKey,
       f.signedImage},
      {}, 16u << 20);
}

void OpenSsl(benchmark::State &state) {
  const Files &f = SignedFiles();
  Run(state,
      {"openssl", "dgst", "-sha256", "-verify", f.publicKey, "-signature", f.signature, f.image},
      {}, 16u << 20);
}

// ---- sign ----

struct SignFiles {
  std::string image, key, output, signature;
};

// A firmware image of `mebibytes` MiB: a volume of 1 MiB files of varied
// bytes, then a 64 KiB variable store marked as excluded, and the private
// key that signs it.
const SignFiles &ImageToSign(size_t mebibytes) {
  static std::map<size_t, SignFiles> made;
  auto known = made.find(mebibytes);
  if (known != made.end()) return known->second;
  fs::path dir = fs::temp_directory_path() / ("flashtool-bench-" + std::to_string(::getpid()));
  if (made.empty())
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("flashtool-bench-" + std::to_string(::getpid())));
    });
  fs::create_directories(dir);
  const size_t total = mebibytes << 20, store = 64 << 10;
  host::VolumeBuilder code;
  code.SetMinimumLength(total - store);
  for (uint32_t n = 1; n * (1u << 20) + (1u << 20) < total - store; ++n) {
    host::Bytes data((1u << 20) - 64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i + n) * 2654435761u >> 24);
    code.AddFile(host::RawFile(host::MakeGuid(n, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}), data));
  }
  host::Bytes image = code.Build();
  host::Bytes variables = host::VolumeBuilder()
                              .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                              .SetMinimumLength(store)
                              .Build();
  image.insert(image.end(), variables.begin(), variables.end());
  const std::string base = (dir / ("sign" + std::to_string(mebibytes))).string();
  SignFiles f{base + ".bin", (dir / "sign-key.pem").string(), base + ".signed", base + ".sig"};
  Write(f.image, image);
  if (!fs::exists(f.key)) {
    std::string pem = host::RsaKey::Generate(2048, host::ModuleExponent()).PrivatePem();
    Write(f.key, host::Bytes(pem.begin(), pem.end()));
    fs::permissions(f.key, fs::perms::owner_read | fs::perms::owner_write);
  }
  return made[mebibytes] = f;
}

void SignOurs(benchmark::State &state, size_t mebibytes) {
  const SignFiles &f = ImageToSign(mebibytes);
  Run(state, {FLASHTOOL_PATH, "sign", "--key", f.key, f.image, "-o", f.output}, {},
      mebibytes << 20);
}

// openssl's signature, then the image and signature written as one file
// (flushed to disk too when `durable`).
void SignOpenSsl(benchmark::State &state, size_t mebibytes, bool durable) {
  const SignFiles &f = ImageToSign(mebibytes);
  const std::string script =
      "openssl dgst -sha256 -sign \"$1\" -out \"$3\" \"$2\" && cat \"$2\" "
      "\"$3\" > \"$4\"" +
      std::string(durable ? " && sync \"$4\"" : "");
  Run(state, {"sh", "-c", script, "sh", f.key, f.image, f.signature, f.output + ".openssl"}, {},
      mebibytes << 20);
}

BENCHMARK_CAPTURE(Ours, as_built, false)
    ->Name("FlashtoolVerify_16MiB/Ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, portable, true)
    ->Name("FlashtoolVerify_16MiB/OursPortable")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl)
    ->Name("FlashtoolVerify_16MiB/OpenSSL")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(SignOurs, sign16, 16)
    ->Name("FlashtoolSignDurable_16MiB/Ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOpenSsl, sign16, 16, true)
    ->Name("FlashtoolSignDurable_16MiB/OpenSSL")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOurs, sign64, 64)
    ->Name("FlashtoolSignDurable_64MiB/Ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOpenSsl, sign64, 64, true)
    ->Name("FlashtoolSignDurable_64MiB/OpenSSL")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOurs, sign16, 16)
    ->Name("FlashtoolSign_16MiB/Ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOpenSsl, sign16, 16, false)
    ->Name("FlashtoolSign_16MiB/OpenSSL")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOurs, sign64, 64)
    ->Name("FlashtoolSign_64MiB/Ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SignOpenSsl, sign64, 64, false)
    ->Name("FlashtoolSign_64MiB/OpenSSL")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
