// The manifest read as records straight from its text: the checks that span the whole text come in the
// order they always did, a deep dependency chain needs no deep stack, and a file reads as its text does.
#include "platform/assets/CompactManifest.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using platform::assets::CompactManifest;

const std::string kHash(64, 'a');

std::string BundleText(std::size_t i, const std::string& dependencies) {
  return "{\"bundleName\":\"b" + std::to_string(i) + "\",\"fileName\":\"b" + std::to_string(i) +
         ".bundle\",\"fileSize\":1,\"fileCRC\":2,\"fileHash\":\"" + kHash + "\",\"encrypted\":false,\"dependencies\":[" +
         dependencies + "]}";
}

// A manifest of `n` bundles, each after the first depending on the one before it; `assets` and `tail` go
// in as they are, the assets first, as the manifest's writer orders its keys.
std::string Chain(std::size_t n, const std::string& assets = "[]", const std::string& tail = "\"formatVersion\":1") {
  std::string text = "{\"assets\":" + assets + ",\"packageName\":\"P\",\"packageVersion\":\"1\",\"bundles\":[";
  for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + BundleText(i, i ? std::to_string(i - 1) : "");
  return text + "]," + tail + "}";
}

// Runs `body` on a thread with a small stack, where a walk that recursed once per bundle would overflow.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(CompactManifestTest, ALongDependencyChainIsCheckedAndWalkedWithoutADeepStack) {
  const std::string text = Chain(200000);
  std::string error;
  std::shared_ptr<const CompactManifest> m;
  std::vector<std::uint32_t> closure;
  OnSmallStack([&] {
    m = CompactManifest::Parse(text, error);
    if (m) closure = m->BundleClosure(m->BundleCount() - 1);
  });
  ASSERT_TRUE(m) << error;
  ASSERT_EQ(closure.size(), 200000u);
  EXPECT_EQ(closure.front(), 0u);  // dependencies first
  EXPECT_EQ(closure.back(), 199999u);

  // The same chain closed into a cycle is found without a deep stack too.
  std::string cyclic = Chain(200000);
  cyclic.replace(cyclic.find("\"dependencies\":[]"), 17, "\"dependencies\":[199999]");
  OnSmallStack([&] { m = CompactManifest::Parse(cyclic, error); });
  EXPECT_FALSE(m);
  EXPECT_EQ(error, "the bundle dependencies form a cycle");
}

TEST(CompactManifestTest, TheFirstFailingCheckIsTheOneOfTheWholeTextNotTheFirstInTheText) {
  const std::string badAsset = "[{\"location\":\"a\",\"kind\":\"Text\",\"bundle\":7,\"subAssets\":[]}]";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      // The format version comes last in the text but is checked first.
      {Chain(2, badAsset, "\"formatVersion\":2"), "manifest: unsupported format version"},
      // A bundle's check comes before an asset's, though the assets come first.
      {Chain(2, badAsset).replace(Chain(2, badAsset).find("\"fileSize\":1"), 12, "\"fileSize\":-1"),
       "bundle 0: \"fileSize\" must be a number from 0 to 1099511627776"},
      // An asset's bundle index is judged once the bundles are counted.
      {Chain(2, badAsset), "asset 0: bundle index out of range"},
      // A text cut short is no JSON, whatever failed before the cut.
      {Chain(2, badAsset, "\"formatVersion\":2").substr(0, 400), "the manifest is not valid JSON"},
      // A later key of the same name wins, as in a document.
      {Chain(2, "[]", "\"formatVersion\":1,\"formatVersion\":\"1\""),
       "manifest: \"formatVersion\" must be a number from 0 to 1000"},
      {Chain(2).replace(Chain(2).find("\"fileName\":\"b1.bundle\""), 22, "\"fileName\":\"b0.bundle\""),
       "bundle 1: the file name is listed twice"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(CompactManifest::Parse(c.text, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(CompactManifestTest, AFileReadsInChunksAsItsTextDoesAndOnlyUpToItsLimit) {
  const std::string text = Chain(3000, "[{\"location\":\"a/b\",\"kind\":\"Text\",\"bundle\":2,\"subAssets\":[\"s\"]}]");
  const auto path = std::filesystem::temp_directory_path() / ("compact-manifest-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << text;
  std::string error;
  auto fromFile = CompactManifest::ParseFile(path, text.size(), error);
  ASSERT_TRUE(fromFile) << error;
  auto fromText = CompactManifest::Parse(text, error);
  ASSERT_TRUE(fromText) << error;
  EXPECT_EQ(fromFile->Expand().Serialize(), fromText->Expand().Serialize());
  ASSERT_NE(fromFile->FindAsset("a/b"), nullptr);
  EXPECT_EQ(fromFile->FindAsset("a/b")->bundle, 2u);
  EXPECT_EQ(fromFile->FindAsset("a"), nullptr);

  EXPECT_FALSE(CompactManifest::ParseFile(path, text.size() - 1, error));
  EXPECT_NE(error.find("longer than the bytes allowed"), std::string::npos) << error;
  std::filesystem::remove(path);
}

TEST(CompactManifestTest, BothJsonReadersReadAndRefuseAlike) {
  const std::string assets = "[{\"location\":\"a/b\",\"kind\":\"Text\",\"bundle\":2,\"subAssets\":[\"s\",\"t\"]}]";
  const std::string good = Chain(50, assets);
  const std::string texts[] = {
      good,
      // Escapes, numbers of other kinds, nested values no check reads, keys no check knows.
      Chain(3, "[]", "\"formatVersion\":1,\"x\":[1.5,-2,{\"y\":[null,true]}],\"packageNam\\u0065\":\"Q\\n\""),
      Chain(3).replace(Chain(3).find("\"fileCRC\":2"), 11, "\"fileCRC\":2.0"),
      Chain(3).replace(Chain(3).find("\"fileSize\":1"), 12, "\"fileSize\":18446744073709551616"),
      Chain(3).replace(Chain(3).find("\"b1.bundle\""), 11, "\"b\\u0031.bundle\""),
      Chain(3).replace(Chain(3).find("\"encrypted\":false"), 17, "\"encrypted\":nul"),
      good + " ", good + " x", good.substr(0, good.size() - 1), "[]", "\"text\"", "", "{}",
      "{\"formatVersion\":1,\"bundles\":[1]," + good.substr(1),
      // A NUL byte is no JSON, nor is anything after it (a file's zeroed tail).
      good + std::string(3, '\0'), good + std::string("\0 x", 3),
      // Nested as deep as either reader takes, and one level deeper.
      Chain(3, "[]", "\"formatVersion\":1,\"x\":" + std::string(64, '[') + std::string(64, ']')),
      Chain(3, "[]", "\"formatVersion\":1,\"x\":" + std::string(65, '[') + std::string(65, ']')),
  };
  using Reader = CompactManifest::Reader;
  for (const auto& text : texts) {
    std::string results[2];
    for (Reader reader : {Reader::OnDemand, Reader::Events}) {
      CompactManifest::UseReader(reader);
      std::string error;
      auto m = CompactManifest::Parse(text, error);
      results[reader == Reader::Events] = m ? m->Expand().Serialize() : "refused: " + error;
    }
    EXPECT_EQ(results[0], results[1]) << text.substr(0, 200);
    if (text.find('\0') != std::string::npos) EXPECT_EQ(results[1], "refused: the manifest is not valid JSON");
  }
  // A file too, up to its limit.
  const auto path = std::filesystem::temp_directory_path() / ("compact-manifest-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << good;
  for (Reader reader : {Reader::OnDemand, Reader::Events}) {
    CompactManifest::UseReader(reader);
    std::string error;
    auto m = CompactManifest::ParseFile(path, good.size(), error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->Expand().Serialize(), CompactManifest::Parse(good, error)->Expand().Serialize());
    EXPECT_FALSE(CompactManifest::ParseFile(path, good.size() - 1, error));
    EXPECT_EQ(error, "cannot read '" + path.string() + "': it is longer than the bytes allowed");
  }
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(3, '\0');
  for (Reader reader : {Reader::OnDemand, Reader::Events}) {
    CompactManifest::UseReader(reader);
    std::string error;
    EXPECT_FALSE(CompactManifest::ParseFile(path, good.size() + 3, error));
    EXPECT_EQ(error, "the manifest is not valid JSON");
  }
  std::filesystem::remove(path);
}

}  // namespace
