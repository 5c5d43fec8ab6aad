#include "platform/assets/CacheFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/assets/Sha256.h"

namespace platform::assets::detail {

namespace {

constexpr std::string_view kRecordHeader = "verified-files 1";
// A record beyond this is not read (the files are hashed again): some 100 bytes a file.
constexpr std::uint64_t kRecordLimit = std::uint64_t{256} << 20;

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

// "<hash> <size> <mtime ns> <inode> <file name>", as RecordLine writes it.
template <class Entry>
bool ParseRecordLine(std::string_view line, Entry& e, std::string_view& name) {
  auto field = [&line]() {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::string_view();
    std::string_view text = line.substr(0, blank);
    line.remove_prefix(blank + 1);
    return text;
  };
  auto number = [&](auto& value) {
    const std::string_view text = field();
    const auto end = text.data() + text.size();
    return !text.empty() && std::from_chars(text.data(), end, value).ptr == end;
  };
  const std::string_view hash = field();
  if (!IsSha256Hex(hash) || !number(e.stamp.size) || !number(e.stamp.mtimeNs) || !number(e.stamp.inode)) return false;
  e.hash.assign(hash);
  name = line;
  return IsPlainFileName(std::string(name));
}

// The record's lines in text[at...]: complete lines only (a line being appended is read next time); a line
// cut short by a crash does not parse and is skipped; later lines win over earlier ones. Gives the offset
// after the last complete line; `lines` counts the lines read, `changed` those that changed a record.
template <class Records>
std::size_t ParseRecords(std::string_view text, std::size_t at, Records& into, std::size_t* lines = nullptr,
                         std::size_t* changed = nullptr) {
  for (std::size_t end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1) {
    typename Records::mapped_type e;
    std::string_view name;
    if (!ParseRecordLine(text.substr(at, end - at), e, name)) continue;
    if (lines) ++*lines;
    // The record is written in order, so its lines mostly go in at the end.
    if (into.empty() || into.rbegin()->first < name) {
      into.emplace_hint(into.end(), std::string(name), std::move(e));
      if (changed) ++*changed;
      continue;
    }
    auto it = into.lower_bound(name);
    if (it != into.end() && it->first == name) {
      if (it->second.hash == e.hash && it->second.stamp == e.stamp) continue;
      it->second = std::move(e);
    } else {
      into.emplace_hint(it, std::string(name), std::move(e));
    }
    if (changed) ++*changed;
  }
  return at;
}

// verified.list from `from` on, with its inode and size; none when it cannot be read or is too long.
struct RecordText {
  std::string text;  // from `from` on
  std::uint64_t from = 0;
  std::uint64_t inode = 0;
};
std::optional<RecordText> ReadRecordText(const std::filesystem::path& path, std::uint64_t from, std::uint64_t inode) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<RecordText> out;
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= kRecordLimit) {
    RecordText r;
    r.inode = static_cast<std::uint64_t>(st.st_ino);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Appended to since the last read, or read whole: a rewrite is a new file.
    r.from = r.inode == inode && size >= from ? from : 0;
    r.text.resize(size - r.from);
    std::size_t done = 0;
    while (done < r.text.size()) {
      ssize_t n = ::pread(fd, r.text.data() + done, r.text.size() - done, static_cast<off_t>(r.from + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    r.text.resize(done);
    out = std::move(r);
  }
  ::close(fd);
  return out;
}

// The header's length when `text` starts with it, else none.
std::optional<std::size_t> HeaderEnd(std::string_view text) {
  if (!text.starts_with(kRecordHeader) || text.size() <= kRecordHeader.size() || text[kRecordHeader.size()] != '\n')
    return std::nullopt;
  return kRecordHeader.size() + 1;
}

}  // namespace

CacheFileSystem::CacheFileSystem(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path CacheFileSystem::BundlePath(const std::string& fileName) const {
  return Within(root_ / "BundleFiles", fileName);
}

std::string CacheFileSystem::TempName(const BundleView& bundle) {
  std::string fileName(bundle.fileName);
  if (!IsPlainFileName(fileName) || !IsSha256Hex(bundle.fileHash)) return {};
  std::string name = fileName + "." + std::string(bundle.fileHash) + ".part";
  return IsPlainFileName(name) ? name : std::string();
}

std::filesystem::path CacheFileSystem::TempPath(const BundleView& bundle) const {
  std::string name = TempName(bundle);
  return name.empty() ? std::filesystem::path() : DownloadFolder() / name;
}

std::filesystem::path CacheFileSystem::ManifestPath(const std::string& package, const std::string& version) const {
  return Within(root_ / "ManifestFiles", PackageManifest::ManifestFileName(package, version));
}

std::filesystem::path CacheFileSystem::ManifestHashPath(const std::string& package, const std::string& version) const {
  return Within(root_ / "ManifestFiles", PackageManifest::ManifestHashFileName(package, version));
}

CacheFileSystem::Lock::Lock(const std::filesystem::path& root) {
  MakeFolder(root);
  fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lock is advisory: where the folder cannot be had, or the file system has no locks, work goes on
  // without it.
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

CacheFileSystem::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

void CacheFileSystem::Open() {
  {
    std::unique_lock lock(recordsMutex_);
    ++changes_;
    records_.clear();
  }
  {
    std::lock_guard read(readMutex_);
    readTo_ = readInode_ = 0;
  }
  // A record read again after each rewrite grows by a line a verified file: it is written anew when it
  // holds many more lines than records.
  if (ReadNew() > 2 * RecordCount() + 64) {
    Lock lock(root_);
    RewriteKeeping([](std::string_view) { return true; });
  }
}

void CacheFileSystem::Refresh() { ReadNew(); }

std::size_t CacheFileSystem::ReadNew() {
  // No lock: lines are appended whole in one write and the file is replaced by rename, so a reader sees
  // complete lines, and at worst the last one still on its way, which is read next time.
  std::lock_guard reading(readMutex_);
  auto read = ReadRecordText(root_ / "verified.list", readTo_, readInode_);
  if (!read) return 0;
  const std::uint64_t from = read->from;
  std::size_t at = 0;
  readInode_ = read->inode;
  if (from == 0) {
    auto header = HeaderEnd(read->text);
    readForeign_ = !header && read->text.size() > kRecordHeader.size();
    if (!header) {
      // Damaged, or a format of its own: nothing in it counts. A header still being written is read again.
      readTo_ = readForeign_ ? read->text.size() : 0;
      return 0;
    }
    at = *header;
  } else if (readForeign_) {
    // Nor what its writer appends to it, until a record of this format replaces it.
    readTo_ = from + read->text.size();
    return 0;
  }
  std::size_t lines = 0, changed = 0;
  std::unique_lock records(recordsMutex_);
  readTo_ = from + ParseRecords(read->text, at, records_, &lines, &changed);
  if (changed > 0) ++changes_;
  return lines;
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

CacheFileSystem::State CacheFileSystem::CheckIn(const BundleFolder& folder, const BundleView& bundle,
                                                FileStamp* stampOut) const {
  // The name once in a buffer of the folder's own, looked up from the folder: no path is made or walked.
  folder.name_.assign(bundle.fileName);
  struct stat st {};
  if (folder.fd_ < 0 || !IsPlainFileName(folder.name_) || ::fstatat(folder.fd_, folder.name_.c_str(), &st, 0) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bundle.fileSize)
    return State::Missing;
  const FileStamp stamp{static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<std::uint64_t>(st.st_ino)};
  if (stampOut) *stampOut = stamp;
  std::shared_lock lock(recordsMutex_);
  auto it = records_.find(bundle.fileName);
  if (it != records_.end() && it->second.hash == bundle.fileHash && it->second.stamp == stamp) return State::Cached;
  return State::Unverified;
}

CacheFileSystem::BundleFolder::BundleFolder(const CacheFileSystem& cache)
    : fd_(::open((cache.root_ / "BundleFiles").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

CacheFileSystem::BundleFolder::~BundleFolder() {
  if (fd_ >= 0) ::close(fd_);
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
  ++changes_;
  std::unique_lock lock(recordsMutex_);
  records_.insert_or_assign(std::string(bundle.fileName), RecordEntry{std::string(bundle.fileHash), stamp});
}

void CacheFileSystem::AppendRecords(const std::vector<std::pair<BundleView, FileStamp>>& verified) const {
  std::string lines;
  for (auto& [bundle, stamp] : verified) lines += RecordLine(std::string(bundle.fileName), std::string(bundle.fileHash), stamp);
  if (lines.empty()) return;
  Lock lock(root_);
  AppendLocked(lines);
}

void CacheFileSystem::AppendLocked(const std::string& lines) const {
  if (lines.empty()) return;
  const auto path = root_ / "verified.list";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the files stay whole on disk and are hashed again
  std::string head(kRecordHeader.size() + 1, '\0');
  ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n == 0) {
    WriteAll(fd, (std::string(kRecordHeader) + "\n" + lines).c_str(), kRecordHeader.size() + 1 + lines.size());
  } else if (n == static_cast<ssize_t>(head.size()) && HeaderEnd(head)) {
    // A last line cut short by a crash ends here, so that it does not swallow the first new one.
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0) ::pread(fd, &last, 1, st.st_size - 1);
    const std::string text = last == '\n' ? lines : "\n" + lines;
    WriteAll(fd, text.data(), text.size());
  } else {
    // Lines after a wrong header would never count: the record starts again.
    WriteWhole(path, std::string(kRecordHeader) + "\n" + lines);
  }
  ::close(fd);
}

void CacheFileSystem::KeepOnly(const std::function<bool(std::string_view fileName)>& keep) {
  std::unique_lock lock(recordsMutex_);
  ++changes_;
  std::erase_if(records_, [&](const auto& r) { return !keep(r.first); });
}

std::vector<std::string> CacheFileSystem::Unkept(const std::function<bool(std::string_view fileName)>& keep) const {
  std::vector<std::string> names;
  std::shared_lock lock(recordsMutex_);
  for (auto& [name, e] : records_)
    if (!keep(name)) names.push_back(name);
  return names;
}

std::string CacheFileSystem::RewriteKeeping(const std::function<bool(std::string_view fileName)>& keep) const {
  const auto path = root_ / "verified.list";
  auto read = ReadRecordText(path, 0, 0);
  if (!read) return {};
  Records records;
  std::size_t lines = 0;
  if (auto header = HeaderEnd(read->text)) ParseRecords(read->text, *header, records, &lines);
  const std::size_t went = std::erase_if(records, [&](const auto& r) { return !keep(r.first); });
  if (went == 0 && lines <= 2 * records.size() + 64) return {};
  std::string text = std::string(kRecordHeader) + "\n";
  for (auto& [name, e] : records) text += RecordLine(name, e.hash, e.stamp);
  return WriteWhole(path, text);
}

void CacheFileSystem::FlushAll(std::vector<Arrival>& files) {
  // Side by side: flushes that wait at the same time share the file system's journal commits, where one
  // after the other each can wait for a commit of its own while the disk is busy.
  constexpr std::size_t kFlushers = 16;
  std::atomic<std::size_t> next{0};
  auto flush = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();)
      if (::fsync(files[i].fd) != 0) files[i].error = ErrnoText("cannot flush", files[i].temp);
  };
  std::vector<std::thread> flushers;
  for (std::size_t t = 1; t < std::min(kFlushers, files.size()); ++t) flushers.emplace_back(flush);
  flush();
  for (auto& t : flushers) t.join();
}

void CacheFileSystem::BringIn(std::vector<Arrival>& files) const {
  // The bytes reach the disk before the name does: after a crash the new name holds the whole file or does
  // not exist. Every flush comes before any rename, so that the first flush's journal commit carries the
  // others' too, and all of them before the lock, which other processes wait for.
  FlushAll(files);
  const auto folder = root_ / "BundleFiles";
  const std::string folderError = MakeFolder(folder);
  bool renamed = false;
  {
    Lock lock(root_);
    std::optional<Records> recorded;  // verified.list as it is now, read once a file is there already
    std::string lines;
    for (auto& f : files) {
      if (!f.error.empty()) continue;
      if (!folderError.empty()) {
        f.error = folderError;
        continue;
      }
      const auto target = BundlePath(f.bundle.fileName);
      if (auto there = Stamp(target); there && there->size == f.bundle.fileSize) {
        if (!recorded) {
          recorded.emplace();
          if (auto read = ReadRecordText(root_ / "verified.list", 0, 0))
            if (auto header = HeaderEnd(read->text)) ParseRecords(read->text, *header, *recorded);
        }
        auto it = recorded->find(f.bundle.fileName);
        if (it != recorded->end() && it->second.hash == f.bundle.fileHash && it->second.stamp == *there) {
          // Another process brought the file in: its copy stays, the temporary goes.
          ::unlink(f.temp.c_str());
          f.stamp = there;
          continue;
        }
      }
      if (::rename(f.temp.c_str(), target.c_str()) != 0) {
        f.error = ErrnoText("cannot move the verified file to", target);
        continue;
      }
      renamed = true;
      if (f.stamp = Stamp(target); !f.stamp) f.error = "the verified file vanished from the cache";
      else lines += RecordLine(f.bundle.fileName, f.bundle.fileHash, *f.stamp);
    }
    AppendLocked(lines);
  }
  // The folder is flushed after the lock: a record that a crash kept while it undid the rename names an
  // inode that no cached file has.
  if (renamed) FlushFolder(folder);
  for (auto& f : files)
    if (::close(f.fd) != 0 && f.error.empty()) f.error = ErrnoText("cannot close", f.temp);
}

std::optional<FileStamp> CacheFileSystem::Stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_ino)};
}

std::string CacheFileSystem::FlushAndRename(int fd, const std::filesystem::path& from, const std::filesystem::path& to) {
  // The bytes reach the disk before the name does: after a crash the new name holds the whole file or
  // does not exist.
  std::string error;
  if (::fsync(fd) != 0) error = ErrnoText("cannot flush", from);
  if (error.empty()) error = MakeFolder(to.parent_path());
  if (error.empty() && ::rename(from.c_str(), to.c_str()) != 0) error = ErrnoText("cannot move the verified file to", to);
  if (error.empty()) FlushFolder(to.parent_path());
  if (::close(fd) != 0 && error.empty()) error = ErrnoText("cannot close", to);
  return error;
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

std::filesystem::path CacheFileSystem::OwnTemp(const std::filesystem::path& path, const char* suffix) {
  auto temp = path;
  temp += "." + std::to_string(::getpid()) + suffix;
  return temp;
}

std::string CacheFileSystem::WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  if (auto error = MakeFolder(path.parent_path()); !error.empty()) return error;
  const auto temp = OwnTemp(path, ".tmp");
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
