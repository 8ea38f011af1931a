// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the tests of the command-line tools share: a scratch directory for
// the suite, and running the tool or a shell command in it.
#ifndef TESTS_TOOLS_TOOLTESTSUPPORT_H_
#define TESTS_TOOLS_TOOLTESTSUPPORT_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Host/RsaSigner.h"

namespace tool_test {

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

inline std::string Sha256Hex(const host::Bytes &data) {
  std::string hex;
  for (uint8_t b : host::OpenSslDigest(host::Digest::kSha256, data.data(), data.size())) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

class ToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new std::filesystem::path(std::filesystem::temp_directory_path() /
                                  ("flashtool-test-" + std::to_string(::getpid()) + "-" +
                                   testing::UnitTest::GetInstance()->current_test_suite()->name()));
    std::filesystem::create_directories(*dir_);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  static std::string Path(const std::string &name) { return (*dir_ / name).string(); }
  static void WriteText(const std::string &name, const std::string &text) {
    std::ofstream(Path(name)) << text;
  }
  static std::string ReadText(const std::string &name) {
    std::ifstream in(Path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A shell command's exit status, its output discarded unless redirected.
  static int RunShell(const std::string &command) {
    int status = std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs flashtool; returns its exit status and its output: standard output
  // and error together, or apart when `errors` is given.
  static int Run(const std::string &arguments, std::string *output = nullptr,
                 std::string *errors = nullptr) {
    std::string command = std::string(FLASHTOOL_PATH) + " " + arguments + " > " + Path("out.txt") +
                          (errors ? " 2> " + Path("err.txt") : std::string(" 2>&1"));
    int status = std::system(command.c_str());
    if (output) *output = ReadText("out.txt");
    if (errors) *errors = ReadText("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static inline std::filesystem::path *dir_ = nullptr;
};

}  // namespace tool_test

#endif  // TESTS_TOOLS_TOOLTESTSUPPORT_H_
