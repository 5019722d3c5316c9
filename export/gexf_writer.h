// Writes a TGraphDocument as GEXF 1.2, the format Gephi opens natively (1.2
// rather than 1.3 because Debian's networkx reads GEXF only up to 1.2).
//
// Nodes keep the document's names as ids and its labels; they carry kind
// ("user" or "item"), community and degree as attributes, and the analysis
// as viz: viz:position from the layout, viz:size growing with the logarithm
// of the degree, and viz:color by community (kCommunityPalette: the twelve
// largest communities of each kind in its colours, all others grey, as on
// the viewer page). Every edge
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
inline constexpr std::uint32_t kColouredPerKind = 12;
// The colours of each kind's largest communities, in order (users and items
// are two maps apart, so both kinds share them): the viewer page's light
// palette, each colour clear of white by 3:1 and apart from the next in hue
// and in lightness.
inline constexpr std::array<TRgb, kColouredPerKind> kCommunityPalette{{
    {0xb4, 0x61, 0x0f},
    {0x0c, 0x4e, 0x8f},
    {0xe4, 0x13, 0x7c},
    {0x07, 0x5b, 0x07},
    {0x9d, 0x4a, 0xf0},
    {0x51, 0x51, 0x07},
    {0x0c, 0x83, 0x9a},
    {0x9d, 0x0d, 0x0d},
    {0x0b, 0x89, 0x4a},
    {0x8b, 0x0b, 0x8b},
    {0x48, 0x86, 0x0b},
    {0x22, 0x22, 0xed},
}};
// The colour of every other community, of one node or small.
inline constexpr TRgb kOtherCommunityColour{0x86, 0x8e, 0x96};

// The viz:size of a node with `degree` similarity and user-item edges:
// 2 + 2 log2(1 + degree), rounded to hundredths.
double GexfNodeSize(std::uint32_t degree);

// Writes the whole GEXF document for `doc` and its `analysis` to `sink`;
// fails only as the sink does.
void WriteGexf(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
