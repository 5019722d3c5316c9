// A small graph with every kind of node and edge and names that need
// escaping, and a fixed analysis of it, shared by the writers' tests.
#pragma once

#include "export/graph_analysis.h"
#include "export/graph_document.h"

inline TGraphDocument SmallGraph() {
  TGraphDocument doc;
  doc.graphId = "R&D \"ratings\"";
  doc.nodes = {
      {"row_0", "Zoë <admin> & co", TNodeKind::kUser},
      {"row_1", "田中", TNodeKind::kUser},
      {"column_0", "a > \"b\"", TNodeKind::kItem},
  };
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.85},
      {1, 0, TEdgeKind::kLink},
      {0, 2, TEdgeKind::kUserItem},
  };
  return doc;
}

// An analysis of `doc` with made-up but recognisable values, so the writers'
// tests do not depend on the layout: node i at (10 i + 0.5, 1 - i), the users in
// community 0, each item a community of its own, degrees counted from the
// edges, weak weight 0.0085.
inline TGraphAnalysis FixedAnalysis(const TGraphDocument& doc) {
  TGraphAnalysis analysis;
  analysis.weakWeight = 0.0085;
  analysis.userCommunities = 1;
  analysis.degree.assign(doc.nodes.size(), {});
  for (const TDocEdge& edge : doc.edges) {
    ++analysis.degree[edge.source][static_cast<int>(edge.kind)];
    ++analysis.degree[edge.target][static_cast<int>(edge.kind)];
  }
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    analysis.x.push_back(10.0 * static_cast<double>(i) + 0.5);
    analysis.y.push_back(1.0 - static_cast<double>(i));
    if (doc.nodes[i].kind == TNodeKind::kUser) {
      analysis.community.push_back(0);
    } else {
      analysis.community.push_back(1 + analysis.itemCommunities++);
    }
  }
  return analysis;
}
