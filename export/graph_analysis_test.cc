#include "export/graph_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Builds a document from users, items and edges named by node index.
struct TBuilder {
  TGraphDocument doc;

  std::uint32_t User() { return Add(TNodeKind::kUser, "row_"); }
  std::uint32_t Item() { return Add(TNodeKind::kItem, "column_"); }
  void Edge(std::uint32_t a, std::uint32_t b, TEdgeKind kind, double weight = NAN) {
    doc.edges.push_back({a, b, kind, weight});
  }
  // Users (or items) joined pairwise by similarity `weight`.
  std::vector<std::uint32_t> Clique(TNodeKind kind, int size, double weight) {
    std::vector<std::uint32_t> members;
    for (int i = 0; i < size; ++i) members.push_back(kind == TNodeKind::kUser ? User() : Item());
    const TEdgeKind edgeKind = kind == TNodeKind::kUser ? TEdgeKind::kUserUser : TEdgeKind::kItemItem;
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) Edge(members[i], members[j], edgeKind, weight);
    }
    return members;
  }

 private:
  std::uint32_t Add(TNodeKind kind, const std::string& prefix) {
    const auto index = static_cast<std::uint32_t>(doc.nodes.size());
    const std::string number = std::to_string(index);
    doc.nodes.push_back({prefix + number, number, kind});
    return index;
  }
};

double Distance(const TGraphAnalysis& a, std::uint32_t p, std::uint32_t q) {
  return std::hypot(a.x[p] - a.x[q], a.y[p] - a.y[q]);
}

TEST(GraphAnalysisTest, FindsTheGroupsOfEachKindAndNumbersThemBySize) {
  TBuilder b;
  const auto small = b.Clique(TNodeKind::kUser, 4, 0.9);
  const auto large = b.Clique(TNodeKind::kUser, 6, 0.8);
  b.Edge(small[0], large[0], TEdgeKind::kUserUser, 0.1);
  const std::uint32_t loner = b.User();
  const auto items = b.Clique(TNodeKind::kItem, 3, 0.5);
  b.Edge(small[1], items[0], TEdgeKind::kUserItem);
  const TGraphAnalysis a = AnalyseGraph(b.doc);

  EXPECT_EQ(a.userCommunities, 3u);
  EXPECT_EQ(a.itemCommunities, 1u);
  for (const std::uint32_t n : large) EXPECT_EQ(a.community[n], 0u) << n;
  for (const std::uint32_t n : small) EXPECT_EQ(a.community[n], 1u) << n;
  EXPECT_EQ(a.community[loner], 2u);
  for (const std::uint32_t n : items) EXPECT_EQ(a.community[n], 3u) << n;
}

// 320 triangles of users in 32 clusters of ten: Louvain keeps every
// triangle apart (the ties between them are too weak for its modularity),
// 320 communities, which the coarser levels merge into at most 40, never
// splitting a triangle. Items of the same shape but only 30 triangles keep
// Louvain's own communities.
TEST(GraphAnalysisTest, AMapOfVeryManyCommunitiesIsNumberedByACoarserLevel) {
  TBuilder b;
  std::vector<std::vector<std::uint32_t>> userTriangles, itemTriangles;
  for (std::size_t t = 0; t < 320; ++t) {
    userTriangles.push_back(b.Clique(TNodeKind::kUser, 3, 1.0));
    if (t % 10 > 0) b.Edge(userTriangles[t - 1][0], userTriangles[t][1], TEdgeKind::kUserUser, 0.001);
    if (t % 10 == 0 && t > 0) b.Edge(userTriangles[t - 1][0], userTriangles[t][1], TEdgeKind::kUserUser, 0.00001);
  }
  for (std::size_t t = 0; t < 30; ++t) {
    itemTriangles.push_back(b.Clique(TNodeKind::kItem, 3, 1.0));
    if (t > 0) b.Edge(itemTriangles[t - 1][0], itemTriangles[t][1], TEdgeKind::kItemItem, 0.001);
  }
  const TGraphAnalysis a = AnalyseGraph(b.doc);

  EXPECT_LE(a.userCommunities, 40u);
  EXPECT_GE(a.userCommunities, 2u);
  for (const auto& triangle : userTriangles) {
    EXPECT_EQ(a.community[triangle[1]], a.community[triangle[0]]) << triangle[0];
    EXPECT_EQ(a.community[triangle[2]], a.community[triangle[0]]) << triangle[0];
  }
  EXPECT_EQ(a.itemCommunities, 30u);
}

TEST(GraphAnalysisTest, CountsDegreesByKindAndWeighsWeakTiesBelowEverySimilarity) {
  struct TCase {
    double smallestSimilarity;  // NaN: no similarity edge at all
    double weakWeight;
  } cases[] = {{0.2, 0.002}, {1.5, 0.015}, {NAN, 0.01}};
  for (const TCase& c : cases) {
    TBuilder b;
    const std::uint32_t u0 = b.User(), u1 = b.User(), i0 = b.Item();
    if (!std::isnan(c.smallestSimilarity)) {
      b.Edge(u0, u1, TEdgeKind::kUserUser, c.smallestSimilarity);
      b.Edge(u1, u0, TEdgeKind::kUserUser, c.smallestSimilarity + 1);
      b.Edge(u0, u1, TEdgeKind::kUserUser, -3);  // a negative similarity is no floor
    }
    b.Edge(u0, i0, TEdgeKind::kUserItem);
    b.Edge(u1, i0, TEdgeKind::kUserItem);
    b.Edge(u0, u1, TEdgeKind::kLink);
    const TGraphAnalysis a = AnalyseGraph(b.doc);
    EXPECT_DOUBLE_EQ(a.weakWeight, c.weakWeight) << c.smallestSimilarity;
    EXPECT_EQ(a.EdgeWeight(b.doc.edges.back()), a.weakWeight);
    const std::uint32_t similarities = std::isnan(c.smallestSimilarity) ? 0 : 3;
    const std::array<std::uint32_t, kEdgeKindCount> u0Degree{similarities, 0, 1, 1};
    const std::array<std::uint32_t, kEdgeKindCount> i0Degree{0, 0, 2, 0};
    EXPECT_EQ(a.degree[u0], u0Degree) << c.smallestSimilarity;
    EXPECT_EQ(a.degree[i0], i0Degree) << c.smallestSimilarity;
  }
}

TEST(GraphAnalysisTest, PlacesGroupsApartAndANodeWithoutSimilaritiesAmongItsPartners) {
  TBuilder b;
  const auto left = b.Clique(TNodeKind::kItem, 8, 0.9);
  const auto right = b.Clique(TNodeKind::kItem, 8, 0.9);
  b.Edge(left[0], right[0], TEdgeKind::kLink);
  b.Clique(TNodeKind::kUser, 5, 0.7);
  const std::uint32_t rater = b.User();  // rates three items of `right` only
  for (int i = 0; i < 3; ++i) b.Edge(rater, right[static_cast<std::size_t>(i)], TEdgeKind::kUserItem);
  const TGraphAnalysis a = AnalyseGraph(b.doc);

  double inside = 0, across = 0, toRight = 0, toLeft = 0;
  for (const std::uint32_t p : left) {
    for (const std::uint32_t q : left) inside += Distance(a, p, q);
    for (const std::uint32_t q : right) across += Distance(a, p, q);
    toLeft += Distance(a, rater, p);
  }
  for (const std::uint32_t q : right) toRight += Distance(a, rater, q);
  EXPECT_LT(inside * 3, across);
  EXPECT_LT(toRight * 2, toLeft);
  // The items' map lies right of the users' map.
  for (std::uint32_t n = 0; n < 16; ++n) EXPECT_GT(a.x[n], a.x[16]) << n;
}

struct TPoint {
  double x = 0, y = 0;
};

TPoint Centroid(const TGraphAnalysis& a, const std::vector<std::uint32_t>& nodes) {
  TPoint c;
  for (const std::uint32_t n : nodes) {
    c.x += a.x[n] / static_cast<double>(nodes.size());
    c.y += a.y[n] / static_cast<double>(nodes.size());
  }
  return c;
}

double Distance(const TGraphAnalysis& a, std::uint32_t n, TPoint p) {
  return std::hypot(a.x[n] - p.x, a.y[n] - p.y);
}

// Eight groups of 30 items, each item tied to its six nearest in a ring of
// its group and, more weakly, to an item in each of two other groups, as
// neighbour lists of real ratings are: a map of clear communities (most
// similarity within them) that a force layout of the whole map draws into
// one ball.
struct TGroupedItems {
  TBuilder b;
  std::vector<std::vector<std::uint32_t>> groups;

  TGroupedItems() {
    constexpr std::size_t kGroups = 8, kSize = 30;
    for (std::size_t g = 0; g < kGroups; ++g) {
      groups.emplace_back();
      for (std::size_t i = 0; i < kSize; ++i) groups.back().push_back(b.Item());
      for (std::size_t i = 0; i < kSize; ++i) {
        for (std::size_t step = 1; step <= 3; ++step) {
          b.Edge(groups[g][i], groups[g][(i + step) % kSize], TEdgeKind::kItemItem, 0.6);
        }
      }
    }
    for (std::size_t g = 0; g < kGroups; ++g) {
      for (std::size_t i = 0; i < kSize; ++i) {
        for (const std::size_t step : {1u, 3u}) {
          b.Edge(groups[g][i], groups[(g + step + i) % kGroups][(i * 7) % kSize], TEdgeKind::kItemItem, 0.3);
        }
      }
    }
  }
};

TEST(GraphAnalysisTest, AMapOfClearCommunitiesDrawsEachApartFromTheOthers) {
  TGroupedItems grouped;
  const TGraphAnalysis a = AnalyseGraph(grouped.b.doc);
  const auto& groups = grouped.groups;
  ASSERT_EQ(a.itemCommunities, groups.size());
  std::vector<TPoint> centre;
  std::vector<double> spread;  // mean distance of a group's members from its centroid
  for (const auto& group : groups) {
    centre.push_back(Centroid(a, group));
    double sum = 0;
    for (const std::uint32_t n : group) sum += Distance(a, n, centre.back());
    spread.push_back(sum / static_cast<double>(group.size()));
  }
  // Every two groups lie farther apart than their spreads, and every member
  // is nearer its own group's centroid than any other group's.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t h = g + 1; h < groups.size(); ++h) {
      const double apart = std::hypot(centre[g].x - centre[h].x, centre[g].y - centre[h].y);
      EXPECT_GT(apart, spread[g] + spread[h]) << g << " and " << h;
    }
    for (const std::uint32_t n : groups[g]) {
      for (std::size_t h = 0; h < groups.size(); ++h) {
        if (h == g) continue;
        EXPECT_LT(Distance(a, n, centre[g]), Distance(a, n, centre[h])) << n << " of group " << g;
      }
    }
  }
}

TEST(GraphAnalysisTest, ANodeTiedToTwoGroupsLeansFromItsOwnTowardsTheOther) {
  TGroupedItems grouped;
  const auto& groups = grouped.groups;
  // A new item with as many strong ties to group 3 as to group 0, slightly
  // stronger to group 0, so that it joins group 0.
  const std::uint32_t bridge = grouped.b.Item();
  for (std::size_t i = 0; i < 6; ++i) {
    grouped.b.Edge(bridge, groups[0][i], TEdgeKind::kItemItem, 0.8);
    grouped.b.Edge(bridge, groups[3][i], TEdgeKind::kItemItem, 0.7);
  }
  const TGraphAnalysis a = AnalyseGraph(grouped.b.doc);
  ASSERT_EQ(a.community[bridge], a.community[groups[0][0]]);
  const TPoint own = Centroid(a, groups[0]), other = Centroid(a, groups[3]);
  // Out of its group towards the other one: nearer the other group than its
  // own group's centre and most of its members are.
  const double ownToOther = std::hypot(own.x - other.x, own.y - other.y);
  std::vector<double> membersToOther;
  for (const std::uint32_t n : groups[0]) membersToOther.push_back(Distance(a, n, other));
  std::sort(membersToOther.begin(), membersToOther.end());
  EXPECT_LT(Distance(a, bridge, other), ownToOther);
  EXPECT_LT(Distance(a, bridge, other), membersToOther[membersToOther.size() / 4]);
}

TEST(GraphAnalysisTest, TheSameDocumentGivesTheSameAnalysisAndRoundedPositions) {
  TBuilder b;
  for (int group = 0; group < 5; ++group) b.Clique(TNodeKind::kUser, 6 + group, 0.3 + 0.1 * group);
  for (std::uint32_t n = 1; n < 40; n += 6) b.Edge(0, n, TEdgeKind::kUserUser, 0.05);
  const std::uint32_t lone = b.Item();
  const TGraphAnalysis first = AnalyseGraph(b.doc);
  const TGraphAnalysis second = AnalyseGraph(b.doc);
  EXPECT_EQ(first.community, second.community);
  EXPECT_EQ(first.x, second.x);
  EXPECT_EQ(first.y, second.y);
  for (std::size_t n = 0; n < first.x.size(); ++n) {
    EXPECT_EQ(first.x[n], std::round(first.x[n] * 100) / 100) << n;
    EXPECT_FALSE(std::signbit(first.y[n]) && first.y[n] == 0) << n;
  }
  // An item without any tie is still somewhere on the page.
  EXPECT_TRUE(std::isfinite(first.x[lone]) && std::isfinite(first.y[lone]));
}

// Former bug, reachable once a label beyond the largest double reads as the
// largest double: similarities near it overflowed the layout's sums, and the
// positions came out NaN. Scaled, the groups are the same as at ordinary
// similarities of the same proportions.
TEST(GraphAnalysisTest, SimilaritiesNearTheLargestDoubleGiveFinitePositionsAndTheSameGroups) {
  for (const double largest : {1e308, std::numeric_limits<double>::max(), 1e150}) {
    TBuilder huge, plain;
    for (TBuilder* b : {&huge, &plain}) {
      const double unit = b == &huge ? largest : 1.0;
      const auto first = b->Clique(TNodeKind::kUser, 5, 0.9 * unit);
      const auto second = b->Clique(TNodeKind::kUser, 4, 0.8 * unit);
      b->Edge(first[0], second[0], TEdgeKind::kUserUser, 0.05 * unit);
      const auto items = b->Clique(TNodeKind::kItem, 3, unit);
      b->Edge(first[1], items[0], TEdgeKind::kUserItem);
      b->Edge(items[1], items[2], TEdgeKind::kLink);
    }
    const TGraphAnalysis a = AnalyseGraph(huge.doc);
    const TGraphAnalysis expected = AnalyseGraph(plain.doc);
    for (std::size_t n = 0; n < huge.doc.nodes.size(); ++n) {
      EXPECT_TRUE(std::isfinite(a.x[n]) && std::isfinite(a.y[n])) << largest << " node " << n;
    }
    EXPECT_EQ(a.community, expected.community) << largest;
  }
}

TEST(GraphAnalysisTest, AnEmptyGraphHasNothingToPlace) {
  const TGraphAnalysis a = AnalyseGraph(TGraphDocument{});
  EXPECT_EQ(a.community.size(), 0u);
  EXPECT_EQ(a.userCommunities + a.itemCommunities, 0u);
}

}  // namespace
