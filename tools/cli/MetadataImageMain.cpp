// metadata-image: writes the metadata image of a precompiled assembly (the sample package's four come from it),
// or shows what an image holds.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/interpreter/MetadataImage.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes or reads a metadata image of a precompiled assembly"};
  platform::interpreter::MetadataImage image;
  std::string output, input;
  auto* write = app.add_subcommand("write", "write an image");
  write->add_option("--name", image.assemblyName, "the precompiled assembly's name (mscorlib, System, ...)")->required();
  write->add_option("--export", image.exports, "a name the assembly exports (repeatable)");
  write->add_option("--output", output, "the image file to write")->required();
  auto* show = app.add_subcommand("show", "show what an image holds");
  show->add_option("image", input, "the image file")->required()->check(CLI::ExistingFile);
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);

  if (*write) {
    std::vector<std::uint8_t> bytes;
    try {
      bytes = platform::interpreter::WriteMetadataImage(image);
    } catch (const std::exception& e) {
      std::cerr << "metadata-image: " << e.what() << "\n";
      return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "metadata-image: cannot write " << output << "\n";
      return 1;
    }
    return 0;
  }
  std::ifstream in(input, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  auto read = platform::interpreter::ReadMetadataImage(bytes, error);
  if (!read) {
    std::cerr << "metadata-image: " << input << ": " << error << "\n";
    return 1;
  }
  std::cout << read->assemblyName << "\n";
  for (auto& e : read->exports) std::cout << "  " << e << "\n";
  return 0;
}
