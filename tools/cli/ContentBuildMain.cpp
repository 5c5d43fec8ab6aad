// content-build: packs a content folder into a package version folder.
#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/ContentBuild.h"

int main(int argc, char** argv) {
  CLI::App app{"Packs a content folder (content.json) into a package version folder"};
  tools::ContentBuildOptions options;
  app.add_option("--content", options.contentFolder, "content folder with content.json")->required()->check(CLI::ExistingDirectory);
  app.add_option("--output", options.outputFolder, "package version folder to write")->required();
  app.add_option("--version", options.versionOverride, "package version (default: the description's)");
  CLI11_PARSE(app, argc, argv);
  auto result = tools::BuildPackage(options);
  if (!result.ok) {
    std::cerr << "content-build: " << result.error << "\n";
    return 1;
  }
  std::cout << result.manifest.packageName << " " << result.manifest.packageVersion << ": "
            << result.manifest.bundles.size() << " bundles, " << result.manifest.assets.size() << " assets\n";
  return 0;
}
