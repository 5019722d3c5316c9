#include "export/graphxml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/exceptions.h"
#include "export/test_support.h"
#include "platform/console.h"
#include "export/text_escape.h"

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The document as one string, so a single comparison checks all of it.
std::string Describe(const TGraphDocument& doc) {
  std::string text = "id=" + doc.graphId + "\n";
  for (const TDocNode& node : doc.nodes) {
    text += node.name + " " + std::string(NodeKindName(node.kind)) + " [" + node.label + "]\n";
  }
  for (const TDocEdge& edge : doc.edges) {
    text +=
        doc.nodes[edge.source].name + "-" + doc.nodes[edge.target].name + " " + std::string(EdgeKindName(edge.kind));
    if (!std::isnan(edge.weight)) {
      text += " ";
      AppendShortestDouble(text, edge.weight);
    }
    text += "\n";
  }
  return text;
}

TEST(GraphXmlReaderTest, ReadsTheSampleWithEscapedAndUnicodeNames) {
  const TGraphDocument doc = ReadGraphXml(TestDataPath("sample.xml"), nullptr);
  EXPECT_EQ(Describe(doc),
            "id=ratings & co\n"
            "row_0 user [Ana & Bob]\n"
            "row_1 user [Zoë 'Z' <admin>]\n"
            "row_2 user [田中太郎]\n"
            "row_3 user [plain]\n"
            "row_4 user [Ünal]\n"
            "column_0 item [Crème brûlée]\n"
            "column_1 item [<b>bold</b>]\n"
            "column_2 item [東京タワー]\n"
            "column_3 item [a > b]\n"
            "row_0-row_3 user-user 0.9\n"
            "row_1-row_2 user-user 0.7\n"
            "row_2-row_4 user-user 1\n"
            "row_3-row_4 link\n"
            "column_0-column_1 item-item 0.85\n"
            "column_2-column_3 item-item -0.3\n"
            "column_1-column_2 link\n"
            "row_0-column_0 user-item\n"
            "row_0-column_2 user-item\n"
            "row_1-column_1 user-item\n"
            "row_2-column_2 user-item\n"
            "row_2-column_3 user-item\n"
            "row_3-column_0 user-item\n"
            "row_4-column_3 user-item\n");
  EXPECT_EQ(doc.colours.userFill, (TRgb{0xff, 0xdd, 0xdd}));
  EXPECT_EQ(doc.colours.EdgeColour(TEdgeKind::kLink), (TRgb{0xff, 0xff, 0xff}));
}

// nodeloom writes a quotation mark only in the graph id, which comes from the
// source data file's name; labels come from table text, which cannot hold one.
TEST(GraphXmlReaderTest, ReadsTheGraphIdAndLabelsAsNodeloomEscapesThem) {
  const TGraphDocument doc = ParseGraphXml(
      MakeDocument({"    <node class=\"rowNode\" name=\"row_0\"><label>Tom&amp;Jerry &lt;3&gt;</label></node>"},
                   "R&amp;D&quot;&lt;v1&gt;'"),
      "doc.xml");
  EXPECT_EQ(Describe(doc), "id=R&D\"<v1>'\nrow_0 user [Tom&Jerry <3>]\n");
}

TEST(GraphXmlReaderTest, ReadsSimilaritiesInEveryFormNodeloomWrites) {
  const struct {
    const char* label;
    double weight;
  } cases[] = {
      {"0.85", 0.85},
      {"0,85", 0.85},
      {"-0.30", -0.3},
      {"0.00", 0.0},
      {"1E15", 1e15},
      {"1,5E20", 1.5e20},
      // Former bugs: the largest double written with 15 digits lies beyond
      // it, and was refused as no number.
      {"1.79769313486232E308", std::numeric_limits<double>::max()},
      {"-1,79769313486232E308", -std::numeric_limits<double>::max()},
      {"1E999", std::numeric_limits<double>::max()},
      {"1E-400", 0.0},
      {"4.9E-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& c : cases) {
    const std::string text = MakeDocument({
        "    <node class=\"rowNode\" name=\"row_0\"><label>a</label></node>",
        "    <node class=\"rowNode\" name=\"row_1\"><label>b</label></node>",
        std::string("    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>") + c.label +
            "</label></edge>",
    });
    const TGraphDocument doc = ParseGraphXml(text, "doc.xml");
    ASSERT_EQ(doc.edges.size(), 1u) << c.label;
    EXPECT_EQ(doc.edges[0].weight, c.weight) << c.label;
  }
}

TEST(GraphXmlReaderTest, TakesColoursFromTheStyleBlockAndSkipsDataReferences) {
  std::string text = MakeDocument({
      "    <node class=\"rowNode\" name=\"row_0\"><label>a</label><dataref><ref xlink:show=\"new\" "
      "xlink:href=\"http://example.invalid/a/\" /></dataref></node>",
  });
  const std::string fill = "colour=\"#ffdddd\" xlink:href=\"row_image.png\"";
  text.replace(text.find(fill), fill.size(), "colour=\"#12AB9f\" xlink:href=\"row_image.png\"");
  const TGraphDocument doc = ParseGraphXml(text, "doc.xml");
  EXPECT_EQ(doc.colours.userFill, (TRgb{0x12, 0xab, 0x9f}));
  EXPECT_EQ(doc.colours.itemFill, (TRgb{0xdd, 0xdd, 0xff}));
  ASSERT_EQ(doc.nodes.size(), 1u);
  EXPECT_EQ(doc.nodes[0].label, "a");
}

TEST(GraphXmlReaderTest, AnEmptyGraphHasNoNodesAndKeepsAnEmptyId) {
  const TGraphDocument doc = ParseGraphXml(MakeDocument({"", "", "", "", ""}, ""), "doc.xml");
  EXPECT_EQ(doc.graphId, "");
  EXPECT_TRUE(doc.nodes.empty());
  EXPECT_TRUE(doc.edges.empty());
}

// Documents that are not of nodeloom's shape, each with the whole message.
// The body starts on line 20.
TEST(GraphXmlReaderTest, RefusesDocumentsOfAnotherShape) {
  const std::string user0 = "    <node class=\"rowNode\" name=\"row_0\"><label>a</label></node>";
  const std::string user1 = "    <node class=\"rowNode\" name=\"row_1\"><label>b</label></node>";
  const std::string item0 = "    <node class=\"columnNode\" name=\"column_0\"><label>c</label></node>";
  const struct {
    std::vector<std::string> body;
    const char* message;
  } cases[] = {
      {{"    <node class=\"userNode\" name=\"row_0\"><label>a</label></node>"},
       "doc.xml: line 20: node \"row_0\" has class \"userNode\"; expected rowNode or columnNode"},
      {{"    <node name=\"row_0\"><label>a</label></node>"},
       "doc.xml: line 20: node \"row_0\" has no class; expected rowNode or columnNode"},
      {{"    <node class=\"rowNode\"><label>a</label></node>"}, "doc.xml: line 20: <node> without a name"},
      {{"    <node class=\"rowNode\" name=\"row_0\"></node>"}, "doc.xml: line 20: node \"row_0\" has no <label>"},
      {{user0, "", user0}, "doc.xml: line 22: node name \"row_0\" is used twice (first on line 20)"},
      {{user0, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>0.5</label></edge>", user1},
       "doc.xml: line 21: edge target \"row_1\" is not a node declared before it"},
      {{user0, item0, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"column_0\"><label>0.5</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"column_0\" must join two users"},
      {{user0, user1, "    <edge class=\"columnEdge\" source=\"row_0\" target =\"row_1\"><label>0.5</label></edge>"},
       "doc.xml: line 22: columnEdge from \"row_0\" to \"row_1\" must join two items"},
      {{user0, item0, "    <edge class=\"refEdge\" source=\"column_0\" target =\"row_0\"></edge>"},
       "doc.xml: line 22: refEdge from \"column_0\" to \"row_0\" must join a user to an item"},
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>high</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has label \"high\", which is not a number"},
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>0.5x</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has label \"0.5x\", which is not a number"},
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has no <label> with its similarity"},
      // Former bugs: NaN and infinities were taken as weights.
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>NaN</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has label \"NaN\", which is not a finite number"},
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>-inf</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has label \"-inf\", which is not a finite number"},
      {{user0, user1, "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>Infinity</label></edge>"},
       "doc.xml: line 22: rowEdge from \"row_0\" to \"row_1\" has label \"Infinity\", which is not a finite number"},
      {{user0, user1, "    <edge class=\"simEdge\" source=\"row_0\" target =\"row_1\"></edge>"},
       "doc.xml: line 22: edge from \"row_0\" to \"row_1\" has class \"simEdge\"; expected rowEdge, columnEdge or "
       "refEdge"},
      {{user0, user1, "    <edge source=\"row_0\" target=\"row_1\"><label></label></edge>"},
       "doc.xml: line 22: edge from \"row_0\" to \"row_1\" has neither a class nor the own style of a linking edge"},
      {{user0, item0,
        "    <edge source=\"row_0\" target=\"column_0\"><label></label><style><line linewidth=\"0\" "
        "linestyle=\"dotted\" colour=\"white\" /></style></edge>"},
       "doc.xml: line 22: linking edge from \"row_0\" to \"column_0\" must join two users or two items"},
      {{user0, user1,
        "    <edge source=\"row_0\" target=\"row_1\"><label></label><style><line colour=\"pink\" /></style></edge>"},
       "doc.xml: line 22: colour \"pink\" is neither #rrggbb nor a colour name"},
      {{"    <edge class=\"refEdge\" target =\"column_0\"></edge>"}, "doc.xml: line 20: <edge> without a source"},
      {{"    <vertex name=\"row_0\"/>"}, "doc.xml: line 20: unexpected <vertex> inside <graph>"},
      {{"    <node class=\"rowNode\" name=\"row_0\"><label>a</label><weight/></node>"},
       "doc.xml: line 20: unexpected <weight> inside <node>"},
      {{"    stray text"}, "doc.xml: line 20: unexpected text \"    stray text\" inside <graph>"},
      {{"  </graph>", "  <graph id=\"again\">"},
       "doc.xml: line 21: a second <graph>; a nodeloom document holds one graph"},
      {{"    <node class=\"rowNode\" name=\"row_0\"><label>a &nbsp; b</label></node>"},
       "doc.xml: line 20: reference to undefined entity &nbsp;"},
      {{"    <node class=\"rowNode\" name=\"row_0\"><label>a & b</label></node>"},
       "doc.xml: line 20, column 50: not well-formed (invalid token)"},
      {{"    <node class=\"rowNode\" name=\"row_0\"><label>a</label>"}, "doc.xml: line 21, column 5: mismatched tag"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ParseGraphXml(MakeDocument(c.body), "doc.xml"); }, ThrowsMessage<Exception>(c.message))
        << c.message;
  }
}

// `text` up to `keep` bytes into the first `mark`.
std::string Truncated(const std::string& text, const std::string& mark, std::size_t keep) {
  return text.substr(0, text.find(mark) + keep);
}

TEST(GraphXmlReaderTest, RefusesWhatIsNotAGraphXmlDocument) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<graphml>\r\n</graphml>\r\n",
       "doc.xml: line 2: root element is <graphml>; a nodeloom document starts with <GraphXML>"},
      {"<?xml version=\"1.0\"?>\r\n<GraphXML>\r\n</GraphXML>\r\n", "doc.xml: line 3: no <graph> element"},
      {"", "doc.xml: line 1, column 1: no element found"},
      // A document cut off part-way, as by a full disk.
      {Truncated(MakeDocument({"    <node class=\"rowNode\" name=\"row_0\"><label>a</label></node>"}), "<label>", 3),
       "doc.xml: line 20, column 40: unclosed token"},
      // Bytes that are not UTF-8 (here Latin-1 "é"), which the document does not declare.
      {MakeDocument({"    <node class=\"rowNode\" name=\"row_0\"><label>caf\xe9</label></node>"}),
       "doc.xml: line 20, column 50: not well-formed (invalid token)"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ParseGraphXml(c.text, "doc.xml"); }, ThrowsMessage<Exception>(c.message)) << c.message;
  }
}

TEST(GraphXmlReaderTest, NamesTheFileThatCannotBeOpened) {
  EXPECT_THAT([] { ReadGraphXml("/nonexistent/ratings.xml", nullptr); },
              ThrowsMessage<EFileError>("Cannot open file \"/nonexistent/ratings.xml\": No such file or directory"));
  // Former bug: a folder was "out of memory" (its size read as the largest offset).
  TScratchDir dir;
  const std::string folder = dir.File("folder.xml");
  std::filesystem::create_directory(folder);
  EXPECT_THAT([&] { ReadGraphXml(folder, nullptr); },
              ThrowsMessage<EFileError>("Cannot open file \"" + folder + "\": Is a directory"));
}

// The document with its first line declaring encoding.
std::string Declared(const std::string& encoding, const std::vector<std::string>& body) {
  std::string text = MakeDocument(body);
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + text.substr(text.find('\n'));
}

std::string NodeLabelled(const std::string& label) {
  return "    <node class=\"rowNode\" name=\"row_0\"><label>" + label + "</label></node>";
}

// Former bug: every declared character set but those expat knows was an
// "unknown encoding". Labels come out in UTF-8.
TEST(GraphXmlReaderTest, ReadsEveryCharacterSetNodeloomDeclares) {
  const struct {
    const char* encoding;
    std::string label;     // in that set
    std::string expected;  // in UTF-8
  } cases[] = {
      {"Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Shift_JIS", "\x83\x5C", "\xE3\x82\xBD"},  // a trail byte that is a backslash in ASCII
      {"EUC-JP", "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"GBK", "\xC8\xD5\xB1\xBE", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"ISO-8859-15", "\xA4 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const TGraphDocument doc = ParseGraphXml(Declared(c.encoding, {NodeLabelled(c.label)}), "doc.xml");
    ASSERT_EQ(doc.nodes.size(), 1u) << c.encoding;
    EXPECT_EQ(doc.nodes[0].label, c.expected) << c.encoding;
  }
}

TEST(GraphXmlReaderTest, RefusesBytesThatAreNotTextInTheDeclaredSet) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {Declared("Shift_JIS", {"", NodeLabelled("caf\xE9")}),
       "doc.xml: line 21: bytes that are not text in Shift_JIS (0xE9)"},
      {Declared("EUC-JP", {NodeLabelled("\xC6\xFC\xCB")}),
       "doc.xml: line 20: bytes that are not text in EUC-JP (0xCB)"},
      // A character cut off by the end of the document.
      {Declared("GBK", {}) + "\xC8", "doc.xml: line 22: bytes that are not text in GBK (0xC8)"},
      {Declared("no-such-set", {}),
       "doc.xml: line 1: the document's encoding \"no-such-set\" is not one this system can convert"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ParseGraphXml(c.text, "doc.xml"); }, ThrowsMessage<Exception>(c.message)) << c.message;
  }
}

// A file read in chunks: the characters cut by a chunk's end are whole again.
TEST(GraphXmlReaderTest, ReadsADocumentInAnotherSetAcrossChunks) {
  TScratchDir dir;
  std::vector<std::string> body;
  // Two-byte characters at every offset, over more than two chunks of 1 MiB.
  for (int i = 0; i < 30000; ++i) {
    std::string label(static_cast<std::size_t>(i % 7), 'a');
    for (int k = 0; k < 40; ++k) label += "\x93\xFA";
    body.push_back("    <node class=\"rowNode\" name=\"row_" + std::to_string(i) + "\"><label>" + label +
                   "</label></node>");
  }
  const std::string text = Declared("Shift_JIS", body);
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  WriteFile(dir.File("sj.xml"), text);
  const TGraphDocument doc = ReadGraphXml(dir.File("sj.xml"), nullptr);
  ASSERT_EQ(doc.nodes.size(), 30000u);
  for (int i = 0; i < 30000; ++i) {
    std::string expected(static_cast<std::size_t>(i % 7), 'a');
    for (int k = 0; k < 40; ++k) expected += "\xE6\x97\xA5";
    ASSERT_EQ(doc.nodes[static_cast<std::size_t>(i)].label, expected) << i;
  }
}

TEST(GraphXmlReaderTest, ShowsProgressOnlyForLongDocuments) {
  TScratchDir dir;
  std::vector<std::string> body;
  for (int i = 0; i < 6000; ++i) {
    body.push_back("    <node class=\"rowNode\" name=\"row_" + std::to_string(i) + "\"><label>u" + std::to_string(i) +
                   "</label></node>");
  }
  WriteFile(dir.File("long.xml"), MakeDocument(body));
  WriteFile(dir.File("short.xml"), MakeDocument({}));

  std::string log;
  TConsole console;
  console.CaptureInto(&log);
  TProgressLine progress(console, /*rewriteLine=*/false);
  EXPECT_EQ(ReadGraphXml(dir.File("short.xml"), &progress).nodes.size(), 0u);
  EXPECT_EQ(log, "");
  EXPECT_EQ(ReadGraphXml(dir.File("long.xml"), &progress).nodes.size(), 6000u);
  EXPECT_EQ(log, "nodeloom-export: reading " + dir.File("long.xml") + " ... done\n");
}

}  // namespace
