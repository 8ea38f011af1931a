// SPDX-License-Identifier: BSD-2-Clause-Patent
// A software TPM 2.0 (Debian's swtpm) of a test's own: started on a socket
// in the test's directory, reached by tpm2-tools and OpenSSL's tpm2
// provider through TPM2TOOLS_TCTI and TPM2OPENSSL_TCTI, stopped when the
// object goes.
#ifndef TESTS_TOOLS_SOFTWARETPM_H_
#define TESTS_TOOLS_SOFTWARETPM_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace tool_test {

class SoftwareTpm {
 public:
  // Starts swtpm with its state and sockets in `directory`; Running() says
  // whether it answers.
  explicit SoftwareTpm(const std::string &directory) {
    namespace fs = std::filesystem;
    fs::create_directories(directory + "/state");
    socket_ = directory + "/tpm.sock";
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string state = "dir=" + directory + "/state";
      const std::string server = "type=unixio,path=" + socket_;
      const std::string control = "type=unixio,path=" + socket_ + ".ctrl";
      // Its notes (a line for each client's disconnection) go to its log.
      const std::string log = "file=" + directory + "/swtpm.log";
      ::execlp("swtpm", "swtpm", "socket", "--tpm2", "--tpmstate", state.c_str(), "--server",
               server.c_str(), "--ctrl", control.c_str(), "--flags", "startup-clear,not-need-init",
               "--log", log.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    for (int wait = 0; wait < 100 && !fs::exists(socket_ + ".ctrl"); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    running_ = pid_ > 0 && fs::exists(socket_);
    const std::string tcti = "swtpm:path=" + socket_;
    setenv("TPM2TOOLS_TCTI", tcti.c_str(), 1);
    setenv("TPM2OPENSSL_TCTI", tcti.c_str(), 1);
  }
  SoftwareTpm(const SoftwareTpm &) = delete;
  SoftwareTpm &operator=(const SoftwareTpm &) = delete;
  ~SoftwareTpm() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    unsetenv("TPM2TOOLS_TCTI");
    unsetenv("TPM2OPENSSL_TCTI");
  }
  bool Running() const { return running_; }

 private:
  pid_t pid_ = -1;
  std::string socket_;
  bool running_ = false;
};

}  // namespace tool_test

#endif  // TESTS_TOOLS_SOFTWARETPM_H_
