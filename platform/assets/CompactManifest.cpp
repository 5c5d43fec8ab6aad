#include "platform/assets/CompactManifest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "platform/assets/Sha256.h"

namespace platform::assets {

namespace {

using Name = CompactManifest::Name;

// Indices of records by a name of theirs, in open addressing; the table doubles before it is half full.
class NameSlots {
 public:
  // The index of a record whose name is `name`, else `index` is entered and nullopt given.
  template <class NameOf>
  std::optional<std::uint32_t> Insert(std::string_view name, std::uint32_t index, NameOf nameOf) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(nameOf);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        slots_[i] = index + 1;
        ++count_;
        return std::nullopt;
      }
      if (nameOf(slots_[i] - 1) == name) return slots_[i] - 1;
    }
  }
  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  std::vector<std::uint32_t> Take() { return std::move(slots_); }

 private:
  template <class NameOf>
  void Grow(NameOf nameOf) {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    std::size_t mask = slots_.size() - 1;
    for (auto s : old) {
      if (s == 0) continue;
      std::size_t i = std::hash<std::string_view>{}(nameOf(s - 1)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

Name Add(std::string& pool, std::string_view text) {
  Name n{static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(text.size())};
  pool.append(text);
  return n;
}

// A value of a field that the checks read, as the text gave it.
struct Scalar {
  enum class Type : std::uint8_t { Absent, String, Unsigned, Bool, Other } type = Type::Absent;
  std::string text;
  std::uint64_t number = 0;
  bool flag = false;
};

// A field that must be an array: absent, something else, or an array whose elements all had the kind
// asked for (`bad` once one did not).
struct ArrayField {
  enum class Type : std::uint8_t { Absent, Array, Other } type = Type::Absent;
  bool bad = false;
};

std::string StrError(const std::string& where, const char* key) { return where + ": \"" + key + "\" must be a string"; }

}  // namespace

// The manifest's checks, in the order PackageManifest::Parse always made them, on the fields as they stream
// past. A record's checks run when the record ends; those that need what comes later in the text (the
// format version, the number of bundles) run at the end. The first failing check's text is the error, and
// the text is read to its end in any case, so that a text that is not JSON says so before anything else.
class ManifestReader {
 public:
  // `textBytes`: the text's length. Every name comes from the text, and every bundle and asset takes more
  // than the bytes below of it: reserved at those bounds, the pool and the records never move while they
  // grow, and the pages that they do not fill are never touched.
  ManifestReader(CompactManifest& m, std::uint64_t textBytes) : m_(m) {
    m_.pool_.reserve(textBytes);
    m_.bundles_.reserve(textBytes / 128);
    m_.assets_.reserve(textBytes / 48);
  }

  // The events of the text, in its order.
  bool null() { return Value(Kind::Other); }
  bool boolean(bool v) {
    if (Scalar* s = ScalarTarget()) {
      s->type = Scalar::Type::Bool;
      s->flag = v;
      return true;
    }
    return Value(Kind::Other);
  }
  bool number_integer(std::int64_t) { return Value(Kind::Other); }
  bool number_unsigned(std::uint64_t v) {
    if (Scalar* s = ScalarTarget()) {
      s->type = Scalar::Type::Unsigned;
      s->number = v;
      return true;
    }
    return Value(Kind::Unsigned, v);
  }
  bool string(std::string_view v) {
    if (Scalar* s = ScalarTarget()) {
      s->type = Scalar::Type::String;
      s->text.assign(v);
      return true;
    }
    return Value(Kind::String, 0, v);
  }
  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string_view k) {
    if (skip_ > 0) return true;
    key_ = FieldOf(k);
    return true;
  }

  // After the last event: the error of the first failing check, empty when none failed.
  std::string Finish();

 private:
  enum class Field : std::uint8_t {
    None, FormatVersion, PackageName, PackageVersion, Bundles, Assets,
    BundleName, FileName, FileSize, FileCRC, FileHash, Encrypted, Dependencies,
    Location, AssetKind, AssetBundle, SubAssets,
  };
  // Where the reader is: what the container being filled is.
  enum class Frame : std::uint8_t { Root, BundleList, Bundle, DependencyList, AssetList, Asset, SubAssetList };
  enum class Kind : std::uint8_t { String, Unsigned, Other };

  Field FieldOf(std::string_view k) const {
    switch (frames_.empty() ? Frame::Root : frames_.back()) {
      case Frame::Root:
        if (k == "formatVersion") return Field::FormatVersion;
        if (k == "packageName") return Field::PackageName;
        if (k == "packageVersion") return Field::PackageVersion;
        if (k == "bundles") return Field::Bundles;
        if (k == "assets") return Field::Assets;
        return Field::None;
      case Frame::Bundle:
        if (k == "bundleName") return Field::BundleName;
        if (k == "fileName") return Field::FileName;
        if (k == "fileSize") return Field::FileSize;
        if (k == "fileCRC") return Field::FileCRC;
        if (k == "fileHash") return Field::FileHash;
        if (k == "encrypted") return Field::Encrypted;
        if (k == "dependencies") return Field::Dependencies;
        return Field::None;
      case Frame::Asset:
        if (k == "location") return Field::Location;
        if (k == "kind") return Field::AssetKind;
        if (k == "bundle") return Field::AssetBundle;
        if (k == "subAssets") return Field::SubAssets;
        return Field::None;
      default:
        return Field::None;
    }
  }

  // The slot that a scalar for the current key goes to (a later key of the same name wins, as in a
  // document); null when the value is not a field's.
  Scalar* ScalarTarget() {
    if (skip_ > 0 || frames_.empty()) return nullptr;
    Frame f = frames_.back();
    if (f != Frame::Root && f != Frame::Bundle && f != Frame::Asset) return nullptr;
    switch (key_) {
      case Field::FormatVersion: return &formatVersion_;
      case Field::PackageName: return &packageName_;
      case Field::PackageVersion: return &packageVersion_;
      case Field::BundleName: return &bundleName_;
      case Field::FileName: return &fileName_;
      case Field::FileSize: return &fileSize_;
      case Field::FileCRC: return &fileCRC_;
      case Field::FileHash: return &fileHash_;
      case Field::Encrypted: return &encrypted_;
      case Field::Location: return &location_;
      case Field::AssetKind: return &kind_;
      case Field::AssetBundle: return &assetBundle_;
      default: break;
    }
    // A scalar where an array was asked for.
    if (ArrayField* a = ArrayTarget()) *a = {ArrayField::Type::Other, false};
    return nullptr;
  }
  ArrayField* ArrayTarget() {
    switch (key_) {
      case Field::Bundles: return &bundlesField_;
      case Field::Assets: return &assetsField_;
      case Field::Dependencies: return &dependenciesField_;
      case Field::SubAssets: return &subAssetsField_;
      default: return nullptr;
    }
  }

  // A scalar that is no field's own: an element of a list, or a value no check reads.
  bool Value(Kind kind, std::uint64_t number = 0, std::string_view text = {}) {
    if (skip_ > 0 || frames_.empty()) return true;
    switch (frames_.back()) {
      case Frame::BundleList: NoObject(true); break;
      case Frame::AssetList: NoObject(false); break;
      case Frame::DependencyList:
        if (kind != Kind::Unsigned) dependenciesField_.bad = true;
        // A value past 32 bits names no bundle: it stays out of range.
        else dependencies_.push_back(number > std::numeric_limits<std::uint32_t>::max()
                                         ? std::numeric_limits<std::uint32_t>::max()
                                         : static_cast<std::uint32_t>(number));
        break;
      case Frame::SubAssetList:
        if (kind != Kind::String) subAssetsField_.bad = true;
        else if (Collecting(false)) m_.subAssets_.push_back(Add(m_.pool_, text));
        break;
      default:
        // A value of another kind than the field's (an array field gets marked by the look-up itself).
        if (Scalar* s = ScalarTarget()) s->type = Scalar::Type::Other;
        break;
    }
    return true;
  }

  bool Open(bool object) {
    if (skip_ > 0) return ++skip_, true;
    if (frames_.empty()) {
      if (!object || rootIsObject_) return ++skip_, true;
      rootIsObject_ = true;
      frames_.push_back(Frame::Root);
      return true;
    }
    switch (frames_.back()) {
      case Frame::Root:
      case Frame::Bundle:
      case Frame::Asset: {
        ArrayField* a = ArrayTarget();
        if (Scalar* s = a ? nullptr : ScalarTargetOf(key_)) {
          s->type = Scalar::Type::Other;  // an object or array where a scalar was asked for
        } else if (a && !object) {
          *a = {ArrayField::Type::Array, false};
          if (key_ == Field::Bundles) return BeginList(true);
          if (key_ == Field::Assets) return BeginList(false);
          if (key_ == Field::Dependencies) dependencies_.clear();
          if (key_ == Field::SubAssets) m_.subAssets_.resize(subAssetsStart_);
          frames_.push_back(key_ == Field::Dependencies ? Frame::DependencyList : Frame::SubAssetList);
          return true;
        } else if (a) {
          *a = {ArrayField::Type::Other, false};
        }
        return ++skip_, true;
      }
      case Frame::BundleList:
        if (!object) return NoObject(true), ++skip_, true;
        frames_.push_back(Frame::Bundle);
        ResetBundle();
        return true;
      case Frame::AssetList:
        if (!object) return NoObject(false), ++skip_, true;
        frames_.push_back(Frame::Asset);
        ResetAsset();
        return true;
      case Frame::DependencyList: dependenciesField_.bad = true; return ++skip_, true;
      case Frame::SubAssetList: subAssetsField_.bad = true; return ++skip_, true;
    }
    return true;
  }

  bool Close() {
    if (skip_ > 0) return --skip_, true;
    if (frames_.empty()) return true;
    Frame f = frames_.back();
    frames_.pop_back();
    if (f == Frame::Bundle) EndBundle();
    if (f == Frame::Asset) EndAsset();
    // The key of the container that holds this one is spent.
    key_ = Field::None;
    return true;
  }

  Scalar* ScalarTargetOf(Field f) {
    Field saved = key_;
    key_ = f;
    Scalar* s = nullptr;
    switch (f) {
      case Field::FormatVersion: case Field::PackageName: case Field::PackageVersion: case Field::BundleName:
      case Field::FileName: case Field::FileSize: case Field::FileCRC: case Field::FileHash: case Field::Encrypted:
      case Field::Location: case Field::AssetKind: case Field::AssetBundle:
        s = ScalarTarget();
        break;
      default: break;
    }
    key_ = saved;
    return s;
  }

  // A new list of bundles or assets: a later key of the same name replaces an earlier one, as in a document.
  bool BeginList(bool bundles) {
    if (bundles) {
      m_.bundles_.clear();
      m_.dependencies_.clear();
      fileNames_.Clear();
      bundleError_.clear();
    } else {
      m_.assets_.clear();
      m_.subAssets_.clear();
      locations_.Clear();
      assetError_.clear();
    }
    frames_.push_back(bundles ? Frame::BundleList : Frame::AssetList);
    return true;
  }

  // Records are kept only up to the first one that fails: the later ones are never reported.
  bool Collecting(bool bundles) const { return bundles ? bundleError_.empty() : assetError_.empty(); }

  void NoObject(bool bundles) {
    if (!Collecting(bundles)) return;
    if (bundles) bundleError_ = "bundle " + std::to_string(m_.bundles_.size()) + " is not an object";
    else assetError_ = "asset " + std::to_string(m_.assets_.size()) + " is not an object";
  }

  void ResetBundle() {
    for (Scalar* s : {&bundleName_, &fileName_, &fileSize_, &fileCRC_, &fileHash_, &encrypted_}) s->type = Scalar::Type::Absent;
    dependenciesField_ = {};
    dependencies_.clear();
    key_ = Field::None;
  }
  void ResetAsset() {
    for (Scalar* s : {&location_, &kind_, &assetBundle_}) s->type = Scalar::Type::Absent;
    subAssetsField_ = {};
    subAssetsStart_ = m_.subAssets_.size();
    key_ = Field::None;
  }

  static bool Num(const Scalar& s, std::uint64_t max) { return s.type == Scalar::Type::Unsigned && s.number <= max; }
  static std::string NumError(const std::string& where, const char* key, std::uint64_t max) {
    return where + ": \"" + key + "\" must be a number from 0 to " + std::to_string(max);
  }

  void EndBundle() {
    if (!Collecting(true)) return;
    const std::uint32_t index = static_cast<std::uint32_t>(m_.bundles_.size());
    auto fail = [&](const std::string& text) { bundleError_ = "bundle " + std::to_string(index) + text; };
    auto where = [&] { return "bundle " + std::to_string(index); };
    if (bundleName_.type != Scalar::Type::String) return fail(": \"bundleName\" must be a string");
    if (fileName_.type != Scalar::Type::String) return fail(": \"fileName\" must be a string");
    if (!IsPlainFileName(fileName_.text))
      return fail(": the file name '" + fileName_.text + "' is not a plain file name");
    CompactManifest::Bundle b;
    b.fileName = Add(m_.pool_, fileName_.text);
    auto nameOf = [this](std::uint32_t i) { return m_.Text(m_.bundles_[i].fileName); };
    if (fileNames_.Insert(fileName_.text, index, nameOf)) return fail(": the file name is listed twice");
    if (!Num(fileSize_, std::uint64_t{1} << 40)) return bundleError_ = NumError(where(), "fileSize", std::uint64_t{1} << 40), void();
    if (!Num(fileCRC_, 0xFFFFFFFFu)) return bundleError_ = NumError(where(), "fileCRC", 0xFFFFFFFFu), void();
    if (fileHash_.type != Scalar::Type::String) return fail(": \"fileHash\" must be a string");
    // The hash names the file's temporary in the cache, so it is checked as strictly as the hash file's.
    for (auto& c : fileHash_.text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsSha256Hex(fileHash_.text)) return fail(": \"fileHash\" must be a SHA-256 of 64 hexadecimal digits");
    if (encrypted_.type != Scalar::Type::Bool) return fail(": \"encrypted\" must be true or false");
    if (dependenciesField_.type != ArrayField::Type::Array) return fail(": \"dependencies\" must be an array");
    if (dependenciesField_.bad) return fail(": dependencies must be bundle indices");
    b.bundleName = Add(m_.pool_, bundleName_.text);
    b.fileSize = fileSize_.number;
    b.fileCRC = static_cast<std::uint32_t>(fileCRC_.number);
    b.fileHash = Add(m_.pool_, fileHash_.text);
    b.encrypted = encrypted_.flag;
    b.firstDependency = static_cast<std::uint32_t>(m_.dependencies_.size());
    b.dependencyCount = static_cast<std::uint32_t>(dependencies_.size());
    m_.dependencies_.insert(m_.dependencies_.end(), dependencies_.begin(), dependencies_.end());
    m_.bundles_.push_back(b);
  }

  void EndAsset() {
    if (!Collecting(false)) return;
    const std::uint32_t index = static_cast<std::uint32_t>(m_.assets_.size());
    auto fail = [&](const std::string& text) { assetError_ = "asset " + std::to_string(index) + text; };
    if (location_.type != Scalar::Type::String) return fail(": \"location\" must be a string");
    if (kind_.type != Scalar::Type::String) return fail(": \"kind\" must be a string");
    auto kind = engine::ParseAssetKind(kind_.text);
    if (!kind) return fail(": unknown kind");
    if (!Num(assetBundle_, 0xFFFFFFFFu))
      return assetError_ = NumError("asset " + std::to_string(index), "bundle", 0xFFFFFFFFu), void();
    CompactManifest::Asset a;
    a.kind = *kind;
    a.bundle = static_cast<std::uint32_t>(assetBundle_.number);
    a.location = Add(m_.pool_, location_.text);
    a.firstSubAsset = static_cast<std::uint32_t>(subAssetsStart_);
    a.subAssetCount = static_cast<std::uint32_t>(m_.subAssets_.size() - subAssetsStart_);
    // Kept also when a later check fails: the bundle range of the assets before it is checked at the end.
    m_.assets_.push_back(a);
    if (subAssetsField_.type != ArrayField::Type::Array) return fail(": \"subAssets\" must be an array");
    if (subAssetsField_.bad) return fail(": sub-asset names must be strings");
    auto nameOf = [this](std::uint32_t i) { return m_.Text(m_.assets_[i].location); };
    if (locations_.Insert(location_.text, index, nameOf)) return fail(": the location is listed twice");
  }

  CompactManifest& m_;
  std::vector<Frame> frames_;
  std::size_t skip_ = 0;  // depth inside a value that no check reads
  Field key_ = Field::None;
  bool rootIsObject_ = false;
  Scalar formatVersion_, packageName_, packageVersion_;
  ArrayField bundlesField_, assetsField_;
  // The record being read.
  Scalar bundleName_, fileName_, fileSize_, fileCRC_, fileHash_, encrypted_;
  ArrayField dependenciesField_;
  std::vector<std::uint32_t> dependencies_;
  Scalar location_, kind_, assetBundle_;
  ArrayField subAssetsField_;
  std::size_t subAssetsStart_ = 0;
  // The first failing record of each list: its check's text.
  std::string bundleError_, assetError_;
  NameSlots fileNames_, locations_;
};

std::string ManifestReader::Finish() {
  if (!rootIsObject_ || frames_.size() != 0) return "the manifest is not valid JSON";
  if (!Num(formatVersion_, 1000)) return NumError("manifest", "formatVersion", 1000);
  if (formatVersion_.number != PackageManifest::kFormatVersion) return "manifest: unsupported format version";
  if (packageName_.type != Scalar::Type::String) return StrError("manifest", "packageName");
  if (packageVersion_.type != Scalar::Type::String) return StrError("manifest", "packageVersion");
  if (!IsPlainFileName(packageName_.text) || !IsPlainFileName(packageVersion_.text))
    return "manifest: the package name and version must be plain names";
  if (bundlesField_.type != ArrayField::Type::Array) return "manifest: \"bundles\" must be an array";
  if (!bundleError_.empty()) return bundleError_;
  const std::uint32_t n = static_cast<std::uint32_t>(m_.bundles_.size());
  for (std::uint32_t i = 0; i < n; ++i)
    for (auto d : m_.BundleAt(i).dependencies)
      if (d >= n || d == i) return "bundle " + std::to_string(i) + ": bad dependency";
  // Dependency cycles would make a load wait on itself. Depth first with a stack of its own, so that a
  // long chain costs memory in proportion to the bundles, not the thread's stack.
  {
    std::vector<std::uint8_t> mark(n);  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path;  // bundle, next dependency
    for (std::uint32_t start = 0; start < n; ++start) {
      if (mark[start] != 0) continue;
      mark[start] = 1;
      path.emplace_back(start, 0);
      while (!path.empty()) {
        auto& [b, next] = path.back();
        const auto& bundle = m_.bundles_[b];
        if (next == bundle.dependencyCount) {
          mark[b] = 2;
          path.pop_back();
          continue;
        }
        std::uint32_t d = m_.dependencies_[bundle.firstDependency + next++];
        if (mark[d] == 1) return "the bundle dependencies form a cycle";
        if (mark[d] == 0) {
          mark[d] = 1;
          path.emplace_back(d, 0);
        }
      }
    }
  }
  if (assetsField_.type != ArrayField::Type::Array) return "manifest: \"assets\" must be an array";
  // The assets kept are those before the first failing one, and that one too when its failing check comes
  // after the check of its bundle index.
  for (std::size_t i = 0; i < m_.assets_.size(); ++i)
    if (m_.assets_[i].bundle >= n) return "asset " + std::to_string(i) + ": bundle index out of range";
  if (!assetError_.empty()) return assetError_;
  m_.packageName_ = Add(m_.pool_, packageName_.text);
  m_.packageVersion_ = Add(m_.pool_, packageVersion_.text);
  m_.assetSlots_ = locations_.Take();
  m_.fileSlots_ = fileNames_.Take();
  return {};
}

namespace {

namespace od = simdjson::ondemand;

// Deeper than any manifest needs (four levels): a text nested deeper is refused as no JSON, so that the
// walk below has a bound.
constexpr std::size_t kMaxDepth = 64;

// The text of a manifest file in memory of its own, with the padding the parser reads past the end; the
// pages that the parser has gone past are given back as it goes.
class MappedText {
 public:
  ~MappedText() {
    if (data_) ::munmap(data_, mapped_);
  }
  bool Load(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      error = "cannot read '" + path.string() + "': " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
      ::close(fd);
      error = "cannot read '" + path.string() + "': it is longer than the bytes allowed";
      return false;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    mapped_ = size_ + simdjson::SIMDJSON_PADDING;
    void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      error = "cannot read '" + path.string() + "': " + std::strerror(errno);
      return false;
    }
    data_ = static_cast<char*>(p);
    std::size_t done = 0;
    while (done < size_) {
      ssize_t n = ::read(fd, data_ + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != size_) {
      error = "cannot read '" + path.string() + "': it changed while it was read";
      return false;
    }
    return true;
  }
  simdjson::padded_string_view View() const { return simdjson::padded_string_view(data_, size_, mapped_); }
  // Gives back the whole pages before `at`, which the parser reads no more.
  void ReleaseBefore(const char* at) {
    if (!data_ || at < data_ || at > data_ + size_) return;
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t upto = static_cast<std::size_t>(at - data_) / page * page;
    if (upto <= released_ + (std::size_t{1} << 20)) return;
    ::madvise(data_ + released_, upto - released_, MADV_DONTNEED);
    released_ = upto;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0, mapped_ = 0, released_ = 0;
};

// A string's text as it stands between its quotes when it has no escapes (most do), else unescaped by the
// parser into its own buffer.
bool StringOf(od::value& value, std::string_view& text) {
  std::string_view token = value.raw_json_token();
  token = token.substr(0, token.rfind('"') + 1);  // the blanks up to the next token go
  if (token.size() >= 2 && token.find('\\') == std::string_view::npos) {
    od::raw_json_string raw;
    if (value.get_raw_json_string().get(raw) != simdjson::SUCCESS) return false;
    text = token.substr(1, token.size() - 2);
    return true;
  }
  return value.get_string().get(text) == simdjson::SUCCESS;
}

bool KeyOf(od::field& field, std::string_view& key) {
  const char* begin = field.key().raw();
  const char* end = begin;
  while (*end != '"' && *end != '\\') ++end;  // the parser has found the string closed
  if (*end == '"') {
    key = std::string_view(begin, static_cast<std::size_t>(end - begin));
    return true;
  }
  return field.unescaped_key().get(key) == simdjson::SUCCESS;
}

// Walks one value of the text and hands its events to the reader. Every value is read to its end, fields
// that no check reads included, so the whole text is checked for JSON. false on the first thing that is
// not JSON. `text`, when given, gets back what the walk has gone past, record by record.
bool Walk(od::value value, ManifestReader& reader, std::size_t depth, od::document& document, MappedText* text) {
  od::json_type type;
  if (depth > kMaxDepth || value.type().get(type) != simdjson::SUCCESS) return false;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (value.get_object().get(object) != simdjson::SUCCESS) return false;
      reader.start_object(0);
      for (auto&& result : object) {
        od::field field;
        std::string_view key;
        if (std::move(result).get(field) != simdjson::SUCCESS || !KeyOf(field, key)) return false;
        reader.key(key);
        if (!Walk(field.value(), reader, depth + 1, document, text)) return false;
      }
      return reader.end_object();
    }
    case od::json_type::array: {
      od::array array;
      if (value.get_array().get(array) != simdjson::SUCCESS) return false;
      reader.start_array(0);
      for (auto element : array) {
        od::value v;
        if (element.get(v) != simdjson::SUCCESS || !Walk(v, reader, depth + 1, document, text)) return false;
        const char* at = nullptr;
        if (text && depth == 1 && document.current_location().get(at) == simdjson::SUCCESS) text->ReleaseBefore(at);
      }
      return reader.end_array();
    }
    case od::json_type::string: {
      std::string_view s;
      return StringOf(value, s) && reader.string(s);
    }
    case od::json_type::number: {
      // As the JSON library counts them: a whole number without sign that fits 64 bits is unsigned; any
      // other number is some other kind, once it is a number at all.
      std::uint64_t u;
      if (value.get_uint64().get(u) == simdjson::SUCCESS) return reader.number_unsigned(u);
      double d;
      if (value.get_double().get(d) != simdjson::SUCCESS) {
        std::int64_t i;
        if (value.get_int64().get(i) != simdjson::SUCCESS) return false;
      }
      return reader.number_integer(0);
    }
    case od::json_type::boolean: {
      bool b;
      if (value.get_bool().get(b) != simdjson::SUCCESS) return false;
      return reader.boolean(b);
    }
    case od::json_type::null: {
      bool isNull = false;
      if (value.is_null().get(isNull) != simdjson::SUCCESS || !isNull) return false;
      return reader.null();
    }
  }
  return false;
}

// The JSON library's event interface, handed on to the reader.
class LibraryEvents {
 public:
  using json = nlohmann::json;
  explicit LibraryEvents(ManifestReader& reader) : reader_(reader) {}
  bool null() { return reader_.null(); }
  bool boolean(bool v) { return reader_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return reader_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return reader_.number_unsigned(v); }
  bool number_float(json::number_float_t, const json::string_t&) { return reader_.number_integer(0); }
  bool string(json::string_t& v) { return reader_.string(v); }
  bool binary(json::binary_t&) { return reader_.null(); }
  bool start_object(std::size_t n) { return Deeper() && reader_.start_object(n); }
  bool start_array(std::size_t n) { return Deeper() && reader_.start_array(n); }
  bool end_object() { return --depth_, reader_.end_object(); }
  bool end_array() { return --depth_, reader_.end_array(); }
  bool key(json::string_t& k) { return reader_.key(k); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    syntaxError_ = true;
    return false;
  }
  bool SyntaxError() const noexcept { return syntaxError_; }

 private:
  // A text nested deeper than the On-Demand reader takes is no JSON here either.
  bool Deeper() {
    if (++depth_ <= kMaxDepth + 1) return true;
    syntaxError_ = true;
    return false;
  }

  ManifestReader& reader_;
  std::size_t depth_ = 0;
  bool syntaxError_ = false;
};

// The text of a file in chunks, as the JSON library's input: a forward pass, at most `limit` bytes.
class ChunkedFile {
 public:
  ChunkedFile(int fd, std::uint64_t limit) : fd_(fd), left_(limit), buffer_(1 << 16) { Fill(); }
  bool AtEnd() const noexcept { return at_ == end_; }
  void Advance() {
    if (++at_ == end_) Fill();
  }
  const std::string& Error() const noexcept { return error_; }
  bool SawNul() const noexcept { return sawNul_; }

  struct Iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    ChunkedFile* file = nullptr;  // null: the end
    const char& operator*() const { return file->buffer_[file->at_]; }
    Iterator& operator++() {
      file->Advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      file->Advance();
      return before;
    }
    bool operator==(const Iterator& other) const { return Ended() == other.Ended(); }
    bool Ended() const { return !file || file->AtEnd(); }
  };

 private:
  void Fill() {
    at_ = end_ = 0;
    while (left_ > 0) {
      ssize_t n = ::read(fd_, buffer_.data(), std::min<std::uint64_t>(buffer_.size(), left_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = std::strerror(errno);
      if (n <= 0) return;
      end_ = static_cast<std::size_t>(n);
      left_ -= static_cast<std::uint64_t>(n);
      if (std::memchr(buffer_.data(), 0, end_)) sawNul_ = true;
      return;
    }
    if (left_ == 0) {
      // Bytes past the limit make the text too long to read.
      char extra;
      if (::read(fd_, &extra, 1) == 1) error_ = "it is longer than the bytes allowed";
    }
  }
  int fd_;
  std::uint64_t left_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  std::string error_;
  bool sawNul_ = false;
};

std::shared_ptr<const CompactManifest> Finished(std::shared_ptr<CompactManifest> m, ManifestReader& reader, bool json,
                                                std::string& error) {
  error = json ? reader.Finish() : "the manifest is not valid JSON";
  if (!error.empty()) return nullptr;
  return m;
}

// `sawNul` says, after the parse, whether the text had a NUL byte: the JSON library takes one for the end
// of the text and would pass over what follows it (a file's zeroed tail, say), where JSON has none.
template <class Input, class SawNul>
std::shared_ptr<const CompactManifest> ReadEvents(Input first, Input last, std::uint64_t textBytes, SawNul sawNul,
                                                  std::string& error) {
  auto m = std::make_shared<CompactManifest>();
  ManifestReader reader(*m, textBytes);
  LibraryEvents events(reader);
  nlohmann::json::sax_parse(first, last, &events);
  return Finished(std::move(m), reader, !events.SyntaxError() && !sawNul(), error);
}

std::shared_ptr<const CompactManifest> ReadEventsFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                                      std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read '" + path.string() + "': " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  ChunkedFile file(fd, maxBytes);
  auto m = ReadEvents(ChunkedFile::Iterator{&file}, ChunkedFile::Iterator{}, std::min(size, maxBytes),
                      [&] { return file.SawNul(); }, error);
  ::close(fd);
  if (!file.Error().empty()) {
    error = "cannot read '" + path.string() + "': " + file.Error();
    return nullptr;
  }
  return m;
}

// `text` with the padding the parser reads past its end.
std::shared_ptr<const CompactManifest> Read(simdjson::padded_string_view text, MappedText* mapped, std::string& error) {
  auto m = std::make_shared<CompactManifest>();
  ManifestReader reader(*m, text.size());
  od::parser parser;
  od::document document;
  bool ok = parser.allocate(text.size(), kMaxDepth + 1) == simdjson::SUCCESS &&
            parser.iterate(text).get(document) == simdjson::SUCCESS;
  if (ok) {
    // A scalar at the top is a document of its own kind in the parser: it is no manifest either way.
    od::json_type type;
    if (document.type().get(type) != simdjson::SUCCESS || type != od::json_type::object) {
      ok = false;
    } else {
      od::value root;
      ok = document.get_value().get(root) == simdjson::SUCCESS && Walk(root, reader, 0, document, mapped) &&
           document.current_location().error() == simdjson::OUT_OF_BOUNDS;  // nothing after it
    }
  }
  return Finished(std::move(m), reader, ok, error);
}

std::atomic<CompactManifest::Reader> usedReader{CompactManifest::Reader::OnDemand};

}  // namespace

void CompactManifest::UseReader(Reader reader) noexcept { usedReader = reader; }
CompactManifest::Reader CompactManifest::UsedReader() noexcept { return usedReader; }

std::shared_ptr<const CompactManifest> CompactManifest::Parse(std::string_view text, std::string& error) {
  if (usedReader == Reader::Events)
    return ReadEvents(text.begin(), text.end(), text.size(), [&] { return text.find('\0') != std::string_view::npos; },
                      error);
  const simdjson::padded_string padded(text);
  return Read(padded, nullptr, error);
}

std::shared_ptr<const CompactManifest> CompactManifest::ParseFile(const std::filesystem::path& path,
                                                                  std::uint64_t maxBytes, std::string& error) {
  if (usedReader == Reader::Events) return ReadEventsFile(path, maxBytes, error);
  MappedText text;
  if (!text.Load(path, maxBytes, error)) return nullptr;
  return Read(text.View(), &text, error);
}

std::shared_ptr<const CompactManifest> CompactManifest::From(const PackageManifest& source) {
  auto m = std::make_shared<CompactManifest>();
  m->packageName_ = Add(m->pool_, source.packageName);
  m->packageVersion_ = Add(m->pool_, source.packageVersion);
  NameSlots fileNames;  // the first of two bundles with one file name is the one found
  for (auto& r : source.bundles) {
    Bundle b;
    b.bundleName = Add(m->pool_, r.bundleName);
    b.fileName = Add(m->pool_, r.fileName);
    b.fileHash = Add(m->pool_, r.fileHash);
    b.fileSize = r.fileSize;
    b.fileCRC = r.fileCRC;
    b.encrypted = r.encrypted;
    b.firstDependency = static_cast<std::uint32_t>(m->dependencies_.size());
    b.dependencyCount = static_cast<std::uint32_t>(r.dependencies.size());
    m->dependencies_.insert(m->dependencies_.end(), r.dependencies.begin(), r.dependencies.end());
    const auto index = static_cast<std::uint32_t>(m->bundles_.size());
    m->bundles_.push_back(b);
    fileNames.Insert(r.fileName, index, [&](std::uint32_t i) { return m->Text(m->bundles_[i].fileName); });
  }
  m->fileSlots_ = fileNames.Take();
  NameSlots locations;
  for (auto& r : source.assets) {
    Asset a;
    a.location = Add(m->pool_, r.location);
    a.kind = r.kind;
    a.bundle = r.bundle;
    a.firstSubAsset = static_cast<std::uint32_t>(m->subAssets_.size());
    a.subAssetCount = static_cast<std::uint32_t>(r.subAssets.size());
    for (auto& s : r.subAssets) m->subAssets_.push_back(Add(m->pool_, s));
    const auto index = static_cast<std::uint32_t>(m->assets_.size());
    m->assets_.push_back(a);
    // The first of two assets at one location is the one found, as a scan would.
    if (locations.Insert(r.location, index, [&](std::uint32_t i) { return m->Text(m->assets_[i].location); }))
      continue;
  }
  m->assetSlots_ = locations.Take();
  return m;
}

PackageManifest CompactManifest::Expand() const {
  PackageManifest out;
  out.packageName = PackageName();
  out.packageVersion = PackageVersion();
  out.bundles.reserve(bundles_.size());
  for (std::uint32_t i = 0; i < BundleCount(); ++i) out.bundles.push_back(Record(i));
  out.assets.reserve(assets_.size());
  for (auto& a : assets_) {
    AssetRecord r{std::string(Text(a.location)), a.kind, a.bundle, {}};
    for (std::uint32_t k = 0; k < a.subAssetCount; ++k) r.subAssets.emplace_back(Text(subAssets_[a.firstSubAsset + k]));
    out.assets.push_back(std::move(r));
  }
  return out;
}

BundleView CompactManifest::BundleAt(std::uint32_t index) const noexcept {
  const Bundle& b = bundles_[index];
  return BundleView(Text(b.bundleName), Text(b.fileName), b.fileSize, b.fileCRC, Text(b.fileHash), b.encrypted,
                    std::span<const std::uint32_t>(dependencies_.data() + b.firstDependency, b.dependencyCount));
}

BundleRecord CompactManifest::Record(std::uint32_t index) const {
  BundleView b = BundleAt(index);
  return BundleRecord{std::string(b.bundleName), std::string(b.fileName), b.fileSize, b.fileCRC, std::string(b.fileHash),
                      b.encrypted, std::vector<std::uint32_t>(b.dependencies.begin(), b.dependencies.end())};
}

const CompactManifest::Asset* CompactManifest::FindAsset(std::string_view location) const noexcept {
  if (assetSlots_.empty()) return nullptr;
  std::size_t mask = assetSlots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(location) & mask;; i = (i + 1) & mask) {
    if (assetSlots_[i] == 0) return nullptr;
    const Asset& a = assets_[assetSlots_[i] - 1];
    if (Text(a.location) == location) return &a;
  }
}

std::optional<std::uint32_t> CompactManifest::FindFile(std::string_view fileName) const noexcept {
  if (fileSlots_.empty()) return std::nullopt;
  std::size_t mask = fileSlots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(fileName) & mask;; i = (i + 1) & mask) {
    if (fileSlots_[i] == 0) return std::nullopt;
    if (Text(bundles_[fileSlots_[i] - 1].fileName) == fileName) return fileSlots_[i] - 1;
  }
}

std::optional<std::uint32_t> CompactManifest::FindBundle(std::string_view bundleName) const noexcept {
  for (std::uint32_t i = 0; i < BundleCount(); ++i)
    if (Text(bundles_[i].bundleName) == bundleName) return i;
  return std::nullopt;
}

std::vector<std::uint32_t> CompactManifest::BundleClosure(std::uint32_t bundle) const {
  std::vector<std::uint32_t> out;
  if (bundle >= bundles_.size()) return out;
  std::vector<bool> seen(bundles_.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> path{{bundle, 0}};  // bundle, next dependency
  seen[bundle] = true;
  while (!path.empty()) {
    auto& [b, next] = path.back();
    const Bundle& record = bundles_[b];
    if (next == record.dependencyCount) {
      out.push_back(b);
      path.pop_back();
      continue;
    }
    std::uint32_t d = dependencies_[record.firstDependency + next++];
    if (d < bundles_.size() && !seen[d]) {
      seen[d] = true;
      path.emplace_back(d, 0);
    }
  }
  return out;
}

std::size_t CompactManifest::HeldBytes() const noexcept {
  // What is filled: capacity reserved beyond it is never touched.
  return pool_.size() + bundles_.size() * sizeof(Bundle) + dependencies_.size() * 4 + assets_.size() * sizeof(Asset) +
         subAssets_.size() * sizeof(Name) + assetSlots_.size() * 4 + fileSlots_.size() * 4;
}

}  // namespace platform::assets
