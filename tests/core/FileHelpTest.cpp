// File helpers: Safe operations' results and single error lines, listings, deletion and path forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/FileHelp.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;
namespace fs = std::filesystem;

namespace {

class FileHelpTest : public ::testing::Test {
 protected:
  std::string P(const std::string& rel) const { return (root / rel).string(); }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(root / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool ReadOnly(const fs::path& p) { return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none; }
  static void MakeReadOnly(const fs::path& p) { fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove); }
  std::vector<std::string> Errors() const { return rig.Texts(LogType::Error); }

  EngineRig rig;
  fs::path root = rig.Root() / "files";
};

TEST_F(FileHelpTest, AbsentInputsAnswerWithoutAnyLine) {
  EXPECT_FALSE(FileHelp::SafeWriteAllText("", "x"));
  EXPECT_FALSE(FileHelp::SafeWriteAllBytes("", {1}));
  EXPECT_FALSE(FileHelp::SafeWriteAllLines("", {"a"}));
  EXPECT_EQ(FileHelp::SafeReadAllText(P("missing.txt")), std::nullopt);
  EXPECT_EQ(FileHelp::SafeReadAllBytes(""), std::nullopt);
  EXPECT_EQ(FileHelp::SafeReadAllLines(P("missing.txt")), std::nullopt);
  EXPECT_TRUE(FileHelp::SafeDeleteFile(P("missing.txt")));
  EXPECT_TRUE(FileHelp::SafeDeleteDir(""));
  EXPECT_TRUE(FileHelp::SafeDeleteDir(P("missing")));
  EXPECT_TRUE(FileHelp::SafeClearDir(""));
  EXPECT_FALSE(FileHelp::SafeRenameFile("", P("b")));
  EXPECT_TRUE(FileHelp::SafeRenameFile(P("missing.txt"), P("b.txt")));
  EXPECT_FALSE(fs::exists(root / "b.txt"));
  EXPECT_FALSE(FileHelp::SafeCopyFile(P("missing.txt"), P("b.txt")));
  EXPECT_EQ(FileHelp::GetSpecifyFilesInFolder("", "*"), std::nullopt);
  EXPECT_EQ(FileHelp::GetAllFilesInFolder(""), std::nullopt);
  EXPECT_TRUE(rig.Lines().empty());
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(FileHelpTest, WritesCreateMissingFoldersAndReadsGiveBackTheContent) {
  ASSERT_TRUE(FileHelp::SafeWriteAllText(P("a/b/c.txt"), "灰度 1\n"));
  EXPECT_EQ(FileHelp::SafeReadAllText(P("a/b/c.txt")), "灰度 1\n");
  ASSERT_TRUE(FileHelp::SafeWriteAllLines(P("lines.txt"), {"one", "", "three"}));
  EXPECT_EQ(Read("lines.txt"), "one\n\nthree\n");
  EXPECT_EQ(FileHelp::SafeReadAllLines(P("lines.txt")), (std::vector<std::string>{"one", "", "three"}));
  ASSERT_TRUE(FileHelp::SafeWriteAllBytes(P("bytes.bin"), {0, 255, 10}));
  EXPECT_EQ(FileHelp::SafeReadAllBytes(P("bytes.bin")), (std::vector<std::uint8_t>{0, 255, 10}));
  ASSERT_TRUE(FileHelp::SafeWriteAllText(P("a/b/c.txt"), ""));
  EXPECT_EQ(FileHelp::SafeReadAllText(P("a/b/c.txt")), "");
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a/b"), {}), 1);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(FileHelpTest, ReadsHonourAByteOrderMarkAndEveryLineBreak) {
  Write("utf8.txt", "\xEF\xBB\xBFok");
  Write("utf16.txt", std::string("\xFF\xFEo\0k\0", 6));
  Write("crlf.txt", "a\r\nb\rc\n");
  EXPECT_EQ(FileHelp::SafeReadAllText(P("utf8.txt")), "ok");
  EXPECT_EQ(FileHelp::SafeReadAllText(P("utf16.txt")), "ok");
  EXPECT_EQ(FileHelp::SafeReadAllLines(P("crlf.txt")), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FileHelpTest, ReadOnlyFilesAreMadeWritableAndThenReadOrReplaced) {
  Write("ro.txt", "old");
  MakeReadOnly(root / "ro.txt");
  EXPECT_EQ(FileHelp::SafeReadAllText(P("ro.txt")), "old");
  EXPECT_FALSE(ReadOnly(root / "ro.txt"));

  MakeReadOnly(root / "ro.txt");
  EXPECT_TRUE(FileHelp::SafeWriteAllText(P("ro.txt"), "new"));
  EXPECT_EQ(Read("ro.txt"), "new");

  Write("src.txt", "copied");
  MakeReadOnly(root / "ro.txt");
  EXPECT_TRUE(FileHelp::SafeCopyFile(P("src.txt"), P("ro.txt")));
  EXPECT_EQ(Read("ro.txt"), "copied");

  MakeReadOnly(root / "ro.txt");
  EXPECT_TRUE(FileHelp::SafeDeleteFile(P("ro.txt")));
  EXPECT_FALSE(fs::exists(root / "ro.txt"));
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(FileHelpTest, EachFailureIsOneErrorLineInItsWordingAndAFalseOrEmptyResult) {
  Write("file", "x");
  const std::string under = P("file/child.txt");
  EXPECT_FALSE(FileHelp::SafeWriteAllText(under, "t"));
  EXPECT_FALSE(FileHelp::SafeWriteAllBytes(under, {1}));
  EXPECT_FALSE(FileHelp::SafeWriteAllLines(under, {"l"}));
  EXPECT_FALSE(FileHelp::SafeClearDir(P("file/dir")));
  EXPECT_FALSE(FileHelp::SafeCopyFile(P("file"), under));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(rig.Lines().size(), 5u);
  EXPECT_TRUE(errors[0].starts_with("SafeWriteAllText failed! path = " + under + " with err = ")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("SafeWriteAllBytes failed! path = " + under + " with err = ")) << errors[1];
  EXPECT_TRUE(errors[2].starts_with("SafeWriteAllLines failed! path = " + under + " with err = ")) << errors[2];
  EXPECT_TRUE(errors[3].starts_with("SafeClearDir failed! path = " + P("file/dir") + " with err = ")) << errors[3];
  EXPECT_TRUE(errors[4].starts_with("SafeCopyFile failed! formFile = " + P("file") + ", toFile = " + under + ", with err = "))
      << errors[4];
  for (auto& e : errors) EXPECT_NE(e.find("Not a directory"), std::string::npos) << e;
  EXPECT_EQ(Read("file"), "x");
}

TEST_F(FileHelpTest, ErrorLinesTakeThePathsAsTheyAreEvenWithBraces) {
  Write("f{1}{{0}}", "x");
  const std::string under = P("f{1}{{0}}/child{2}.txt");
  EXPECT_FALSE(FileHelp::SafeWriteAllText(under, "t"));
  EXPECT_FALSE(FileHelp::SafeCopyFile(P("f{1}{{0}}"), under));
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("SafeWriteAllText failed! path = " + under + " with err = ")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("SafeCopyFile failed! formFile = " + P("f{1}{{0}}") + ", toFile = " + under + ", with err = "))
      << errors[1];
}

TEST_F(FileHelpTest, AFailingLogSubscriberDoesNotMakeASafeOperationThrow) {
  rig.Engine().GetLog().Subscribe([](const std::string&, const std::string&, LogType) { throw std::runtime_error("broke"); });
  Write("file", "x");
  ::testing::internal::CaptureStderr();
  bool result = true;
  EXPECT_NO_THROW(result = FileHelp::SafeWriteAllText(P("file/child.txt"), "t"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(FileHelpTest, WholeFileWritesGoThroughALinkAndKeepTheModeOfTheFileTheyReplace) {
  Write("source.txt", "new\n");
  const std::pair<const char*, std::function<bool(const std::string&)>> writes[] = {
      {"SafeWriteAllText", [](const std::string& p) { return FileHelp::SafeWriteAllText(p, "new\n"); }},
      {"SafeWriteAllBytes", [](const std::string& p) { return FileHelp::SafeWriteAllBytes(p, {'n', 'e', 'w', '\n'}); }},
      {"SafeWriteAllLines", [](const std::string& p) { return FileHelp::SafeWriteAllLines(p, {"new"}); }},
      {"SafeCopyFile", [this](const std::string& p) { return FileHelp::SafeCopyFile(P("source.txt"), p); }},
  };
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    fs::remove_all(root / "w");
    Write("w/real/target.txt", "old");
    Write("w/plain.txt", "old");
    fs::permissions(root / "w/real/target.txt", mode);
    fs::permissions(root / "w/plain.txt", mode);
    fs::create_symlink("real/target.txt", root / "w/link.txt");
    fs::create_symlink("link.txt", root / "w/link2.txt");  // a link to a link
    fs::create_symlink("real/absent.txt", root / "w/dangling.txt");
    ASSERT_TRUE(write(P("w/link2.txt")));
    ASSERT_TRUE(write(P("w/plain.txt")));
    ASSERT_TRUE(write(P("w/dangling.txt")));
    EXPECT_TRUE(fs::is_symlink(root / "w/link.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "w/link2.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "w/dangling.txt"));
    EXPECT_EQ(Read("w/real/target.txt"), "new\n");
    EXPECT_EQ(Read("w/real/absent.txt"), "new\n");
    EXPECT_EQ(Read("w/plain.txt"), "new\n");
    EXPECT_EQ(fs::status(root / "w/real/target.txt").permissions(), mode);
    EXPECT_EQ(fs::status(root / "w/plain.txt").permissions(), mode);
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(FileHelpTest, RenameMovesAcrossFileSystems) {
  // Shared memory is a file system of its own on Linux; the test folder is elsewhere.
  const fs::path other = fs::path("/dev/shm") / ("filehelp-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directories(other, ec);
  struct ::stat a{}, b{};
  if (ec || ::stat(other.c_str(), &a) != 0 || ::stat(rig.Root().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    fs::remove_all(other, ec);
    GTEST_SKIP() << "no second file system to move to";
  }
  Write("a.txt", "across");
  fs::permissions(root / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
  const bool moved = FileHelp::SafeRenameFile(P("a.txt"), (other / "b.txt").string());
  std::ifstream in(other / "b.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto perms = fs::status(other / "b.txt", ec).permissions();
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(other)) left.push_back(e.path().filename().string());
  fs::remove_all(other, ec);
  EXPECT_TRUE(moved) << (Errors().empty() ? "" : Errors()[0]);
  EXPECT_EQ(text, "across");
  EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(left, std::vector<std::string>{"b.txt"});  // no temporary file beside it
  EXPECT_FALSE(fs::exists(root / "a.txt"));
}

TEST_F(FileHelpTest, RenameMovesButNeverReplacesAnExistingTarget) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  EXPECT_FALSE(FileHelp::SafeRenameFile(P("a.txt"), P("b.txt")));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("SafeRenameFile failed! path = " + P("a.txt") + " with err: ")) << Errors()[0];
  EXPECT_EQ(Read("b.txt"), "B");
  EXPECT_FALSE(FileHelp::SafeRenameFile(P("a.txt"), P("nodir/c.txt")));  // the target folder is not created
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_TRUE(FileHelp::SafeRenameFile(P("a.txt"), P("c.txt")));
  EXPECT_EQ(Read("c.txt"), "A");
  EXPECT_FALSE(fs::exists(root / "a.txt"));
}

TEST_F(FileHelpTest, CopyCreatesTheTargetFolder) {
  Write("a.txt", "A");
  EXPECT_TRUE(FileHelp::SafeCopyFile(P("a.txt"), P("new/dir/a.txt")));
  EXPECT_EQ(Read("new/dir/a.txt"), "A");
  EXPECT_EQ(Read("a.txt"), "A");
}

TEST_F(FileHelpTest, AReadThatFailsIsOneLineAndNull) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission; no read error to provoke";
  Write("secret.txt", "s");
  fs::permissions(root / "secret.txt", fs::perms::none);
  EXPECT_EQ(FileHelp::SafeReadAllText(P("secret.txt")), std::nullopt);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].starts_with("SafeReadAllText failed! path = " + P("secret.txt") + " with err = "));
  fs::permissions(root / "secret.txt", fs::perms::owner_all);
}

TEST_F(FileHelpTest, ClearAndDeleteDirRemoveEverythingBelowIncludingReadOnlyFiles) {
  Write("d/x.txt", "x");
  Write("d/sub/y.txt", "y");
  MakeReadOnly(root / "d/sub/y.txt");
  EXPECT_TRUE(FileHelp::SafeClearDir(P("d")));
  EXPECT_TRUE(fs::is_directory(root / "d"));
  EXPECT_TRUE(fs::is_empty(root / "d"));
  EXPECT_TRUE(FileHelp::SafeClearDir(P("fresh")));
  EXPECT_TRUE(fs::is_directory(root / "fresh"));
  Write("d/z.txt", "z");
  EXPECT_TRUE(FileHelp::SafeDeleteDir(P("d")));
  EXPECT_FALSE(fs::exists(root / "d"));
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(FileHelpTest, DeletionRemovesALinkButNeverWhatItPointsTo) {
  Write("keep/precious.txt", "p");
  Write("d/file.txt", "f");
  fs::create_directory_symlink(root / "keep", root / "d/link");
  FileHelp::DeleteDirectory(P("d"));
  EXPECT_FALSE(fs::exists(root / "d"));
  EXPECT_EQ(Read("keep/precious.txt"), "p");
}

TEST_F(FileHelpTest, MissingFoldersAreErrorsForTheThrowingOperations) {
  EXPECT_THROW(FileHelp::GetAllDirsInFolder(P("missing")), fs::filesystem_error);
  EXPECT_THROW(FileHelp::DeleteDirectory(P("missing")), fs::filesystem_error);
  EXPECT_THROW(FileHelp::GetAllFilesInFolder(P("missing")), fs::filesystem_error);
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_F(FileHelpTest, RecursiveListsPreOrderSkippingExactlyDotMeta) {
  Write("r/a.txt", "");
  Write("r/x.meta", "");
  Write("r/x.META", "");
  Write("r/sub/b.txt", "");
  Write("r/sub/deep/c.txt", "");
  std::vector<std::string> files, paths;
  FileHelp::Recursive(P("r"), files, paths, "");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ((std::set<std::string>{files[0], files[1]}), (std::set<std::string>{P("r/a.txt"), P("r/x.META")}));
  EXPECT_EQ(files[2], P("r/sub/b.txt"));
  EXPECT_EQ(files[3], P("r/sub/deep/c.txt"));
  EXPECT_EQ(paths, (std::vector<std::string>{P("r/sub"), P("r/sub/deep")}));
  for (auto& f : files) EXPECT_EQ(f.find('\\'), std::string::npos);

  std::vector<std::string> txt, dirs;
  FileHelp::Recursive(P("r"), txt, dirs, "*.txt");
  EXPECT_EQ(txt.size(), 3u);
  EXPECT_EQ(dirs.size(), 2u);  // the pattern never applies to folders
}

std::set<std::string> Names(const std::optional<std::vector<std::string>>& files) {
  std::set<std::string> out;
  if (files) {
    for (auto& f : *files) out.insert(fs::path(f).filename().string());
  }
  return out;
}

TEST_F(FileHelpTest, ExtensionFilterIsExactOnTheLowerCasedExtension) {
  Write("f/A.PNG", "");
  Write("f/sub/b.txt", "");
  Write("f/noext", "");
  using Set = std::set<std::string>;
  using Exts = std::vector<std::string>;
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), Exts{".png"}, false)), Set{"A.PNG"});
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), Exts{".PNG"}, false)), Set{});
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), Exts{".png"}, true)), (Set{"b.txt", "noext"}));
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), Exts{}, false)), Set{});
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), Exts{}, true)), (Set{"A.PNG", "b.txt", "noext"}));
  EXPECT_EQ(Names(FileHelp::GetAllFilesInFolder(P("f"))), (Set{"A.PNG", "b.txt", "noext"}));
  EXPECT_EQ(Names(FileHelp::GetSpecifyFilesInFolder(P("f"), std::string("?.txt"))), Set{"b.txt"});
  EXPECT_EQ(FileHelp::GetAllDirsInFolder(P("f")), std::vector<std::string>{P("f/sub")});
}

TEST_F(FileHelpTest, PathForms) {
  EXPECT_EQ(FileHelp::FormatToEnginePath("a\\b/c"), "a/b/c");
  EXPECT_EQ(FileHelp::FormatToSysFilePath("a\\b/c"), "a\\b\\c");
  struct Ext {
    const char* path;
    const char* ext;
  };
  for (auto [path, ext] : {Ext{"dir/b.TXT", ".txt"}, Ext{"dir.d/noext", ""}, Ext{"a.tar.GZ", ".gz"}, Ext{"end.", ""}}) {
    EXPECT_EQ(FileHelp::GetFileExtension(path), ext) << path;
  }
  const std::string data = rig.Engine().App().dataPath.generic_string();
  EXPECT_EQ(FileHelp::FullPathToAssetPath(data + "/UI/a.png"), "Assets/UI/a.png");
  EXPECT_EQ(FileHelp::FullPathToAssetPath(FileHelp::FormatToSysFilePath(data) + "\\UI\\a.png"), "Assets/UI/a.png");
  EXPECT_EQ(FileHelp::FullPathToAssetPath("/elsewhere/a.png"), std::nullopt);
}

TEST_F(FileHelpTest, CheckHelpersCreateMissingFoldersOnly) {
  FileHelp::CheckFileAndCreateDirWhenNeeded(P("x/y/file.txt"));
  EXPECT_TRUE(fs::is_directory(root / "x/y"));
  EXPECT_FALSE(fs::exists(root / "x/y/file.txt"));
  FileHelp::CheckDirAndCreateWhenNeeded(P("p/q"));
  EXPECT_TRUE(fs::is_directory(root / "p/q"));
  FileHelp::CheckFileAndCreateDirWhenNeeded("");
  FileHelp::CheckDirAndCreateWhenNeeded("");
}

}  // namespace
