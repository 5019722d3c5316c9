// A small graph with every kind of node and edge and names that need
// escaping, shared by the writers' tests.
#ifndef NODELOOM_EXPORT_WRITER_TEST_GRAPH_H_
#define NODELOOM_EXPORT_WRITER_TEST_GRAPH_H_

#include "graph_document.h"

namespace exporter::testing {

inline TGraphDocument SmallGraph() {
  TGraphDocument doc;
  doc.graphId = "R&D \"ratings\"";
  doc.nodes = {
      {"row_0", "Zoë <admin> & co", ENodeKind::kUser},
      {"row_1", "田中", ENodeKind::kUser},
      {"column_0", "a > \"b\"", ENodeKind::kItem},
  };
  doc.edges = {
      {0, 1, EEdgeKind::kUserUser, 0.85},
      {1, 0, EEdgeKind::kLink},
      {0, 2, EEdgeKind::kUserItem},
  };
  return doc;
}

}  // namespace exporter::testing

#endif  // NODELOOM_EXPORT_WRITER_TEST_GRAPH_H_
