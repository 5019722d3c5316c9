// Writes a TGraphDocument as GEXF 1.3, the format Gephi opens natively.
//
// Same content as the GraphML export (node ids, kind, label; edge kind and,
// for user-user and item-item edges, weight), with the document's colours as
// viz:color, so Gephi draws users pale red, items pale blue, user edges red,
// item edges blue, user-item edges grey and linking edges white, as the
// original viewer did. The graph is undirected and static; edge ids are the
// edges' positions in the document, "0", "1", ...
#pragma once

#include <string>

#include "export/graph_document.h"
#include "export/output_sink.h"

// Writes the whole GEXF document for `doc` to `sink`; fails only as the sink
// does.
void WriteGexf(const TGraphDocument& doc, TOutputSink& sink);

