// SPDX-License-Identifier: BSD-2-Clause-Patent
// How flashtool's commands end: the exit statuses, and the error a command
// throws with its one-line message, the stage it failed at (for the --json
// error object) and its exit status.
//
// Exit statuses: 0 verified or done; 1 not verified (or, for inspect, not
// a signed buffer; or a key other than the expected one); 2 bad input
// (files, keys, images, arguments' values); 64 usage (the command line
// itself: an unknown command or option, a missing argument).
#ifndef TOOLS_FLASHTOOL_TOOLERROR_H_
#define TOOLS_FLASHTOOL_TOOLERROR_H_

#include <stdexcept>
#include <string>
#include <utility>

namespace flashtool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitNotVerified = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitUsage = 64;

// `stage` is one of "arguments", "input", "key", "key policy", "image",
// "output" and "signature".
class ToolError : public std::runtime_error {
 public:
  ToolError(std::string stage, const std::string &what, int exitStatus = kExitBadInput)
      : std::runtime_error(what), stage_(std::move(stage)), exitStatus_(exitStatus) {}
  const std::string &stage() const { return stage_; }
  int exitStatus() const { return exitStatus_; }

 private:
  std::string stage_;
  int exitStatus_;
};

// A problem with a file: "path: what".
class FileError : public ToolError {
 public:
  FileError(const std::string &path, const std::string &what, std::string stage = "input")
      : ToolError(std::move(stage), path + ": " + what) {}
};

// The one way a command turns the host library's errors into its own: runs
// `work`, and a std::runtime_error it throws (which names what failed, not
// where in the command) becomes a ToolError at `stage`, naming `where`
// first unless it does already; a ToolError about reading an input, there,
// is at `stage` too. Other ToolErrors pass as they are.
template <typename Work>
auto InStage(const std::string &stage, const std::string &where, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const ToolError &e) {
    if (e.stage() != "input") throw;
    throw ToolError(stage, e.what(), e.exitStatus());
  } catch (const std::runtime_error &e) {
    const std::string what = e.what();
    throw ToolError(stage, what.rfind(where, 0) == 0 ? what : where + ": " + what);
  }
}

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_TOOLERROR_H_
