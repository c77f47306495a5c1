// Standard output for qelgrep: one large reused buffer handed to write(2) in
// big blocks, so printing never becomes the cost of a search. Records are
// flushed one by one only when the output is a terminal (someone is
// watching); otherwise at every full block and at the end. A failed write
// (a closed pipe, a full disk) is kept: later output is dropped and the
// runner stops the search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel {

class TOutputBuffer {
 public:
  static constexpr std::size_t kBlock = 1 << 16;

  explicit TOutputBuffer(int Fd, std::size_t Block = kBlock);
  ~TOutputBuffer() { Flush(); }
  TOutputBuffer(const TOutputBuffer&) = delete;
  TOutputBuffer& operator=(const TOutputBuffer&) = delete;

  // The text being built; append to it directly, then call EndRecord.
  std::string& Text() { return FText; }
  void Append(std::string_view s) { FText.append(s); }
  void Append(char c) { FText.push_back(c); }
  // Ends one record: flushes when records are flushed one by one or when
  // the buffer has grown past a block.
  void EndRecord() {
    if (FPerRecord || FText.size() >= FBlock) Flush();
  }
  void SetFlushPerRecord(bool Value) { FPerRecord = Value; }

  // Writes everything buffered; false (and Error set) once a write failed.
  bool Flush();
  bool Failed() const { return FError != 0; }
  int Error() const { return FError; }

 private:
  int FFd;
  std::size_t FBlock;
  bool FPerRecord = false;
  int FError = 0;
  std::string FText;
};

class TStatusLine;

// The end of every mode: flushes Out and answers the exit status. A failed
// write is reported on Err ("write error: " and the reason) and makes the
// status 2, except a closed pipe (the reader has what it wanted) and an
// interrupted run (130 stands).
int FinishOutput(TOutputBuffer& Out, TStatusLine& Err, int Status);

}  // namespace qel
