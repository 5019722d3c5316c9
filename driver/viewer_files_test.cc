#include "driver/viewer_files.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<std::string> LinesOf(const TTextList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

TEST(AppendViewerPage, PointsTheAppletAtTheDocumentAndTheProperties) {
  TTextList lines;
  AppendViewerPage(lines, "ratings", "ratings.xml", "ratings.prop");
  const std::vector<std::string> expected = {
      "<html>",
      "  <head>",
      "    <title>ratings</title>",
      "  </head>",
      "  <body>",
      "    <applet code=\"hypergraph.applications.hexplorer.HExplorerApplet\" align=\"baseline\" "
      "archive=\"hyperapplet.jar\" width=\"800\" height=\"600\">",
      "      <param name=\"file\" value=\"ratings.xml\">",
      "      <param name=\"properties\" value=\"ratings.prop\">",
      "    </applet>",
      "  </body>",
      "</html>",
  };
  EXPECT_EQ(LinesOf(lines), expected);
}

// The file names go in as relative URLs, then markup-escaped; the title
// only markup-escaped. Former bugs: names with '#', '%', '?', ':' or a blank
// were written as they are, and the applet read them as a fragment, an
// escape, a query or a scheme.
TEST(AppendViewerPage, EscapesTheGraphIdAndTheFileNames) {
  struct {
    const char* graphId;
    const char* title;      // line 3
    const char* fileParam;  // line 7, with xml file name graphId + ".xml"
  } cases[] = {
      {"R&D", "    <title>R&amp;D</title>", "      <param name=\"file\" value=\"R%26D.xml\">"},
      {"\"><script>", "    <title>&quot;&gt;&lt;script&gt;</title>",
       "      <param name=\"file\" value=\"%22%3E%3Cscript%3E.xml\">"},
      {"it's", "    <title>it's</title>", "      <param name=\"file\" value=\"it%27s.xml\">"},
      {"", "    <title></title>", "      <param name=\"file\" value=\".xml\">"},
      {"#g", "    <title>#g</title>", "      <param name=\"file\" value=\"%23g.xml\">"},
      {"h%20i", "    <title>h%20i</title>", "      <param name=\"file\" value=\"h%2520i.xml\">"},
      {"a?b", "    <title>a?b</title>", "      <param name=\"file\" value=\"a%3Fb.xml\">"},
      {"club:2024", "    <title>club:2024</title>", "      <param name=\"file\" value=\"club%3A2024.xml\">"},
      {"my graph+1", "    <title>my graph+1</title>", "      <param name=\"file\" value=\"my%20graph%2B1.xml\">"},
      // The bytes that stay.
      {"Az09-._~", "    <title>Az09-._~</title>", "      <param name=\"file\" value=\"Az09-._~.xml\">"},
      // Bytes from 0x80 up, here Shift_JIS with a trail byte 0x5C, and UTF-8.
      {"\x95\x5C", "    <title>\x95\x5C</title>", "      <param name=\"file\" value=\"%95%5C.xml\">"},
      {"caf\xC3\xA9", "    <title>caf\xC3\xA9</title>", "      <param name=\"file\" value=\"caf%C3%A9.xml\">"},
  };
  for (const auto& c : cases) {
    TTextList lines;
    std::string id = c.graphId;
    AppendViewerPage(lines, id, id + ".xml", id + ".prop");
    ASSERT_EQ(lines.Count(), 11) << c.graphId;
    EXPECT_EQ(lines[2], c.title) << c.graphId;
    EXPECT_EQ(lines[6], c.fileParam) << c.graphId;
  }
  TTextList lines;
  AppendViewerPage(lines, "a", "a.xml", "a<&>.prop");
  EXPECT_EQ(lines[7], "      <param name=\"properties\" value=\"a%3C%26%3E.prop\">");
  EXPECT_EQ(EscapeFileNameAsUrl("sub/dir/x y.xml"), "sub/dir/x%20y.xml");
}

TEST(AppendViewerProperties, WritesTheFontNameInShiftJis) {
  TTextList lines;
  AppendViewerProperties(lines);
  ASSERT_EQ(lines.Count(), 24);
  const std::string fontLine =
      "hypergraph.hyperbolic.text.fontName="
      "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
  EXPECT_EQ(lines[9], fontLine);
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[21], "");
  for (int i : {0, 8, 22}) EXPECT_EQ(lines[i].substr(0, 1), ";") << "line " << i + 1;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i == 9) continue;
    for (char c : lines[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "line " << i + 1;
  }
}

}  // namespace
