// Writes a TGraphDocument as GEXF 1.2, the format Gephi opens natively (1.2
// rather than 1.3 because Debian's networkx reads GEXF only up to 1.2).
//
// Nodes keep the document's names as ids and its labels; they carry kind
// ("user" or "item"), community and degree as attributes, and the analysis
// as viz: viz:position from the layout, viz:size growing with the logarithm
// of the degree, and viz:color by community (kCommunityPalette: the six
// largest communities of users in its first six colours, the six largest of
// items in the last six, all others grey, as on the viewer page). Every edge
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

// How many communities of each kind have a colour of their own.
inline constexpr std::uint32_t kColouredPerKind = 6;
// Users' communities in warm colours, then items' in cool ones.
inline constexpr std::array<TRgb, 2 * kColouredPerKind> kCommunityPalette{{
    {0xd9, 0x48, 0x0f},
    {0xc9, 0x2a, 0x2a},
    {0xa6, 0x1e, 0x4d},
    {0xa8, 0x75, 0x00},
    {0x7a, 0x52, 0x30},
    {0x86, 0x2e, 0x9c},
    {0x18, 0x64, 0xab},
    {0x2b, 0x8a, 0x3e},
    {0x70, 0x48, 0xe8},
    {0x0b, 0x72, 0x85},
    {0x5c, 0x94, 0x0d},
    {0x36, 0x4f, 0xc7},
}};
// The colour of every other community, of one node or small.
inline constexpr TRgb kOtherCommunityColour{0x86, 0x8e, 0x96};

// The viz:size of a node with `degree` similarity and user-item edges:
// 2 + 2 log2(1 + degree), rounded to hundredths.
double GexfNodeSize(std::uint32_t degree);

// Writes the whole GEXF document for `doc` and its `analysis` to `sink`;
// fails only as the sink does.
void WriteGexf(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
