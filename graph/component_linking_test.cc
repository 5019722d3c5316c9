#include "graph/component_linking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph_test_util.h"
#include "platform/exceptions.h"

namespace {

using testing::ThrowsMessage;

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// A symmetric table of size nodes: 1.0 on the diagonal, value for each
// listed pair, low elsewhere.
std::vector<std::vector<double>> Symmetric(int size, const std::vector<std::vector<double>>& pairs, double low = 0.1) {
  std::vector<std::vector<double>> values(static_cast<std::size_t>(size),
                                          std::vector<double>(static_cast<std::size_t>(size), low));
  for (int k = 0; k < size; ++k) values[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)] = 1.0;
  for (const auto& pair : pairs) {
    const auto a = static_cast<std::size_t>(pair[0]);
    const auto b = static_cast<std::size_t>(pair[1]);
    values[a][b] = values[b][a] = pair[2];
  }
  return values;
}

// The invisible edges appended, as "source>target" by index.
std::vector<std::string> LinkEdges(const std::vector<std::vector<double>>& values, bool show) {
  const auto table = MakeSquareTable(values);
  TTextList lines;
  LinkComponents(lines, *table, 0.5, "row_", show);
  std::vector<std::string> edges;
  for (const std::string& line : LinesOf(lines)) {
    const std::string sourceTag = "<edge source=\"row_";
    const std::string targetTag = "\" target=\"row_";
    const std::size_t source = line.find(sourceTag);
    const std::size_t target = line.find(targetTag);
    EXPECT_NE(source, std::string::npos) << line;
    EXPECT_NE(target, std::string::npos) << line;
    if (source == std::string::npos || target == std::string::npos) continue;
    const std::size_t sourceStart = source + sourceTag.size();
    const std::size_t targetStart = target + targetTag.size();
    edges.push_back(line.substr(sourceStart, target - sourceStart) + ">" +
                    line.substr(targetStart, line.find('"', targetStart) - targetStart));
  }
  return edges;
}

TEST(ComponentLinkingTest, LinksTheGroupsInTheOrderTheWalkReachesThem) {
  struct TCase {
    std::string title;
    std::vector<std::vector<double>> values;
    bool show;
    std::vector<std::string> edges;
  };
  const TCase cases[] = {
      {"worked example: from the last visited, wrapping past the end",
       Symmetric(4, {{0, 3, 0.9}, {1, 2, 0.7}}),
       false,
       {"3>1"}},
      {"worked example with an excluded fifth node", Symmetric(5, {{0, 3, 0.9}, {1, 2, 0.7}}), true, {"3>1"}},
      {"an isolated node with the flag clear is a group of its own",
       Symmetric(5, {{0, 3, 0.9}, {1, 2, 0.7}}),
       false,
       {"3>4", "4>1"}},
      {"empty table", {}, false, {}},
      {"one node", Symmetric(1, {}), false, {}},
      {"one node, flag set", Symmetric(1, {}), true, {}},
      {"every node isolated, flag set", Symmetric(3, {}), true, {}},
      {"every node isolated, flag clear", Symmetric(3, {}), false, {"0>1", "1>2"}},
      {"flag set, node 0 isolated: the walk starts at node 1", Symmetric(5, {{1, 3, 0.9}, {2, 4, 0.8}}), true, {"3>4"}},
      {"already joined", Symmetric(4, {{0, 1, 0.9}, {1, 2, 0.9}, {2, 3, 0.6}}), false, {}},
      {"the last visited is not the highest index", Symmetric(5, {{0, 4, 0.9}, {4, 1, 0.9}}), false, {"1>2", "2>3"}},
      {"a value equal to the threshold does not join", Symmetric(2, {{0, 1, 0.5}}), false, {"0>1"}},
      {"asymmetric: node 1 is reached through row 3 only",
       {{1, 0.1, 0.1, 0.9}, {0.1, 1, 0.1, 0.1}, {0.1, 0.1, 1, 0.1}, {0.9, 0.9, 0.1, 1}},
       false,
       {"1>2"}},
      {"asymmetric: a row without values above is isolated even if others reach it",
       {{1, 0.9, 0.1}, {0.1, 1, 0.1}, {0.1, 0.9, 1}},
       true,
       {"0>2"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(LinkEdges(c.values, c.show), c.edges) << c.title;
}

TEST(ComponentLinkingTest, TellsIsolatedNodes) {
  struct TCase {
    std::vector<double> row;
    int node;
    bool isolated;
  };
  const TCase cases[] = {
      {{9, 0.5, 0.1}, 0, true},  // the diagonal never counts, equal does not
      {{0.1, 9, 0.51}, 1, false},
      {{0.6, 9, kGap}, 1, false},  // reading stops at the first value above
      {{kGap, 0.2}, 0, true},      // the missing diagonal is not read
  };
  for (const TCase& c : cases) {
    std::vector<std::vector<double>> values(c.row.size(), std::vector<double>(c.row.size(), 0.0));
    values[static_cast<std::size_t>(c.node)] = c.row;
    const auto table = MakeSquareTable(values);
    EXPECT_EQ(IsIsolatedNode(*table, 0.5, c.node), c.isolated) << c.node;
  }
}

TEST(ComponentLinkingTest, MissingValuesFailWhereTheyAreRead) {
  TTextList lines;
  // Visiting node 1 reads (1, 0) although node 0 is visited already.
  const auto visited = MakeSquareTable({{1, 0.9, 0.1}, {kGap, 1, 0.1}, {0.1, 0.1, 1}});
  EXPECT_THAT([&] { LinkComponents(lines, *visited, 0.5, "row_", false); },
              ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."));
  // With the flag set, the isolation test reads every row.
  const auto isolation = MakeSquareTable({{1, 0.9, 0.1}, {0.9, 1, 0.1}, {0.1, kGap, 1}});
  EXPECT_THAT([&] { LinkComponents(lines, *isolation, 0.5, "row_", true); },
              ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."));
  // Excluded positions are not read by the walk.
  const auto excluded = MakeSquareTable({{1, 0.9, kGap}, {0.9, 1, kGap}, {0.1, 0.1, 1}});
  EXPECT_NO_THROW(LinkComponents(lines, *excluded, 0.5, "row_", true));
  EXPECT_EQ(lines.Count(), 0);
}

TEST(ComponentLinkingTest, RefusesTablesThatAreNotSquare) {
  const auto table = MakeTable({",A,B,C", "A,1,0,0", "B,0,1,0"});
  TTextList lines;
  EXPECT_THAT([&] { LinkComponents(lines, *table, 0.5, "row_", false); },
              ThrowsMessage<Exception>(
                  "Cannot link the components of a table with 2 rows and 3 columns; the table must be square."));
  EXPECT_EQ(lines.Count(), 0);
}

}  // namespace
