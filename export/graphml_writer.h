// Writes a TGraphDocument as GraphML, the XML graph format that networkx,
// igraph, Cytoscape, yEd and Gephi read.
//
// The graph is undirected. Nodes keep the document's names as ids ("row_0",
// "column_3") and carry kind ("user" or "item"), label and colour ("#ffdddd");
// edges carry kind ("user-user", "item-item", "user-item" or "link"), colour,
// and, for user-user and item-item edges only, weight (a double). Edge ids are
// "e0", "e1", ... in document order. Text is UTF-8 and escaped.
#pragma once

#include <string>

#include "export/graph_document.h"
#include "export/output_sink.h"

// Writes the whole GraphML document for `doc` to `sink`; fails only as the
// sink does.
void WriteGraphMl(const TGraphDocument& doc, TOutputSink& sink);

