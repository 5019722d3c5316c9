// A small graph with every kind of node and edge and names that need
// escaping, shared by the writers' tests.
#pragma once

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

