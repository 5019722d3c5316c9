// The graph that a GraphXML document written by nodeloom describes, as
// nodeloom-export holds it between reading the document and writing one of
// the other formats: users and items as nodes, four kinds of edges, and the
// colours of the document's style block.
//
// Nodes are numbered by their order in the document; an edge refers to its
// ends by those numbers. Storage is contiguous and a few bytes per edge, so a
// document of a million edges stays in tens of megabytes.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

enum class TNodeKind : std::uint8_t { kUser, kItem };

// kLink is the invisible edge that joins separate groups of users (or of
// items) into one connected whole; it carries no similarity.
enum class TEdgeKind : std::uint8_t { kUserUser, kItemItem, kUserItem, kLink };

inline constexpr int kEdgeKindCount = 4;

// "user" or "item": the value of the kind attribute in every output format.
std::string_view NodeKindName(TNodeKind kind);
// "user-user", "item-item", "user-item" or "link".
std::string_view EdgeKindName(TEdgeKind kind);

struct TDocNode {
  std::string name;   // the document's node name, e.g. "row_0"; unique
  std::string label;  // the user's or item's name, UTF-8, unescaped
  TNodeKind kind;
};

struct TDocEdge {
  std::uint32_t source;  // index into TGraphDocument::nodes
  std::uint32_t target;  // index into TGraphDocument::nodes
  TEdgeKind kind;
  // The similarity of a user-user or item-item edge; the rating of a
  // user-item edge when ratings were joined onto the document
  // (export/node_data.h) and it has one; NaN otherwise.
  double weight = std::numeric_limits<double>::quiet_NaN();
};

// A colour as red, green and blue components, each 0 to 255.
struct TRgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const TRgb&) const = default;
};

// "#rrggbb" in lower case.
std::string RgbToHex(TRgb colour);

// The colours that the document's style block (and the linking edges' own
// style) give; a document without a style line for one of them keeps the
// colour that nodeloom always writes.
struct TDocColours {
  TRgb userFill{0xff, 0xdd, 0xdd};
  TRgb itemFill{0xdd, 0xdd, 0xff};
  // Indexed by TEdgeKind.
  std::array<TRgb, kEdgeKindCount> edge{TRgb{0xff, 0x00, 0x00}, TRgb{0x00, 0x00, 0xff}, TRgb{0xbb, 0xbb, 0xbb},
                                        TRgb{0xff, 0xff, 0xff}};

  TRgb NodeColour(TNodeKind kind) const { return kind == TNodeKind::kUser ? userFill : itemFill; }
  TRgb EdgeColour(TEdgeKind kind) const { return edge[static_cast<std::size_t>(kind)]; }
};

// A field of node data joined onto the document (export/node_data.h).
struct TNodeField {
  std::string name;                 // as the data file's header names it
  bool list = false;                // some value holds '|': the values are lists
  std::vector<std::string> values;  // per node (indexed as nodes); empty where it has none
};

struct TGraphDocument {
  std::string graphId;  // the graph element's id, unescaped
  TDocColours colours;
  std::vector<TDocNode> nodes;
  std::vector<TDocEdge> edges;
  // Node data, in the order the files named the fields; none unless joined.
  std::vector<TNodeField> fields;
  // True once ratings were joined onto the user-item edges.
  bool hasRatings = false;
};
