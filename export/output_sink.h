// Where an export writes its bytes, so a large export goes to its file in
// pieces instead of being held whole in memory.
//
// A writer appends to a piece of its own and hands it to the sink with
// FlushIfFull after each element and with Flush at the end. TFileSink passes
// the pieces to a TAtomicFile (the export replaces its target only when
// complete); TStringSink collects them, for tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_io.h"

class TOutputSink {
 public:
  virtual ~TOutputSink() = default;
  // Takes the next bytes of the output. May throw EFileError.
  virtual void Write(std::string_view bytes) = 0;

  // Hands `piece` over and empties it once it has grown past a megabyte.
  void FlushIfFull(std::string& piece) {
    if (piece.size() >= kPieceSize) Flush(piece);
  }
  void Flush(std::string& piece) {
    Write(piece);
    piece.clear();
  }

  static constexpr std::size_t kPieceSize = 1 << 20;
};

class TStringSink : public TOutputSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  const std::string& Text() const { return text; }

 private:
  std::string text;  // everything written so far
};

class TFileSink : public TOutputSink {
 public:
  explicit TFileSink(TAtomicFile& target) : file(target) {}
  void Write(std::string_view bytes) override { file.Write(bytes); }

 private:
  TAtomicFile& file;  // the output, put in place by its Commit
};
