// Building a version-information block (VS_VERSIONINFO) from its contents.
//
// The block is the tree that Windows keeps in an executable's RT_VERSION
// resource and that GetFileVersion (platform/version_info.h) reads. Our own
// executables carry one in an ELF section (kVersionSectionName), built at
// compile time by MakeVersionBlock; tests build blocks for fixtures with it.
//
// Layout. Every node is
//   WORD  wLength        bytes of the node and its children, without the
//                        padding that follows it
//   WORD  wValueLength   value size: in bytes for binary values, in UTF-16
//                        units (NUL included) for text values
//   WORD  wType          1 for a text value, 0 for binary
//   WCHAR szKey[]        UTF-16LE, NUL-terminated
//   padding to a 32-bit boundary, the value, padding to a 32-bit boundary,
//   then the children, each starting on a 32-bit boundary.
// Boundaries count from the start of the block. The tree built here is
//   VS_VERSION_INFO   value: VS_FIXEDFILEINFO (52 bytes)
//     StringFileInfo
//       <tableKey>    one string table, e.g. "041103A4"
//         <name>      one String node per entry of strings, text value
//     VarFileInfo
//       Translation   value: the table's language and code page (2 WORDs)
// All multi-byte numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Name of the ELF section that holds the block of our own executables.
inline constexpr std::string_view kVersionSectionName = ".nodeloom.version";

// One entry of the string table, e.g. {"FileVersion", "1.0.3.15"}. Names and
// values are ASCII; any other byte is stored as the UTF-16 unit of the same
// number.
struct TVersionString {
  std::string_view name;
  std::string_view value;
};

struct TVersionBlockContents {
  // Major, minor, build and revision numbers for the fixed file info.
  std::array<std::uint16_t, 4> fileVersion;
  // Eight hex digits: the language (4) then the code page (4), e.g.
  // "041103A4" for Japanese, code page 932. Also gives the translation.
  std::string_view tableKey;
  std::span<const TVersionString> strings;
};

namespace version_block_detail {

// Appends little-endian numbers, UTF-16 keys and 32-bit padding, and patches
// node lengths once a node's children are written.
class TBlockWriter {
 public:
  constexpr void Word(std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  constexpr void Dword(std::uint32_t value) {
    Word(static_cast<std::uint16_t>(value & 0xFFFF));
    Word(static_cast<std::uint16_t>(value >> 16));
  }
  constexpr void Text(std::string_view text) {
    for (char c : text) Word(static_cast<unsigned char>(c));
    Word(0);
  }
  constexpr void Align() {
    while (bytes.size() % 4 != 0) bytes.push_back('\0');
  }
  // Writes a node header and key; returns where the node starts.
  constexpr std::size_t BeginNode(std::string_view key, std::uint16_t valueLength, bool isText) {
    Align();
    std::size_t start = bytes.size();
    Word(0);  // wLength, patched by EndNode
    Word(valueLength);
    Word(isText ? 1 : 0);
    Text(key);
    Align();
    return start;
  }
  constexpr void EndNode(std::size_t start) {
    std::size_t length = bytes.size() - start;
    bytes[start] = static_cast<char>(length & 0xFF);
    bytes[start + 1] = static_cast<char>((length >> 8) & 0xFF);
  }

  std::string bytes;
};

constexpr std::uint16_t HexWord(std::string_view digits) {
  std::uint16_t value = 0;
  for (char c : digits) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace version_block_detail

// The block's bytes. The table key must be eight hex digits.
constexpr std::string MakeVersionBlock(const TVersionBlockContents& contents) {
  using version_block_detail::TBlockWriter;
  constexpr std::uint16_t kFixedFileInfoSize = 52;
  TBlockWriter out;
  const auto& v = contents.fileVersion;

  std::size_t root = out.BeginNode("VS_VERSION_INFO", kFixedFileInfoSize, false);
  out.Dword(0xFEEF04BD);                                     // signature
  out.Dword(0x00010000);                                     // structure version 1.0
  out.Dword(static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // file version, high
  out.Dword(static_cast<std::uint32_t>(v[2]) << 16 | v[3]);  // file version, low
  out.Dword(static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // product version, high
  out.Dword(static_cast<std::uint32_t>(v[2]) << 16 | v[3]);  // product version, low
  out.Dword(0x3F);                                           // flags mask
  out.Dword(0);                                              // flags
  out.Dword(0x00040004);                                     // operating system: 32-bit Windows NT
  out.Dword(1);                                              // file type: application
  out.Dword(0);                                              // file subtype
  out.Dword(0);                                              // file date, high
  out.Dword(0);                                              // file date, low

  std::size_t stringFileInfo = out.BeginNode("StringFileInfo", 0, true);
  std::size_t table = out.BeginNode(contents.tableKey, 0, true);
  for (const TVersionString& entry : contents.strings) {
    std::size_t node = out.BeginNode(entry.name, static_cast<std::uint16_t>(entry.value.size() + 1), true);
    out.Text(entry.value);
    out.EndNode(node);
  }
  out.EndNode(table);
  out.EndNode(stringFileInfo);

  std::size_t varFileInfo = out.BeginNode("VarFileInfo", 0, true);
  std::size_t translation = out.BeginNode("Translation", 4, false);
  out.Word(version_block_detail::HexWord(contents.tableKey.substr(0, 4)));
  out.Word(version_block_detail::HexWord(contents.tableKey.substr(4, 4)));
  out.EndNode(translation);
  out.EndNode(varFileInfo);

  out.EndNode(root);
  return out.bytes;
}

// The block as an array, for a constant placed in a section of its own:
//   constexpr auto block =
//       VersionBlockArray<MakeVersionBlock(contents).size()>(contents);
template <std::size_t Size>
constexpr std::array<char, Size> VersionBlockArray(const TVersionBlockContents& contents) {
  std::string bytes = MakeVersionBlock(contents);
  std::array<char, Size> block{};
  for (std::size_t i = 0; i < Size && i < bytes.size(); ++i) block[i] = bytes[i];
  return block;
}
