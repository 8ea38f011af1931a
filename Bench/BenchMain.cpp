// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared main of the benchmark programs.
//
// OpenSSL picks its code paths from the OPENSSL_ia32cap environment variable
// once, at start-up. So the program runs itself twice: once with OpenSSL as
// installed, once restricted to its plain integer code (no SHA extensions,
// AVX, AVX2, BMI or SSSE3). Each run records its results; the parent then
// prints, per case, our time next to each reference and the ratio
// (reference time / our time: above 1 means we are faster).
//
// Benchmarks are named "<case>/<implementation>", the implementation being
// "Ours", "OpenSSL" or "GMP".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Clears SSSE3 (bit 41) and AVX (bit 60) of the first capability word, and
// AVX2 (5), BMI1 (3), BMI2 (8) and SHA (29) of the second. The 32-bit
// library also has MMX, FXSR, SSE and SSE2 code (bits 23 to 26), which the
// 32-bit mask clears too, leaving OpenSSL's plain integer code; on x86-64,
// SSE2 is the baseline its code assumes.
constexpr const char *kIntegerOnlyMask =
    sizeof(void *) == 4 ? "~0x1000020007800000:~0x20000128" : "~0x1000020000000000:~0x20000128";

struct Mode {
  const char *name;
  const char *ia32cap;  // null: as installed
};
constexpr Mode kModes[] = {{"installed", nullptr}, {"integer-only", kIntegerOnlyMask}};

// Writes one line per run: name, nanoseconds per iteration, bytes per second.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  explicit RecordingReporter(const char *path) : out_(path) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      double nanoseconds =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kNanosecond    ? 1.0
                                       : run.time_unit == benchmark::kMicrosecond ? 1e3
                                       : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                  : 1e9);
      double bytesPerSecond = 0;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) bytesPerSecond = it->second;
      // Cases timed by the wall clock (UseRealTime) or by themselves
      // (UseManualTime) carry a suffix that is no part of their
      // case/implementation name.
      std::string name = run.benchmark_name();
      for (const std::string suffix : {"/real_time", "/manual_time"}) {
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          name.resize(name.size() - suffix.size());
        }
      }
      out_ << name << ' ' << nanoseconds << ' ' << bytesPerSecond << '\n';
    }
  }

 private:
  std::ofstream out_;
};

int RunChild(int argc, char **argv, const char *resultsPath) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter(resultsPath);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

struct Result {
  double nanoseconds = 0;
  double bytesPerSecond = 0;
};
using Results = std::map<std::string, Result>;  // by full benchmark name

// One result per benchmark: with --benchmark_repetitions the file holds a
// line per repetition, and the median of each figure stands for them.
Results ReadResults(const std::string &path) {
  std::map<std::string, std::vector<Result>> runs;
  std::ifstream in(path);
  std::string name;
  Result r;
  while (in >> name >> r.nanoseconds >> r.bytesPerSecond) runs[name].push_back(r);
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  };
  Results results;
  for (const auto &[benchmark, repetitions] : runs) {
    std::vector<double> nanoseconds, bytesPerSecond;
    for (const Result &run : repetitions) {
      nanoseconds.push_back(run.nanoseconds);
      bytesPerSecond.push_back(run.bytesPerSecond);
    }
    results[benchmark] = {median(nanoseconds), median(bytesPerSecond)};
  }
  return results;
}

std::string ShellQuote(const std::string &s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

std::string Format(const Result &r) {
  char text[64];
  if (r.bytesPerSecond > 0) {
    std::snprintf(text, sizeof text, "%.0f MB/s", r.bytesPerSecond / 1e6);
  } else if (r.nanoseconds >= 1e6) {
    std::snprintf(text, sizeof text, "%.3f ms", r.nanoseconds / 1e6);
  } else if (r.nanoseconds >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", r.nanoseconds / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", r.nanoseconds);
  }
  return text;
}

using Table = std::map<std::string, std::map<std::string, std::map<std::string, Result>>>;

// Cases that run our code on an ordinary input ("Ordinary") and on inputs
// built to be expensive (any other name): the time on each of those over
// the time on the ordinary one.
void PrintInputRatios(const Table &table) {
  bool header = false;
  for (const auto &[caseName, impls] : table) {
    auto ordinary = impls.find("Ordinary");
    if (ordinary == impls.end() || ordinary->second.count("installed") == 0) continue;
    const Result &o = ordinary->second.at("installed");
    for (const auto &[input, modes] : impls) {
      if (input == "Ordinary" || modes.count("installed") == 0) continue;
      if (!header) {
        std::printf("\n%-44s %-14s %-14s %s\n", "case / input", "ordinary", "this input",
                    "this / ordinary");
        header = true;
      }
      const Result &t = modes.at("installed");
      std::printf("%-44s %-14s %-14s x%.2f\n", (caseName + " / " + input).c_str(),
                  Format(o).c_str(), Format(t).c_str(), t.nanoseconds / o.nanoseconds);
    }
  }
}

// Cases that time one step of our code ("Part") beside the whole it is a
// step of ("Whole"), in the same run: the step's share of the whole.
void PrintShares(const Table &table) {
  bool header = false;
  for (const auto &[caseName, impls] : table) {
    auto whole = impls.find("Whole"), part = impls.find("Part");
    if (whole == impls.end() || part == impls.end()) continue;
    for (const char *mode : {"installed", "integer-only"}) {
      if (whole->second.count(mode) == 0 || part->second.count(mode) == 0) continue;
      if (!header) {
        std::printf("\n%-40s %-14s %-14s %-14s %s\n", "case (OpenSSL's mode)", "whole", "part",
                    "part / whole", "");
        header = true;
      }
      const Result &w = whole->second.at(mode), &p = part->second.at(mode);
      std::printf("%-40s %-14s %-14s %.2f%%\n", (caseName + " (" + mode + ")").c_str(),
                  Format(w).c_str(), Format(p).c_str(), 100.0 * p.nanoseconds / w.nanoseconds);
    }
  }
}

// One figure of the table with its ratio against ours (reference time /
// our time), or "-".
std::string Cell(const std::map<std::string, std::map<std::string, Result>> &impls,
                 const char *impl, const char *mode, const Result *ours) {
  auto it = impls.find(impl);
  if (it == impls.end() || it->second.count(mode) == 0) return "-";
  const Result &ref = it->second.at(mode);
  if (ours == nullptr) return Format(ref);
  char text[64];
  std::snprintf(text, sizeof text, "%s (x%.2f)", Format(ref).c_str(),
                ref.nanoseconds / ours->nanoseconds);
  return text;
}

const Result *Find(const std::map<std::string, std::map<std::string, Result>> &impls,
                   const char *impl, const char *mode) {
  auto it = impls.find(impl);
  if (it == impls.end() || it->second.count(mode) == 0) return nullptr;
  return &it->second.at(mode);
}

// Per case: ours as the module chooses its kernels, ours with the portable
// kernels forced ("OursPortable", where a case has it), OpenSSL as
// installed against the former, OpenSSL integer-only and GMP against the
// latter (the portable figure where there is one). Each ratio compares
// figures of the same run of the program, so that a change in the
// machine's load between the two runs does not enter it: OpenSSL as
// installed against ours from its run, the integer-only references against
// ours from theirs.
void PrintRatios(const std::map<std::string, Results> &byMode) {
  // case -> implementation -> mode -> result
  Table table;
  for (const auto &[mode, results] : byMode) {
    for (const auto &[name, result] : results) {
      size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      table[name.substr(0, slash)][name.substr(slash + 1)][mode] = result;
    }
  }
  std::printf("\n%-40s %-12s %-14s %-26s %-26s %-20s\n", "case", "ours", "ours portable",
              "OpenSSL as installed", "OpenSSL integer-only", "GMP or C library");
  for (const auto &entry : table) {
    const auto &impls = entry.second;
    const Result *oursInstalled = Find(impls, "Ours", "installed");
    const Result *ours = Find(impls, "Ours", "integer-only");
    if (ours == nullptr) continue;
    const Result *portable = Find(impls, "OursPortable", "integer-only");
    const Result *integerReference = portable != nullptr ? portable : ours;
    std::printf("%-40s %-12s %-14s %-26s %-26s %-20s\n", entry.first.c_str(),
                Format(oursInstalled != nullptr ? *oursInstalled : *ours).c_str(),
                portable != nullptr ? Format(*portable).c_str() : "-",
                Cell(impls, "OpenSSL", "installed", oursInstalled).c_str(),
                Cell(impls, "OpenSSL", "integer-only", integerReference).c_str(),
                impls.count("Libc") ? Cell(impls, "Libc", "integer-only", ours).c_str()
                                    : Cell(impls, "GMP", "integer-only", integerReference).c_str());
  }
  std::printf(
      "(xR: reference time / our time; above 1 means ours is faster. OpenSSL as installed is\n"
      " compared with ours as the module runs; integer-only OpenSSL and GMP with our portable\n"
      " kernels where the case has them)\n");
  PrintInputRatios(table);
  PrintShares(table);
}

}  // namespace

int main(int argc, char **argv) {
  if (const char *results = std::getenv("FIV_BENCH_RESULTS")) {
    return RunChild(argc, argv, results);
  }
  std::string self = "/proc/self/exe";
  char path[4096];
  ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
  if (n > 0) {
    path[n] = 0;
    self = path;
  }
  std::string command = ShellQuote(self);
  for (int i = 1; i < argc; ++i) {
    command.push_back(' ');
    command.append(ShellQuote(argv[i]));
  }

  std::map<std::string, Results> byMode;
  for (const Mode &mode : kModes) {
    char resultsPath[] = "/tmp/fiv-bench-XXXXXX";
    int fd = mkstemp(resultsPath);
    if (fd < 0) return 1;
    close(fd);
    std::printf("\n=== OpenSSL %s\n", mode.name);
    std::fflush(stdout);
    setenv("FIV_BENCH_RESULTS", resultsPath, 1);
    if (mode.ia32cap) {
      setenv("OPENSSL_ia32cap", mode.ia32cap, 1);
    } else {
      unsetenv("OPENSSL_ia32cap");
    }
    int status = std::system(command.c_str());
    byMode[mode.name] = ReadResults(resultsPath);
    std::remove(resultsPath);
    if (status != 0) return 1;
  }
  PrintRatios(byMode);
  return 0;
}
