// SPDX-License-Identifier: BSD-2-Clause-Patent
// `flashtool verify` of a 16 MiB signed image as a whole process, against
// `openssl dgst -sha256 -verify` on the same image and signature: wall time
// from spawn to exit, files in the page cache. The OpenSSL process inherits
// the run's OPENSSL_ia32cap; "OursPortable" runs flashtool with
// FIV_PORTABLE_SHA=1, the module's portable kernels, to stand beside the
// integer-only OpenSSL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Host/ModuleRunner.h"
#include "Host/RsaSigner.h"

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

// Runs `arguments` with stdout and stderr to /dev/null; its exit status.
int Spawn(const std::vector<std::string> &arguments,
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
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Run(benchmark::State &state, const std::vector<std::string> &arguments,
         const std::vector<std::string> &env) {
  if (Spawn(arguments, env) != 0) {
    state.SkipWithError("the command did not verify the image");
    return;
  }
  for (auto _ : state) Spawn(arguments, env);
  state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(16) << 20));
}

void Ours(benchmark::State &state, bool portable) {
  const Files &f = SignedFiles();
  Run(state, {FLASHTOOL_PATH, "verify", "--key", f.publicKey, f.signedImage},
      portable ? std::vector<std::string>{"FIV_PORTABLE_SHA=1"} : std::vector<std::string>{});
}

void OpenSsl(benchmark::State &state) {
  const Files &f = SignedFiles();
  Run(state,
      {"openssl", "dgst", "-sha256", "-verify", f.publicKey, "-signature", f.signature, f.image},
      {});
}

BENCHMARK_CAPTURE(Ours, as_built, false)
    ->Name("FlashtoolVerify_16MiB/Ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, portable, true)
    ->Name("FlashtoolVerify_16MiB/OursPortable")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSsl)
    ->Name("FlashtoolVerify_16MiB/OpenSSL")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
