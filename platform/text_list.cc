#include "platform/text_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/message_text.h"
#include "platform/page_release.h"
#include "platform/parallel.h"

namespace {

// A mapped file of up to kWholeFileBytes is filled in whole while its lines
// are found, and stays so for its reader: one pass of page-table work. A
// larger one is filled in kSplitWindow bytes at a time and each window's
// pages go back once searched, so the file is never held whole; its reader
// then faults the pages in again: twice the page-table work.
constexpr std::size_t kWholeFileBytes = std::size_t{512} << 20;
constexpr std::size_t kSplitWindow = std::size_t{32} << 20;
std::size_t splitWindow = kSplitWindow;
std::size_t wholeFileBytes = kWholeFileBytes;

// A text of kParallelSplitBytes or more that is searched whole (not a window
// at a time) has its line breaks found by all cores, in pieces of at least
// kSplitPiece bytes; tests set the piece size to any text.
constexpr std::size_t kParallelSplitBytes = std::size_t{8} << 20;
constexpr std::size_t kSplitPiece = std::size_t{2} << 20;
std::size_t splitPieceForTesting = 0;

// Room of at least this many bytes that ReserveMore makes is filled in by
// all cores before anything is written to it.
constexpr std::size_t kPrefaultedReserve = std::size_t{8} << 20;

// The first CR, LF or NUL in [p, end), or end.
const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturn), _mm_cmpeq_epi8(chunk, lineFeed)),
                                _mm_cmpeq_epi8(chunk, nul));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

}  // namespace

void TTextList::SetSplitWindowForTesting(std::size_t bytes) {
  splitWindow = bytes == 0 ? kSplitWindow : bytes;
  wholeFileBytes = bytes == 0 ? kWholeFileBytes : bytes;
}

void TTextList::SetSplitPieceForTesting(std::size_t bytes) {
  splitPieceForTesting = bytes;
}

std::string_view TTextList::Line(int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  return (*this)[index];
}

void TTextList::Reserve(std::size_t extra) {
  if (used + extra <= capacity) return;
  std::size_t larger = capacity < 4096 ? 4096 : capacity * 2;
  while (larger < used + extra) larger *= 2;
  TFileBuffer grown(new char[larger]);
  if (used > 0) std::memcpy(grown.get(), bytes.get(), used);
  bytes = std::move(grown);
  capacity = larger;
}

void TTextList::ReserveMore(std::size_t lineCount, std::size_t byteCount) {
  // On one core the pages fault in as they are written, at the same cost.
  const int threads = byteCount >= kPrefaultedReserve ? UsableProcessorCount() : 1;
  const bool large = threads > 1;
  if (lines.capacity() - lines.size() < lineCount) {
    lines.reserve(lines.size() + lineCount);
    // The room for the lines' places is filled in by all cores before
    // the lines are appended one by one.
    if (large) {
      PrefaultForWriting(reinterpret_cast<char*>(lines.data() + lines.size()),
                         reinterpret_cast<char*>(lines.data() + lines.capacity()), threads);
    }
  }
  if (used + byteCount <= capacity) return;
  TFileBuffer grown(new char[used + byteCount]);
  if (large) PrefaultForWriting(grown.get(), grown.get() + used + byteCount, threads);
  if (used > 0) std::memcpy(grown.get(), bytes.get(), used);
  bytes = std::move(grown);
  capacity = used + byteCount;
}

void TTextList::Append(std::string_view line) {
  Reserve(line.size());
  if (!line.empty()) std::memcpy(bytes.get() + used, line.data(), line.size());
  lines.push_back({used, used + line.size()});
  used += line.size();
}

void TTextList::AppendJoined(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  Reserve(total);
  std::size_t begin = used;
  for (std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(bytes.get() + used, piece.data(), piece.size());
    used += piece.size();
  }
  lines.push_back({begin, used});
}

char* TTextList::AppendUnwritten(std::span<const std::size_t> lineEnds) {
  const std::size_t total = lineEnds.empty() ? 0 : lineEnds.back();
  // Grown by half at least, so that many calls in a row stay linear.
  if (lines.capacity() - lines.size() < lineEnds.size()) {
    lines.reserve(std::max(lines.size() + lineEnds.size(), lines.capacity() + lines.capacity() / 2));
  }
  Reserve(total);
  char* area = bytes.get() + used;
  std::size_t begin = used;
  for (const std::size_t end : lineEnds) {
    lines.push_back({begin, used + end});
    begin = used + end;
  }
  used += total;
  return area;
}

void TTextList::Replace(int index, std::string_view line) {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  Reserve(line.size());
  if (!line.empty()) std::memcpy(bytes.get() + used, line.data(), line.size());
  lines[static_cast<std::size_t>(index)] = {used, used + line.size()};
  used += line.size();
}

void TTextList::Delete(int index) {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  lines.erase(lines.begin() + index);
}

void TTextList::Clear() {
  lines.clear();
  used = 0;
  // A file's pages hold the file's bytes only: they are released rather than reused.
  if (bytes.get_deleter().mappedLength > 0) {
    bytes.reset();
    capacity = 0;
  }
  mappedPath.clear();
}

void TTextList::SetText(std::string_view text) {
  Clear();
  Reserve(text.size());
  if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
  used = text.size();
  SplitIntoLines(nullptr);
}

void TTextList::LoadFromFile(const std::string& path) {
  Adopt(ReadWholeFile(path));
  mappedPath.clear();
  SplitIntoLines(&path);
}

void TTextList::MapFromFile(const std::string& path) {
  Adopt(MapWholeFile(path));
  mappedPath = path;
  ReadCheckingFile([&] { SplitIntoLines(&path); });
}

bool TTextList::IsFileMapping() const {
  return bytes != nullptr && bytes.get_deleter().guardSlot >= 0;
}

void TTextList::RequireFileUnchanged() const {
  if (!mappedPath.empty()) ::RequireFileUnchanged(bytes, mappedPath);
}

void TTextList::Adopt(TFileBytes file) {
  lines.clear();
  used = file.size;
  // Appends after loading must not write into the file's pages (parts of
  // them may have been released): they find no room and move the lines to
  // the heap first.
  capacity = file.data.get_deleter().mappedLength > 0 ? 0 : file.size;
  bytes = std::move(file.data);
}

void TTextList::SplitIntoLines(const std::string* path) {
  const char* text = bytes.get();
  const char* end = text + used;
  const char* begin = text;
  const char* from = text;  // where the search for the current line's end resumes
  auto offset = [text](const char* p) { return static_cast<std::size_t>(p - text); };
  // A large mapped file is filled in a window at a time, and the pages
  // that the search has passed go back to the system (they read as the
  // file again when the lines are read); a smaller one is filled in whole.
  const bool mapped = bytes.get_deleter().guardSlot >= 0;
  const bool windowed = mapped && used > wholeFileBytes;
  if (!windowed && (splitPieceForTesting > 0 || used >= kParallelSplitBytes)) {
    const int threads = UsableProcessorCount();
    if (splitPieceForTesting > 0 || threads > 1) {
      SplitIntoLinesInParallel(path, mapped, threads);
      return;
    }
  }
  const char* window = text;  // the start of the window being searched
  if (mapped) PrefaultPages(window, window + (windowed ? splitWindow : used));
  while (begin < end) {
    if (windowed && static_cast<std::size_t>(from - window) >= splitWindow) {
      ReleaseWholePages(window, from);
      window = from;
      PrefaultPages(window, window + std::min(splitWindow, static_cast<std::size_t>(end - window)));
    }
    const char* stop = FindLineBreak(from, end);
    if (stop != end && *stop == '\0') {
      if (path != nullptr) {
        throw EFileError(AtLine(*path, lines.size() + 1) + "The line holds a NUL byte.");
      }
      from = stop + 1;
      continue;
    }
    lines.push_back({offset(begin), offset(stop)});
    if (stop == end) break;
    if (*stop == '\r' && stop + 1 < end && stop[1] == '\n') ++stop;
    begin = from = stop + 1;
  }
  if (windowed) ReleaseWholePages(window, end);
}

void TTextList::SplitIntoLinesInParallel(const std::string* path, bool mapped, int threads) {
  const char* text = bytes.get();
  const char* end = text + used;
  // Each piece's CR, LF and NUL bytes, as offsets from the piece's start,
  // found (and a mapped file's pages filled in) by all cores at once.
  // Four pieces a thread even out the threads' shares; a piece stays below
  // 1 GiB, so that its offsets fit in 32 bits.
  const std::size_t perThread = static_cast<std::size_t>(threads) * 4;
  const std::size_t pieceBytes =
      splitPieceForTesting > 0
          ? splitPieceForTesting
          : std::min(std::size_t{1} << 30, std::max(kSplitPiece, (used + perThread - 1) / perThread));
  const std::size_t pieces = (used + pieceBytes - 1) / pieceBytes;
  std::vector<std::vector<std::uint32_t>> breaks(pieces);
  ParallelFor(pieces, threads, [&](std::size_t piece) {
    const char* first = text + piece * pieceBytes;
    const char* last = first + std::min(pieceBytes, static_cast<std::size_t>(end - first));
    if (mapped) PrefaultPages(first, last);
    std::vector<std::uint32_t>& found = breaks[piece];
    for (const char* p = first; (p = FindLineBreak(p, last)) != last; ++p) {
      found.push_back(static_cast<std::uint32_t>(p - first));
    }
  });
  std::size_t breakCount = 0;
  for (const std::vector<std::uint32_t>& found : breaks) breakCount += found.size();
  lines.reserve(breakCount + 1);
  // The breaks in text order, by the rules of the search in SplitIntoLines:
  // a NUL is refused or kept, CR LF is one line end, and the bytes after the
  // last line end are one more line.
  std::size_t begin = 0;
  std::size_t from = 0;  // no line end lies before this offset
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    for (const std::uint32_t at : breaks[piece]) {
      std::size_t stop = piece * pieceBytes + at;
      if (stop < from) continue;
      if (text[stop] == '\0') {
        if (path != nullptr) {
          throw EFileError(AtLine(*path, lines.size() + 1) + "The line holds a NUL byte.");
        }
        from = stop + 1;
        continue;
      }
      lines.push_back({begin, stop});
      if (text[stop] == '\r' && stop + 1 < used && text[stop + 1] == '\n') ++stop;
      begin = from = stop + 1;
    }
    std::vector<std::uint32_t>().swap(breaks[piece]);
  }
  if (begin < used) lines.push_back({begin, used});
}

void TTextList::SaveToFile(const std::string& path) const {
  TAtomicFile file(path);
  for (const TSpan& span : lines) {
    file.Write(std::string_view(bytes.get() + span.begin, span.end - span.begin));
    file.Write("\r\n");
  }
  file.Commit();
}
