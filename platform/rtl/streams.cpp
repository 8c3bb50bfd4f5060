/*
 * Moves bytes between callers and either a memory buffer or a POSIX file descriptor. The shared
 * operations of the base class are built on the virtual Read, Write and Seek, which may transfer
 * less than was asked. ReadBuffer and WriteBuffer turn such a short transfer into an exception,
 * and copying, loading and saving go through them. Each stream has a single position for reading
 * and writing, so every transfer moves the place where the next one starts.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"

// ---- TStream -------------------------------------------------------------------

TStream::~TStream() = default;

// Measures by seeking to the end and back, so it needs a seekable stream. If the last Seek throws,
// the position stays at the end.
Int64 TStream::Size() {
  Int64 position = Seek(0, soFromCurrent);
  Int64 size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(Int64) { throw EStreamError("Stream size cannot be changed"); }

// On a short read the bytes already delivered stay in the buffer and the position has moved past
// them; the exception does not rewind.
void TStream::ReadBuffer(void* buffer, Int64 count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

Int64 TStream::CopyFrom(TStream& source, Int64 count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  Int64 remaining = count;
  // Caps each chunk at 0xF000 (61440) bytes, so 100000 bytes go as 61440 and 38560. The lower
  // bound of 1 keeps the buffer size valid for an empty source.
  std::vector<char> buffer(static_cast<size_t>(std::min<Int64>(std::max<Int64>(count, 1), 0xF000)));
  while (remaining > 0) {
    Int64 n = std::min<Int64>(remaining, static_cast<Int64>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    remaining -= n;
  }
  return count;
}

std::string TStream::ReadString(Int64 count) {
  std::string out(static_cast<size_t>(std::max<Int64>(count, 0)), '\0');
  Int64 n = Read(out.data(), count);
  // Cuts the string to what was read, so that asking for more than is left leaves no padding
  // zeros.
  out.resize(static_cast<size_t>(std::max<Int64>(n, 0)));
  return out;
}

void TStream::WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size())); }

// ---- TMemoryStream -------------------------------------------------------------

Int64 TMemoryStream::Read(void* buffer, Int64 count) {
  Int64 size = Size();
  // The position may lie past the end after a Seek; without this test the subtraction below would
  // give a negative length.
  if (count <= 0 || position_ >= size) return 0;
  Int64 n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
  Int64 end;
  // A sum beyond Int64 writes nothing and returns 0, which WriteBuffer reports as EWriteError.
  if (count <= 0 || __builtin_add_overflow(position_, count, &end)) return 0;
  // Grows only when the write passes the end. With 4 bytes held and the position at 10, writing 2
  // bytes makes the size 12 and leaves bytes 4 to 9 zero.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

Int64 TMemoryStream::Seek(Int64 offset, Word origin) {
  Int64 base = origin == soFromCurrent ? position_ : origin == soFromEnd ? Size() : 0;
  Int64 target;
  // Checked before position_ is assigned, so a failed seek leaves the position where it was.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError("Stream seek error");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(Int64 size) {
  if (size < 0) throw EStreamError("Stream size cannot be negative");
  data_.resize(static_cast<size_t>(size));
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  Int64 size = stream.Size();
  // Reads into a separate vector, so a read error leaves the old contents and position in place.
  std::vector<Byte> bytes(static_cast<size_t>(size));
  stream.ReadBuffer(bytes.data(), size);
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream ------------------------------------------------------------------

TFileStream::TFileStream(const std::string& file_name, Word mode) : file_name_(file_name) {
  // Must be tested before the mode is masked: fmCreate has all bits set, and its low two bits
  // would give 3, which the code below opens read-only.
  if (mode == fmCreate) {
    fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) RaiseFileCreateError(file_name, errno);
    return;
  }
  // Keeps the access bits and drops the share bits: fmOpenReadWrite | fmShareDenyWrite is 0x22,
  // which gives 2.
  int access = mode & 3;
  int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(file_name.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) RaiseFileOpenError(file_name, errno);
  struct stat st;
  // POSIX lets a directory be opened read-only, so it is caught here. The descriptor is closed by
  // hand because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    RaiseFileOpenError(file_name, EISDIR);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

Int64 TFileStream::Read(void* buffer, Int64 count) {
  Int64 total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < count) {
    ssize_t n = ::read(fd_, p + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a real error both end the loop, and the caller sees only a short count.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

Int64 TFileStream::Write(const void* buffer, Int64 count) {
  Int64 total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t n = ::write(fd_, p + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

Int64 TFileStream::Seek(Int64 offset, Word origin) {
  int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Stream seek error");
  return r;
}

void TFileStream::SetSize(Int64 size) {
  Int64 position = Position();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EStreamError("Stream size cannot be changed");
  // ftruncate leaves the file offset alone, so a position of 100 in a file cut to 40 is moved back
  // to 40.
  if (position > size) Seek(size, soFromBeginning);
}

std::string ReadFileToString(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead);
  file.SetPosition(0);
  return file.ReadString(file.Size());
}

void WriteStringToFile(const std::string& file_name, const std::string& bytes) {
  TFileStream file(file_name, fmCreate);
  file.WriteString(bytes);
}
