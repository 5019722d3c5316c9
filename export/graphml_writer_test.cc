/*
 * Checks the GraphML writer by comparing its whole output for one small graph with the expected
 * text. The graph and its analysis come from the shared test helpers, and a string sink collects
 * what the writer puts out. Since the comparison is exact, a change in the order of keys, in
 * spacing or in number format fails the test.
 */
#include "export/graphml_writer.h"

#include <gtest/gtest.h>

#include "export/writer_test_graph.h"

namespace {

// The analysis is made from the same document that is written, as the writer matches the two by
// index. The text is read only after WriteGraphMl has returned, because its last step is the flush
// of what remains.
std::string Written(const TGraphDocument& doc) {
  TStringSink sink;
  WriteGraphMl(doc, FixedAnalysis(doc), sink);
  return sink.Text();
}

// The three edges cover three kinds: user-user, linking and user-item. The second joins the same
// two users as the first, in the other direction, and must still come out as an edge of its own.
// It must not count in a degree either: row_0 is an end of all three edges but has degree 2, made
// of one similarity edge and one user-item edge. The names hold markup characters, which must be
// escaped, and letters outside ASCII, which must pass unchanged. Whole coordinates are expected as
// "1" and "-1", with no decimal point.
TEST(GraphMlWriterTest, WritesKindsLabelsAnalysisWeightsAndColoursEscaped) {
  EXPECT_EQ(Written(SmallGraph()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
            "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
            "  <key id=\"kind\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
            "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
            "  <key id=\"colour\" for=\"node\" attr.name=\"colour\" attr.type=\"string\"/>\n"
            "  <key id=\"community\" for=\"node\" attr.name=\"community\" attr.type=\"int\"/>\n"
            "  <key id=\"degree\" for=\"node\" attr.name=\"degree\" attr.type=\"int\"/>\n"
            "  <key id=\"simdegree\" for=\"node\" attr.name=\"similarity_degree\" attr.type=\"int\"/>\n"
            "  <key id=\"uidegree\" for=\"node\" attr.name=\"user_item_degree\" attr.type=\"int\"/>\n"
            "  <key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
            "  <key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
            "  <key id=\"ekind\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
            "  <key id=\"weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
            "  <key id=\"ecolour\" for=\"edge\" attr.name=\"colour\" attr.type=\"string\"/>\n"
            "  <graph id=\"R&amp;D &quot;ratings&quot;\" edgedefault=\"undirected\">\n"
            "    <node id=\"row_0\"><data key=\"kind\">user</data><data key=\"label\">Zoë &lt;admin&gt; &amp; co</data>"
            "<data key=\"colour\">#ffdddd</data><data key=\"community\">0</data><data key=\"degree\">2</data>"
            "<data key=\"simdegree\">1</data><data key=\"uidegree\">1</data><data key=\"x\">0.5</data>"
            "<data key=\"y\">1</data></node>\n"
            "    <node id=\"row_1\"><data key=\"kind\">user</data><data key=\"label\">田中</data>"
            "<data key=\"colour\">#ffdddd</data><data key=\"community\">0</data><data key=\"degree\">1</data>"
            "<data key=\"simdegree\">1</data><data key=\"uidegree\">0</data><data key=\"x\">10.5</data>"
            "<data key=\"y\">0</data></node>\n"
            "    <node id=\"column_0\"><data key=\"kind\">item</data><data key=\"label\">a &gt; &quot;b&quot;</data>"
            "<data key=\"colour\">#ddddff</data><data key=\"community\">1</data><data key=\"degree\">1</data>"
            "<data key=\"simdegree\">0</data><data key=\"uidegree\">1</data><data key=\"x\">20.5</data>"
            "<data key=\"y\">-1</data></node>\n"
            "    <edge id=\"e0\" source=\"row_0\" target=\"row_1\"><data key=\"ekind\">user-user</data>"
            "<data key=\"weight\">0.85</data><data key=\"ecolour\">#ff0000</data></edge>\n"
            "    <edge id=\"e1\" source=\"row_1\" target=\"row_0\"><data key=\"ekind\">link</data>"
            "<data key=\"weight\">0.0085</data><data key=\"ecolour\">#ffffff</data></edge>\n"
            "    <edge id=\"e2\" source=\"row_0\" target=\"column_0\"><data key=\"ekind\">user-item</data>"
            "<data key=\"weight\">0.0085</data><data key=\"ecolour\">#bbbbbb</data></edge>\n"
            "  </graph>\n"
            "</graphml>\n");
}

}  // namespace
