// Writes a TGraphDocument as one self-contained HTML page that draws the
// graph in a current browser, offline: the viewer script (sigma and
// graphology, bundled at build time) and the graph's data are both inside the
// page, which loads nothing from anywhere.
//
// The data is in two elements. <script type="application/json"
// id="nodeloom-data"> holds one JSON object of the small values and the
// labels:
//   {"id": graph id, "colours": {"user", "item", "userUser", "itemItem",
//    "userItem": "#rrggbb"}, "users": [labels], "items": [labels],
//    "links": count, "communities": [users' count, items' count],
//    "userItemInDocument": count, "userItemPerNode": N,
//    "arrays": [{"key", "type", "offset", "length"}, ...]}
// and, when node data was joined onto the document, "fields": [{"name",
// "list": true when its values are |-separated lists, "values": [the
// field's distinct values, the first always "", which stands for none]}].
// <script type="application/octet-stream" id="nodeloom-arrays"> holds, in
// base64, one block of little-endian numbers; each entry of "arrays" names a
// key of the data object, the typed array the page makes of it ("type":
// "Uint32", "Float32" or "Float64"), how the block holds it when that
// differs ("stored": "Uint8", "Uint16", "Int8", "Int16" or "Int32"; with
// "scale", the page divides each by it: a similarity of "0.85" is held as
// the integer 85 with scale 100 and read back as exactly 0.85), where its
// values start in the block (in bytes, a multiple of 8) and how many there
// are. The page decodes each into a typed array under its key:
//   userUser        Uint32   [s0, t0, s1, t1, ...] (indices into users)
//   userUserWeights Float64  [w0, w1, ...], exactly as the document gives
//                            them (a value that is not finite stays so)
//   itemItem, itemItemWeights  the same over items
//   userItem        Uint32   [u0, i0, u1, i1, ...]: the user-item edges the
//                            page holds, in document order (see below)
//   userXY, itemXY  Float64  [x0, y0, x1, y1, ...] (the layout, exactly)
//   userCommunity, itemCommunity  Uint32  the analysis's community numbers
//   userRatingsInDocument, itemRatingsInDocument  Uint32  each node's count
//                            of user-item edges in the document
//   userItemWeights Float64  only when ratings were joined onto the document
//                            (export/node_data.h): the rating of each
//                            user-item edge of userItem, in its order; NaN
//                            where the source had none
//   userField<k>, itemField<k>  Uint32  only with node data: for field k
//                            of "fields" (below), the number in its "values"
//                            of each user's and item's value
// and the map of communities, indexed by community number (users' first):
//   communitySize   Uint32   members
//   communityNamed  Uint32   kNamedMembers a community: the indices (into
//                            users or items, by the community's kind) of
//                            the members with the most user-item edges in
//                            the document (ties: the larger sum of positive
//                            similarities, then the earlier node), most
//                            first; kNoMember past a community's members
//   communityXY     Float32  [x0, y0, ...]: the mean position of the members
//   communityLinks  Uint32   [a0, b0, a1, b1, ...]: pairs of communities of
//                            one kind, a < b, in rising order, with a
//                            similarity edge between them
//   communityLinkWeights  Float64  the sum of those edges' finite
//                            similarities
//
// User-item edges: a page holds at most `userItemAtMost` of them (a page of
// every one of 32 million would be hundreds of megabytes). When the document
// has more, each user keeps its N edges to the items with the most user-item
// edges, and each item its N to such users (ties: document order), with the
// largest N whose union fits, and at least 1, so every node's panel lists
// some; "userItemPerNode" is that N, or 0 when every edge is in the page.
// Linking edges are only counted: the page never draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/output_sink.h"

// User-item edges a page holds at most (8 bytes each before base64).
inline constexpr std::size_t kEmbeddedUserItemAtMost = 3'000'000;
// Members that name a community, and the entry past a community's members.
inline constexpr int kNamedMembers = 3;
inline constexpr std::uint32_t kNoMember = 0xffffffff;

// The two parts of the page's data, as described above.
struct TViewerData {
  std::string json;   // the content of #nodeloom-data
  std::string block;  // the numbers, whose base64 is the content of #nodeloom-arrays
};

TViewerData WriteViewerData(const TGraphDocument& doc, const TGraphAnalysis& analysis,
                            std::size_t userItemAtMost = kEmbeddedUserItemAtMost);

// Which user-item edges a page holds: the indices into doc.edges, rising, and
// the N of the rule above (0 when all are held).
struct TEmbeddedUserItem {
  std::vector<std::uint32_t> edges;
  std::uint32_t perNode = 0;
};
TEmbeddedUserItem ChooseEmbeddedUserItem(const TGraphDocument& doc, std::size_t atMost);

// Standard base64 with padding.
std::string EncodeBase64(std::string_view bytes);

// Writes the whole page to `sink`; fails only as the sink does.
void WriteViewerPage(const TGraphDocument& doc, const TGraphAnalysis& analysis, TOutputSink& sink);
