#include "platform/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/version_block.h"

namespace {

constexpr std::string_view kFileVersionKey = "\\StringFileInfo\\041103A4\\FileVersion";

// A version block's wLength is a WORD, so no block is larger than this.
constexpr std::size_t kMaxBlockSize = 0xFFFF;

// ---------------------------------------------------------------------------
// Numbers from byte buffers. Callers check that the bytes are there.

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return Le16(bytes, at) | static_cast<std::uint32_t>(Le16(bytes, at + 2)) << 16;
}

// Numbers in an ELF file, which may be of either byte order.
struct TByteOrder {
  bool bigEndian = false;

  std::uint64_t Read(std::string_view bytes, std::size_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      std::size_t index = bigEndian ? at + i : at + width - 1 - i;
      value = value << 8 | static_cast<unsigned char>(bytes[index]);
    }
    return value;
  }
};

// ---------------------------------------------------------------------------
// Reads from a regular file, refusing any range outside it.

class TFileReader {
 public:
  explicit TFileReader(const std::string& path) {
    // O_NONBLOCK keeps a FIFO at path from blocking the open.
    descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
      ::close(descriptor);
      descriptor = -1;
    }
    if (descriptor >= 0) size = static_cast<std::uint64_t>(status.st_size);
  }
  ~TFileReader() {
    if (descriptor >= 0) ::close(descriptor);
  }
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  bool IsOpen() const { return descriptor >= 0; }
  std::uint64_t Size() const { return size; }

  // The count bytes at offset, or nullopt when any of them lies outside the
  // file or cannot be read.
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t count) const {
    if (descriptor < 0 || offset > size || count > size - offset) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return bytes;
  }

 private:
  int descriptor = -1;
  std::uint64_t size = 0;
};

// ---------------------------------------------------------------------------
// The version block's node tree.

std::size_t Align4(std::size_t offset) {
  return (offset + 3) & ~std::size_t{3};
}

struct TVersionNode {
  std::size_t keyStart;       // offset of the key's first UTF-16 unit
  std::size_t keyEnd;         // offset of the key's NUL
  std::size_t valueStart;     // offset of the value
  std::size_t valueEnd;       // offset just past the value, within the node
  std::size_t childrenStart;  // offset of the first child
  std::size_t end;            // offset just past the node (start + wLength)
};

// The node at start, which must lie within [start, limit).
std::optional<TVersionNode> ParseNode(std::string_view block, std::size_t start, std::size_t limit) {
  constexpr std::size_t kHeaderSize = 6;  // wLength, wValueLength, wType
  if (start > limit || limit - start < kHeaderSize) return std::nullopt;
  std::size_t length = Le16(block, start);
  if (length < kHeaderSize || length > limit - start) return std::nullopt;
  TVersionNode node{};
  node.end = start + length;
  std::size_t valueLength = Le16(block, start + 2);
  bool isText = Le16(block, start + 4) == 1;

  node.keyStart = start + kHeaderSize;
  std::size_t unit = node.keyStart;
  while (unit + 2 <= node.end && Le16(block, unit) != 0) unit += 2;
  if (unit + 2 > node.end) return std::nullopt;  // the key has no NUL
  node.keyEnd = unit;

  // A text value's length counts UTF-16 units, a binary one's bytes.
  std::size_t valueBytes = isText ? valueLength * 2 : valueLength;
  node.valueStart = std::min(Align4(node.keyEnd + 2), node.end);
  node.valueEnd = std::min(node.valueStart + valueBytes, node.end);
  node.childrenStart = std::min(Align4(node.valueStart + valueBytes), node.end);
  return node;
}

bool KeyMatches(std::string_view block, const TVersionNode& node, std::string_view key) {
  if ((node.keyEnd - node.keyStart) / 2 != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::uint16_t unit = Le16(block, node.keyStart + 2 * i);
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(unit) != lower(static_cast<unsigned char>(key[i]))) return false;
  }
  return true;
}

std::optional<TVersionNode> FindChild(std::string_view block, const TVersionNode& parent, std::string_view key) {
  std::size_t offset = parent.childrenStart;
  while (offset < parent.end) {
    std::optional<TVersionNode> child = ParseNode(block, offset, parent.end);
    if (!child) return std::nullopt;
    if (KeyMatches(block, *child, key)) return child;
    offset = Align4(child->end);
  }
  return std::nullopt;
}

std::string ValueText(std::string_view block, const TVersionNode& node) {
  std::string text;
  for (std::size_t at = node.valueStart; at + 2 <= node.valueEnd; at += 2) {
    std::uint16_t unit = Le16(block, at);
    if (unit == 0) break;
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return text;
}

// ---------------------------------------------------------------------------
// Windows PE executables: the RT_VERSION resource.

struct TFileRange {
  std::uint64_t offset;     // where the range starts in the file
  std::uint64_t available;  // bytes of the section from there on
};

// Where the relative virtual address rva lies in the file, by the section
// table; nullopt when no section's raw data holds it. A section whose raw
// data runs past the end of the file is taken as absent.
std::optional<TFileRange> FileRangeOfRva(std::string_view sections, std::uint32_t rva, std::uint64_t fileSize) {
  constexpr std::size_t kSectionHeaderSize = 40;
  for (std::size_t at = 0; at + kSectionHeaderSize <= sections.size(); at += kSectionHeaderSize) {
    std::uint32_t virtualAddress = Le32(sections, at + 12);
    std::uint32_t rawSize = Le32(sections, at + 16);
    std::uint32_t rawOffset = Le32(sections, at + 20);
    if (std::uint64_t{rawOffset} + rawSize > fileSize) continue;
    if (rva >= virtualAddress && rva - virtualAddress < rawSize) {
      std::uint32_t into = rva - virtualAddress;
      return TFileRange{std::uint64_t{rawOffset} + into, std::uint64_t{rawSize} - into};
    }
  }
  return std::nullopt;
}

// The resource tree read within the resource section's raw data.
class TResourceTree {
 public:
  TResourceTree(const TFileReader& reader, TFileRange range) : file(reader), section(range) {}

  // Where a directory entry leads: a subdirectory or a data entry, at an
  // offset from the start of the resource section.
  struct TTarget {
    std::uint32_t offset;
    bool isDirectory;
  };

  // The target of the first entry whose id is id in the directory at
  // directory, or of its first entry at all when id is nullopt.
  std::optional<TTarget> Find(std::uint32_t directory, std::optional<std::uint32_t> id) const {
    constexpr std::size_t kDirectorySize = 16;
    constexpr std::size_t kEntrySize = 8;
    constexpr std::uint32_t kHighBit = 0x80000000;
    std::optional<std::string> header = Read(directory, kDirectorySize);
    if (!header) return std::nullopt;
    std::uint64_t entries = std::uint64_t{Le16(*header, 12)} + Le16(*header, 14);
    if (entries == 0) return std::nullopt;
    std::optional<std::string> table = Read(std::uint64_t{directory} + kDirectorySize, entries * kEntrySize);
    if (!table) return std::nullopt;
    for (std::size_t at = 0; at < table->size(); at += kEntrySize) {
      std::uint32_t name = Le32(*table, at);
      std::uint32_t target = Le32(*table, at + 4);
      // Named entries (high bit set) never match an id.
      if (!id || ((name & kHighBit) == 0 && name == *id)) {
        return TTarget{target & ~kHighBit, (target & kHighBit) != 0};
      }
    }
    return std::nullopt;
  }

  // The count bytes at offset within the section.
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t count) const {
    if (offset > section.available || count > section.available - offset) return std::nullopt;
    return file.Read(section.offset + offset, count);
  }

 private:
  const TFileReader& file;
  TFileRange section;
};

std::optional<std::string> PeVersionBlock(const TFileReader& file) {
  constexpr std::uint32_t kResourceTypeVersion = 16;
  std::optional<std::string> dosHeader = file.Read(0, 64);
  if (!dosHeader || (*dosHeader)[0] != 'M' || (*dosHeader)[1] != 'Z') return std::nullopt;
  std::uint32_t peOffset = Le32(*dosHeader, 0x3C);

  // "PE\0\0" and the 20-byte file header.
  std::optional<std::string> peHeader = file.Read(peOffset, 24);
  if (!peHeader || peHeader->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  std::uint16_t sectionCount = Le16(*peHeader, 6);
  std::uint16_t optionalHeaderSize = Le16(*peHeader, 20);
  std::optional<std::string> optionalHeader = file.Read(std::uint64_t{peOffset} + 24, optionalHeaderSize);
  if (!optionalHeader || optionalHeader->size() < 2) return std::nullopt;

  // The data directories follow the fields of PE32 or of PE32+.
  std::size_t directoriesAt;
  switch (Le16(*optionalHeader, 0)) {
    case 0x10B: directoriesAt = 96; break;
    case 0x20B: directoriesAt = 112; break;
    default: return std::nullopt;
  }
  constexpr std::size_t kResourceDirectory = 2;
  std::size_t resourceEntryAt = directoriesAt + kResourceDirectory * 8;
  if (optionalHeader->size() < resourceEntryAt + 8) return std::nullopt;
  if (Le32(*optionalHeader, directoriesAt - 4) <= kResourceDirectory) return std::nullopt;
  std::uint32_t resourceRva = Le32(*optionalHeader, resourceEntryAt);
  if (resourceRva == 0) return std::nullopt;

  std::optional<std::string> sections =
      file.Read(std::uint64_t{peOffset} + 24 + optionalHeaderSize, std::uint64_t{sectionCount} * 40);
  if (!sections) return std::nullopt;
  std::optional<TFileRange> resourceSection = FileRangeOfRva(*sections, resourceRva, file.Size());
  if (!resourceSection) return std::nullopt;

  // Type, then name, then language; the last level leads to a data entry.
  TResourceTree tree(file, *resourceSection);
  auto type = tree.Find(0, kResourceTypeVersion);
  if (!type || !type->isDirectory) return std::nullopt;
  auto name = tree.Find(type->offset, std::nullopt);
  if (!name || !name->isDirectory) return std::nullopt;
  auto language = tree.Find(name->offset, std::nullopt);
  if (!language || language->isDirectory) return std::nullopt;
  std::optional<std::string> dataEntry = tree.Read(language->offset, 16);
  if (!dataEntry) return std::nullopt;

  std::optional<TFileRange> data = FileRangeOfRva(*sections, Le32(*dataEntry, 0), file.Size());
  std::uint32_t dataSize = Le32(*dataEntry, 4);
  if (!data || dataSize > data->available) return std::nullopt;
  return file.Read(data->offset, std::min<std::uint64_t>(dataSize, kMaxBlockSize));
}

// ---------------------------------------------------------------------------
// ELF executables: the section named kVersionSectionName.

std::optional<std::string> ElfVersionBlock(const TFileReader& file) {
  std::optional<std::string> ident = file.Read(0, 16);
  if (!ident || ident->compare(0, 4,
                               "\x7F"
                               "ELF") != 0)
    return std::nullopt;
  const bool is64 = (*ident)[4] == 2;
  if (!is64 && (*ident)[4] != 1) return std::nullopt;
  if ((*ident)[5] != 1 && (*ident)[5] != 2) return std::nullopt;
  const TByteOrder order{(*ident)[5] == 2};
  const std::size_t word = is64 ? 8 : 4;  // width of addresses and offsets

  std::optional<std::string> header = file.Read(0, is64 ? 64 : 52);
  if (!header) return std::nullopt;
  std::uint64_t tableOffset = order.Read(*header, is64 ? 0x28 : 0x20, word);
  std::uint64_t entrySize = order.Read(*header, is64 ? 0x3A : 0x2E, 2);
  std::uint64_t count = order.Read(*header, is64 ? 0x3C : 0x30, 2);
  std::uint64_t namesIndex = order.Read(*header, is64 ? 0x3E : 0x32, 2);
  const std::uint64_t minimumEntrySize = is64 ? 64 : 40;
  if (tableOffset == 0 || entrySize < minimumEntrySize) return std::nullopt;

  // Section header fields: name offset, type, file offset, size, link.
  const std::size_t offsetAt = is64 ? 24 : 16;
  const std::size_t sizeAt = is64 ? 32 : 20;
  const std::size_t linkAt = is64 ? 40 : 24;
  auto sectionHeader = [&](std::uint64_t index) {
    return file.Read(tableOffset + index * entrySize, minimumEntrySize);
  };

  // Files with 0xFF00 sections or more keep the count and the index of the
  // names section in the first section header.
  constexpr std::uint64_t kExtendedIndex = 0xFFFF;
  if (count == 0 || namesIndex == kExtendedIndex) {
    std::optional<std::string> first = sectionHeader(0);
    if (!first) return std::nullopt;
    if (count == 0) count = order.Read(*first, sizeAt, word);
    if (namesIndex == kExtendedIndex) namesIndex = order.Read(*first, linkAt, 4);
  }
  // No more headers than the file can hold; this also keeps every header
  // offset below computed from an index under count from overflowing.
  if (tableOffset > file.Size()) return std::nullopt;
  count = std::min(count, (file.Size() - tableOffset) / entrySize);
  if (namesIndex >= count) return std::nullopt;

  constexpr std::uint32_t kNoBits = 8;  // a section that occupies no file space
  std::optional<std::string> names = sectionHeader(namesIndex);
  if (!names || order.Read(*names, 4, 4) == kNoBits) return std::nullopt;
  std::uint64_t namesOffset = order.Read(*names, offsetAt, word);
  std::uint64_t namesSize = order.Read(*names, sizeAt, word);
  if (namesOffset > file.Size()) return std::nullopt;  // keeps namesOffset + name offset from wrapping

  const std::string wanted = std::string(kVersionSectionName) + '\0';
  for (std::uint64_t index = 0; index < count; ++index) {
    std::optional<std::string> section = sectionHeader(index);
    if (!section) return std::nullopt;
    std::uint64_t nameOffset = order.Read(*section, 0, 4);
    if (nameOffset >= namesSize || namesSize - nameOffset < wanted.size()) continue;
    std::optional<std::string> name = file.Read(namesOffset + nameOffset, wanted.size());
    if (!name || *name != wanted) continue;
    if (order.Read(*section, 4, 4) == kNoBits) return std::nullopt;
    std::uint64_t offset = order.Read(*section, offsetAt, word);
    std::uint64_t size = order.Read(*section, sizeAt, word);
    return file.Read(offset, std::min<std::uint64_t>(size, kMaxBlockSize));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> QueryVersionText(std::string_view block, std::string_view subBlock) {
  std::optional<TVersionNode> node = ParseNode(block, 0, block.size());
  bool namedAKey = false;
  while (node && !subBlock.empty()) {
    std::size_t keyStart = subBlock.find_first_not_of('\\');
    if (keyStart == std::string_view::npos) break;
    subBlock.remove_prefix(keyStart);
    std::size_t keyEnd = std::min(subBlock.find('\\'), subBlock.size());
    node = FindChild(block, *node, subBlock.substr(0, keyEnd));
    subBlock.remove_prefix(keyEnd);
    namedAKey = true;
  }
  if (!node || !namedAKey) return std::nullopt;
  return ValueText(block, *node);
}

std::string GetFileVersion(const std::string& path) {
  TFileReader file(path);
  if (!file.IsOpen()) return std::string();
  std::optional<std::string> block = ElfVersionBlock(file);
  if (!block) block = PeVersionBlock(file);
  if (!block) return std::string();
  return QueryVersionText(*block, kFileVersionKey).value_or(std::string());
}
