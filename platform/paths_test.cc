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

TEST(PathsTest, FileNamesAndExtensions) {
  const TPathCase cases[] = {
      {"C:\\data\\ratings.csv", "ratings.csv", "C:\\data\\ratings.xml", "C:\\data\\ratings"},
      {"ratings", "ratings", "ratings.xml", "ratings"},
      {"C:\\old.set\\ratings", "ratings", "C:\\old.set\\ratings.xml", "C:\\old.set\\ratings"},
      {"a.b.csv", "a.b.csv", "a.b.xml", "a.b"},
      {".csv", ".csv", ".xml", ""},
      {"dir/sub.d/ratings", "ratings", "dir/sub.d/ratings.xml", "dir/sub.d/ratings"},
      {"/tmp/x/ratings.csv", "ratings.csv", "/tmp/x/ratings.xml", "/tmp/x/ratings"},
      {"d:ratings.csv", "ratings.csv", "d:ratings.xml", "d:ratings"},
      {"dir/", "", "dir/.xml", "dir/"},
      {"", "", ".xml", ""},
  };
  for (const TPathCase& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.fileName) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".xml"), c.withXml) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ""), c.withoutExtension) << c.path;
  }
}

TEST(PathsTest, FilePathKeepsTheLastDelimiter) {
  EXPECT_EQ(ExtractFilePath("/usr/bin/nodeloom"), "/usr/bin/");
  EXPECT_EQ(ExtractFilePath("C:\\bin\\nodeloom.exe"), "C:\\bin\\");
  EXPECT_EQ(ExtractFilePath("nodeloom"), "");
}

TEST(PathsTest, TrailBytesOfDoubleByteCharactersAreNoDelimiters) {
  // 0x95 0x5C is one Shift_JIS character whose second byte is a backslash;
  // 0x83 0x2E would be a pair whose second byte is a full stop.
  SetLeadByteRule(TLeadByteRule::kShiftJis);
  EXPECT_EQ(ExtractFileName("dir\\\x95\x5C.csv"), "\x95\x5C.csv");
  EXPECT_EQ(ChangeFileExt("ab\x83\x2E", ".xml"), "ab\x83\x2E.xml");
  EXPECT_EQ(ChangeFileExt("ab\x83\x2E.csv", ""), "ab\x83\x2E");
  SetLeadByteRule(TLeadByteRule::kNone);
  EXPECT_EQ(ExtractFileName("dir\\\x95\x5C.csv"), ".csv");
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
