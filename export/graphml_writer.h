// Writes a TGraphDocument as GraphML, the XML graph format that networkx,
// igraph, Cytoscape, yEd and Gephi read.
//
// The graph is undirected. Nodes keep the document's names as ids ("row_0",
// "column_3") and carry kind ("user" or "item"), label and colour ("#ffdddd");
// edges carry kind ("user-user", "item-item", "user-item" or "link"), colour,
// and, for user-user and item-item edges only, weight (a double). Edge ids are
// "e0", "e1", ... in document order. Text is UTF-8 and escaped.
#ifndef NODELOOM_EXPORT_GRAPHML_WRITER_H_
#define NODELOOM_EXPORT_GRAPHML_WRITER_H_

#include <string>

#include "graph_document.h"
#include "output_sink.h"

namespace exporter {

// Writes the whole GraphML document for `doc` to `sink`; fails only as the
// sink does.
void WriteGraphMl(const TGraphDocument& doc, TOutputSink& sink);

}  // namespace exporter

#endif  // NODELOOM_EXPORT_GRAPHML_WRITER_H_
