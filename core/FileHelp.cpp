#include "core/FileHelp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/D.h"
#include "core/DataUtils.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"

namespace fs = std::filesystem;
using platform::engine::ArgumentError;
using platform::engine::IoError;

namespace {

std::string Replace(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// "*" any run, "?" one character; "*.*" is every name, as the class library has it.
bool MatchPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsFileEntry(const fs::directory_entry& e) {
  std::error_code ec;
  return !e.is_directory(ec);
}

std::vector<std::string> ListFiles(const fs::path& dir, std::string_view pattern, bool allDepths) {
  std::vector<std::string> out;
  auto take = [&](const fs::directory_entry& e) {
    if (IsFileEntry(e) && MatchPattern(e.path().filename().string(), pattern)) out.push_back(e.path().string());
  };
  if (allDepths) {
    for (auto& e : fs::recursive_directory_iterator(dir)) take(e);
  } else {
    for (auto& e : fs::directory_iterator(dir)) take(e);
  }
  return out;
}

std::vector<std::string> ListDirs(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    std::error_code ec;
    if (e.is_directory(ec) && !e.is_symlink(ec)) out.push_back(e.path().string());
  }
  return out;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool DirExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Gives the owner write permission back, so that a read-only file can be replaced or deleted.
void ResetAttributes(const fs::path& file) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) return;
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

fs::filesystem_error Errno(const std::string& what, const fs::path& path) {
  return fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

fs::path TempBeside(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  fs::path tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return tmp;
}

// The file that a write to `path` lands in: a symbolic link is followed (to any depth, as opening the path
// would), so that the link stays a link and its target gets the new content.
fs::path FollowLinks(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw fs::filesystem_error("cannot follow link", path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// The permission bits of an existing `file`, to be kept by whatever replaces it.
std::optional<fs::perms> ModeOf(const fs::path& file) {
  std::error_code ec;
  auto st = fs::status(file, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return st.permissions();
}

// Renames the finished temporary file over `file`, giving it the mode of the file it replaces; the temporary
// file is removed when that fails.
void ReplaceWith(const fs::path& tmp, const fs::path& file) {
  std::error_code ec;
  if (auto mode = ModeOf(file)) fs::permissions(tmp, *mode, fs::perm_options::replace, ec);
  if (!ec) fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw fs::filesystem_error("cannot write file", file, ec);
  }
}

// Writes the whole file under a temporary name, flushes it to disk and renames it over `file` (the target of
// `file` when it is a link).
void WriteWhole(const fs::path& path, const void* data, std::size_t size) {
  const fs::path file = FollowLinks(path);
  const fs::path tmp = TempBeside(file);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw Errno("cannot write file", file);
  auto fail = [&](const char* what) {
    auto error = Errno(what, file);
    ::close(fd);
    ::unlink(tmp.c_str());
    return error;
  };
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail("cannot write file");
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) throw fail("cannot write file");
  if (::close(fd) != 0) {
    auto error = Errno("cannot write file", file);
    ::unlink(tmp.c_str());
    throw error;
  }
  ReplaceWith(tmp, file);
}

// Copies `from` whole to a temporary name beside `to`, then renames it to `to`.
void CopyWhole(const fs::path& from, const fs::path& to) {
  const fs::path tmp = TempBeside(to);
  try {
    fs::copy_file(from, tmp);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  ReplaceWith(tmp, to);
}

std::vector<std::uint8_t> ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Errno("cannot read file", file);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Errno("cannot read file", file);
  return bytes;
}

std::string FromUtf16(const std::vector<std::uint8_t>& b, std::size_t from, bool bigEndian) {
  std::string out;
  auto unit = [&](std::size_t i) -> char16_t {
    return static_cast<char16_t>(bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]));
  };
  for (std::size_t i = from; i + 1 < b.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, c);
  }
  if ((b.size() - from) % 2) AppendUtf8(out, 0xFFFD);
  return out;
}

std::string FromUtf32(const std::vector<std::uint8_t>& b, bool bigEndian) {
  std::string out;
  for (std::size_t i = 4; i + 3 < b.size(); i += 4) {
    const char32_t c = bigEndian ? (char32_t(b[i]) << 24 | char32_t(b[i + 1]) << 16 | char32_t(b[i + 2]) << 8 | b[i + 3])
                                 : (char32_t(b[i + 3]) << 24 | char32_t(b[i + 2]) << 16 | char32_t(b[i + 1]) << 8 | b[i]);
    AppendUtf8(out, c);
  }
  return out;
}

// UTF-8 unless a byte-order mark names another encoding.
std::string DecodeText(const std::vector<std::uint8_t>& b) {
  auto starts = [&](std::initializer_list<std::uint8_t> bom) {
    return b.size() >= bom.size() && std::equal(bom.begin(), bom.end(), b.begin());
  };
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return FromUtf32(b, true);
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return FromUtf32(b, false);
  if (starts({0xEF, 0xBB, 0xBF})) return std::string(b.begin() + 3, b.end());
  if (starts({0xFE, 0xFF})) return FromUtf16(b, 2, true);
  if (starts({0xFF, 0xFE})) return FromUtf16(b, 2, false);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The class library's composite formatting of text arguments, in one pass: "{index[,alignment][:format]}"
// takes the argument (the format is for other kinds of value and leaves text as it is), "{{" and "}}" are
// braces, and an argument's own braces are never read again.
std::string Composite(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = pattern.find('}', i);
    if (c != '{' || close == std::string_view::npos) {
      out += c;
      continue;
    }
    const std::string_view item = pattern.substr(i + 1, close - i - 1);
    const std::size_t comma = item.find(','), colon = item.find(':');
    const std::size_t index = std::stoul(std::string(item.substr(0, std::min(comma, colon))));
    const std::string& arg = args.at(index);
    // Alignment pads to a width: on the left when positive, on the right when negative.
    long width = 0;
    if (comma != std::string_view::npos) width = std::stol(std::string(item.substr(comma + 1, colon - comma - 1)));
    const std::size_t wanted = static_cast<std::size_t>(width < 0 ? -width : width);
    const std::size_t pad = wanted > arg.size() ? wanted - arg.size() : 0;
    if (width > 0) out.append(pad, ' ');
    out += arg;
    if (width < 0) out.append(pad, ' ');
    i = close;
  }
  return out;
}

// Runs `steps`; on any error writes the one line and returns `failed`.
template <class R, class F>
R Safely(F&& steps, R failed, const char* pattern, std::initializer_list<std::string> paths) {
  std::string message;
  try {
    return steps();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  std::vector<std::string> args(paths);
  args.push_back(message);
  D::LogError(Composite(pattern, args));
  return failed;
}

}  // namespace

std::string FileHelp::FormatToEnginePath(const std::string& path) { return Replace(path, '\\', '/'); }

std::string FileHelp::FormatToSysFilePath(const std::string& path) { return Replace(path, '/', '\\'); }

std::optional<std::string> FileHelp::FullPathToAssetPath(const std::string& full_path) {
  const std::string dataPath =
      FormatToEnginePath(platform::engine::Engine::Current().App().dataPath.generic_string());
  if (dataPath.empty()) throw ArgumentError("String cannot be of zero length.", "oldValue");
  std::string path = FormatToEnginePath(full_path);
  if (!path.starts_with(dataPath)) return std::nullopt;
  for (std::size_t at; (at = path.find(dataPath)) != std::string::npos;) path.erase(at, dataPath.size());
  return AssetsFolderName + path;
}

std::string FileHelp::GetFileExtension(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep) || dot + 1 == path.size()) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void FileHelp::Recursive(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& paths,
                         const std::string& searchPattern) {
  const std::vector<std::string> names = ListFiles(path, searchPattern.empty() ? "*" : searchPattern, false);
  const std::vector<std::string> dirs = ListDirs(path);
  for (const auto& file : names) {
    const std::size_t sep = file.find_last_of('/');
    const std::size_t dot = file.rfind('.');
    const bool meta = dot != std::string::npos && (sep == std::string::npos || dot > sep) && file.substr(dot) == ".meta";
    if (!meta) files.push_back(FormatToEnginePath(file));
  }
  for (const auto& dir : dirs) {
    paths.push_back(FormatToEnginePath(dir));
    Recursive(dir, files, paths, searchPattern);
  }
}

std::optional<std::vector<std::string>> FileHelp::GetSpecifyFilesInFolder(
    const std::string& path, const std::optional<std::vector<std::string>>& extensions, bool exclude) {
  if (path.empty()) return std::nullopt;
  std::vector<std::string> files = ListFiles(path, "*.*", true);
  if (!extensions) return files;
  std::erase_if(files, [&](const std::string& f) {
    const bool listed = std::find(extensions->begin(), extensions->end(), GetFileExtension(f)) != extensions->end();
    return listed == exclude;
  });
  return files;
}

std::optional<std::vector<std::string>> FileHelp::GetSpecifyFilesInFolder(const std::string& path,
                                                                         const std::string& pattern) {
  if (path.empty()) return std::nullopt;
  return ListFiles(path, pattern, true);
}

std::optional<std::vector<std::string>> FileHelp::GetAllFilesInFolder(const std::string& path) {
  return GetSpecifyFilesInFolder(path, std::nullopt, false);
}

std::vector<std::string> FileHelp::GetAllDirsInFolder(const std::string& path) {
  if (path.empty()) throw ArgumentError("The path is empty.", "path");
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(path)) {
    std::error_code ec;
    if (e.is_directory(ec) && !e.is_symlink(ec)) out.push_back(e.path().string());
  }
  return out;
}

void FileHelp::CheckFileAndCreateDirWhenNeeded(const std::string& filePath) {
  if (filePath.empty()) return;
  const fs::path dir = fs::absolute(filePath).parent_path();
  if (!fs::is_directory(dir)) fs::create_directories(dir);
}

void FileHelp::CheckDirAndCreateWhenNeeded(const std::string& folderPath) {
  if (folderPath.empty() || fs::is_directory(folderPath)) return;
  fs::create_directories(folderPath);
}

void FileHelp::DeleteDirectory(const std::string& dirPath) {
  if (dirPath.empty()) throw ArgumentError("The path is empty.", "path");
  std::vector<fs::path> files, dirs;
  for (auto& e : fs::directory_iterator(dirPath)) {
    const auto st = e.symlink_status();
    (fs::is_directory(st) ? dirs : files).push_back(e.path());
  }
  for (auto& f : files) {
    ResetAttributes(f);
    fs::remove(f);
  }
  for (auto& d : dirs) DeleteDirectory(d.string());
  fs::remove_all(dirPath);
}

namespace {
// The steps every Safe write shares: the folder made, the target made writable, the bytes written whole.
bool SafeWriteWhole(const std::string& outFile, const void* data, std::size_t size, const char* pattern) {
  if (outFile.empty()) return false;
  return Safely([&] {
    FileHelp::CheckFileAndCreateDirWhenNeeded(outFile);
    const fs::path target = FollowLinks(outFile);
    if (FileExists(target.string())) ResetAttributes(target);
    WriteWhole(target, data, size);
    return true;
  }, false, pattern, {outFile});
}
}  // namespace

bool FileHelp::SafeWriteAllBytes(const std::string& outFile, const std::vector<std::uint8_t>& outBytes) {
  return SafeWriteWhole(outFile, outBytes.data(), outBytes.size(), "SafeWriteAllBytes failed! path = {0} with err = {1}");
}

bool FileHelp::SafeWriteAllLines(const std::string& outFile, const std::vector<std::string>& outLines) {
  std::string text;
  for (const auto& line : outLines) {
    text += line;
    text += '\n';
  }
  return SafeWriteWhole(outFile, text.data(), text.size(), "SafeWriteAllLines failed! path = {0} with err = {1}");
}

bool FileHelp::SafeWriteAllText(const std::string& outFile, const std::string& text) {
  return SafeWriteWhole(outFile, text.data(), text.size(), "SafeWriteAllText failed! path = {0} with err = {1}");
}

std::optional<std::vector<std::uint8_t>> FileHelp::SafeReadAllBytes(const std::string& inFile) {
  using R = std::optional<std::vector<std::uint8_t>>;
  if (inFile.empty() || !FileExists(inFile)) return std::nullopt;
  return Safely([&]() -> R {
    ResetAttributes(inFile);
    return ReadWhole(inFile);
  }, R{}, "SafeReadAllBytes failed! path = {0} with err = {1}", {inFile});
}

std::optional<std::vector<std::string>> FileHelp::SafeReadAllLines(const std::string& inFile) {
  using R = std::optional<std::vector<std::string>>;
  if (inFile.empty() || !FileExists(inFile)) return std::nullopt;
  return Safely([&]() -> R {
    ResetAttributes(inFile);
    return SplitLines(DecodeText(ReadWhole(inFile)));
  }, R{}, "SafeReadAllLines failed! path = {0} with err = {1}", {inFile});
}

std::optional<std::string> FileHelp::SafeReadAllText(const std::string& inFile) {
  using R = std::optional<std::string>;
  if (inFile.empty() || !FileExists(inFile)) return std::nullopt;
  return Safely([&]() -> R {
    ResetAttributes(inFile);
    return DecodeText(ReadWhole(inFile));
  }, R{}, "SafeReadAllText failed! path = {0} with err = {1}", {inFile});
}

bool FileHelp::SafeClearDir(const std::string& folderPath) {
  if (folderPath.empty()) return true;
  return Safely([&] {
    if (DirExists(folderPath)) DeleteDirectory(folderPath);
    fs::create_directories(folderPath);
    return true;
  }, false, "SafeClearDir failed! path = {0} with err = {1}", {folderPath});
}

bool FileHelp::SafeDeleteDir(const std::string& folderPath) {
  if (folderPath.empty()) return true;
  return Safely([&] {
    if (DirExists(folderPath)) DeleteDirectory(folderPath);
    return true;
  }, false, "SafeDeleteDir failed! path = {0} with err: {1}", {folderPath});
}

bool FileHelp::SafeDeleteFile(const std::string& filePath) {
  if (filePath.empty()) return true;
  return Safely([&] {
    if (FileExists(filePath)) {
      ResetAttributes(filePath);
      fs::remove(filePath);
    }
    return true;
  }, false, "SafeDeleteFile failed! path = {0} with err: {1}", {filePath});
}

bool FileHelp::SafeRenameFile(const std::string& sourceFileName, const std::string& destFileName) {
  if (sourceFileName.empty()) return false;
  return Safely([&] {
    if (!FileExists(sourceFileName)) return true;
    ResetAttributes(sourceFileName);
    if (destFileName.empty()) throw ArgumentError("Empty file name is not legal.", "destFileName");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destFileName, ec)))
      throw fs::filesystem_error("cannot move file", sourceFileName, destFileName,
                                 std::make_error_code(std::errc::file_exists));
    fs::rename(sourceFileName, destFileName, ec);
    if (ec == std::errc::cross_device_link) {
      // Another file system: copied whole beside the target first, so the target never holds a part.
      CopyWhole(sourceFileName, destFileName);
      fs::remove(sourceFileName);
    } else if (ec) {
      throw fs::filesystem_error("cannot move file", sourceFileName, destFileName, ec);
    }
    return true;
  }, false, "SafeRenameFile failed! path = {0} with err: {1}", {sourceFileName});
}

bool FileHelp::SafeCopyFile(const std::string& fromFile, const std::string& toFile) {
  if (fromFile.empty() || !FileExists(fromFile)) return false;
  return Safely([&] {
    if (toFile.empty()) throw ArgumentError("Empty file name is not legal.", "destFileName");
    CheckFileAndCreateDirWhenNeeded(toFile);
    const fs::path target = FollowLinks(toFile);
    if (FileExists(target.string())) ResetAttributes(target);
    CopyWhole(fromFile, target);
    return true;
  }, false, "SafeCopyFile failed! formFile = {0}, toFile = {1}, with err = {2}", {fromFile, toFile});
}
