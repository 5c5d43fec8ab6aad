// The engine's asset bundle: the container of one bundle's assets, loaded from a readable, seekable stream.
//
// Format (little-endian):
//   header   magic "LBDL", u32 format version (1), u32 entry count
//   entries  u16 name length, name bytes (UTF-8), u8 kind, u32 parent entry (0xFFFFFFFF: none),
//            u64 payload offset (from the start of the payload area), u64 payload size
//   payloads, one after the other
// An entry with a parent is a sub-asset of that entry (a sprite of a texture, say).
// A bundle whose CRC32 does not match, or whose structure is damaged or truncated, is refused with one
// error line; nothing is read outside the bytes the stream delivered.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Stream.h"

namespace platform::engine {

enum class AssetKind : std::uint8_t {
  Text = 1,
  Texture2D = 2,
  Sprite = 3,
  AudioClip = 4,
  Font = 5,
  GameObjectTemplate = 6,
  Scene = 7,
};
// "Text", "Texture2D", ...; nullopt for an unknown name.
std::optional<AssetKind> ParseAssetKind(const std::string& name);
const char* ToString(AssetKind kind) noexcept;

// Builds a bundle's bytes. Payload encodings per kind:
//   Text, Font             the raw bytes
//   Texture2D              u32 width, u32 height, encoded image
//   Sprite                 f32 x, y, width, height (its parent entry is the texture)
//   AudioClip              u16 channels, u32 frequency, s16 samples interleaved
//   GameObjectTemplate     the template's JSON (GameObjectTemplate.h)
//   Scene                  JSON {"objects": [template, ...]}
class AssetBundleWriter {
 public:
  // Gives the new entry's index, for parents.
  std::uint32_t Add(std::string name, AssetKind kind, std::vector<std::uint8_t> payload,
                    std::optional<std::uint32_t> parent = std::nullopt);
  std::vector<std::uint8_t> Finish() const;

  static std::vector<std::uint8_t> TexturePayload(int width, int height, const std::vector<std::uint8_t>& encoded);
  static std::vector<std::uint8_t> SpritePayload(float x, float y, float width, float height);
  static std::vector<std::uint8_t> AudioPayload(int channels, int frequency, const std::vector<std::int16_t>& samples);

 private:
  struct Entry {
    std::string name;
    AssetKind kind;
    std::uint32_t parent;
    std::vector<std::uint8_t> payload;
  };
  std::vector<Entry> entries_;
};

class AssetBundleCreateRequest;

class AssetBundle {
 public:
  static constexpr std::uint32_t kFormatVersion = 1;
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

  struct Entry {
    std::string name;
    AssetKind kind;
    std::uint32_t parent;
    std::uint64_t offset;
    std::uint64_t size;
  };

  // Reads the whole bundle from `stream` in pieces of `managedReadBufferSize` bytes (0: 1024) and checks it.
  // A given `crc` is always checked, 0 included; only a caller that passes none skips the check. Null, with
  // one error line, when the stream cannot be read and sought or the bundle is refused. The stream is not kept.
  static std::unique_ptr<AssetBundle> LoadFromStream(Stream& stream, std::optional<std::uint32_t> crc = std::nullopt,
                                                     std::uint32_t managedReadBufferSize = 0);
  // The same, spread over the frames' asset phase of the running engine; the stream must outlive the request.
  static std::unique_ptr<AssetBundleCreateRequest> LoadFromStreamAsync(Stream& stream,
                                                                      std::optional<std::uint32_t> crc = std::nullopt,
                                                                      std::uint32_t managedReadBufferSize = 0);
  // From bytes in memory; `error` receives the reason of a refusal (no log line).
  static std::unique_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::optional<std::uint32_t> crc,
                                                     std::string* error);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  // Index of the top-level entry named `name`, or nullopt.
  std::optional<std::uint32_t> Find(const std::string& name) const;
  // The asset of entry `index`, made at the first request and kept by the bundle until Unload; null (with an
  // error line) when its payload is damaged.
  Ref<Object> LoadAsset(std::uint32_t index);
  Ref<Object> LoadAsset(const std::string& name);
  // The entry's sub-assets in entry order.
  std::vector<Ref<Object>> LoadSubAssets(std::uint32_t index);
  std::vector<std::uint32_t> Children(std::uint32_t index) const;

  // Drops the bundle's data; with `unloadAllLoadedObjects` also destroys the assets it made (references to
  // them turn null).
  void Unload(bool unloadAllLoadedObjects);
  bool IsUnloaded() const noexcept { return unloaded_; }

 private:
  friend class AssetBundleCreateRequest;
  AssetBundle() = default;
  static std::unique_ptr<AssetBundle> Parse(std::vector<std::uint8_t> bytes, std::optional<std::uint32_t> crc,
                                            std::string& error);
  std::unique_ptr<Object> Make(std::uint32_t index, std::string& error);

  std::vector<std::uint8_t> bytes_;
  std::size_t payloadStart_ = 0;
  std::vector<Entry> entries_;
  std::map<std::uint32_t, std::unique_ptr<Object>> objects_;
  bool unloaded_ = false;
};

// An asynchronous bundle load. Advances in the engine's asset phase; its bundle is there once IsDone().
class AssetBundleCreateRequest {
 public:
  AssetBundleCreateRequest(Stream& stream, std::optional<std::uint32_t> crc, std::uint32_t bufferSize);
  ~AssetBundleCreateRequest();
  AssetBundleCreateRequest(const AssetBundleCreateRequest&) = delete;
  AssetBundleCreateRequest& operator=(const AssetBundleCreateRequest&) = delete;

  bool IsDone() const noexcept { return done_; }
  float Progress() const noexcept;
  // The loaded bundle once done (null after a failed load); the request gives up ownership.
  std::unique_ptr<AssetBundle> TakeAssetBundle() { return std::move(bundle_); }
  AssetBundle* GetAssetBundle() const noexcept { return bundle_.get(); }
  // Finishes the load now (a synchronous load that overtakes an asynchronous one).
  void WaitForCompletion();
  // Runs `callback` when done (at once when already done).
  void OnCompleted(std::function<void()> callback);

 private:
  void Step(std::size_t budget);
  void Finish();

  Stream& stream_;
  std::optional<std::uint32_t> crc_;
  std::uint32_t crcSoFar_ = 0;  // over the bytes read so far, a frame's share at a time
  std::uint32_t bufferSize_;
  std::vector<std::uint8_t> bytes_;
  std::int64_t length_ = -1;
  std::unique_ptr<AssetBundle> bundle_;
  bool done_ = false;
  std::uint64_t serviceId_ = 0;
  std::shared_ptr<AssetBundleCreateRequest*> alive_ = std::make_shared<AssetBundleCreateRequest*>(this);
  std::vector<std::function<void()>> callbacks_;
};

}  // namespace platform::engine
