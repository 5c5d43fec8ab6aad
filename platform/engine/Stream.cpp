/*
 * Implements the shared range check and default byte operations, then a stream over a POSIX
 * descriptor and one over bytes in memory. The file stream buffers reads but writes straight to
 * the descriptor, so the descriptor can stand ahead of the reader; filePos_ tracks the descriptor,
 * and the unread part of the buffer is subtracted to get the logical position. Seeking and writing
 * after a read must therefore first settle that difference. Failures of system calls become
 * IoError with the errno text.
 */
#include "platform/engine/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/engine/Errors.h"

namespace platform::engine {

// Negatives are refused before the casts, which would turn them into huge sizes. The sum is taken
// in size_t because two large ints could overflow int. An offset equal to the size is valid with a
// count of 0.
void Stream::CheckRange(std::size_t size, int offset, int count) {
  if (offset < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "offset");
  if (count < 0) throw ArgumentOutOfRangeError("Non-negative number required.", "count");
  if (static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size)
    throw ArgumentError("Offset and length were out of bounds for the array.", "array");
}

int Stream::ReadByte() {
  std::uint8_t b = 0;
  return Read(std::span<std::uint8_t>(&b, 1), 0, 1) == 1 ? b : -1;
}

void Stream::Write(std::span<const std::uint8_t>, int, int) { throw InvalidOperationError("Stream does not support writing."); }

namespace {
// Reads errno, so it must be called before another system call can change it.
std::string Describe(const std::filesystem::path& path, const char* what) {
  return std::string(what) + " '" + path.string() + "': " + std::strerror(errno);
}
}  // namespace

FileStream::FileStream(const std::filesystem::path& path, FileMode mode)
    : FileStream(path, mode, mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite, FileShare::Read) {}

FileStream::FileStream(const std::filesystem::path& path, FileMode mode, FileAccess access, FileShare)
    : path_(path), access_(access) {
  int flags = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
  switch (mode) {
    case FileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
    case FileMode::Open: break;
    case FileMode::OpenOrCreate: flags |= O_CREAT; break;
    case FileMode::Truncate: flags |= O_TRUNC; break;
    case FileMode::Append: flags |= O_CREAT | O_APPEND; break;
  }
  // Checked before the open, so a refused combination neither creates nor truncates a file.
  if (access == FileAccess::Read && mode != FileMode::Open && mode != FileMode::OpenOrCreate)
    throw ArgumentError("Combining FileMode and FileAccess is invalid.", "access");
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd_ < 0) throw IoError(Describe(path, "Could not open file"));
  struct stat st {};
  // A folder can be opened read-only, so the open alone does not rule it out. The descriptor is
  // closed by hand because a constructor that throws does not run the destructor.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw IoError("Could not open file '" + path.string() + "': it is a folder");
  }
  // O_APPEND moves the offset only at a write, so without this Position() would start at 0 rather
  // than at the end.
  if (mode == FileMode::Append) filePos_ = ::lseek(fd_, 0, SEEK_END);
}

FileStream::~FileStream() { Close(); }

void FileStream::EnsureOpen() const {
  if (fd_ < 0) throw IoError("Cannot access a closed file.");
}

// Retries a read interrupted by a signal, and advances filePos_ by what arrived; 0 means end of
// file.
std::int64_t FileStream::RawRead(std::uint8_t* to, std::size_t count) {
  for (;;) {
    ssize_t n = ::read(fd_, to, count);
    if (n >= 0) {
      filePos_ += n;
      return n;
    }
    if (errno != EINTR) throw IoError(Describe(path_, "Could not read file"));
  }
}

// Leaves the descriptor where it is, so unread bytes are skipped unless the caller repositions it,
// as Seek does.
void FileStream::DropReadBuffer() {
  bufPos_ = bufLen_ = 0;
}

int FileStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  EnsureOpen();
  if (!CanRead()) throw InvalidOperationError("Stream does not support reading.");
  std::uint8_t* to = array.data() + offset;
  int available = bufLen_ - bufPos_;
  // Buffered bytes are delivered alone, without topping up from the file: with 10 left and a count
  // of 100 the result is 10. Callers that need the full count must loop.
  if (available > 0) {
    int n = std::min(available, count);
    std::memcpy(to, buffer_.data() + bufPos_, static_cast<std::size_t>(n));
    bufPos_ += n;
    return n;
  }
  if (count == 0) return 0;
  // The buffer is used up here, so a large read can go directly to the caller's array without
  // disturbing the order of bytes.
  if (count >= kBufferSize) return static_cast<int>(RawRead(to, static_cast<std::size_t>(count)));
  bufPos_ = 0;
  bufLen_ = static_cast<int>(RawRead(buffer_.data(), buffer_.size()));
  int n = std::min(bufLen_, count);
  std::memcpy(to, buffer_.data(), static_cast<std::size_t>(n));
  bufPos_ = n;
  return n;
}

int FileStream::ReadByte() {
  EnsureOpen();
  if (!CanRead()) throw InvalidOperationError("Stream does not support reading.");
  if (bufPos_ == bufLen_) {
    bufPos_ = 0;
    bufLen_ = static_cast<int>(RawRead(buffer_.data(), buffer_.size()));
    // Both indices are 0 at the end of the file, so a later call tries the file again and sees
    // bytes appended since.
    if (bufLen_ == 0) return -1;
  }
  return buffer_[static_cast<std::size_t>(bufPos_++)];
}

void FileStream::Write(std::span<const std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  EnsureOpen();
  if (!CanWrite()) throw InvalidOperationError("Stream does not support writing.");
  // The seek also drops the buffer, so later reads do not return bytes from before this write.
  if (bufLen_ - bufPos_ > 0) Seek(0, SeekOrigin::Current);  // put the descriptor where the reader stood
  const std::uint8_t* from = array.data() + offset;
  std::size_t left = static_cast<std::size_t>(count);
  // The system may accept fewer bytes than asked, so the loop continues with the rest. Bytes
  // written before an error stay in the file.
  while (left > 0) {
    ssize_t n = ::write(fd_, from, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(Describe(path_, "Could not write file"));
    }
    from += n;
    left -= static_cast<std::size_t>(n);
    filePos_ += n;
  }
}

// After a 10-byte read that filled the buffer, filePos_ is 4096 and 4086 bytes are unread, which
// gives 10.
std::int64_t FileStream::Position() const {
  EnsureOpen();
  return filePos_ - (bufLen_ - bufPos_);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  EnsureOpen();
  // The base is computed before the buffer is dropped, since Position() depends on the unread
  // count.
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? Position() : Length();
  std::int64_t target = base + offset;
  if (target < 0) throw IoError("An attempt was made to move the position before the beginning of the stream.");
  DropReadBuffer();
  if (::lseek(fd_, target, SEEK_SET) < 0) throw IoError(Describe(path_, "Could not seek in file"));
  filePos_ = target;
  return target;
}

std::int64_t FileStream::Length() const {
  EnsureOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw IoError(Describe(path_, "Could not stat file"));
  return st.st_size;
}

// Writes are not buffered in this class, so there is nothing to push out.
void FileStream::Flush() { EnsureOpen(); }

void FileStream::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // The value -1 marks the stream closed for EnsureOpen and the Can... tests, and makes a second
    // Close skip the descriptor.
    fd_ = -1;
  }
  DropReadBuffer();
}

int MemoryStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  CheckRange(array.size(), offset, count);
  if (closed_) throw IoError("Cannot access a closed stream.");
  std::int64_t left = Length() - pos_;
  // Seek may leave the position past the end, making `left` negative; the clamp turns that into 0.
  // With 5 bytes and position 8, `left` is -3 and nothing is read.
  int n = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left, count)));
  if (n > 0) std::memcpy(array.data() + offset, bytes_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (closed_) throw IoError("Cannot access a closed stream.");
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : Length();
  // Only a target before the start is refused, and pos_ is then unchanged.
  if (base + offset < 0) throw IoError("An attempt was made to move the position before the beginning of the stream.");
  pos_ = base + offset;
  return pos_;
}

}  // namespace platform::engine
