// Writes a TGraphDocument as one self-contained HTML page that draws the
// graph in a current browser, offline: the viewer script (sigma and
// graphology, bundled at build time) and the graph's data are both inside the
// page, which loads nothing from anywhere.
//
// The data is one JSON object in <script type="application/json"
// id="nodeloom-data">:
//   {"id": graph id, "colours": {"user", "item", "userUser", "itemItem",
//    "userItem": "#rrggbb"}, "users": [labels], "items": [labels],
//    "userUser": [s0, t0, s1, t1, ...] (indices into users),
//    "userUserWeights": [w0, w1, ...], "itemItem": [...] (indices into items),
//    "itemItemWeights": [...], "userItem": [u0, i0, ...], "links": count,
//    "userXY": [x0, y0, x1, y1, ...], "itemXY": [...] (the layout),
//    "userCommunity": [c0, c1, ...], "itemCommunity": [...] (the analysis's
//    community numbers), "communities": [users' count, items' count]}
// and, when ratings were joined onto the document (export/node_data.h),
//    "userItemWeights": [r0, r1, ...] (the rating of each user-item edge, in
//    the order of "userItem"; null where the source had none),
// and, when node data was joined,
//    "fields": [{"name", "list": true when the values are |-separated lists,
//    "values": [the field's distinct values, the first always "", which
//    stands for none], "users": [v0, v1, ...], "items": [...] (the number
//    in "values" of each user's and item's value)}, ...].
// Linking edges are only counted: the page never draws them.
#pragma once

#include <string>

#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/output_sink.h"

// The page's data object, as described above.
std::string WriteViewerData(const TGraphDocument& doc, const TGraphAnalysis& analysis);

// Writes the whole page to `sink`; fails only as the sink does.
void WriteViewerPage(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
