// What the benchmarks that print their own ratio lines share: a console reporter that follows
// --benchmark_color as the library's own does, the run that stands for a benchmark, and a reporter that
// keeps one figure of each standing run.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

// The console options that the library would choose from --benchmark_color (auto: colour only on a
// terminal). Call before benchmark::Initialize, which takes the benchmark flags out of argv.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv) {
  std::string color = "auto";
  constexpr std::string_view kFlag = "--benchmark_color";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == kFlag) color = "true";
    if (arg.starts_with(kFlag) && arg.size() > kFlag.size() && arg[kFlag.size()] == '=')
      color = arg.substr(kFlag.size() + 1);
  }
  std::transform(color.begin(), color.end(), color.begin(), [](unsigned char c) { return std::tolower(c); });
  bool colored;
  if (color == "auto") {
    const char* term = std::getenv("TERM");
    colored = ::isatty(::fileno(stdout)) && term && std::string_view(term) != "dumb";
  } else {
    colored = !(color == "false" || color == "no" || color == "off" || color == "0" || color == "f" || color == "n");
  }
  return colored ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

// The name under which `run` stands for its benchmark; empty for a run that does not. With repetitions the
// median stands (it comes after the repetitions, so it has the last word); the other aggregates never do.
inline std::string StandingName(const benchmark::BenchmarkReporter::Run& run) {
  if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate && run.aggregate_name != "median") return {};
  return run.run_name.str();
}

// The console reporter that also keeps, by benchmark name, the figure that `pick` takes from each standing
// run (nullopt: none), for the ratio lines printed after the runs.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  using Pick = std::function<std::optional<double>(const Run&)>;
  FigureReporter(OutputOptions options, Pick pick) : ConsoleReporter(options), pick_(std::move(pick)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) {
      const std::string name = StandingName(r);
      if (name.empty()) continue;
      if (auto figure = pick_(r)) figures[name] = *figure;
    }
  }
  std::map<std::string, double> figures;

 private:
  Pick pick_;
};

}  // namespace bench
