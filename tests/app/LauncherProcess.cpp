/*
 * Spawns the launcher with its output and error streams sent to temporary files, waits for it with
 * a time bound, then reads the files back and splits standard error into levelled lines. The query
 * methods of the result search those lines by exact text or by prefix, so tests can check what was
 * logged and in which order.
 */
#include "app/LauncherProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/EngineRig.h"

// POSIX leaves this declaration to the program; passing it on gives the child this process's
// environment.
extern char** environ;

namespace testing_support {

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<LauncherLine> ParseLines(const std::string& err) {
  std::vector<LauncherLine> lines;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // "[Error] broke" has its first "] " at index 6, which gives level "Error" and text "broke". A
    // line without such a prefix, such as an indented traceback line, is kept whole with an empty
    // level.
    if (line.size() > 2 && line[0] == '[') {
      auto close = line.find("] ");
      if (close != std::string::npos) {
        lines.push_back({line.substr(1, close - 1), line.substr(close + 2)});
        continue;
      }
    }
    lines.push_back({"", line});
  }
  return lines;
}

}  // namespace

int LauncherResult::Find(const std::string& text, int from, const std::string& level) const {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].text == text && (level.empty() || lines[i].level == level)) return i;
  }
  return -1;
}

bool LauncherResult::InOrder(const std::vector<std::string>& texts) const {
  int at = 0;
  for (auto& t : texts) {
    at = Find(t, at);
    if (at < 0) return false;
    // Step past the match, so that one line cannot satisfy two entries: the same text listed twice
    // needs two lines.
    ++at;
  }
  return true;
}

std::vector<std::string> LauncherResult::StartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& l : lines) {
    // rfind from position 0 can match only at the start of the line.
    if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
  }
  return out;
}

std::filesystem::path SampleBuiltin() { return LAUNCHER_SAMPLE_BUILTIN; }
std::filesystem::path SampleServer() { return LAUNCHER_SAMPLE_SERVER; }
std::filesystem::path SampleWeb() { return LAUNCHER_SAMPLE_WEB; }

LauncherResult RunLauncher(const std::vector<std::string>& args, const std::string& input, double killAfterSeconds,
                           Input kind) {
  TempDir dir;
  const auto inPath = dir.Path() / "in.txt";
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // child opens it.
  std::ofstream(inPath, std::ios::binary) << input;
  const auto outPath = dir.Path() / "out.txt";
  const auto errPath = dir.Path() / "err.txt";
  std::string exe = LAUNCHER_EXE;
  std::vector<std::string> argvText{exe};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argvText, which must not change from here until the spawn.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (kind == Input::Closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else if (kind == Input::StaysOpen && ::pipe2(pipeEnds, O_CLOEXEC) == 0) {
    // O_CLOEXEC keeps the child from inheriting the write end; the copy that dup2 makes at
    // descriptor 0 does not carry the flag and stays open.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  }
  // Files, unlike pipes, cannot fill up and block the child while this side only waits for it to
  // end.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  LauncherResult result;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[0] >= 0) {
    ::close(pipeEnds[0]);
    // Small inputs fit the pipe's buffer, so this never waits for the launcher to read.
    if (!input.empty() && ::write(pipeEnds[1], input.data(), input.size()) < 0)
      std::cerr << "cannot write the launcher's input\n";
  }
  // posix_spawn returns the error number itself, 0 for success. On failure the status stays -1.
  if (spawned != 0) {
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    result.err = "cannot start " + exe;
    return result;
  }
  // Wait on a thread so that a launcher that hangs can be ended after the bound.
  auto waited = std::async(std::launch::async, [pid] {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  });
  if (waited.wait_for(std::chrono::duration<double>(killAfterSeconds)) != std::future_status::ready) {
    kill(pid, SIGKILL);
  }
  const int status = waited.get();
  // Held open until the child has ended, so that it never saw an end of input.
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  // A child ended by a signal, be it a crash or the kill above, has no exit status and reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  result.lines = ParseLines(result.err);
  return result;
}

}  // namespace testing_support
