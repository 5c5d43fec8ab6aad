// launcher: plays the installed application on this machine (see app/Launcher.h).
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <regex>

#include "app/Launcher.h"

namespace {

using platform::assets::PlayMode;
using platform::engine::NetworkReachability;
using platform::engine::RuntimePlatform;

// An http or https address without a trailing slash, as the check server and the resource root are written.
std::string CheckAddress(const std::string& text) {
  static const std::regex address(R"(https?://[^\s/?#]+(/[^\s?#]*)?)");
  if (!std::regex_match(text, address)) return "must be an http:// or https:// address";
  if (text.back() == '/') return "must not end in a slash";
  return {};
}

// A count of seconds: a finite number, above 0 or (when `zeroAllowed`) 0 or more. CLI11's number checks let
// NaN through, which would mean "never", and word their range in 300 digits.
CLI::Validator Seconds(bool zeroAllowed) {
  const std::string wanted = zeroAllowed ? "a number of seconds, 0 or more" : "a number of seconds above 0";
  return CLI::Validator(
      [zeroAllowed, wanted](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || stop != end || error == std::errc::invalid_argument)
          return "\"" + text + "\" is not a number: give " + wanted;
        if (error == std::errc::result_out_of_range) return "\"" + text + "\" is out of range: give " + wanted;
        if (!std::isfinite(value)) return "\"" + text + "\" is not a finite number: give " + wanted;
        if (zeroAllowed ? value < 0 : value <= 0) return "must be " + wanted;
        return {};
      },
      "SECONDS");
}

template <class Map>
std::vector<std::string> Keys(const Map& map) {
  std::vector<std::string> keys;
  for (auto& [key, value] : map) keys.push_back(key);
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  // A standard stream started closed is /dev/null: else the next file or socket opened takes its number,
  // and reading the answer from standard input would wait on that instead of seeing the end.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  CLI::App cli{
      "Plays the installed application: shows the update window in the terminal, asks the check server which "
      "resource version applies, brings the asset package up to date and enters the game.\n"
      "Exit status: 0 the game was entered, 2 the player quit from a message (also after the game was entered), "
      "3 the start-up road ended by an exception, 4 time-out, 1 a bad command line. Game logic that never returns "
      "does not hold these off: a second past the deadline of --timeout or --exit-after-enter the launcher says "
      "what the game logic runs and ends at once with that flag's status."};
  // A flag given again wins over the earlier one, so that scripts can put defaults first.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app::LauncherOptions options;
  options.builtin = LAUNCHER_SAMPLE_BUILTIN;
  options.persistent = app::DefaultPersistentFolder();

  const std::map<std::string, PlayMode> playModes{
      {"editor", PlayMode::EditorSimulation}, {"offline", PlayMode::Offline}, {"host", PlayMode::Host}, {"web", PlayMode::Web}};
  const std::map<std::string, app::BuildKind> builds{
      {"release", app::BuildKind::Release}, {"debug", app::BuildKind::Debug}, {"test", app::BuildKind::Test}};
  const std::map<std::string, RuntimePlatform> platforms{
      {"android", RuntimePlatform::Android}, {"ios", RuntimePlatform::IPhonePlayer}, {"desktop", RuntimePlatform::Desktop}};
  const std::map<std::string, NetworkReachability> networks{{"lan", NetworkReachability::ReachableViaLocalAreaNetwork},
                                                            {"carrier", NetworkReachability::ReachableViaCarrierDataNetwork},
                                                            {"none", NetworkReachability::NotReachable}};
  const std::map<std::string, app::Answer> answers{{"confirm", app::Answer::Confirm}, {"cancel", app::Answer::Cancel}};
  std::string playMode = "host", build = "release", platform = "android", network = "lan", answer;
  std::string design = "1387x640";
  double exitAfterEnter = 0, timeout = 0;

  cli.add_option("--builtin", options.builtin,
                 "built-in resources folder; editor play reads the package sources from Content/ beside it")->check(CLI::ExistingDirectory)->capture_default_str();
  cli.add_option("--persistent", options.persistent, "persistent data folder (made when missing)")->capture_default_str();
  cli.add_option("--play-mode", playMode, "the launcher's play mode (the sample scene's: host)")
      ->check(CLI::IsMember(Keys(playModes)))->capture_default_str();
  cli.add_option("--design", design, "interface design size WIDTHxHEIGHT")->capture_default_str();
  cli.add_option("--build", build, "build kind: release, debug (debugMode) or test (testApk)")
      ->check(CLI::IsMember(Keys(builds)))->capture_default_str();
  auto* checkServer = cli.add_option("--check-server", options.checkServer, "check server base address, for any build kind");
  auto* resourceRoot = cli.add_option("--resource-root", options.resourceRoot, "default resource root");
  auto* webRoot = cli.add_option("--web-root", options.webRoot,
                                 "web play: the address the web build's packages are served from (URL/<package>/<file>)");
  cli.add_option("--platform", platform, "platform the engine reports")
      ->check(CLI::IsMember(Keys(platforms)))->capture_default_str();
  cli.add_option("--network", network, "network the device reports: local network, carrier data or none")
      ->check(CLI::IsMember(Keys(networks)))->capture_default_str();
  auto* noHost = cli.add_flag("--no-host", options.noHost, "no host application: the activity lookup fails");
  cli.add_option("--pfid", options.pfid, "platform identifier the host activity answers")->capture_default_str()->excludes(noHost);
  cli.add_option("--chid", options.chid, "channel identifier the host activity answers")->capture_default_str()->excludes(noHost);
  cli.add_option("--answer", answer, "answer the message tip without asking (default: ask on the terminal)")
      ->check(CLI::IsMember(Keys(answers)));
  cli.add_option("--exit-after-enter", exitAfterEnter, "quit SECONDS after \"GameApp\" was instantiated")
      ->check(Seconds(true));
  cli.add_option("--timeout", timeout, "give up after SECONDS without entering the game (exit status 4)")->check(Seconds(false));
  cli.add_option("--app-version", options.version, "the application's version")->capture_default_str();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : app::kExitUsage;
  }
  options.playMode = playModes.at(playMode);
  options.build = builds.at(build);
  options.platform = platforms.at(platform);
  options.network = networks.at(network);
  if (!answer.empty()) options.answer = answers.at(answer);

  if (options.playMode == PlayMode::Web && options.webRoot.empty()) {
    std::cerr << "--play-mode web needs --web-root: the address the web build's packages are served from\n";
    return app::kExitUsage;
  }
  for (auto* option : {checkServer, resourceRoot, webRoot}) {
    if (option->count() == 0) continue;
    const std::string value = option->as<std::string>();
    if (auto problem = CheckAddress(value); !problem.empty()) {
      std::cerr << option->get_name() << ": " << value << " " << problem << "\n";
      return app::kExitUsage;
    }
  }
  static const std::regex size(R"(([1-9][0-9]{0,4})x([1-9][0-9]{0,4}))");
  std::smatch m;
  if (!std::regex_match(design, m, size)) {
    std::cerr << "--design: " << design << " must be WIDTHxHEIGHT, for example 1387x640\n";
    return app::kExitUsage;
  }
  options.designWidth = std::stoi(m[1]);
  options.designHeight = std::stoi(m[2]);
  if (cli.count("--exit-after-enter")) options.exitAfterEnter = exitAfterEnter;
  if (cli.count("--timeout")) options.timeout = timeout;
  return app::RunLauncher(options);
}
