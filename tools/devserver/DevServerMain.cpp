// dev-server: the check endpoint and a resource folder on 127.0.0.1, for trying the launcher on one's own
// machine. Prints the address it listens on; runs until interrupted.
#include <CLI/CLI.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/devserver/DevServer.h"

int main(int argc, char** argv) {
  CLI::App app{"Development server: answers \"/check_version\" and serves a resource folder on 127.0.0.1"};
  tools::DevServerConfig config;
  std::string url, replyFile, formsFile, portFile;
  bool noUrl = false;
  std::string update = "true";
  int port = 0;
  app.add_option("--resources", config.resourceFolder,
                 "resource folder to serve: version.txt and one folder per resource version")
      ->check(CLI::ExistingDirectory);
  app.add_option("--web", config.webFolder, "a web build's packages (one folder each) to serve under /web")
      ->check(CLI::ExistingDirectory);
  app.add_option("--prefix", config.resourcePrefix, "path under which the folder is served")->capture_default_str();
  app.add_option("--port", port, "port on 127.0.0.1 (0: any free port)")->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--port-file", portFile, "write the chosen port to this file once listening");
  app.add_option("--url", url, "the reply's url (default: this server's resource folder address)");
  app.add_flag("--no-url", noUrl, "send the reply without url");
  app.add_option("--update", update, "the reply's update flag")->check(CLI::IsMember({"true", "false"}))->capture_default_str();
  app.add_option("--cdn-version", config.cdnVersion, "the reply's cdn_version")->capture_default_str();
  app.add_option("--state", config.state, "the reply's state")->capture_default_str();
  app.add_option("--reply", replyFile, "a JSON file sent whole as the reply (wins over the reply flags)")
      ->check(CLI::ExistingFile);
  app.add_option("--fail-checks", config.failChecks, "answer the first N check requests with 500")->capture_default_str();
  app.add_option("--forms", formsFile, "append each received form to this file as a JSON line (default: standard output)");
  CLI11_PARSE(app, argc, argv);

  config.port = static_cast<std::uint16_t>(port);
  config.update = update == "true";
  config.omitUrl = noUrl;
  if (!url.empty()) config.url = url;
  if (!replyFile.empty()) {
    std::ifstream in(replyFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!nlohmann::json::accept(text.str())) {
      std::cerr << "dev-server: " << replyFile << " is not JSON\n";
      return 1;
    }
    config.replyBody = text.str();
  }

  std::ofstream formsOut;
  if (!formsFile.empty()) {
    formsOut.open(formsFile, std::ios::app);
    if (!formsOut) {
      std::cerr << "dev-server: cannot write " << formsFile << "\n";
      return 1;
    }
  }
  std::ostream& forms = formsFile.empty() ? std::cout : formsOut;
  std::mutex outMutex;

  // Wait for the stop signals on this thread; the server runs on its own.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tools::DevServer server(config);
  server.OnForm([&](const tools::ReceivedForm& form) {
    std::lock_guard lock(outMutex);
    forms << tools::FormLine(form) << std::endl;
  });
  server.OnRequest([&](const std::string& method, const std::string& path, int status) {
    std::lock_guard lock(outMutex);
    std::cerr << "dev-server: " << method << " " << path << " " << status << std::endl;
  });
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "dev-server: " << error << "\n";
    return 1;
  }
  if (!portFile.empty()) {
    // Written whole under another name first, so a reader never sees half a number.
    std::string tmp = portFile + ".tmp";
    std::ofstream(tmp) << server.Port() << "\n";
    std::rename(tmp.c_str(), portFile.c_str());
  }
  {
    std::lock_guard lock(outMutex);
    std::cerr << "dev-server: listening on " << server.Address() << " (check: " << server.Address()
              << "/check_version, resources: " << server.ResourceUrl()
              << (config.webFolder.empty() ? "" : ", web build: " + server.WebUrl()) << ")" << std::endl;
    std::cerr << "dev-server: reply " << server.ReplyBody() << std::endl;
  }
  int sig = 0;
  sigwait(&signals, &sig);
  server.Stop();
  return 0;
}
