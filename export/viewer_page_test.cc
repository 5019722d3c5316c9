#include "export/viewer_page.h"

#include <gtest/gtest.h>

#include "export/viewer_assets.h"
#include "export/writer_test_graph.h"

namespace {

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Page(const TGraphDocument& doc) {
  TStringSink sink;
  WriteViewerPage(doc, FixedAnalysis(doc), sink);
  return sink.Text();
}

TEST(ViewerPageTest, DataNumbersUsersAndItemsApartCarriesTheAnalysisAndOnlyCountsLinks) {
  TGraphDocument doc = SmallGraph();
  doc.nodes.push_back({"column_1", "</script>", TNodeKind::kItem});
  doc.edges.push_back({2, 3, TEdgeKind::kItemItem, -0.25});
  doc.edges.push_back({1, 3, TEdgeKind::kUserItem});
  EXPECT_EQ(WriteViewerData(doc, FixedAnalysis(doc)),
            "{\"id\":\"R&D \\\"ratings\\\"\","
            "\"colours\":{\"user\":\"#ffdddd\",\"item\":\"#ddddff\",\"userUser\":\"#ff0000\","
            "\"itemItem\":\"#0000ff\",\"userItem\":\"#bbbbbb\"},"
            "\"users\":[\"Zoë \\u003cadmin> & co\",\"田中\"],"
            "\"items\":[\"a > \\\"b\\\"\",\"\\u003c/script>\"],"
            "\"userUser\":[0,1],\"userUserWeights\":[0.85],"
            "\"itemItem\":[0,1],\"itemItemWeights\":[-0.25],"
            "\"userItem\":[0,0,1,1],"
            "\"links\":1,"
            "\"userXY\":[0.5,1,10.5,0],\"itemXY\":[20.5,-1,30.5,-2],"
            "\"userCommunity\":[0,0],\"itemCommunity\":[1,2],\"communities\":[1,2]}");
}

TEST(ViewerPageTest, PageEmbedsTitleDataAndScriptWithNoMarkerLeft) {
  const std::string page = Page(SmallGraph());
  EXPECT_NE(page.find("<title>R&amp;D &quot;ratings&quot;</title>"), std::string::npos);
  EXPECT_EQ(Count(page, "<!--nodeloom:"), 0u);
  EXPECT_EQ(Count(page, WriteViewerData(SmallGraph(), FixedAnalysis(SmallGraph()))), 1u);
  EXPECT_EQ(Count(page, kViewerScript), 1u);
  // The page's only <script> elements are its data and its own code.
  EXPECT_EQ(Count(page, "<script"), 2u);
  EXPECT_EQ(Count(page, "</script>"), 2u);
  // Nothing that a browser would fetch.
  EXPECT_EQ(Count(page, " src="), 0u);
  EXPECT_EQ(Count(page, "<link"), 0u);
}

TEST(ViewerPageTest, AnEmptyGraphIdGivesADefaultTitle) {
  TGraphDocument doc;
  EXPECT_NE(Page(doc).find("<title>nodeloom graph</title>"), std::string::npos);
}

}  // namespace
