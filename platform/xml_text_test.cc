#include "platform/xml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Chooses a code set for one test and returns to the locale's afterwards.
class TCodesetGuard {
 public:
  explicit TCodesetGuard(const char* codeset) { SetCodesetForTesting(codeset); }
  ~TCodesetGuard() { SetCodesetForTesting(nullptr); }
};

struct TFaultCase {
  std::string text;
  std::optional<std::string> fault;  // under UTF-8
};

// The strict UTF-8 boundaries: the last overlong form and the first real
// one of each length, the surrogates, U+10FFFF and past it, U+FFFE/U+FFFF.
const TFaultCase kUtf8Cases[] = {
    {"", std::nullopt},
    {"plain ascii, with\ttab", std::nullopt},
    {"caf\xC3\xA9", std::nullopt},
    {"\xE2\x82\xAC and \xF0\x9F\x98\x80", std::nullopt},
    {"\x7F", std::nullopt},
    {"\xEF\xBF\xBD", std::nullopt},      // U+FFFD
    {"\xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF
    {"\xED\x9F\xBF", std::nullopt},      // U+D7FF
    {"\xE0\xA0\x80", std::nullopt},      // U+0800
    {"\xF0\x90\x80\x80", std::nullopt},  // U+10000
    {"ctl\x01", "it holds the control byte 0x01"},
    {std::string("a\0b", 3), "it holds the control byte 0x00"},
    {"\x1F", "it holds the control byte 0x1F"},
    {"caf\xE9", "it holds bytes that are not UTF-8 (0xE9)"},
    {"caf\xE9!", "it holds bytes that are not UTF-8 (0xE9)"},
    {"\x80", "it holds bytes that are not UTF-8 (0x80)"},
    {"\xC0\xAF", "it holds bytes that are not UTF-8 (0xC0)"},  // overlong '/'
    {"\xC1\xBF", "it holds bytes that are not UTF-8 (0xC1)"},
    {"\xE0\x9F\xBF", "it holds bytes that are not UTF-8 (0xE0)"},      // overlong U+07FF
    {"\xF0\x8F\xBF\xBF", "it holds bytes that are not UTF-8 (0xF0)"},  // overlong U+FFFF
    {"\xED\xA0\x80", "it holds bytes that are not UTF-8 (0xED)"},      // U+D800
    {"\xED\xBF\xBF", "it holds bytes that are not UTF-8 (0xED)"},      // U+DFFF
    {"\xF4\x90\x80\x80", "it holds bytes that are not UTF-8 (0xF4)"},  // U+110000
    {"\xF5\x80\x80\x80", "it holds bytes that are not UTF-8 (0xF5)"},
    {"\xC3", "it holds bytes that are not UTF-8 (0xC3)"},  // cut short
    {"\xE2\x82", "it holds bytes that are not UTF-8 (0xE2)"},
    {"\xE2\x82x", "it holds bytes that are not UTF-8 (0xE2)"},
    {"\xEF\xBF\xBE", "it holds U+FFFE, which XML does not allow"},
    {"x\xEF\xBF\xBF", "it holds U+FFFF, which XML does not allow"},
};

TEST(XmlTextTest, UnderUtf8NamesMustBeStrictUtf8WithoutControlBytes) {
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968"}) {
    TCodesetGuard guard(codeset);
    for (const TFaultCase& c : kUtf8Cases) {
      EXPECT_EQ(FindXmlTextFault(c.text), c.fault) << codeset << ": " << testing::PrintToString(c.text);
    }
  }
}

TEST(XmlTextTest, InAnotherCharacterSetControlBytesAreRefusedAndNoUtf8RuleApplies) {
  TCodesetGuard guard("ISO-8859-1");
  for (const TFaultCase& c : kUtf8Cases) {
    const bool control = c.fault && c.fault->find("control") != std::string::npos;
    EXPECT_EQ(FindXmlTextFault(c.text).has_value(), control) << testing::PrintToString(c.text);
  }
}

// In another set a name's bytes must convert from it, and the first that
// does not is named. Former bug: Latin-1 "caf\xE9" went into Shift_JIS, GBK
// and EUC-JP documents as it was, which no XML reader then accepts.
TEST(XmlTextTest, InAnotherCharacterSetNamesMustBeTextInIt) {
  const struct {
    const char* codeset;
    std::string text;
    std::optional<std::string> fault;
  } cases[] = {
      {"SHIFT_JIS", "\x93\xFA\x96\x7B", std::nullopt},  // two kanji
      {"SHIFT_JIS", "\x83\x5C\x83\x67", std::nullopt},  // a 0x5C trail byte
      {"SHIFT_JIS", "caf\xE9", "it holds bytes that are not text in Shift_JIS (0xE9)"},
      {"SHIFT_JIS", "caf\xE9<", "it holds bytes that are not text in Shift_JIS (0xE9)"},
      {"SHIFT_JIS", "ctl\x01\xE9", "it holds the control byte 0x01"},
      {"EUC-JP", "\xA5\xC6x", std::nullopt},
      {"EUC-JP", "\xA5\xC6\xA5", "it holds bytes that are not text in EUC-JP (0xA5)"},
      {"EUC-JP", "caf\xE9", "it holds bytes that are not text in EUC-JP (0xE9)"},
      {"GBK", "\xB2\xE2", std::nullopt},
      {"GBK", "caf\xE9", "it holds bytes that are not text in GBK (0xE9)"},
      {"GBK", "\xFF", "it holds bytes that are not text in GBK (0xFF)"},
      {"ISO-8859-15", "caf\xE9", std::nullopt},
      {"ISO-8859-15", "\xA4\xFF", std::nullopt},
      {"ISO-8859-15", "\x1F", "it holds the control byte 0x1F"},
  };
  for (const auto& c : cases) {
    TCodesetGuard guard(c.codeset);
    EXPECT_EQ(FindXmlTextFault(c.text), c.fault) << c.codeset << ": " << testing::PrintToString(c.text);
  }
}

TEST(XmlTextTest, InAnotherCharacterSetMessagesShowTheBytesThatDoNotConvertAsHex) {
  TCodesetGuard guard("EUC-JP");
  EXPECT_EQ(QuotedForMessage("x\xFF\xA5\xC6"), "\"x\\xFF\xA5\xC6\"");
  EXPECT_EQ(QuotedForMessage("\xA5\xC6\xA5"), "\"\xA5\xC6\\xA5\"");
  EXPECT_EQ(QuotedForMessage("caf\xE9\x01"), "\"caf\\xE9\\x01\"");
}

TEST(XmlTextTest, EncodingNamesAreTheIanaOnes) {
  const struct {
    const char* codeset;
    const char* encoding;
  } cases[] = {
      {"UTF-8", ""},
      {"utf8", ""},
      {"ANSI_X3.4-1968", ""},
      {"SHIFT_JIS", "Shift_JIS"},
      {"sjis", "Shift_JIS"},
      {"EUC-JP", "EUC-JP"},
      {"GBK", "GBK"},
      {"BIG5", "Big5"},
      {"CP1252", "windows-1252"},
      {"ISO-8859-1", "ISO-8859-1"},
      {"ARMSCII-8", "ARMSCII-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentEncodingForCodeset(c.codeset), c.encoding) << c.codeset;
  TCodesetGuard guard("EUC-JP");
  EXPECT_EQ(DocumentEncoding(), "EUC-JP");
}

TEST(XmlTextTest, MessagesShowRefusedBytesAsHex) {
  TCodesetGuard guard("UTF-8");
  EXPECT_EQ(QuotedForMessage("caf\xE9"), "\"caf\\xE9\"");
  EXPECT_EQ(QuotedForMessage("ctl\x01\tx\x7F"), "\"ctl\\x01\\x09x\\x7F\"");
  EXPECT_EQ(QuotedForMessage("caf\xC3\xA9 \xEF\xBF\xBF"), "\"caf\xC3\xA9 \\xEF\\xBF\\xBF\"");
  EXPECT_EQ(QuotedForMessage("\xED\xA0\x80"), "\"\\xED\\xA0\\x80\"");
}

}  // namespace
