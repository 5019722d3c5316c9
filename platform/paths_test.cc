#include "platform/paths.h"

#include <gtest/gtest.h>

#include "platform/multibyte.h"

namespace {

struct TPathCase {
  const char* path;
  const char* fileName;
  const char* withXml;
  const char* withoutExtension;
};

TEST(PathsTest, StripExtensionKeepsHiddenNamesAndFolders) {
  const struct {
    const char* path;
    const char* stripped;
  } cases[] = {
      {"ratings.csv", "ratings"},
      {"ratings", "ratings"},
      {"a.b.csv", "a.b"},
      {"out/ratings.xml", "out/ratings"},
      {"/data/ratings.xml", "/data/ratings"},
      {"", ""},
      {"ratings.", "ratings"},
      // A full stop in a folder's name or at the start of the file's name
      // starts no extension.
      {"run.2/ratings", "run.2/ratings"},
      {".hidden", ".hidden"},
      {"dir/.hidden", "dir/.hidden"},
      {"dir/.hidden.csv", "dir/.hidden"},
      {"dir.d/", "dir.d/"},
      {"club:2024.csv", "club:2024"},
      {"caf\xC3\xA9.csv", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
}

TEST(PathsTest, FileNamesAndExtensions) {
  const TPathCase cases[] = {
      {"ratings", "ratings", "ratings.xml", "ratings"},
      {"a.b.csv", "a.b.csv", "a.b.xml", "a.b"},
      {".csv", ".csv", ".xml", ""},
      {"dir/sub.d/ratings", "ratings", "dir/sub.d/ratings.xml", "dir/sub.d/ratings"},
      {"/tmp/x/ratings.csv", "ratings.csv", "/tmp/x/ratings.xml", "/tmp/x/ratings"},
      {"dir/", "", "dir/.xml", "dir/"},
      {"", "", ".xml", ""},
      {"a//b.csv", "b.csv", "a//b.xml", "a//b"},
      // Former bugs: the backslash and the colon were taken for delimiters,
      // so "club:2024.csv" had the name "2024.csv".
      {"club:2024.csv", "club:2024.csv", "club:2024.xml", "club:2024"},
      {"data/club:2024.csv", "club:2024.csv", "data/club:2024.xml", "data/club:2024"},
      {"C:\\data\\ratings.csv", "C:\\data\\ratings.csv", "C:\\data\\ratings.xml", "C:\\data\\ratings"},
      {"old\\set.d\\ratings", "old\\set.d\\ratings", "old\\set.xml", "old\\set"},
      {"d:ratings", "d:ratings", "d:ratings.xml", "d:ratings"},
  };
  for (const TPathCase& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.fileName) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".xml"), c.withXml) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ""), c.withoutExtension) << c.path;
  }
}

TEST(PathsTest, FilePathKeepsTheLastDelimiter) {
  EXPECT_EQ(ExtractFilePath("/usr/bin/nodeloom"), "/usr/bin/");
  EXPECT_EQ(ExtractFilePath("nodeloom"), "");
  // Former bug: the backslash ended the folder part.
  EXPECT_EQ(ExtractFilePath("/opt/a\\b/nodeloom"), "/opt/a\\b/");
  EXPECT_EQ(ExtractFilePath("a\\b:c"), "");
}

TEST(PathsTest, OnlyTheSlashIsADelimiter) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsPathDelimiter(static_cast<char>(byte)), byte == '/') << byte;
  }
}

TEST(PathsTest, TrailBytesOfDoubleByteCharactersAreNoFullStops) {
  // 0x83 0x2E would be a Shift_JIS pair whose second byte is a full stop;
  // 0x95 0x5C is one whose second byte is a backslash, an ordinary byte.
  SetLeadByteRule(TLeadByteRule::kShiftJis);
  EXPECT_EQ(ChangeFileExt("ab\x83\x2E", ".xml"), "ab\x83\x2E.xml");
  EXPECT_EQ(ChangeFileExt("ab\x83\x2E.csv", ""), "ab\x83\x2E");
  EXPECT_EQ(ExtractFileName("dir/\x95\x5C.csv"), "\x95\x5C.csv");
  SetLeadByteRule(TLeadByteRule::kNone);
  EXPECT_EQ(ChangeFileExt("ab\x83\x2E", ".xml"), "ab\x83.xml");
  ResetLeadByteRule();
}

TEST(MultibyteTest, CodesetsMapToTheirRules) {
  EXPECT_EQ(LeadByteRuleForCodeset("UTF-8"), TLeadByteRule::kNone);
  EXPECT_EQ(LeadByteRuleForCodeset("ANSI_X3.4-1968"), TLeadByteRule::kNone);
  EXPECT_EQ(LeadByteRuleForCodeset("SHIFT_JIS"), TLeadByteRule::kShiftJis);
  EXPECT_EQ(LeadByteRuleForCodeset("gbk"), TLeadByteRule::kDoubleByte);
  SetLeadByteRule(TLeadByteRule::kShiftJis);
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0xFC));
  EXPECT_FALSE(IsLeadByte(0xA0));  // half-width katakana are single bytes
  EXPECT_FALSE(IsLeadByte('\\'));
  SetLeadByteRule(TLeadByteRule::kNone);
  for (int byte = 0; byte < 256; ++byte) EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(byte)));
  ResetLeadByteRule();
}

}  // namespace
