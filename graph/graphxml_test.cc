/*
 * Pins the exact text of GraphXML documents, down to single spaces, and of the numbers and names
 * set into them. A document is built in a TTextList in a fixed order: header block, style block,
 * nodes and edges, closing lines. LinesOf then turns the list into strings that are compared
 * whole, so a missing, extra or reordered line fails. The encoding is declared last, because it
 * depends on the bytes already in the list. The decimal separator and the character set are state
 * outside the tests, so guard objects set them and put them back at scope exit.
 */
#include "graph/graphxml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph_test_util.h"
#include "platform/decimal_separator.h"
#include "platform/xml_text.h"

namespace {

// Restores the locale's separator after a test that chose another one.
class TSeparatorGuard {
 public:
  // The guard saves no earlier separator, so guards must not be nested: the inner one's end would
  // also undo the outer one's choice.
  explicit TSeparatorGuard(char separator) { SetDecimalSeparator(separator); }
  ~TSeparatorGuard() { ResetDecimalSeparator(); }
};

TEST(GraphXmlTest, EmptyDocumentHasItsTwentySixLines) {
  TTextList lines;
  AppendHeaderBlock(lines, "ratings");
  AppendStyleBlock(lines);
  // Five blank lines stand where nodes and edges would go; with one more from the blocks around
  // them they make the six blanks before the closing graph tag. The total is 7 header lines, these
  // 5, and 14 from the style and closing blocks.
  for (int section = 0; section < 5; ++section) lines.Append("");
  AppendClosingLines(lines);
  const std::vector<std::string> expected = {
      "<?xml version=\"1.0\"?>",
      "",
      "<!DOCTYPE GraphXML SYSTEM \"GraphXML.dtd\">",
      "",
      "<GraphXML xmlns:xlink=\"http://www.w3.org/1999/xlink\">",
      "  <graph id=\"ratings\">",
      "",
      "    <style>",
      "      <line tag=\"node\" class=\"rowNode\" colour=\"#000000\" />",
      "      <fill tag=\"node\" class=\"rowNode\" colour=\"#ffdddd\" xlink:href=\"row_image.png\" />",
      "",
      "      <line tag=\"node\" class=\"columnNode\" colour=\"#000000\" />",
      "      <fill tag=\"node\" class=\"columnNode\" colour=\"#ddddff\" xlink:href=\"column_image.png\" />",
      "",
      "      <line tag=\"edge\" class=\"rowEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#ff0000\" />",
      "      <line tag=\"edge\" class=\"columnEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#0000ff\" />",
      "      <line tag=\"edge\" class=\"refEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#bbbbbb\" />",
      "    </style>",
      "",
      "",
      "",
      "",
      "",
      "",
      "  </graph>",
      "</GraphXML>",
  };
  EXPECT_EQ(LinesOf(lines), expected);
}

// The id stands inside a double-quoted attribute, so a raw quote would end it early and a raw
// ampersand or angle bracket would break the markup.
TEST(GraphXmlTest, GraphIdIsEscapedAndMayBeEmpty) {
  struct TCase {
    std::string graphId;
    std::string line6;
  };
  const TCase cases[] = {
      {"", "  <graph id=\"\">"},
      {"a.b", "  <graph id=\"a.b\">"},
      {"R&D \"<x>\"", "  <graph id=\"R&amp;D &quot;&lt;x&gt;&quot;\">"},
  };
  for (const TCase& c : cases) {
    TTextList lines;
    AppendHeaderBlock(lines, c.graphId);
    // A fatal assertion, because the next line indexes the list: a shorter header must end the
    // test before lines[5], the sixth line, is read.
    ASSERT_EQ(lines.Count(), 7) << c.graphId;
    EXPECT_EQ(lines[5], c.line6) << c.graphId;
  }
}

// Escaping is a single pass that does not recognise existing entities: "&amp;" becomes
// "&amp;amp;", so text must be escaped exactly once. The ampersands that the escapes bring in are
// not escaped again, as "<" giving "&lt;" shows. An apostrophe may stay, since attributes are
// written in double quotes.
TEST(GraphXmlTest, EscapeMarkupChangesOnlyTheFourMarkupCharacters) {
  struct TCase {
    std::string text;
    std::string escaped;
  };
  const TCase cases[] = {
      {"", ""},
      {"plain name", "plain name"},
      {"Beauty & the Beast", "Beauty &amp; the Beast"},
      {"<>\"&", "&lt;&gt;&quot;&amp;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      // Multibyte text passes through byte for byte.
      {"\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b"},
  };
  for (const TCase& c : cases) EXPECT_EQ(EscapeMarkup(c.text), c.escaped) << c.text;
}

// The value is first taken to 18 significant digits and that decimal form is then rounded, so a
// double a hair below a half can still round up. A result of zero carries no minus sign: -0.004,
// -0.0 and -5e-324 all give "0.00", while -0.005 gives "-0.01".
TEST(GraphXmlTest, FormatEdgeValueRoundsHalfAwayFromZeroToTwoDecimals) {
  struct TCase {
    double value;
    std::string text;
  };
  // 0.125 is exact in binary and so a true tie: rounding half to even, as printf commonly does,
  // would give 0.12 instead of 0.13.
  const TCase cases[] = {
      {0.5, "0.50"},
      {1, "1.00"},
      {0.999, "1.00"},
      {-0.004, "0.00"},
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {0.85, "0.85"},
      {-0.3, "-0.30"},
      {0.0, "0.00"},
      {-0.0, "0.00"},
      {-1.0, "-1.00"},
      {0.005, "0.01"},
      {-0.005, "-0.01"},
      {0.0049, "0.00"},
      {-0.0051, "-0.01"},
      // 0.995 is held as 0.99499999999999999555..., 18 digits 0.994999999999999996.
      {0.995, "0.99"},
      {9.9951, "10.00"},
      // 1020.255 is held as 1020.25499999999999545...: exactly it lies below the
      // half, but its 18-digit form 1020.25500000000000 lies on it.
      {1020.255, "1020.26"},
      {-1020.255, "-1020.26"},
      // 2.675 is held as 2.67499999999999982236431605997495353221893310546875;
      // its 18-digit form 2.67499999999999982 still rounds down.
      {2.675, "2.67"},
      // 1.005 is held as 1.00499999999999989...; 18 digits keep it below the half.
      {1.005, "1.00"},
      // 0.015 is held as 0.01499999999999999944...; to 18 digits that is
      // 0.0149999999999999994, below the half.
      {0.015, "0.01"},
      {5e-324, "0.00"},
      {-5e-324, "0.00"},
      {123456.789, "123456.79"},
      {-98765.4321, "-98765.43"},
      {999999999999999.0, "999999999999999.00"},
      // The largest double below 1E15 stays in fixed notation.
      {999999999999999.875, "999999999999999.88"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatEdgeValue(c.value), c.text) << c.value;
}

// From a magnitude of 1E15 on, the text has up to 15 significant digits, no trailing zeros and no
// plus sign in the exponent. For 1234567890123445 the first 15 digits end in 4 and a 5 follows:
// away from zero gives ...345, where half to even would keep ...344.
TEST(GraphXmlTest, FormatEdgeValueUsesGeneralNotationFrom1E15) {
  struct TCase {
    double value;
    std::string text;
  };
  const TCase cases[] = {
      {1e15, "1E15"},
      {-1e15, "-1E15"},
      {1.5e20, "1.5E20"},
      {-2.5e15, "-2.5E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      // Fifteen nines and an 8 carry into a sixteenth digit.
      {9999999999999998.0, "1E16"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {1.00000000000000049e15, "1E15"},
      // A half at the fifteenth digit goes away from zero (not to even).
      {1234567890123445.0, "1.23456789012345E15"},
      {-1234567890123445.0, "-1.23456789012345E15"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatEdgeValue(c.value), c.text) << c.value;
}

TEST(GraphXmlTest, FormatEdgeValueNamesNonFiniteValues) {
  EXPECT_EQ(FormatEdgeValue(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FormatEdgeValue(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatEdgeValue(-std::numeric_limits<double>::infinity()), "-INF");
}

// The separator applies to fixed and general notation alike; 1E15 has no fraction and so shows
// none.
TEST(GraphXmlTest, FormatEdgeValueUsesTheLocaleSeparator) {
  TSeparatorGuard comma(',');
  EXPECT_EQ(FormatEdgeValue(0.85), "0,85");
  EXPECT_EQ(FormatEdgeValue(-0.125), "-0,13");
  EXPECT_EQ(FormatEdgeValue(1.5e20), "1,5E20");
  EXPECT_EQ(FormatEdgeValue(1e15), "1E15");
}

TEST(GraphXmlTest, ElementLinesHaveTheirExactText) {
  TTextList lines;
  AppendNodeElement(lines, "rowNode", "row_", 0, "u001", "");
  AppendNodeElement(lines, "columnNode", "column_", 12, "Tom & \"Jerry\" <1>", "");
  AppendNodeElement(lines, "rowNode", "row_", 3, "a&b", "http://x/?q=1&r=");
  AppendSimilarityEdge(lines, "rowEdge", "row_", 0, 3, 0.9);
  AppendSimilarityEdge(lines, "columnEdge", "column_", 1, 2, -0.004);
  // Source and target take separate prefixes, as the edge joins two kinds of node, and 2147483647
  // checks the largest 32-bit index.
  AppendReferenceEdge(lines, "refEdge", "row_", 5, "column_", 2147483647);
  // The ends are written in the order given, here 3 before 1, not sorted.
  AppendInvisibleEdge(lines, "row_", 3, 1);
  const std::vector<std::string> expected = {
      "    <node class=\"rowNode\" name=\"row_0\"><label>u001</label></node>",
      "    <node class=\"columnNode\" name=\"column_12\">"
      "<label>Tom &amp; &quot;Jerry&quot; &lt;1&gt;</label></node>",
      "    <node class=\"rowNode\" name=\"row_3\"><label>a&amp;b</label>"
      "<dataref><ref xlink:show=\"new\" xlink:href=\"http://x/?q=1&amp;r=a&amp;b/\" /></dataref></node>",
      "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_3\"><label>0.90</label></edge>",
      "    <edge class=\"columnEdge\" source=\"column_1\" target =\"column_2\"><label>0.00</label></edge>",
      "    <edge class=\"refEdge\" source=\"row_5\" target =\"column_2147483647\"></edge>",
      "    <edge source=\"row_3\" target=\"row_1\"><label></label>"
      "<style><line linewidth=\"0\" linestyle=\"dotted\" colour=\"white\" /></style></edge>",
  };
  EXPECT_EQ(LinesOf(lines), expected);
}

// Chooses the locale's character set for one test.
class TCodesetGuard {
 public:
  explicit TCodesetGuard(const char* codeset) { SetCodesetForTesting(codeset); }
  ~TCodesetGuard() { SetCodesetForTesting(nullptr); }
};

// An XML reader takes a document without a declaration as UTF-8, so bytes from 0x80 in another
// character set must be announced. Under an ASCII set, which assigns such bytes no meaning, no
// encoding is named.
TEST(GraphXmlTest, DeclaresTheEncodingOnlyOutsideUtf8AndAsciiForBytesFrom0x80) {
  const struct {
    const char* codeset;
    const char* label;
    const char* firstLine;
  } cases[] = {
      {"SHIFT_JIS", "\x83\x65\x83\x58\x83\x67", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"},
      {"EUC-JP", "\xA5\xC6", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>"},
      {"GBK", "\xB2\xE2", "<?xml version=\"1.0\" encoding=\"GBK\"?>"},
      {"ISO-8859-1", "caf\xE9", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
      // Pure ASCII needs no declaration in any set.
      {"SHIFT_JIS", "plain", "<?xml version=\"1.0\"?>"},
      {"UTF-8", "caf\xC3\xA9", "<?xml version=\"1.0\"?>"},
      {"ANSI_X3.4-1968", "caf\xC3\xA9", "<?xml version=\"1.0\"?>"},
  };
  for (const auto& c : cases) {
    // Made anew in each pass, so one case's character set is cleared before the next is chosen,
    // and it stays in force through DeclareDocumentEncoding.
    TCodesetGuard guard(c.codeset);
    TTextList lines;
    AppendHeaderBlock(lines, "ratings");
    AppendStyleBlock(lines);
    AppendNodeElement(lines, "rowNode", "row_", 0, c.label, "");
    AppendClosingLines(lines);
    // Copied first because the declaration changes the list in place. Comparing the rest
    // afterwards also shows that the first line was replaced, not a new one inserted.
    std::vector<std::string> before = LinesOf(lines);
    DeclareDocumentEncoding(lines);
    std::vector<std::string> after = LinesOf(lines);
    EXPECT_EQ(after[0], c.firstLine) << c.codeset << " " << c.label;
    // Nothing else changes.
    before.erase(before.begin());
    after.erase(after.begin());
    EXPECT_EQ(after, before) << c.codeset;
  }
}

// Former bugs: faults once found, each with its cause.

// Cause: the documents used the xlink: prefix (xlink:href, xlink:show)
// without declaring its namespace, so every namespace-aware XML reader
// refused them with "unbound prefix".
TEST(GraphXmlFormerBugsTest, TheXlinkPrefixIsDeclaredOnTheRootBeforeItsFirstUse) {
  TTextList lines;
  AppendHeaderBlock(lines, "ratings");
  AppendStyleBlock(lines);
  AppendNodeElement(lines, "rowNode", "row_", 0, "u1", "http://example.org/");
  AppendClosingLines(lines);
  const std::vector<std::string> document = LinesOf(lines);
  int root = -1;
  int firstUse = -1;
  for (int k = 0; k < static_cast<int>(document.size()); ++k) {
    const std::string& line = document[static_cast<std::size_t>(k)];
    // rfind with position 0 matches only at the start of the line, so the DOCTYPE line, which also
    // contains the word GraphXML, is not taken for the root.
    if (line.rfind("<GraphXML", 0) == 0 && root < 0) root = k;
    // The leading space and the colon pick out attributes that use the prefix; the declaration
    // "xmlns:xlink=" has neither around the word and does not match.
    if (line.find(" xlink:") != std::string::npos && firstUse < 0) firstUse = k;
  }
  ASSERT_GE(root, 0);
  // Also fails when the prefix is never used, since firstUse is then still -1. Here the root is at
  // index 4 and the first use is the style block's first fill line, at index 9.
  ASSERT_GT(firstUse, root);
  EXPECT_EQ(document[static_cast<std::size_t>(root)], "<GraphXML xmlns:xlink=\"http://www.w3.org/1999/xlink\">");
}

}  // namespace
