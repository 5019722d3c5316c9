#include "platform/message_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(MessageTextTest, PlacesNameTheFileAndTheLine) {
  EXPECT_EQ(AtLine("ratings.csv", 3) + "x", "ratings.csv: line 3: x");
  // A name that holds a colon or a blank is written as it is.
  EXPECT_EQ(AtLine("club:2024 a.csv", 1), "club:2024 a.csv: line 1: ");
  EXPECT_EQ(AtLine("big.csv", std::numeric_limits<std::uint64_t>::max()), "big.csv: line 18446744073709551615: ");
  EXPECT_EQ(AtLineAndColumn("doc.xml", 7, 12), "doc.xml: line 7, column 12: ");
}

TEST(MessageTextTest, QuotedKeepsEveryByte) {
  EXPECT_EQ(Quoted(""), "\"\"");
  EXPECT_EQ(Quoted("Heat (1995)"), "\"Heat (1995)\"");
  // Quotes, control bytes and bytes that are not UTF-8 stay as they are.
  EXPECT_EQ(Quoted(std::string("a\"\x01\xE9\0b", 6)), std::string("\"a\"\x01\xE9\0b\"", 8));
}

TEST(MessageTextTest, HexWritesTwoCapitalDigits) {
  const struct {
    unsigned char byte;
    std::string text;
  } kCases[] = {{0x00, "0x00"}, {0x07, "0x07"}, {0x7F, "0x7F"}, {0x81, "0x81"}, {0xE9, "0xE9"}, {0xFF, "0xFF"}};
  for (const auto& c : kCases) EXPECT_EQ(Hex(c.byte), c.text) << int{c.byte};
}

}  // namespace
