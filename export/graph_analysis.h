// What nodeloom-export computes about a graph before writing it, shared by
// every format: communities, degrees, a layout and the weight that edges
// without a similarity carry.
//
// Communities: Louvain (igraph's multilevel method, fixed seed) on the user
// graph and on the item graph apart, each with its similarity edges only,
// weighted by similarity. A node without similarity edges is a community of
// its own. A map where Louvain finds 300 communities or more (of one or two
// neighbours a node, say) is numbered by coarser ones, so that a few colours
// cover most of it: the first level of at most 40 in a hierarchy that goes
// on past Louvain's last level with Louvain at half the resolution each
// step, or the coarsest level when the map's parts are too many apart; its
// layout still places Louvain's own. Communities are numbered over both
// kinds, users' first, each kind's from the largest to the smallest (ties:
// the one whose first member comes first in the document).
//
// Layout: users and items are two maps side by side (users left, items
// right), each laid out in two ways from fixed starting points, with
// similarity edges pulling by their similarity and the linking edges (which
// exist to hold a map's groups together) as hard as the smallest
// similarity:
//   - whole: igraph's Fruchterman-Reingold over the map (with its grid above
//     1,000 nodes);
//   - group by group: the graph of the map's communities (two tied when the
//     similarity between them is above what chance gives them) laid out by
//     Fruchterman-Reingold, each community laid out alone inside a disc of
//     radius sqrt(size) / 2 round its place, the discs apart, and then each
//     node moved three times 30 % of the way from its disc place towards the
//     similarity-weighted mean of its neighbours, so a node tied to other
//     groups stands out towards them.
// Each map keeps the one whose similarity edges are shorter against the
// distances of a fixed sample of node pairs (lower wins; a tie keeps the
// whole): a map of clear communities is drawn group by group, one of a
// single dense mass whole. A map of more than 300 communities is only laid
// out whole, as the group layout's time grows with their number squared.
// A node without similarity edges is placed among the nodes it shares
// user-item edges with (a user among the items it rated), on a small spiral
// round their mean; one without any tie goes to a row below its kind's map.
// Coordinates are rounded to hundredths, so a document gives the same bytes
// on any run and any number of threads.
//
// Weak weight: user-item and linking edges are written with kWeakTieShare of
// the smallest positive similarity of the document (or of 1 when there is
// none), so a weighted community method or layout never takes them for ties
// stronger than a similarity.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "export/graph_document.h"

// The share of the smallest similarity that user-item and linking edges weigh.
inline constexpr double kWeakTieShare = 0.01;

struct TGraphAnalysis {
  // Per node (indexed as TGraphDocument::nodes): its community, 0 to
  // userCommunities + itemCommunities - 1.
  std::vector<std::uint32_t> community;
  // Per node: how many edges of each kind it has, indexed by TEdgeKind.
  std::vector<std::array<std::uint32_t, kEdgeKindCount>> degree;
  // Per node: its position; y grows downwards, as on a screen.
  std::vector<double> x;
  std::vector<double> y;
  std::uint32_t userCommunities = 0;  // communities 0 .. userCommunities - 1 are users'
  std::uint32_t itemCommunities = 0;  // the rest are items'
  // The weight written for user-item and linking edges (see above).
  double weakWeight = kWeakTieShare;

  // The weight an export gives `edge`: its similarity, or weakWeight.
  double EdgeWeight(const TDocEdge& edge) const;
};

// Computes the analysis of `doc`. Raises Exception when igraph fails (it
// does only when memory runs out).
TGraphAnalysis AnalyseGraph(const TGraphDocument& doc);
