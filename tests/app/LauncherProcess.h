// Runs the launcher executable as a child process, as a person or a script would, and collects what it
// wrote: the log lines on standard error (level first), the terminal view on standard output, the status.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct LauncherLine {
  std::string level;  // "Log", "Warning", "Error", "Exception", "Assert"; empty for the launcher's own lines
  std::string text;
};

struct LauncherResult {
  int status = -1;  // the exit status; -1 when it had to be killed
  std::vector<LauncherLine> lines;
  std::string out;  // standard output: the terminal view
  std::string err;  // standard error, whole

  // The index of the first line at or after `from` whose text is `text` (and level, when given); -1 if none.
  int Find(const std::string& text, int from = 0, const std::string& level = {}) const;
  bool Has(const std::string& text) const { return Find(text) >= 0; }
  // Whether every text occurs, in this order.
  bool InOrder(const std::vector<std::string>& texts) const;
  // The texts of every line that starts with `prefix`.
  std::vector<std::string> StartingWith(const std::string& prefix) const;
};

// What the launcher's standard input is.
enum class Input {
  Ends,       // a file, which ends after the input
  StaysOpen,  // a pipe that this side keeps open until the launcher ends, as a terminal where nobody types
  Closed,     // no standard input at all
};

// Runs the launcher with `args` and `input` as its standard input (its --timeout bounds the run; the child is
// killed after `killAfterSeconds`).
LauncherResult RunLauncher(const std::vector<std::string>& args, const std::string& input = {},
                           double killAfterSeconds = 120, Input kind = Input::Ends);

// The sample content made by the build.
std::filesystem::path SampleBuiltin();
std::filesystem::path SampleServer();
std::filesystem::path SampleWeb();

}  // namespace testing_support
