// TTextList: an ordered list of text lines held compactly.
//
// All lines live in one growing byte buffer and are addressed by their
// offsets, so a list of millions of lines costs no allocation per line, and a
// file read whole is split into lines without copying them: LoadFromFile
// keeps the pages the file was read into (platform/file_io.h) as the buffer,
// and the lines are views into them until the list is cleared, changed by an
// append, or destroyed, which releases the pages. MapFromFile does the same
// with the file mapped instead of read, for the large table inputs; its
// owner checks the file once it has read the lines (RequireFileUnchanged).
// Lines are bytes in the system's multibyte code page; nothing is converted.
//
// Splitting rules (LoadFromFile, SetText): a line ends at CR, at LF or at
// CR LF, and those bytes are not part of it; a line end at the very end of
// the text opens no further line, but every other line end does, so a text
// ending in two line ends has an empty last line. A NUL byte is an ordinary
// byte of its line in SetText's text; a file that holds one is refused, since
// no input of the project is text with NULs and dropping what follows would
// lose rows silently.
//
// Saving writes every line followed by CR LF, the last one included, through
// an atomic replacement of the target (platform/file_io.h).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

class TTextList {
 public:
  TTextList() = default;
  TTextList(const TTextList&) = delete;
  TTextList& operator=(const TTextList&) = delete;
  TTextList(TTextList&&) = default;
  TTextList& operator=(TTextList&&) = default;

  // Number of lines.
  int Count() const { return static_cast<int>(lines.size()); }

  // The line at index; a view valid until the list next changes. Throws
  // EListError for an index outside 0 .. Count()-1.
  std::string_view Line(int index) const;

  // The line at index, unchecked.
  std::string_view operator[](int index) const {
    const TSpan& span = lines[static_cast<std::size_t>(index)];
    return std::string_view(bytes.get() + span.begin, span.end - span.begin);
  }

  // Appends one line.
  void Append(std::string_view line);

  // Appends one line made of the pieces joined with nothing between them.
  void AppendJoined(std::initializer_list<std::string_view> pieces);

  // Appends lineEnds.size() lines whose bytes the caller writes afterwards,
  // into the area returned: line k is bytes lineEnds[k-1] .. lineEnds[k]-1
  // of it (0 .. lineEnds[0]-1 for the first), lineEnds.back() bytes in all;
  // lineEnds must not descend. Until written, the bytes are unspecified. The
  // area is valid until the list next changes, and threads may write
  // distinct parts of it at once: writers that form many lines in parallel
  // put them in place without a copy.
  char* AppendUnwritten(std::span<const std::size_t> lineEnds);

  // Replaces the line at index with line. Throws EListError for an index
  // outside 0 .. Count()-1 and leaves the list unchanged.
  void Replace(int index, std::string_view line);

  // Makes room for lineCount more lines of byteCount bytes in all, so that
  // appending them moves nothing: a writer that knows the size of what it
  // appends saves the copy (and the second buffer) of a growth step.
  void ReserveMore(std::size_t lineCount, std::size_t byteCount);

  // Removes the line at index; the lines after it move up. Throws EListError
  // for an index outside 0 .. Count()-1 and leaves the list unchanged.
  void Delete(int index);

  // Removes every line.
  void Clear();

  // Replaces the list with the lines of text, split by the rules above.
  void SetText(std::string_view text);

  // Replaces the list with the lines of the file at path. Throws EFileError
  // when the file cannot be opened or read (platform/file_io.h), and
  //   <path>: line <n>: The line holds a NUL byte.
  // with n counted from 1, for the first line that holds a NUL byte.
  void LoadFromFile(const std::string& path);

  // Replaces the list with the lines of the file at path, as LoadFromFile
  // does, with the file mapped rather than read (MapWholeFile,
  // platform/file_io.h). Its lines read as zeros where the file is cut short
  // while it is mapped: an owner builds from them inside ReadCheckingFile,
  // before it trusts or reports anything else. A NUL byte that a cut brought
  // in is reported as the file's change, not as a NUL.
  void MapFromFile(const std::string& path);

  // The lines of a mapped file larger than 512 MiB are found a window of
  // 32 MiB at a time, the pages of each handed back once it is searched
  // (they read as the file again), so a large file is not held whole; a
  // smaller file is filled in whole. Tests make both sizes bytes, to put
  // line ends at a window's edges; 0 restores them.
  static void SetSplitWindowForTesting(std::size_t bytes);

  // A text of 8 MiB or more that is searched whole has its line ends found
  // by all usable cores, each a piece of it (and a mapped file's pages
  // filled in the same way); the lines are those of the search in one pass.
  // Tests make every text, from one byte on, go that way in pieces of
  // bytes, to put line ends, CR LF pairs and NULs at the pieces' edges; 0
  // restores it.
  static void SetSplitPieceForTesting(std::size_t bytes);

  // Runs read, which builds something from the lines, then checks the file
  // as RequireFileUnchanged does, also when read throws: a cut file is what
  // is reported, whatever read made of its zeros.
  template <typename TRead>
  void ReadCheckingFile(TRead&& read) const {
    try {
      read();
    } catch (...) {
      RequireFileUnchanged();
      throw;
    }
    RequireFileUnchanged();
  }

  // Throws EFileError "Cannot read file \"<path>\": the file changed size
  // while it was read" when the lines are those of a file that MapFromFile
  // mapped and that has changed size since, and "...: the file changed while
  // it was read" when it kept its size but was written over (its modification
  // or change time moved); does nothing otherwise (and once the list is
  // cleared or an append has moved its lines off the file).
  void RequireFileUnchanged() const;

  // Saves every line followed by CR LF to path, atomically. Throws EFileError
  // when the file cannot be created or fully written.
  void SaveToFile(const std::string& path) const;

  // Lets the table text reader (table/TZelkPrimitiveTable.h), which reads
  // each line once, hand the pages of the lines it has read back to the
  // system while it reads the rest (platform/page_release.h), so a large
  // file and the table made of it are not held in full at once. For an
  // owner that drops the list once the table is built: after such a reading
  // the lines' bytes are undefined and the list may only be cleared,
  // replaced or destroyed. Off until called.
  void AllowReleaseWhileRead() { releaseWhileRead = true; }
  bool ReleaseWhileReadAllowed() const { return releaseWhileRead; }

  // True when the lines lie in a private mapping of their file
  // (MapFromFile, where the system allowed the mapping): pages released
  // while the lines were read read as the file again, so an owner may read
  // such lines a second time, and checks the file with ReadCheckingFile
  // around both readings.
  bool IsFileMapping() const;

 private:
  struct TSpan {
    std::size_t begin;  // offset of the line's first byte in bytes
    std::size_t end;    // offset just past its last byte
  };

  void Reserve(std::size_t extra);
  // Splits the used bytes into lines; a NUL raises the error of
  // LoadFromFile naming *path, or is kept when path is nullptr.
  void SplitIntoLines(const std::string* path);
  // SplitIntoLines for a text searched whole, its line ends found on up to
  // threads threads; mapped: fill in the pages of a mapped file as it goes.
  void SplitIntoLinesInParallel(const std::string* path, bool mapped, int threads);
  // Takes the bytes of file (read or mapped) as the list's buffer.
  void Adopt(TFileBytes file);

  TFileBuffer bytes;              // every line's bytes, in one buffer (the file's pages after LoadFromFile)
  std::size_t used = 0;           // bytes of the buffer in use
  std::size_t capacity = 0;       // bytes that may be written; a file's pages are never written
  std::vector<TSpan> lines;       // where each line lies in the buffer
  bool releaseWhileRead = false;  // a reader may release the pages of lines it has read
  std::string mappedPath;         // the file MapFromFile mapped, for RequireFileUnchanged's message
};
