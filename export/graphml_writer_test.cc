#include "export/graphml_writer.h"

#include <gtest/gtest.h>

#include "export/writer_test_graph.h"

namespace {

std::string Written(const TGraphDocument& doc) {
  TStringSink sink;
  WriteGraphMl(doc, sink);
  return sink.Text();
}

TEST(GraphMlWriterTest, WritesKindsLabelsWeightsAndColoursEscaped) {
  EXPECT_EQ(Written(SmallGraph()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
            "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
            "  <key id=\"kind\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
            "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
            "  <key id=\"colour\" for=\"node\" attr.name=\"colour\" attr.type=\"string\"/>\n"
            "  <key id=\"ekind\" for=\"edge\" attr.name=\"kind\" attr.type=\"string\"/>\n"
            "  <key id=\"weight\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
            "  <key id=\"ecolour\" for=\"edge\" attr.name=\"colour\" attr.type=\"string\"/>\n"
            "  <graph id=\"R&amp;D &quot;ratings&quot;\" edgedefault=\"undirected\">\n"
            "    <node id=\"row_0\"><data key=\"kind\">user</data><data key=\"label\">Zoë &lt;admin&gt; &amp; co</data>"
            "<data key=\"colour\">#ffdddd</data></node>\n"
            "    <node id=\"row_1\"><data key=\"kind\">user</data><data key=\"label\">田中</data>"
            "<data key=\"colour\">#ffdddd</data></node>\n"
            "    <node id=\"column_0\"><data key=\"kind\">item</data><data key=\"label\">a &gt; &quot;b&quot;</data>"
            "<data key=\"colour\">#ddddff</data></node>\n"
            "    <edge id=\"e0\" source=\"row_0\" target=\"row_1\"><data key=\"ekind\">user-user</data>"
            "<data key=\"weight\">0.85</data><data key=\"ecolour\">#ff0000</data></edge>\n"
            "    <edge id=\"e1\" source=\"row_1\" target=\"row_0\"><data key=\"ekind\">link</data>"
            "<data key=\"ecolour\">#ffffff</data></edge>\n"
            "    <edge id=\"e2\" source=\"row_0\" target=\"column_0\"><data key=\"ekind\">user-item</data>"
            "<data key=\"ecolour\">#bbbbbb</data></edge>\n"
            "  </graph>\n"
            "</graphml>\n");
}

}  // namespace
