#include "platform/assets/CacheFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/assets/Sha256.h"

namespace platform::assets::detail {

namespace {

constexpr const char* kRecordHeader = "verified-files 1";

std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
  return what + " '" + path.string() + "': " + std::strerror(errno);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A rename is durable only once the folder that holds the new name is flushed.
void FlushFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string RecordLine(const std::string& fileName, const std::string& hash, const FileStamp& s) {
  return hash + " " + std::to_string(s.size) + " " + std::to_string(s.mtimeNs) + " " + std::to_string(s.inode) + " " +
         fileName + "\n";
}

std::filesystem::path Within(const std::filesystem::path& folder, const std::string& name) {
  return IsPlainFileName(name) ? folder / name : std::filesystem::path();
}

}  // namespace

CacheFileSystem::CacheFileSystem(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path CacheFileSystem::BundlePath(const std::string& fileName) const {
  return Within(root_ / "BundleFiles", fileName);
}

std::filesystem::path CacheFileSystem::TempPath(const BundleView& bundle) const {
  std::string fileName(bundle.fileName);
  if (!IsPlainFileName(fileName) || !IsSha256Hex(bundle.fileHash)) return {};
  return Within(DownloadFolder(), fileName + "." + std::string(bundle.fileHash) + ".part");
}

std::filesystem::path CacheFileSystem::ManifestPath(const std::string& package, const std::string& version) const {
  return Within(root_ / "ManifestFiles", PackageManifest::ManifestFileName(package, version));
}

std::filesystem::path CacheFileSystem::ManifestHashPath(const std::string& package, const std::string& version) const {
  return Within(root_ / "ManifestFiles", PackageManifest::ManifestHashFileName(package, version));
}

void CacheFileSystem::Open() {
  std::unique_lock lock(recordsMutex_);
  ++changes_;
  records_.clear();
  std::ifstream in(root_ / "verified.list", std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kRecordHeader) return;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    // A line cut short by a crash does not parse and is skipped; later lines win over earlier ones.
    std::istringstream fields(line);
    RecordEntry e;
    std::string name;
    if (!(fields >> e.hash >> e.stamp.size >> e.stamp.mtimeNs >> e.stamp.inode) || !IsSha256Hex(e.hash)) continue;
    fields.get();
    std::getline(fields, name);
    if (!IsPlainFileName(name)) continue;
    records_[name] = std::move(e);
    ++lines;
  }
  if (lines > 2 * records_.size() + 64) WriteWhole(root_ / "verified.list", Text());
}

CacheFileSystem::State CacheFileSystem::Check(const BundleView& bundle) const {
  return Check(bundle, BundlePath(std::string(bundle.fileName)), Recorded(bundle.fileName));
}

CacheFileSystem::State CacheFileSystem::Check(const BundleView& bundle, const std::filesystem::path& path,
                                              const std::optional<RecordEntry>& recorded, FileStamp* stampOut) {
  auto stamp = Stamp(path);
  if (!stamp || stamp->size != bundle.fileSize) return State::Missing;
  if (stampOut) *stampOut = *stamp;
  if (recorded && recorded->hash == bundle.fileHash && recorded->stamp == *stamp) return State::Cached;
  return State::Unverified;
}

bool CacheFileSystem::IsCached(const BundleView& bundle) const {
  auto recorded = Recorded(bundle.fileName);
  if (!recorded || recorded->hash != bundle.fileHash) return false;
  return Check(bundle, BundlePath(std::string(bundle.fileName)), recorded) == State::Cached;
}

std::optional<CacheFileSystem::RecordEntry> CacheFileSystem::Recorded(std::string_view fileName) const {
  std::shared_lock lock(recordsMutex_);
  auto it = records_.find(fileName);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void CacheFileSystem::Record(const BundleView& bundle, const FileStamp& stamp) {
  std::string fileName(bundle.fileName), hash(bundle.fileHash);
  unflushed_ += RecordLine(fileName, hash, stamp);
  ++changes_;
  std::unique_lock lock(recordsMutex_);
  records_.insert_or_assign(std::move(fileName), RecordEntry{std::move(hash), stamp});
}

void CacheFileSystem::Flush() {
  if (unflushed_.empty()) return;
  auto path = root_ / "verified.list";
  std::error_code ec;
  std::filesystem::create_directories(root_, ec);
  bool fresh = !std::filesystem::exists(path, ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {  // else the files stay whole on disk and the next run hashes them again
    if (fresh) unflushed_.insert(0, std::string(kRecordHeader) + "\n");
    WriteAll(fd, unflushed_.data(), unflushed_.size());
    ::close(fd);
  }
  unflushed_.clear();
}

std::string CacheFileSystem::KeepOnly(const std::function<bool(std::string_view fileName)>& keep) {
  std::unique_lock lock(recordsMutex_);
  ++changes_;
  if (std::erase_if(records_, [&](const auto& r) { return !keep(r.first); }) == 0) return {};
  unflushed_.clear();  // the new text holds every record
  return Text();
}

std::string CacheFileSystem::Text() const {
  std::string text = std::string(kRecordHeader) + "\n";
  for (auto& [name, e] : records_) text += RecordLine(name, e.hash, e.stamp);
  return text;
}

std::optional<FileStamp> CacheFileSystem::Stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_ino)};
}

std::string CacheFileSystem::FlushAndRename(int fd, const std::filesystem::path& from, const std::filesystem::path& to) {
  std::vector<Move> moves{{fd, from, to, {}}};
  FlushAndRename(moves);
  return moves[0].error;
}

void CacheFileSystem::FlushAndRename(std::vector<Move>& moves) {
  // The bytes reach the disk before the name does: after a crash the new name holds the whole file or
  // does not exist. Every flush comes before any rename, so that the first flush's journal commit carries
  // the others' too. A file is closed (a downloader's lock let go) only once it has its new name.
  for (auto& m : moves)
    if (::fsync(m.fd) != 0) m.error = ErrnoText("cannot flush", m.from);
  std::set<std::filesystem::path> made, renamedInto;
  for (auto& m : moves) {
    if (!m.error.empty()) continue;
    const auto folder = m.to.parent_path();
    if (!made.contains(folder)) {
      if (m.error = MakeFolder(folder); !m.error.empty()) continue;
      made.insert(folder);
    }
    if (::rename(m.from.c_str(), m.to.c_str()) != 0) m.error = ErrnoText("cannot move the verified file to", m.to);
    else renamedInto.insert(folder);
  }
  for (auto& folder : renamedInto) FlushFolder(folder);
  for (auto& m : moves)
    if (::close(m.fd) != 0 && m.error.empty()) m.error = ErrnoText("cannot close", m.to);
}

namespace {
// With `fd` locked: whether `temp` still names it (its holder may have renamed it into the cache before it
// let go) and how many bytes it has.
std::optional<std::uint64_t> StillNamed(int fd, const std::filesystem::path& temp) {
  struct stat st {}, named {};
  if (::fstat(fd, &st) != 0 || ::stat(temp.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}
}  // namespace

void CacheFileSystem::LetGoOfTemp(int fd, const std::filesystem::path& temp) {
  if (fd < 0) return;
  if (StillNamed(fd, temp) == 0u) ::unlink(temp.c_str());
  ::close(fd);
}

std::string CacheFileSystem::RemoveIdleTemp(const std::filesystem::path& temp, bool onlyEmpty) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string error;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    auto size = StillNamed(fd, temp);
    if (size && (*size == 0 || !onlyEmpty) && ::unlink(temp.c_str()) != 0) error = ErrnoText("cannot remove", temp);
  }
  ::close(fd);
  return error;
}

std::string CacheFileSystem::MakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec ? "cannot make the folder '" + folder.string() + "': " + ec.message() : std::string();
}

std::string CacheFileSystem::WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  if (auto error = MakeFolder(path.parent_path()); !error.empty()) return error;
  auto temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoText("cannot write", temp);
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    auto error = ErrnoText("cannot write", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  }
  auto error = FlushAndRename(fd, temp, path);
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

std::uint64_t CacheFileSystem::FreeBytes() const {
  std::error_code ec;
  // The cache folder may not exist yet: ask for the nearest folder that does.
  for (auto p = std::filesystem::absolute(root_, ec); !p.empty(); p = p.parent_path()) {
    auto info = std::filesystem::space(p, ec);
    if (!ec) return info.available;
    if (p == p.parent_path()) break;
  }
  return 0;
}

}  // namespace platform::assets::detail
