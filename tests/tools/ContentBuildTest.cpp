// The content build's refusals: clear errors for a bad description, nothing left behind by a failed run,
// and a CRC that does not depend on how the bytes are fed to zlib.
#include <zlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tests/support/EngineRig.h"
#include "tests/support/PackageFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each fixture test changes the JSON description held in memory, lets Build() write it into a
// private copy of the sample content, and runs the real package build on that copy. The tests then
// check two things: the error text in the result and what the output folder holds afterwards.
// Every refusal starts again from an unchanged description, so one bad value cannot hide another.
// The CRC test needs no content and calls the checksum function directly.
class ContentBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = dir_.Path() / "content";
    fs::copy(testing_support::SampleContent(), content_, fs::copy_options::recursive);
    std::ifstream in(content_ / "content.json");
    description_ = json::parse(in);
  }
  tools::ContentBuildResult Build(const fs::path& output) {
    // The stream is a temporary, so it is flushed and closed when this statement ends. A named
    // stream would still be open, perhaps with text unwritten, when BuildPackage reads the file.
    std::ofstream(content_ / "content.json", std::ios::trunc) << description_.dump(2);
    tools::ContentBuildOptions options;
    options.contentFolder = content_;
    options.outputFolder = output;
    return tools::BuildPackage(options);
  }
  // The reference points into description_, so assigning a new value to description_ ends its use;
  // callers look the bundle up again after each reset.
  json& Bundle(const std::string& name) {
    for (auto& b : description_["bundles"])
      if (b["name"] == name) return b;
    throw std::logic_error("no bundle " + name);
  }
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets a test compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir_;
  fs::path content_;
  json description_;
};

TEST_F(ContentBuildTest, TypeErrorsNameTheBundleAndTheField) {
  struct Case {
    const char* bundle;
    const char* field;
    json value;
    const char* says;
  };
  const Case cases[] = {
      {"hot", "encrypted", "yes", "bundle 'hot': \"encrypted\" must be true or false, not \"yes\""},
      {"hot", "dependencies", "ui", "bundle 'hot': \"dependencies\" must be an array, not \"ui\""},
      {"hot", "dependencies", json::array({1}), "bundle 'hot': \"dependencies\" must be an array of strings"},
      {"audio", "assets", json::object(), "bundle 'audio': \"assets\" must be an array, not {}"},
      {"audio", "name", 7, "bundle: \"name\" must be a non-empty string, not 7"},
  };
  json original = description_;
  for (auto& c : cases) {
    // The reset must come before the lookup: the last case turns the name "audio" into 7, after
    // which Bundle("audio") would throw.
    description_ = original;
    Bundle(c.bundle)[c.field] = c.value;
    auto result = Build(dir_.Path() / "out");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    // The JSON library puts this marker in its own exception texts, so finding it would mean a raw
    // library error reached the user.
    EXPECT_EQ(result.error.find("json.exception"), std::string::npos) << result.error;
  }
  description_ = original;
  // Only the third of the four numbers is a string, so one bad element must be enough. The message
  // has to name the bundle, the asset and the sub-asset.
  Bundle("ui")["assets"][0]["subAssets"][0]["rect"] = json::array({0, 0, "16", 16});
  auto result = Build(dir_.Path() / "out");
  EXPECT_NE(result.error.find("bundle 'ui': asset 'UIGroup_Icons' / icon_a: \"rect\" must be an array of numbers"),
            std::string::npos)
      << result.error;
}

TEST_F(ContentBuildTest, AFailedValidationCreatesNothing) {
  Bundle("audio")["assets"][0]["file"] = "missing.wav";  // the last bundle: the others are already made
  auto result = Build(dir_.Path() / "out" / "DefaultPackage");
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("missing.wav"), std::string::npos) << result.error;
  // Looks at the parent, not just the package folder: the writer creates missing parents too, and
  // none may appear.
  EXPECT_FALSE(fs::exists(dir_.Path() / "out"));
}

TEST_F(ContentBuildTest, AFailedWriteTakesBackWhatTheRunWrote) {
  fs::path out = dir_.Path() / "out";
  fs::create_directories(out / "DefaultPackage.version");  // the version file, written last, cannot replace a folder
  std::ofstream(out / "keep.txt") << "not the build's";
  auto result = Build(out);
  EXPECT_FALSE(result.ok);
  // The exact list shows both halves of the clean-up: bundles, manifest, hash file and the ".part"
  // file are gone, while the folder and the file that were there before stay.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"DefaultPackage.version", "keep.txt"}));

}

TEST_F(ContentBuildTest, NamesThatNoAddressCarriesAsTheyAreAreRefusedBeforeAnythingIsWritten) {
  // Each would be written, and then never fetched by any player: the address carries names as they are.
  json original = description_;
  for (const char* name : {"3 4", "v\t1", "v\n", "v#1", "v%201", "v?1", "a/b", ".."}) {
    // PrintToString escapes the tab and the newline, so a failure shows which name was used.
    SCOPED_TRACE(testing::PrintToString(name));
    for (const char* field : {"version", "bundle"}) {
      description_ = original;
      if (std::string(field) == "version") description_["version"] = name;
      else Bundle("hot")["name"] = name;
      auto result = Build(dir_.Path() / "out");
      EXPECT_FALSE(result.ok);
      // Package version and bundle names are refused at different points of the build, but both
      // messages carry the same rule text.
      EXPECT_NE(result.error.find("white space, control characters, '#', '%' or '?'"), std::string::npos)
          << result.error;
      EXPECT_FALSE(fs::exists(dir_.Path() / "out"));
    }
  }
  description_ = original;
  // Bytes of UTF-8 text above 0x7f must pass. The first byte of 中 is 0xE4, which as a signed char
  // is -28 and would count as a control character; the check compares unsigned values.
  description_["version"] = "3.1-beta+中文";
  EXPECT_TRUE(Build(dir_.Path() / "out").ok);
}

TEST(ContentBuildCrc, PiecesGiveTheSameCrcAsOnePass) {
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  auto whole = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
  // A limit of 0 is raised to 1, 7 gives 142 full pieces and one of 6 bytes, 999 leaves a single
  // byte over, and the largest value is cut to what zlib's length type holds.
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{999}, std::size_t{1000},
                            std::size_t{1} << 30, std::numeric_limits<std::size_t>::max()})
    EXPECT_EQ(tools::Crc32(bytes, limit), whole) << limit;
  // With no bytes the loop never runs and zlib's starting value, 0, is the result.
  EXPECT_EQ(tools::Crc32({}), 0u);
}

}  // namespace
