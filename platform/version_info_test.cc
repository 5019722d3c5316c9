#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/version_block.h"
#include "testing/test_files.h"

namespace {

// ---------------------------------------------------------------------------
// Byte helpers for fixtures.

std::string Le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32(std::uint32_t value) {
  return Le16(static_cast<std::uint16_t>(value & 0xFFFF)) + Le16(static_cast<std::uint16_t>(value >> 16));
}

std::string Be16(std::uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string Be32(std::uint32_t value) {
  return Be16(static_cast<std::uint16_t>(value >> 16)) + Be16(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::string Le64(std::uint64_t value) {
  return Le32(static_cast<std::uint32_t>(value)) + Le32(static_cast<std::uint32_t>(value >> 32));
}

// UTF-16LE of ASCII text with its NUL.
std::string Utf16z(std::string_view text) {
  std::string bytes;
  for (char c : text) bytes += Le16(static_cast<unsigned char>(c));
  return bytes + Le16(0);
}

void PadTo(std::string& bytes, std::size_t size) {
  bytes.resize(size, '\0');
}

void PatchLe16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes.replace(at, 2, Le16(value));
}

// A block with one FileVersion string in the given table.
std::string BlockWithTable(std::string_view tableKey, std::string_view fileVersion) {
  const TVersionString strings[] = {{"FileVersion", fileVersion}};
  return MakeVersionBlock({{1, 2, 3, 4}, tableKey, strings});
}

constexpr std::string_view kKey = "\\StringFileInfo\\041103A4\\FileVersion";

// ---------------------------------------------------------------------------
// The block's layout.

// Laid out by hand, with every length worked out from the documented layout:
// root at 0 (no value), StringFileInfo at 40, the table at 76, the String at
// 100 with its value "2.5" at 132.
std::string HandMadeBlock() {
  std::string block = Le16(140) + Le16(0) + Le16(0) + Utf16z("VS_VERSION_INFO");  // 38 bytes
  PadTo(block, 40);
  block += Le16(100) + Le16(0) + Le16(1) + Utf16z("StringFileInfo");  // ends at 76
  block += Le16(64) + Le16(0) + Le16(1) + Utf16z("041103A4");         // ends at 100
  block += Le16(40) + Le16(4) + Le16(1) + Utf16z("FileVersion");      // ends at 130
  PadTo(block, 132);
  block += Utf16z("2.5");  // ends at 140
  return block;
}

TEST(QueryVersionTextTest, AHandMadeBlockIsRead) {
  std::string block = HandMadeBlock();
  ASSERT_EQ(block.size(), 140u);
  EXPECT_EQ(QueryVersionText(block, kKey), "2.5");
  // Keys match without regard to ASCII case, as the system's lookup does.
  EXPECT_EQ(QueryVersionText(block, "\\stringfileinfo\\041103a4\\FILEVERSION"), "2.5");
  EXPECT_EQ(QueryVersionText(block, "\\StringFileInfo\\040904B0\\FileVersion"), std::nullopt);
  EXPECT_EQ(QueryVersionText(block, "\\StringFileInfo\\041103A4\\ProductVersion"), std::nullopt);
  EXPECT_EQ(QueryVersionText(block, "\\StringFileInfo\\041103A4\\FileVersio"), std::nullopt);
  EXPECT_EQ(QueryVersionText(block, ""), std::nullopt);
  EXPECT_EQ(QueryVersionText(block, "\\"), std::nullopt);
}

TEST(MakeVersionBlockTest, LaysOutNodesOnWordBoundaries) {
  std::string block = BlockWithTable("041103A4", "1.0.3.15");
  // Root 272 = 92 (header, key, fixed info) + 112 (StringFileInfo 110 and
  // its padding) + 68 (VarFileInfo).
  ASSERT_EQ(block.size(), 272u);
  EXPECT_EQ(block.substr(0, 6), Le16(272) + Le16(52) + Le16(0));
  EXPECT_EQ(block.substr(40, 4), Le32(0xFEEF04BD));                     // fixed info signature
  EXPECT_EQ(block.substr(48, 8), Le32(0x00010002) + Le32(0x00030004));  // 1.2.3.4
  EXPECT_EQ(block.substr(92, 6), Le16(110) + Le16(0) + Le16(1));        // StringFileInfo
  EXPECT_EQ(block.substr(128, 6), Le16(74) + Le16(0) + Le16(1));        // the table
  EXPECT_EQ(block.substr(152, 6), Le16(50) + Le16(9) + Le16(1));        // FileVersion, 9 units
  EXPECT_EQ(block.substr(184, 18), Utf16z("1.0.3.15"));
  EXPECT_EQ(block.substr(204, 6), Le16(68) + Le16(0) + Le16(1));  // VarFileInfo
  EXPECT_EQ(block.substr(236, 6), Le16(36) + Le16(4) + Le16(0));  // Translation
  EXPECT_EQ(block.substr(268, 4), Le16(0x0411) + Le16(0x03A4));
  EXPECT_EQ(QueryVersionText(block, kKey), "1.0.3.15");
}

TEST(QueryVersionTextTest, SiblingsAreFoundPastOddLengthValues) {
  // "ab" makes a String node of 38 bytes, so its sibling starts after two
  // bytes of padding.
  const TVersionString strings[] = {{"ProductName", "ab"}, {"FileVersion", "7.1"}};
  std::string block = MakeVersionBlock({{7, 1, 0, 0}, "041103A4", strings});
  EXPECT_EQ(QueryVersionText(block, kKey), "7.1");
  EXPECT_EQ(QueryVersionText(block, "\\StringFileInfo\\041103A4\\ProductName"), "ab");
}

TEST(QueryVersionTextTest, TextOutsideAsciiBecomesQuestionMarks) {
  std::string block = BlockWithTable("041103A4", "1.0");
  // Replace the "." (at 184 + 2) by U+3002, an ideographic full stop.
  PatchLe16(block, 186, 0x3002);
  EXPECT_EQ(QueryVersionText(block, kKey), "1?0");
}

TEST(QueryVersionTextTest, EveryTruncationIsRejected) {
  std::string block = BlockWithTable("041103A4", "1.0.3.15");
  for (std::size_t size = 0; size < block.size(); ++size) {
    EXPECT_EQ(QueryVersionText(std::string_view(block).substr(0, size), kKey), std::nullopt) << size;
  }
  // Bytes after the root are not part of it.
  EXPECT_EQ(QueryVersionText(block + std::string(16, '\xFF'), kKey), "1.0.3.15");
}

TEST(QueryVersionTextTest, MalformedNodesAreRejected) {
  // Offsets into BlockWithTable("041103A4", "1.0.3.15"): the table at 128,
  // FileVersion at 152 (value at 184).
  struct TCase {
    const char* what;
    std::size_t at;
    std::uint16_t value;
    std::optional<std::string> result;
  };
  const TCase cases[] = {
      {"root longer than the block", 0, 273, std::nullopt},
      {"root shorter than its header", 0, 5, std::nullopt},
      {"table overrunning StringFileInfo", 128, 200, std::nullopt},
      {"table of length zero", 128, 0, std::nullopt},
      {"String key without its NUL", 152, 28, std::nullopt},
      {"another code page", 128 + 6 + 14, '5', std::nullopt},
      {"value cut short by its node", 152, 44, "1.0.3."},
      {"value longer than its node", 154, 200, "1.0.3.15"},
      {"value of length zero", 154, 0, ""},
  };
  for (const TCase& c : cases) {
    std::string block = BlockWithTable("041103A4", "1.0.3.15");
    PatchLe16(block, c.at, c.value);
    EXPECT_EQ(QueryVersionText(block, kKey), c.result) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Files.

class VersionFileTest : public testing::Test {
 protected:
  // Writes bytes to a file of the test directory and returns its path.
  std::string Write(const std::string& name, std::string_view bytes) {
    std::string path = (directory / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  TScratchDir scratch{"version"};
  const std::filesystem::path directory = scratch.Path();  // the test's own folder
};

// A minimal Windows executable whose resource section holds block as its
// version resource. The type directory also holds a named entry whose raw
// name field reads 0x80000010 and an RT_ICON (3) entry, neither of which
// may be taken for RT_VERSION (16).
std::string MakePe(bool pe32Plus, std::string_view block) {
  constexpr std::uint32_t kResourceRva = 0x1000;
  const std::size_t directoriesAt = pe32Plus ? 112 : 96;
  const std::size_t optionalHeaderSize = directoriesAt + 3 * 8;

  // The resource section: type, name and language directories, the data
  // entry, then the block.
  std::string resources;
  auto directory = [](std::uint16_t named, std::uint16_t ids) {
    return Le32(0) + Le32(0) + Le16(0) + Le16(0) + Le16(named) + Le16(ids);
  };
  resources += directory(1, 2);                // 0x00, 3 entries
  resources += Le32(0x80000010) + Le32(0x70);  // named: data entry at 0x70
  resources += Le32(3) + Le32(0x70);           // RT_ICON: a data entry too
  resources += Le32(16) + Le32(0x80000030);    // RT_VERSION
  PadTo(resources, 0x30);
  resources += directory(0, 1) + Le32(1) + Le32(0x80000048);  // 0x30: name 1
  resources += directory(0, 1) + Le32(0x0411) + Le32(0x60);   // 0x48: language
  resources += Le32(kResourceRva + 0x80) + Le32(static_cast<std::uint32_t>(block.size())) + Le32(0) +
               Le32(0);                                                  // 0x60: data entry
  resources += Le32(kResourceRva + 0x80) + Le32(4) + Le32(0) + Le32(0);  // 0x70: decoy
  PadTo(resources, 0x80);
  resources += block;

  std::string pe(64, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe.replace(0x3C, 4, Le32(64));
  pe += std::string("PE\0\0", 4);
  pe += Le16(pe32Plus ? 0x8664 : 0x14C) + Le16(1) + Le32(0) + Le32(0) + Le32(0) +
        Le16(static_cast<std::uint16_t>(optionalHeaderSize)) + Le16(0x22);
  std::string optional(optionalHeaderSize, '\0');
  optional.replace(0, 2, Le16(pe32Plus ? 0x20B : 0x10B));
  optional.replace(directoriesAt - 4, 4, Le32(3));  // number of data directories
  optional.replace(directoriesAt + 16, 8, Le32(kResourceRva) + Le32(static_cast<std::uint32_t>(resources.size())));
  pe += optional;
  const std::uint32_t rawOffset = static_cast<std::uint32_t>(pe.size() + 40 + 8);
  const std::uint32_t rawSize = static_cast<std::uint32_t>(resources.size());
  pe += std::string(".rsrc\0\0\0", 8) + Le32(rawSize) + Le32(kResourceRva) + Le32(rawSize) + Le32(rawOffset) + Le32(0) +
        Le32(0) + Le16(0) + Le16(0) + Le32(0x40000040);
  PadTo(pe, rawOffset);
  return pe + resources;
}

TEST_F(VersionFileTest, WindowsExecutablesGiveTheirJapaneseFileVersion) {
  struct TCase {
    bool pe32Plus;
    const char* tableKey;
    const char* embedded;
    const char* version;
  };
  const TCase cases[] = {
      {false, "041103A4", "1.0.3.15", "1.0.3.15"},
      {true, "041103A4", "9.8.7.6", "9.8.7.6"},
      {false, "040904B0", "1.0.3.15", ""},  // only an English, Unicode table
      {true, "040904B0", "1.0.3.15", ""},
  };
  for (const TCase& c : cases) {
    std::string path = Write("program.exe", MakePe(c.pe32Plus, BlockWithTable(c.tableKey, c.embedded)));
    EXPECT_EQ(GetFileVersion(path), c.version) << c.tableKey << (c.pe32Plus ? " PE32+" : " PE32");
  }
}

TEST_F(VersionFileTest, TruncatedWindowsExecutablesGiveNoVersion) {
  std::string pe = MakePe(false, BlockWithTable("041103A4", "1.0.3.15"));
  ASSERT_EQ(GetFileVersion(Write("whole.exe", pe)), "1.0.3.15");
  for (std::size_t size = 0; size < pe.size(); ++size) {
    EXPECT_EQ(GetFileVersion(Write("cut.exe", pe.substr(0, size))), "") << size;
  }
}

TEST_F(VersionFileTest, DamagedWindowsHeadersGiveNoVersion) {
  const std::string good = MakePe(true, BlockWithTable("041103A4", "1.0.3.15"));
  const std::size_t optionalAt = 64 + 24;
  const std::size_t sectionAt = optionalAt + 112 + 24;
  struct TCase {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const TCase cases[] = {
      {"no MZ", 0, "ZM"},
      {"PE header beyond the file", 0x3C, Le32(0xFFFFFFF0)},
      {"no PE signature", 64, "NE"},
      {"unknown optional header", optionalAt, Le16(0x107)},
      {"no resource directory", optionalAt + 108, Le32(2)},
      {"resource RVA in no section", optionalAt + 112 + 16, Le32(0x5000)},
      {"no sections", 64 + 6, Le16(0)},
      {"section data beyond the file", sectionAt + 20, Le32(0x7FFFFFF0)},
      {"section data larger than the file", sectionAt + 16, Le32(0x7FFFFFF0)},
  };
  for (const TCase& c : cases) {
    std::string pe = good;
    pe.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_EQ(GetFileVersion(Write("damaged.exe", pe)), "") << c.what;
  }
  const std::size_t resourcesAt = good.size() - 0x80 - 272;
  struct TResourceCase {
    const char* what;
    std::size_t at;  // offset in the resource section
    std::string bytes;
  };
  const TResourceCase resourceCases[] = {
      {"RT_VERSION leads to data, not a directory", 0x24, Le32(0x30)},
      {"name directory beyond the section", 0x24, Le32(0x8000FFF0)},
      {"language level is a directory", 0x5C, Le32(0x80000030)},
      {"data entry beyond the section", 0x5C, Le32(0x0000FFF0)},
      {"data RVA in no section", 0x60, Le32(0x9000)},
      {"data larger than its section", 0x64, Le32(0x10000)},
      {"no RT_VERSION entry", 0x20, Le32(17)},
      {"more entries than the section holds", 0x0E, Le16(0x4000)},
  };
  for (const TResourceCase& c : resourceCases) {
    std::string pe = good;
    pe.replace(resourcesAt + c.at, c.bytes.size(), c.bytes);
    EXPECT_EQ(GetFileVersion(Write("damaged.exe", pe)), "") << c.what;
  }
}

// A minimal ELF file with a names section and a section named sectionName
// holding block. 64-bit little-endian or 32-bit big-endian.
std::string MakeElf(bool is64, std::string_view sectionName, std::string_view block, std::uint32_t blockType = 1) {
  const std::string names = std::string("\0.shstrtab\0", 11) + std::string(sectionName) + '\0';
  const std::size_t headerSize = is64 ? 64 : 52;
  const std::size_t entrySize = is64 ? 64 : 40;
  const std::size_t namesAt = headerSize;
  const std::size_t blockAt = namesAt + names.size();
  const std::size_t tableAt = (blockAt + block.size() + 7) & ~std::size_t{7};
  auto u16 = [&](std::uint16_t v) { return is64 ? Le16(v) : Be16(v); };
  auto u32 = [&](std::uint32_t v) { return is64 ? Le32(v) : Be32(v); };
  auto word = [&](std::uint64_t v) { return is64 ? Le64(v) : Be32(static_cast<std::uint32_t>(v)); };

  std::string elf = std::string(
                        "\x7F"
                        "ELF",
                        4) +
                    char(is64 ? 2 : 1) + char(is64 ? 1 : 2) + '\1';
  PadTo(elf, 16);
  elf += u16(2) + u16(is64 ? 62 : 8) + u32(1) + word(0) + word(0) + word(tableAt) + u32(0) +
         u16(static_cast<std::uint16_t>(headerSize)) + u16(0) + u16(0) + u16(static_cast<std::uint16_t>(entrySize)) +
         u16(3) + u16(1);
  elf += names;
  elf += block;
  PadTo(elf, tableAt);
  auto section = [&](std::uint32_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size) {
    std::string entry =
        u32(name) + u32(type) + word(0) + word(0) + word(offset) + word(size) + u32(0) + u32(0) + word(1) + word(0);
    return entry;
  };
  elf += section(0, 0, 0, 0);
  elf += section(1, 3, namesAt, names.size());
  elf += section(11, blockType, blockAt, block.size());
  return elf;
}

TEST_F(VersionFileTest, ElfFilesGiveTheBlockOfTheirVersionSection) {
  const std::string block = BlockWithTable("041103A4", "1.0.3.15");
  struct TCase {
    const char* what;
    std::string elf;
    const char* version;
  };
  const TCase cases[] = {
      {"64-bit little-endian", MakeElf(true, kVersionSectionName, block), "1.0.3.15"},
      {"32-bit big-endian", MakeElf(false, kVersionSectionName, block), "1.0.3.15"},
      {"another table", MakeElf(true, kVersionSectionName, BlockWithTable("040904B0", "1.0.3.15")), ""},
      {"section of another name", MakeElf(true, ".nodeloom.versions", block), ""},
      {"section name cut short", MakeElf(true, ".nodeloom.versio", block), ""},
      {"section without file data", MakeElf(true, kVersionSectionName, block, 8), ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(GetFileVersion(Write("program", c.elf)), c.version) << c.what;
  }
}

TEST_F(VersionFileTest, TruncatedOrDamagedElfFilesGiveNoVersion) {
  const std::string elf = MakeElf(true, kVersionSectionName, BlockWithTable("041103A4", "1.0.3.15"));
  for (std::size_t size = 0; size < elf.size(); ++size) {
    EXPECT_EQ(GetFileVersion(Write("cut", elf.substr(0, size))), "") << size;
  }
  struct TCase {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const std::size_t tableAt = elf.size() - 3 * 64;
  const TCase cases[] = {
      {"unknown class", 4, "\x03"},
      {"unknown byte order", 5, "\x03"},
      {"section table beyond the file", 0x28, Le64(0xFFFFFFFFFFFFFF00)},
      {"section entries too small", 0x3A, Le16(16)},
      // Past the table's end lies a copy of the names section's header,
      // which an index out of range must not reach.
      {"names section index out of range", 0x3E, Le16(3)},
      {"names section beyond the file", tableAt + 64 + 24, Le64(0xFFFFFFFFFFFFFFF0)},
      {"block beyond the file", tableAt + 128 + 24, Le64(0x100000)},
      {"block longer than the file", tableAt + 128 + 32, Le64(0x100000)},
  };
  for (const TCase& c : cases) {
    std::string damaged = elf + elf.substr(tableAt + 64, 64);
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_EQ(GetFileVersion(Write("damaged", damaged)), "") << c.what;
  }
}

TEST_F(VersionFileTest, FilesWithoutVersionInformationGiveEmptyText) {
  EXPECT_EQ(GetFileVersion((directory / "missing.exe").string()), "");
  EXPECT_EQ(GetFileVersion(Write("notes.txt", "FileVersion 1.0.3.15\r\n")), "");
  EXPECT_EQ(GetFileVersion(Write("empty", "")), "");
  EXPECT_EQ(GetFileVersion(directory.string()), "");
  EXPECT_EQ(GetFileVersion(""), "");
  // A bare block is no executable.
  EXPECT_EQ(GetFileVersion(Write("block.bin", BlockWithTable("041103A4", "1.0.3.15"))), "");
}

}  // namespace
