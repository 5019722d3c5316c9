// Writes a TGraphDocument as GraphML, the XML graph format that networkx,
// igraph, Cytoscape, yEd and Gephi read.
//
// The graph is undirected. Nodes keep the document's names as ids ("row_0",
// "column_3") and carry kind ("user" or "item"), label, colour ("#ffdddd"),
// and the analysis: community (int), degree (int: similarity and user-item
// edges), similarity_degree, user_item_degree, and the layout's x and y
// (doubles). Edges carry kind ("user-user", "item-item", "user-item" or
// "link"), colour and weight (a double): a similarity edge its similarity, the
// others the analysis's weak weight. Edge ids are "e0", "e1", ... in document
// order. Text is UTF-8 and escaped.
#pragma once

#include <string>

#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/output_sink.h"

// Writes the whole GraphML document for `doc` and its `analysis` to `sink`;
// fails only as the sink does.
void WriteGraphMl(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
