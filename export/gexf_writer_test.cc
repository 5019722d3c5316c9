/*
 * Checks the GEXF writer by its text: one small document compared whole, then the choice of
 * community colours, then the node size formula. The first two tests pass a prepared analysis to
 * WriteGexf through Written, so they do not depend on the results of community detection or
 * layout. The colour test replaces the prepared communities with its own to reach the limits of
 * the palette.
 */
#include "export/gexf_writer.h"

#include <gtest/gtest.h>

#include "export/writer_test_graph.h"

namespace {

// Each call has a sink of its own, so the text holds one document only. It is read after WriteGexf
// has returned, as the closing tags arrive with its last flush.
std::string Written(const TGraphDocument& doc, const TGraphAnalysis& analysis) {
  TStringSink sink;
  WriteGexf(doc, analysis, sink);
  return sink.Text();
}

TEST(GexfWriterTest, WritesKindsLabelsAnalysisWeightsAndColours) {
  TGraphDocument doc = SmallGraph();
  // Three different channel values would show a swapped channel, and a colour set here proves that
  // edge colours come from the document.
  doc.colours.edge[static_cast<int>(TEdgeKind::kUserItem)] = TRgb{1, 2, 3};
  // The comparison is exact, so a change of spacing or attribute order fails too. Row_0 has three
  // edges but degree 2, as the link does not count, and hence size 5.17. Column_0 is grey because
  // it is alone in its community, though its rank is below twelve. The user-item edge shows no
  // rating, and none is declared.
  EXPECT_EQ(Written(doc, FixedAnalysis(doc)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gexf xmlns=\"http://www.gexf.net/1.2draft\" xmlns:viz=\"http://www.gexf.net/1.2draft/viz\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd\" "
            "version=\"1.2\">\n"
            "  <meta>\n"
            "    <creator>nodeloom-export</creator>\n"
            "    <description>R&amp;D &quot;ratings&quot;</description>\n"
            "  </meta>\n"
            "  <graph defaultedgetype=\"undirected\" mode=\"static\">\n"
            "    <attributes class=\"node\" mode=\"static\">\n"
            "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
            "      <attribute id=\"community\" title=\"community\" type=\"integer\"/>\n"
            "      <attribute id=\"degree\" title=\"degree\" type=\"integer\"/>\n"
            "    </attributes>\n"
            "    <attributes class=\"edge\" mode=\"static\">\n"
            "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
            "    </attributes>\n"
            "    <nodes>\n"
            "      <node id=\"row_0\" label=\"Zoë &lt;admin&gt; &amp; co\"><attvalues><attvalue for=\"kind\" "
            "value=\"user\"/><attvalue for=\"community\" value=\"0\"/><attvalue for=\"degree\" value=\"2\"/>"
            "</attvalues><viz:color r=\"180\" g=\"97\" b=\"15\"/><viz:position x=\"0.5\" y=\"1\" z=\"0\"/>"
            "<viz:size value=\"5.17\"/></node>\n"
            "      <node id=\"row_1\" label=\"田中\"><attvalues><attvalue for=\"kind\" value=\"user\"/>"
            "<attvalue for=\"community\" value=\"0\"/><attvalue for=\"degree\" value=\"1\"/></attvalues>"
            "<viz:color r=\"180\" g=\"97\" b=\"15\"/><viz:position x=\"10.5\" y=\"0\" z=\"0\"/>"
            "<viz:size value=\"4\"/></node>\n"
            "      <node id=\"column_0\" label=\"a &gt; &quot;b&quot;\"><attvalues><attvalue for=\"kind\" "
            "value=\"item\"/><attvalue for=\"community\" value=\"1\"/><attvalue for=\"degree\" value=\"1\"/>"
            "</attvalues><viz:color r=\"134\" g=\"142\" b=\"150\"/><viz:position x=\"20.5\" y=\"-1\" z=\"0\"/>"
            "<viz:size value=\"4\"/></node>\n"
            "    </nodes>\n"
            "    <edges>\n"
            "      <edge id=\"0\" source=\"row_0\" target=\"row_1\" weight=\"0.85\"><attvalues><attvalue for=\"kind\" "
            "value=\"user-user\"/></attvalues><viz:color r=\"255\" g=\"0\" b=\"0\"/></edge>\n"
            "      <edge id=\"1\" source=\"row_1\" target=\"row_0\" weight=\"0.0085\"><attvalues><attvalue "
            "for=\"kind\" value=\"link\"/></attvalues><viz:color r=\"255\" g=\"255\" b=\"255\"/>"
            "<viz:thickness value=\"0\"/></edge>\n"
            "      <edge id=\"2\" source=\"row_0\" target=\"column_0\" weight=\"0.0085\"><attvalues><attvalue "
            "for=\"kind\" value=\"user-item\"/></attvalues><viz:color r=\"1\" g=\"2\" b=\"3\"/></edge>\n"
            "    </edges>\n"
            "  </graph>\n"
            "</gexf>\n");
}

TEST(GexfWriterTest, ColoursTheTwelveLargestCommunitiesOfEachKindAndTheRestGrey) {
  // Thirteen users' communities of two nodes, then a user alone; two items'
  // communities of two nodes.
  TGraphDocument doc;
  for (int i = 0; i < 27; ++i) doc.nodes.push_back({"row_" + std::to_string(i), "u", TNodeKind::kUser});
  for (int i = 0; i < 4; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "i", TNodeKind::kItem});
  // Supplies degrees and positions for all 31 nodes; only the communities are replaced below.
  TGraphAnalysis analysis = FixedAnalysis(doc);
  // Without this the new numbers would land behind the prepared ones, and the writer would read
  // the old.
  analysis.community.clear();
  // Integer division pairs the nodes: 0 and 1 are in community 0, 24 and 25 in 12, and 26 is alone
  // in 13.
  for (std::uint32_t i = 0; i < 27; ++i) analysis.community.push_back(i / 2);
  for (std::uint32_t i = 0; i < 4; ++i) analysis.community.push_back(14 + i / 2);
  // Must match the numbers above: the items' ranks are counted from 14.
  analysis.userCommunities = 14;
  analysis.itemCommunities = 2;
  const std::string text = Written(doc, analysis);
  // The closing quote in the search keeps row_2 from matching row_22. The result stops before the
  // end of the tag, so the expected strings leave it out. For an unknown id substr throws, which
  // fails the test.
  auto colourOf = [&](const std::string& id) {
    const std::size_t at = text.find("<viz:color", text.find("<node id=\"" + id + "\""));
    return text.substr(at, text.find("/>", at) - at);
  };
  const std::string grey = "<viz:color r=\"134\" g=\"142\" b=\"150\"";
  EXPECT_EQ(colourOf("row_0"), "<viz:color r=\"180\" g=\"97\" b=\"15\"");
  EXPECT_EQ(colourOf("row_1"), colourOf("row_0"));
  EXPECT_EQ(colourOf("row_2"), "<viz:color r=\"12\" g=\"78\" b=\"143\"");   // the second
  // 22 / 2 = 11, the last rank with a colour of its own.
  EXPECT_EQ(colourOf("row_22"), "<viz:color r=\"34\" g=\"34\" b=\"237\"");  // the twelfth
  // Community 12 has two nodes, so its rank alone makes it grey.
  EXPECT_EQ(colourOf("row_24"), grey);                                      // the thirteenth
  EXPECT_EQ(colourOf("row_26"), grey);                                      // alone
  // Items' communities take the same colours by their own rank.
  EXPECT_EQ(colourOf("column_0"), colourOf("row_0"));
  // Community 15 less the 14 user communities is rank 1, the second colour.
  EXPECT_EQ(colourOf("column_2"), colourOf("row_2"));
}

// Degrees 0, 1, 3 and 1023 make 1 + degree a power of two, with logarithms 0, 1, 2 and 10, so
// their sizes are whole numbers. Degree 2 is the case that needs the rounding.
TEST(GexfWriterTest, NodeSizeGrowsWithTheLogarithmOfTheDegree) {
  const struct {
    std::uint32_t degree;
    double size;
  } cases[] = {{0, 2}, {1, 4}, {3, 6}, {1023, 22}, {2, 5.17}};
  // Exact equality holds for 5.17 as well, because 517 / 100.0 and the literal round to the same
  // double. The degree is printed to tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(GexfNodeSize(c.degree), c.size) << c.degree;
}

}  // namespace
