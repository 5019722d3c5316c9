// Writes a TGraphDocument as GEXF 1.2, the format Gephi opens natively (1.2
// rather than 1.3 because Debian's networkx reads GEXF only up to 1.2).
//
// Nodes keep the document's names as ids and its labels; they carry kind
// ("user" or "item"), community and degree as attributes, and the analysis
// as viz: viz:position from the layout, viz:size growing with the logarithm
// of the degree, and viz:color by community (kCommunityPalette by the
// community's rank within its kind; communities of one node grey). Every edge
// has a weight (its similarity, or the analysis's weak weight for user-item
// and linking edges), its kind as an attribute and the document's colour of
// its kind as viz:color; linking edges have thickness 0. The graph is
// undirected and static; edge ids are the edges' positions in the document,
// "0", "1", ...
#pragma once

#include <array>
#include <string>

#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/output_sink.h"

// The colours of communities, by rank within their kind, cycling.
inline constexpr std::array<TRgb, 10> kCommunityPalette{{
    {0x1f, 0x77, 0xb4}, {0xff, 0x7f, 0x0e}, {0x2c, 0xa0, 0x2c}, {0xd6, 0x27, 0x28}, {0x94, 0x67, 0xbd},
    {0x8c, 0x56, 0x4b}, {0xe3, 0x77, 0xc2}, {0xbc, 0xbd, 0x22}, {0x17, 0xbe, 0xcf}, {0x7f, 0x7f, 0x7f},
}};
// The colour of a community of one node.
inline constexpr TRgb kLoneNodeColour{0xb0, 0xb0, 0xb0};

// The viz:size of a node with `degree` similarity and user-item edges:
// 2 + 2 log2(1 + degree), rounded to hundredths.
double GexfNodeSize(std::uint32_t degree);

// Writes the whole GEXF document for `doc` and its `analysis` to `sink`;
// fails only as the sink does.
void WriteGexf(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
