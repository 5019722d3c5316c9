#include "export/text_escape.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TextEscapeTest, XmlEscapesTheFourMarkupCharactersAndLineBreaks) {
  const struct {
    std::string_view text;
    std::string_view escaped;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a&b", "a&amp;b"},
      {"<b>\"q\"</b>", "&lt;b&gt;&quot;q&quot;&lt;/b&gt;"},
      {"it's", "it's"},
      {"tab\there\nnext\r", "tab&#9;here&#10;next&#13;"},
      {"Zoë 田中", "Zoë 田中"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendXmlEscaped(out, c.text);
    EXPECT_EQ(out, c.escaped) << c.text;
  }
}

TEST(TextEscapeTest, JsonStringsCannotCloseTheirScriptElement) {
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"", "\"\""},
      {"Zoë \"Z\"", "\"Zoë \\\"Z\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"</script><!--", "\"\\u003c/script>\\u003c!--\""},
      {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
      {std::string_view("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"田中 & co", "\"田中 & co\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

TEST(TextEscapeTest, DoublesReadBackExactly) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-0.3, "-0.3"},
      {1.0, "1"},
      {1e15, "1e+15"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendShortestDouble(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
  }
}

}  // namespace
