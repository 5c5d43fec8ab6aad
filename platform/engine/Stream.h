// Byte streams in the class library's shape: a stream base with the virtual array read, a file stream with
// its own read buffer, and a stream over bytes in memory.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace platform::engine {

enum class FileMode { CreateNew = 1, Create = 2, Open = 3, OpenOrCreate = 4, Truncate = 5, Append = 6 };
enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };
enum class FileShare { None = 0, Read = 1, Write = 2, ReadWrite = 3, Delete = 4 };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to `count` bytes into array[offset..]; gives the number delivered, 0 at the end.
  // Throws ArgumentError / ArgumentOutOfRangeError for a bad range, IoError when the read fails.
  virtual int Read(std::span<std::uint8_t> array, int offset, int count) = 0;
  // Reads into the whole span through the array read.
  int Read(std::span<std::uint8_t> buffer) { return Read(buffer, 0, static_cast<int>(buffer.size())); }
  // One byte, or -1 at the end.
  virtual int ReadByte();
  virtual void Write(std::span<const std::uint8_t> array, int offset, int count);

  virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Length() const = 0;
  virtual bool CanRead() const = 0;
  virtual bool CanSeek() const = 0;
  virtual bool CanWrite() const { return false; }
  virtual void Flush() {}
  // Releases the stream's resources; later reads throw IoError. Closing twice is harmless.
  virtual void Close() {}

 protected:
  // Throws for an array range that does not fit.
  static void CheckRange(std::size_t size, int offset, int count);
};

// A stream over a file. Reads go through its own buffer (4096 bytes) unless a read is at least as large
// as the buffer; the single-byte read always takes its byte from the buffer.
class FileStream : public Stream {
 public:
  static constexpr int kBufferSize = 4096;

  // Opens `path`; throws IoError (file missing for Open, exists for CreateNew, no permission...).
  FileStream(const std::filesystem::path& path, FileMode mode, FileAccess access, FileShare share);
  FileStream(const std::filesystem::path& path, FileMode mode);
  ~FileStream() override;

  int Read(std::span<std::uint8_t> array, int offset, int count) override;
  using Stream::Read;
  int ReadByte() override;
  void Write(std::span<const std::uint8_t> array, int offset, int count) override;
  std::int64_t Position() const override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Length() const override;
  bool CanRead() const override { return fd_ >= 0 && (access_ == FileAccess::Read || access_ == FileAccess::ReadWrite); }
  bool CanSeek() const override { return fd_ >= 0; }
  bool CanWrite() const override { return fd_ >= 0 && access_ != FileAccess::Read; }
  void Flush() override;
  void Close() override;

  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  void EnsureOpen() const;
  std::int64_t RawRead(std::uint8_t* to, std::size_t count);
  void DropReadBuffer();

  std::filesystem::path path_;
  FileAccess access_;
  int fd_ = -1;
  std::int64_t filePos_ = 0;  // where the descriptor stands
  std::array<std::uint8_t, kBufferSize> buffer_{};
  int bufPos_ = 0;
  int bufLen_ = 0;
};

// A read-only stream over bytes it owns.
class MemoryStream : public Stream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int Read(std::span<std::uint8_t> array, int offset, int count) override;
  using Stream::Read;
  std::int64_t Position() const override { return pos_; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool CanRead() const override { return !closed_; }
  bool CanSeek() const override { return !closed_; }
  void Close() override { closed_ = true; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace platform::engine
