/*
 * Writes and reads bundles: a header, a table of entries, then their payloads end to end, with
 * little-endian numbers. Parse checks the whole table before it gives out a bundle, so later code
 * can reach payloads without further range checks. LoadAsset makes an object on first request and
 * caches it; the bundle owns it and callers get references. Stream loads go through
 * AssetBundleCreateRequest, which reads in budgeted steps in the asset phase, or at one go when
 * waited for, and then calls Parse. After Unload, loads give null.
 */
#include "platform/engine/AssetBundle.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Font.h"
#include "platform/engine/GameObjectTemplate.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"

namespace platform::engine {

namespace {

constexpr char kMagic[4] = {'L', 'B', 'D', 'L'};
// 4 bytes of magic, 4 of format version and 4 of entry count.
constexpr std::size_t kHeaderSize = 12;

// Serves both directions, ParseAssetKind and ToString. A new kind needs a row here, a wider kind
// range in Parse and a case in Make.
const std::pair<AssetKind, const char*> kKindNames[] = {
    {AssetKind::Text, "Text"},           {AssetKind::Texture2D, "Texture2D"},
    {AssetKind::Sprite, "Sprite"},       {AssetKind::AudioClip, "AudioClip"},
    {AssetKind::Font, "Font"},           {AssetKind::GameObjectTemplate, "GameObjectTemplate"},
    {AssetKind::Scene, "Scene"},
};

// Writes the low `bytes` bytes, lowest first, whatever the host's byte order: 0x0102 in 2 bytes
// becomes 02 01. Higher bits are dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutFloat(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put(out, bits, 4);
}

// Bounds-checked little-endian reads over a byte range.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // pos_ never passes size_ as long as reads are checked first, so the subtraction cannot wrap,
  // whereas pos_ + n could for a huge n.
  bool Has(std::size_t n) const { return n <= size_ - pos_; }
  // Does no check of its own; the caller must have asked Has for these bytes, or use GetU.
  std::uint64_t Get(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(data_[pos_++]) << (8 * i);
    return v;
  }
  // On failure neither `v` nor the position changes.
  bool GetU(int bytes, std::uint64_t& v) {
    if (!Has(static_cast<std::size_t>(bytes))) return false;
    v = Get(bytes);
    return true;
  }
  bool GetFloat(float& f) {
    std::uint64_t bits;
    if (!GetU(4, bits)) return false;
    auto b32 = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &b32, 4);
    return true;
  }
  const std::uint8_t* Here() const { return data_ + pos_; }
  void Skip(std::size_t n) { pos_ += n; }
  std::size_t Left() const { return size_ - pos_; }
  std::size_t Pos() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Parsing runs with exceptions off, so bad JSON comes back as a discarded value and a filled
// `error`. Callers test `error`, which must therefore be empty on entry.
nlohmann::json ParseJsonPayload(const std::uint8_t* data, std::size_t size, std::string& error) {
  auto json = nlohmann::json::parse(data, data + size, nullptr, false);
  if (json.is_discarded()) error = "payload is not valid JSON";
  return json;
}

}  // namespace

std::optional<AssetKind> ParseAssetKind(const std::string& name) {
  for (auto& [k, n] : kKindNames)
    if (name == n) return k;
  return std::nullopt;
}

const char* ToString(AssetKind kind) noexcept {
  for (auto& [k, n] : kKindNames)
    if (k == kind) return n;
  return "Unknown";
}

// The returned index is what later entries pass as `parent`. Parents have to be added before their
// children, because Parse refuses a parent that does not come earlier.
std::uint32_t AssetBundleWriter::Add(std::string name, AssetKind kind, std::vector<std::uint8_t> payload,
                                     std::optional<std::uint32_t> parent) {
  entries_.push_back({std::move(name), kind, parent.value_or(AssetBundle::kNoParent), std::move(payload)});
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

std::vector<std::uint8_t> AssetBundleWriter::Finish() const {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  Put(out, AssetBundle::kFormatVersion, 4);
  Put(out, entries_.size(), 4);
  // Offsets count from the start of the payload area, not of the file, so the table's size need
  // not be known: payloads of 10 and 5 bytes get offsets 0 and 10.
  std::uint64_t offset = 0;
  for (auto& e : entries_) {
    Put(out, e.name.size(), 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    Put(out, static_cast<std::uint8_t>(e.kind), 1);
    Put(out, e.parent, 4);
    Put(out, offset, 8);
    Put(out, e.payload.size(), 8);
    offset += e.payload.size();
  }
  // Must go in the same order as the loop above, which worked out the offsets on that basis.
  for (auto& e : entries_) out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

// Width and height come before the encoded image; Make reads them back in this order and takes the
// rest as image data.
std::vector<std::uint8_t> AssetBundleWriter::TexturePayload(int width, int height,
                                                            const std::vector<std::uint8_t>& encoded) {
  std::vector<std::uint8_t> out;
  Put(out, static_cast<std::uint32_t>(width), 4);
  Put(out, static_cast<std::uint32_t>(height), 4);
  out.insert(out.end(), encoded.begin(), encoded.end());
  return out;
}

std::vector<std::uint8_t> AssetBundleWriter::SpritePayload(float x, float y, float width, float height) {
  std::vector<std::uint8_t> out;
  for (float f : {x, y, width, height}) PutFloat(out, f);
  return out;
}

std::vector<std::uint8_t> AssetBundleWriter::AudioPayload(int channels, int frequency,
                                                          const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  Put(out, static_cast<std::uint16_t>(channels), 2);
  Put(out, static_cast<std::uint32_t>(frequency), 4);
  // The cast keeps the bit pattern of negative samples: -2 is stored as FE FF, and Make casts it
  // back to -2.
  for (auto s : samples) Put(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

// ---- loading

namespace {
void LogError(const std::string& text) {
  if (auto* e = Engine::TryCurrent()) e->GetLog().Error(text);
}
}  // namespace

std::unique_ptr<AssetBundle> AssetBundle::Parse(std::vector<std::uint8_t> bytes, std::optional<std::uint32_t> crc,
                                                std::string& error) {
  // Without a CRC the check is skipped. AssetBundleCreateRequest relies on that, having hashed the
  // bytes while reading them.
  if (crc) {
    uLong actual = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      // zlib takes a 32-bit length, so the bytes go in pieces of at most 1 GiB; 2.5 GiB takes
      // three rounds.
      auto chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      actual = crc32(actual, bytes.data() + done, chunk);
      done += chunk;
    }
    if (static_cast<std::uint32_t>(actual) != *crc) {
      error = "CRC mismatch (expected " + std::to_string(*crc) + ", got " + std::to_string(actual) + ")";
      return nullptr;
    }
  }
  Reader r(bytes.data(), bytes.size());
  // The size test comes first, as it covers the comparison and the two unchecked Get calls that
  // follow.
  if (!r.Has(kHeaderSize) || std::memcmp(r.Here(), kMagic, 4) != 0) {
    error = "not a bundle (bad magic number)";
    return nullptr;
  }
  r.Skip(4);
  std::uint32_t version = static_cast<std::uint32_t>(r.Get(4));
  if (version != kFormatVersion) {
    error = "unsupported bundle format version " + std::to_string(version);
    return nullptr;
  }
  std::uint64_t count = r.Get(4);
  // Each entry takes at least 23 bytes, which bounds a damaged count before anything is reserved.
  if (count > r.Left() / 23) {
    error = "damaged entry table (entry count " + std::to_string(count) + ")";
    return nullptr;
  }
  auto bundle = std::unique_ptr<AssetBundle>(new AssetBundle());
  bundle->entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t nameLen, kind, parent, offset, size;
    if (!r.GetU(2, nameLen) || !r.Has(nameLen)) {
      error = "truncated entry table";
      return nullptr;
    }
    std::string name(reinterpret_cast<const char*>(r.Here()), nameLen);
    r.Skip(nameLen);
    if (!r.GetU(1, kind) || !r.GetU(4, parent) || !r.GetU(8, offset) || !r.GetU(8, size)) {
      error = "truncated entry table";
      return nullptr;
    }
    // Checked before the cast to AssetKind, so Make's switch meets only kinds within this range.
    if (kind < 1 || kind > 7) {
      error = "entry '" + name + "' has an unknown kind " + std::to_string(kind);
      return nullptr;
    }
    // A parent has to come earlier in the table. This rules out cycles, so the nested texture load
    // in Make ends, and it lets Unload destroy children first by going backwards.
    if (parent != kNoParent && parent >= i) {
      error = "entry '" + name + "' has a bad parent";
      return nullptr;
    }
    bundle->entries_.push_back({std::move(name), static_cast<AssetKind>(kind), static_cast<std::uint32_t>(parent), offset, size});
  }
  // Offset 0 of the writer's payload area is right here, behind the last table entry.
  bundle->payloadStart_ = r.Pos();
  std::uint64_t payloadBytes = r.Left();
  for (auto& e : bundle->entries_) {
    // Written without offset + size, which could overflow. With 100 payload bytes, offset 90 and
    // size 20, the second test compares 20 with the 10 left and refuses.
    if (e.offset > payloadBytes || e.size > payloadBytes - e.offset) {
      error = "entry '" + e.name + "' lies outside the bundle (truncated?)";
      return nullptr;
    }
  }
  // Moved only now, because the reader has been pointing into these bytes until here.
  bundle->bytes_ = std::move(bytes);
  return bundle;
}

std::unique_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::optional<std::uint32_t> crc,
                                                         std::string* error) {
  std::string why;
  auto bundle = Parse(std::move(bytes), crc, why);
  // Written on success too, where it clears whatever text the caller's string held.
  if (error) *error = why;
  return bundle;
}

// Runs an asynchronous request to its end on the spot. On failure the result is null and the
// reason goes to the log, not to the caller.
std::unique_ptr<AssetBundle> AssetBundle::LoadFromStream(Stream& stream, std::optional<std::uint32_t> crc,
                                                         std::uint32_t managedReadBufferSize) {
  AssetBundleCreateRequest request(stream, crc, managedReadBufferSize);
  request.WaitForCompletion();
  return request.TakeAssetBundle();
}

// The stream is read over later frames, so the caller has to keep it alive until the request is
// done.
std::unique_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromStreamAsync(Stream& stream, std::optional<std::uint32_t> crc,
                                                                          std::uint32_t managedReadBufferSize) {
  return std::make_unique<AssetBundleCreateRequest>(stream, crc, managedReadBufferSize);
}

AssetBundle::~AssetBundle() = default;

// Looks only at entries without a parent, so sub-assets are not found by name. Of two equal names
// the first one wins.
std::optional<std::uint32_t> AssetBundle::Find(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].parent == kNoParent && entries_[i].name == name) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// Direct children only, in table order.
std::vector<std::uint32_t> AssetBundle::Children(std::uint32_t index) const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].parent == index) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

// Builds a new object at each call; caching is left to LoadAsset, which has also checked the
// index. A payload that is too short or out of range breaks out of the switch to the common error
// at the end.
std::unique_ptr<Object> AssetBundle::Make(std::uint32_t index, std::string& error) {
  const Entry& e = entries_[index];
  const std::uint8_t* data = bytes_.data() + payloadStart_ + e.offset;
  auto size = static_cast<std::size_t>(e.size);
  Reader r(data, size);
  switch (e.kind) {
    case AssetKind::Text:
      return std::make_unique<TextAsset>(e.name, std::vector<std::uint8_t>(data, data + size));
    case AssetKind::Font:
      return std::make_unique<Font>(e.name, std::vector<std::uint8_t>(data, data + size));
    case AssetKind::Texture2D: {
      std::uint64_t w, h;
      if (!r.GetU(4, w) || !r.GetU(4, h) || w > 65536 || h > 65536) break;
      return std::make_unique<Texture2D>(e.name, static_cast<int>(w), static_cast<int>(h),
                                         std::vector<std::uint8_t>(r.Here(), r.Here() + r.Left()));
    }
    case AssetKind::Sprite: {
      Rect rect;
      if (!r.GetFloat(rect.x) || !r.GetFloat(rect.y) || !r.GetFloat(rect.width) || !r.GetFloat(rect.height)) break;
      Ref<Texture2D> texture;
      // Going through LoadAsset makes sprites of one texture share the cached object. A sprite
      // whose parent is not a texture is still made, with an empty texture.
      if (e.parent != kNoParent && entries_[e.parent].kind == AssetKind::Texture2D) texture = LoadAsset(e.parent).As<Texture2D>();
      return std::make_unique<Sprite>(e.name, texture, rect);
    }
    case AssetKind::AudioClip: {
      std::uint64_t channels, frequency;
      // After the 6 header bytes the rest must be whole 16-bit samples: a payload of 10 bytes
      // holds two, one of 11 is refused.
      if (!r.GetU(2, channels) || !r.GetU(4, frequency) || channels == 0 || r.Left() % 2 != 0) break;
      std::vector<std::int16_t> samples(r.Left() / 2);
      for (auto& s : samples) s = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.Get(2)));
      return std::make_unique<AudioClip>(e.name, static_cast<int>(channels), static_cast<int>(frequency), std::move(samples));
    }
    case AssetKind::GameObjectTemplate: {
      auto json = ParseJsonPayload(data, size, error);
      if (!error.empty()) return nullptr;
      try {
        return std::make_unique<GameObjectTemplate>(e.name, ParseGameObjectDescription(json));
      } catch (const std::exception& ex) {
        error = ex.what();
        return nullptr;
      }
    }
    case AssetKind::Scene: {
      auto json = ParseJsonPayload(data, size, error);
      if (!error.empty()) return nullptr;
      try {
        std::vector<GameObjectDescription> objects;
        // Thrown so that a wrong layout ends in the same handler as a bad object description. A
        // single bad object fails the whole scene.
        if (!json.is_object() || !json.contains("objects") || !json["objects"].is_array())
          throw std::invalid_argument("a scene needs an \"objects\" array");
        for (auto& o : json["objects"]) objects.push_back(ParseGameObjectDescription(o));
        return std::make_unique<SceneAsset>(e.name, std::move(objects));
      } catch (const std::exception& ex) {
        error = ex.what();
        return nullptr;
      }
    }
  }
  error = "damaged payload";
  return nullptr;
}

Ref<Object> AssetBundle::LoadAsset(std::uint32_t index) {
  // An unloaded bundle or an index out of range gives null without a log line.
  if (unloaded_ || index >= entries_.size()) return nullptr;
  auto it = objects_.find(index);
  if (it != objects_.end()) return Ref<Object>(it->second.get());
  std::string error;
  auto object = Make(index, error);
  // A failure is not cached, so the next request tries again and logs again.
  if (!object) {
    LogError("Asset '" + entries_[index].name + "' of the bundle could not be made: " + error);
    return nullptr;
  }
  Ref<Object> ref(object.get());
  // Stored only after Make has returned, since Make can itself add a parent texture to objects_.
  // Moving the owner does not move the object, so `ref` stays good.
  objects_.emplace(index, std::move(object));
  return ref;
}

Ref<Object> AssetBundle::LoadAsset(const std::string& name) {
  auto index = Find(name);
  return index ? LoadAsset(*index) : Ref<Object>();
}

std::vector<Ref<Object>> AssetBundle::LoadSubAssets(std::uint32_t index) {
  std::vector<Ref<Object>> out;
  // A child that cannot be made stays in the list as a null entry, which keeps positions in step
  // with Children.
  for (auto child : Children(index)) out.push_back(LoadAsset(child));
  return out;
}

// Objects already made do not need the bytes, as Make copied their data out. The flag stops
// LoadAsset from reading the emptied buffer.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  unloaded_ = true;
  bytes_.clear();
  bytes_.shrink_to_fit();
  // Without unloadAllLoadedObjects the assets made so far stay alive with the bundle object.
  if (unloadAllLoadedObjects) {
    // Sprites borrow their textures; going in reverse entry order destroys children before parents.
    while (!objects_.empty()) objects_.erase(std::prev(objects_.end()));
  }
}

// ---- asynchronous request

AssetBundleCreateRequest::AssetBundleCreateRequest(Stream& stream, std::optional<std::uint32_t> crc,
                                                   std::uint32_t bufferSize)
    : stream_(stream), crc_(crc), bufferSize_(bufferSize == 0 ? 1024 : bufferSize) {
  // With no current engine no service is registered, serviceId_ stays 0, and the request advances
  // only through WaitForCompletion.
  if (auto* engine = Engine::TryCurrent()) {
    // The engine may still run a service that is removed during the same phase; the token tells.
    std::weak_ptr<AssetBundleCreateRequest*> token = alive_;
    // Up to about 4 MiB per asset phase: a 10 MiB bundle read in full blocks is finished in the
    // third.
    serviceId_ = engine->AddService(FramePhase::Assets, [token] {
      if (auto self = token.lock()) (*self)->Step(4u << 20);
    });
  }
}

AssetBundleCreateRequest::~AssetBundleCreateRequest() {
  // Zero means that no service was registered or that Finish has already removed it.
  if (serviceId_ != 0)
    if (auto* engine = Engine::TryCurrent()) engine->RemoveService(serviceId_);
}

float AssetBundleCreateRequest::Progress() const noexcept {
  if (done_) return 1.0f;
  // Covers the time before the first step, when the length is still negative, and an empty stream,
  // which would divide by zero.
  if (length_ <= 0) return 0.0f;
  return static_cast<float>(bytes_.size()) / static_cast<float>(length_);
}

void AssetBundleCreateRequest::WaitForCompletion() {
  while (!done_) Step(std::numeric_limits<std::size_t>::max());
}

// A callback added after the end runs at once, inside this call, so late callers are not left
// waiting.
void AssetBundleCreateRequest::OnCompleted(std::function<void()> callback) {
  if (done_) callback();
  else callbacks_.push_back(std::move(callback));
}

void AssetBundleCreateRequest::Step(std::size_t budget) {
  if (done_) return;
  std::string error;
  try {
    // A negative length marks a stream not yet looked at, so this part runs on the first step
    // only.
    if (length_ < 0) {
      if (!stream_.CanRead() || !stream_.CanSeek()) {
        error = "the stream cannot be read and sought";
      } else {
        length_ = stream_.Length();
        stream_.Seek(0, SeekOrigin::Begin);
        // The 4 GiB limit is tested before reserve, so an absurd length does not lead to a huge
        // allocation.
        if (length_ > (std::int64_t{1} << 32)) error = "bundle too large";
        else bytes_.reserve(static_cast<std::size_t>(length_));
      }
    }
    std::vector<std::uint8_t> chunk(bufferSize_);
    std::size_t spent = 0;
    while (error.empty() && static_cast<std::int64_t>(bytes_.size()) < length_ && spent < budget) {
      // The last block is cut to what is left: 2500 bytes with a buffer of 1024 are read as 1024,
      // 1024 and 452.
      auto want = static_cast<int>(std::min<std::int64_t>(bufferSize_, length_ - static_cast<std::int64_t>(bytes_.size())));
      int n = stream_.Read(chunk, 0, want);
      if (n <= 0) {
        error = "the stream ended early (truncated bundle)";
        break;
      }
      // A read may give fewer bytes than asked for, so only the first n of the chunk count, here
      // and in the CRC.
      bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + n);
      // The CRC goes with the reads, so no frame hashes a whole large bundle at its end.
      if (crc_) crcSoFar_ = static_cast<std::uint32_t>(crc32(crcSoFar_, chunk.data(), static_cast<uInt>(n)));
      spent += static_cast<std::size_t>(n);
    }
    if (error.empty() && static_cast<std::int64_t>(bytes_.size()) < length_) return;  // more next frame
    if (error.empty() && crc_ && crcSoFar_ != *crc_)
      error = "CRC mismatch (expected " + std::to_string(*crc_) + ", got " + std::to_string(crcSoFar_) + ")";
    // The CRC has been compared by now, so Parse gets none. This empties bytes_, and Progress
    // relies on done_ from then on.
    if (error.empty()) bundle_ = AssetBundle::Parse(std::move(bytes_), std::nullopt, error);
  } catch (const std::exception& ex) {
    // A stream that throws ends as a failed request instead of stopping the frame loop or the
    // waiting caller.
    error = ex.what();
  }
  if (!bundle_) LogError("Failed to load the asset bundle: " + error);
  Finish();
}

void AssetBundleCreateRequest::Finish() {
  // Set before the callbacks run, so they see a finished request, and one that calls OnCompleted
  // again is served directly.
  done_ = true;
  bytes_ = {};
  if (serviceId_ != 0) {
    if (auto* engine = Engine::TryCurrent()) engine->RemoveService(serviceId_);
    serviceId_ = 0;
  }
  // Moved out first, so the loop does not walk a member that a callback could change.
  auto callbacks = std::move(callbacks_);
  for (auto& c : callbacks) c();
}

}  // namespace platform::engine
