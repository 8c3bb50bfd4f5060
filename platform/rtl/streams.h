// Streams: the byte-stream classes of the platform. TStream is abstract;
// TMemoryStream keeps its bytes in memory, TFileStream reads and writes a file
// with plain POSIX I/O (the table engine's locked files are platform/os's).
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

inline constexpr Word soFromBeginning = 0;
inline constexpr Word soFromCurrent = 1;
inline constexpr Word soFromEnd = 2;

class TStream : public TObject {
  VELMORA_CLASS(TStream, TObject)
 public:
  ~TStream() override;

  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual Int64 Read(void* buffer, Int64 count) = 0;
  // Writes up to `count` bytes; returns how many were written.
  virtual Int64 Write(const void* buffer, Int64 count) = 0;
  // Moves the position; returns the new one. Positions past the end are
  // allowed (a later write fills the gap with zeros).
  virtual Int64 Seek(Int64 offset, Word origin) = 0;

  Int64 Position() { return Seek(0, soFromCurrent); }
  void SetPosition(Int64 position) { Seek(position, soFromBeginning); }
  virtual Int64 Size();
  // Grows or cuts the stream; the position is kept unless past the new end.
  virtual void SetSize(Int64 size);

  // All of `count` or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, Int64 count);
  void WriteBuffer(const void* buffer, Int64 count);
  // Copies `count` bytes from the source's position; a count of 0 copies the
  // whole source from its beginning. Returns the bytes copied.
  Int64 CopyFrom(TStream& source, Int64 count);

  // Convenience for text and tests: the rest of the stream / a string's bytes.
  std::string ReadString(Int64 count);
  void WriteString(const std::string& bytes);
};

class TMemoryStream : public TStream {
  VELMORA_CLASS(TMemoryStream, TStream)
 public:
  TMemoryStream() = default;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, Word origin) override;
  Int64 Size() override { return static_cast<Int64>(data_.size()); }
  void SetSize(Int64 size) override;

  // The bytes; valid until the size changes.
  void* Memory() { return data_.data(); }
  const void* Memory() const { return data_.data(); }
  const std::vector<Byte>& Bytes() const { return data_; }
  void Clear();

  // Replace the contents (position 0) / write them all (from position 0 of this).
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);
  // EFOpenError / EFCreateError when the file cannot be opened / created.
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name);

 protected:
  // Room for `capacity` bytes without moving them again (std::bad_alloc or
  // std::length_error when it cannot be had).
  void Reserve(Int64 capacity) { data_.reserve(static_cast<size_t>(capacity)); }

 private:
  std::vector<Byte> data_;
  Int64 position_ = 0;
};

// Open modes: one access mode, optionally or-ed with one share mode. fmCreate
// creates the file or empties an existing one, and opens it for reading and
// writing. Share modes are accepted and not enforced here: enforcement is the
// table engine's file layer's business.
inline constexpr Word fmCreate = 0xFFFF;
inline constexpr Word fmOpenRead = 0x0000;
inline constexpr Word fmOpenWrite = 0x0001;
inline constexpr Word fmOpenReadWrite = 0x0002;
inline constexpr Word fmShareCompat = 0x0000;
inline constexpr Word fmShareExclusive = 0x0010;
inline constexpr Word fmShareDenyWrite = 0x0020;
inline constexpr Word fmShareDenyRead = 0x0030;
inline constexpr Word fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
  VELMORA_CLASS(TFileStream, TStream)
 public:
  // EFCreateError 'Cannot create file "name". <reason>' / EFOpenError
  // 'Cannot open file "name". <reason>'.
  TFileStream(const std::string& file_name, Word mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  Int64 Read(void* buffer, Int64 count) override;
  Int64 Write(const void* buffer, Int64 count) override;
  Int64 Seek(Int64 offset, Word origin) override;
  void SetSize(Int64 size) override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return fd_; }

 private:
  std::string file_name_;
  int fd_ = -1;
};

// The whole contents of a file, or EFOpenError.
std::string ReadFileToString(const std::string& file_name);
// Creates or replaces a file with the bytes, or EFCreateError / EWriteError.
void WriteStringToFile(const std::string& file_name, const std::string& bytes);
