#include "export/gexf_writer.h"

#include <gtest/gtest.h>

#include "export/writer_test_graph.h"

namespace {

std::string Written(const TGraphDocument& doc) {
  TStringSink sink;
  WriteGexf(doc, sink);
  return sink.Text();
}

TEST(GexfWriterTest, WritesKindsLabelsWeightsAndTheDocumentsColours) {
  TGraphDocument doc = SmallGraph();
  doc.colours.itemFill = TRgb{1, 2, 3};
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://gexf.net/1.3 http://gexf.net/1.3/gexf.xsd\" version=\"1.3\">\n"
            "  <meta>\n"
            "    <creator>nodeloom-export</creator>\n"
            "    <description>R&amp;D &quot;ratings&quot;</description>\n"
            "  </meta>\n"
            "  <graph defaultedgetype=\"undirected\" mode=\"static\">\n"
            "    <attributes class=\"node\" mode=\"static\">\n"
            "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
            "    </attributes>\n"
            "    <attributes class=\"edge\" mode=\"static\">\n"
            "      <attribute id=\"kind\" title=\"kind\" type=\"string\"/>\n"
            "    </attributes>\n"
            "    <nodes>\n"
            "      <node id=\"row_0\" label=\"Zoë &lt;admin&gt; &amp; co\"><attvalues><attvalue for=\"kind\" "
            "value=\"user\"/></attvalues><viz:color r=\"255\" g=\"221\" b=\"221\"/></node>\n"
            "      <node id=\"row_1\" label=\"田中\"><attvalues><attvalue for=\"kind\" value=\"user\"/></attvalues>"
            "<viz:color r=\"255\" g=\"221\" b=\"221\"/></node>\n"
            "      <node id=\"column_0\" label=\"a &gt; &quot;b&quot;\"><attvalues><attvalue for=\"kind\" "
            "value=\"item\"/></attvalues><viz:color r=\"1\" g=\"2\" b=\"3\"/></node>\n"
            "    </nodes>\n"
            "    <edges>\n"
            "      <edge id=\"0\" source=\"row_0\" target=\"row_1\" weight=\"0.85\"><attvalues><attvalue for=\"kind\" "
            "value=\"user-user\"/></attvalues><viz:color r=\"255\" g=\"0\" b=\"0\"/></edge>\n"
            "      <edge id=\"1\" source=\"row_1\" target=\"row_0\"><attvalues><attvalue for=\"kind\" value=\"link\"/>"
            "</attvalues><viz:color r=\"255\" g=\"255\" b=\"255\"/><viz:thickness value=\"0\"/></edge>\n"
            "      <edge id=\"2\" source=\"row_0\" target=\"column_0\"><attvalues><attvalue for=\"kind\" "
            "value=\"user-item\"/></attvalues><viz:color r=\"187\" g=\"187\" b=\"187\"/></edge>\n"
            "    </edges>\n"
            "  </graph>\n"
            "</gexf>\n");
}

}  // namespace
