#include "platform/text_list.h"

#include <cstring>

#include "platform/exceptions.h"
#include "platform/file_io.h"

std::string_view TTextList::Line(int index) const {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  return (*this)[index];
}

void TTextList::Reserve(std::size_t extra) {
  if (used + extra <= capacity) return;
  std::size_t larger = capacity < 4096 ? 4096 : capacity * 2;
  while (larger < used + extra) larger *= 2;
  std::unique_ptr<char[]> grown(new char[larger]);
  if (used > 0) std::memcpy(grown.get(), bytes.get(), used);
  bytes = std::move(grown);
  capacity = larger;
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

void TTextList::Delete(int index) {
  if (index < 0 || index >= Count()) ThrowListIndexError(index, Count());
  lines.erase(lines.begin() + index);
}

void TTextList::Clear() {
  lines.clear();
  used = 0;
}

void TTextList::SetText(std::string_view text) {
  Clear();
  Reserve(text.size());
  if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
  used = text.size();
  SplitIntoLines();
}

void TTextList::LoadFromFile(const std::string& path) {
  TFileBytes file = ReadWholeFile(path);
  lines.clear();
  bytes = std::move(file.data);
  used = file.size;
  capacity = file.size;
  SplitIntoLines();
}

void TTextList::SplitIntoLines() {
  const char* text = bytes.get();
  std::size_t end = used;
  if (const void* nul = end > 0 ? std::memchr(text, '\0', end) : nullptr) {
    end = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  }
  std::size_t begin = 0;
  while (begin < end) {
    std::size_t stop = begin;
    while (stop < end && text[stop] != '\n' && text[stop] != '\r') ++stop;
    lines.push_back({begin, stop});
    if (stop < end && text[stop] == '\r' && stop + 1 < end && text[stop + 1] == '\n') ++stop;
    begin = stop + 1;
  }
}

void TTextList::SaveToFile(const std::string& path) const {
  TAtomicFile file(path);
  for (const TSpan& span : lines) {
    file.Write(std::string_view(bytes.get() + span.begin, span.end - span.begin));
    file.Write("\r\n");
  }
  file.Commit();
}
