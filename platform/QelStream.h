// The toolkit's streams: an abstract byte stream with 64-bit positions, a
// growable memory stream, and a file stream for reading.
//
// The file stream opens regular files only (never FIFOs or devices), with
// O_NONBLOCK so that opening never waits; sharing modes of the original
// platform have no POSIX counterpart and are accepted but not enforced. A
// caller that may have to stop while a large file is read gives it a cancel
// check: it is asked before every read of at most 1 MiB, and a true answer
// raises EAbort.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/QelObject.h"

namespace qel {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  QEL_CLASS_NAME(TStream)
  // Read and Write move up to Count bytes and answer how many moved.
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t NewSize);

  // Exactly Count bytes or EReadError / EWriteError.
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position (0: all of Source from its start).
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  QEL_CLASS_NAME(TMemoryStream)
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return FSize; }
  void SetSize(std::int64_t NewSize) override;

  void Clear();
  // The bytes; valid until the next size change.
  char* Memory() { return FMemory; }
  const char* Memory() const { return FMemory; }

 private:
  void SetCapacity(std::int64_t NewCapacity);

  char* FMemory = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
  std::int64_t FCapacity = 0;
};

// Open modes (the toolkit's values); only reading is supported here.
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmShareDenyWrite = 0x0020;

class TFileStream : public TStream {
 public:
  QEL_CLASS_NAME(TFileStream)
  // Raises EFOpenError (with the system's reason) when the file cannot be
  // opened or is not a regular file.
  TFileStream(const String& FileName, unsigned Mode = fmOpenRead | fmShareDenyWrite);
  // Takes over an open descriptor (closed with the stream).
  TFileStream(int Handle, const String& FileName) : FHandle(Handle), FFileName(FileName) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override;

  int Handle() const { return FHandle; }
  const String& FileName() const { return FFileName; }
  void SetCancelCheck(std::function<bool()> Check) { FCancelCheck = std::move(Check); }

 private:
  int FHandle = -1;
  String FFileName;
  std::function<bool()> FCancelCheck;
};

}  // namespace qel
