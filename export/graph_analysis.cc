#include "export/graph_analysis.h"

#include <igraph/igraph.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <utility>

#include "platform/exceptions.h"

namespace {

// The seed of igraph's generator before each randomised step.
constexpr igraph_uint_t kSeed = 20261224;
// Fruchterman-Reingold's iterations for a whole map, for the community
// graph and for one community.
constexpr igraph_integer_t kLayoutIterations = 500;
constexpr igraph_integer_t kGroupIterations = 1000;
constexpr igraph_integer_t kInnerIterations = 300;
// Sweeps that push overlapping community discs apart, at most.
constexpr int kSeparationSweeps = 200;
// Rounds in which each node moves from its place in its community's disc
// towards the similarity-weighted mean of its neighbours, and the share of
// the way it goes.
constexpr int kLeanRounds = 3;
constexpr double kLeanShare = 0.3;
// Node pairs that the layout choice measures distances over.
constexpr std::uint64_t kRatioSamples = 20000;
// Communities of a map above which it is only laid out whole: laying out the
// community graph and keeping its discs apart take time quadratic in their
// number, and a map of thousands of small groups (a graph of one or two
// neighbours a node) took 26 s instead of 0.65 s.
constexpr igraph_integer_t kMostGroupsArranged = 300;
// A map whose Louvain communities number kManyCommunities or more is given
// those of a coarser level (see CoarseCommunities): at most
// kCoarseCommunities if its ties allow, so that the colours of its largest
// communities cover most of it. The resolution is halved up to
// kCoarseningSteps times on the way.
constexpr igraph_integer_t kManyCommunities = 300;
constexpr igraph_integer_t kCoarseCommunities = 40;
constexpr int kCoarseningSteps = 16;
// A map of n nodes is scaled to kMapUnit * sqrt(n) along its longer side.
constexpr double kMapUnit = 10.0;
// The largest similarity a map's pulls and modularity work with: they sum
// similarities and multiply them by coordinates, and a label may reach the
// largest double. A map with a larger one is scaled down to it.
constexpr double kLargestPull = 1e100;
constexpr double kGoldenAngle = 2.399963229728653;

bool IsSimilarity(TEdgeKind kind) {
  return kind == TEdgeKind::kUserUser || kind == TEdgeKind::kItemItem;
}

void Check(igraph_error_t status, const char* what) {
  if (status != IGRAPH_SUCCESS) {
    throw Exception(std::string("graph analysis failed in ") + what + ": " + igraph_strerror(status));
  }
}

// Owns an igraph vector, matrix or graph for the span of a scope.
template <typename T, igraph_error_t (*Init)(T*, igraph_integer_t), void (*Destroy)(T*)>
class TOwned {
 public:
  explicit TOwned(igraph_integer_t size) { Check(Init(&value, size), "allocation"); }
  ~TOwned() { Destroy(&value); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  T* operator->() { return &value; }
  T* get() { return &value; }

 private:
  T value;
};
using TIntVector = TOwned<igraph_vector_int_t, igraph_vector_int_init, igraph_vector_int_destroy>;

class TGraph {
 public:
  // An undirected graph of `nodes` nodes and the edges whose ends `ends`
  // lists pairwise.
  TGraph(igraph_integer_t nodes, const std::vector<igraph_integer_t>& ends) {
    igraph_vector_int_t view{};
    igraph_vector_int_view(&view, ends.data(), static_cast<igraph_integer_t>(ends.size()));
    Check(igraph_create(&graph, &view, nodes, IGRAPH_UNDIRECTED), "igraph_create");
  }
  ~TGraph() { igraph_destroy(&graph); }
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;
  const igraph_t* get() const { return &graph; }

 private:
  igraph_t graph;
};

class TMatrix {
 public:
  TMatrix(igraph_integer_t rows, igraph_integer_t columns) {
    Check(igraph_matrix_init(&matrix, rows, columns), "allocation");
  }
  ~TMatrix() { igraph_matrix_destroy(&matrix); }
  TMatrix(const TMatrix&) = delete;
  TMatrix& operator=(const TMatrix&) = delete;
  igraph_matrix_t* get() { return &matrix; }
  double& At(igraph_integer_t row, igraph_integer_t column) { return MATRIX(matrix, row, column); }

 private:
  igraph_matrix_t matrix;
};

// A number in [0, 1) drawn from `index` alone (splitmix64), so starting
// points depend on nothing but the node's place in its map.
double UnitHash(std::uint64_t index) {
  std::uint64_t z = index + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Hundredths; adding zero turns a negative zero into zero, which prints as "0".
double Rounded(double value) {
  return std::round(value * 100.0) / 100.0 + 0.0;
}

// The nodes of one kind that have a similarity edge, and the edges among them.
struct TMap {
  std::vector<std::uint32_t> members;     // document indices, in document order
  std::vector<igraph_integer_t> ends;     // local indices, pairwise
  std::vector<double> similarityWeights;  // per edge in `ends`, times pullScale
  std::vector<bool> isSimilarity;         // per edge in `ends`
  double pullScale = 1.0;                 // what the similarities were multiplied by (kLargestPull)
};

// Scales the similarities of map down so that the largest is kLargestPull,
// when it is larger. Louvain's modularity is the same under any scaling;
// maps of ordinary similarities are left as they are.
void BoundPulls(TMap& map) {
  double largest = 0;
  for (const double weight : map.similarityWeights) largest = std::max(largest, weight);
  if (!(largest > kLargestPull)) return;
  map.pullScale = kLargestPull / largest;
  for (double& weight : map.similarityWeights) weight *= map.pullScale;
}

// Louvain on the similarity edges of `map` at `resolution`; returns the local
// community of each member, numbered from 0 in no particular order, and in
// `levels` (when given) each level of its hierarchy, finest first, numbered
// the same way.
std::vector<igraph_integer_t> FindCommunities(const TMap& map, double resolution = 1.0,
                                              std::vector<std::vector<igraph_integer_t>>* levels = nullptr) {
  std::vector<igraph_integer_t> ends;
  std::vector<double> weights;
  for (std::size_t e = 0; e < map.isSimilarity.size(); ++e) {
    if (!map.isSimilarity[e]) continue;
    ends.push_back(map.ends[2 * e]);
    ends.push_back(map.ends[2 * e + 1]);
    weights.push_back(map.similarityWeights[e]);
  }
  const auto nodes = static_cast<igraph_integer_t>(map.members.size());
  TGraph graph(nodes, ends);
  igraph_vector_t weightView;
  igraph_vector_view(&weightView, weights.data(), static_cast<igraph_integer_t>(weights.size()));
  TIntVector membership(0);
  igraph_matrix_int_t memberships;
  Check(igraph_matrix_int_init(&memberships, 0, 0), "allocation");
  igraph_rng_seed(igraph_rng_default(), kSeed);
  const igraph_error_t status = igraph_community_multilevel(graph.get(), &weightView, resolution, membership.get(),
                                                            levels ? &memberships : nullptr, nullptr);
  if (status == IGRAPH_SUCCESS && levels) {
    levels->assign(static_cast<std::size_t>(igraph_matrix_int_nrow(&memberships)), {});
    for (std::size_t level = 0; level < levels->size(); ++level) {
      for (igraph_integer_t i = 0; i < nodes; ++i) {
        (*levels)[level].push_back(MATRIX(memberships, static_cast<igraph_integer_t>(level), i));
      }
    }
  }
  igraph_matrix_int_destroy(&memberships);
  Check(status, "igraph_community_multilevel");
  std::vector<igraph_integer_t> result(map.members.size());
  for (std::size_t i = 0; i < result.size(); ++i)
    result[i] = VECTOR(*membership.get())[static_cast<igraph_integer_t>(i)];
  return result;
}

igraph_integer_t CommunityCount(const std::vector<igraph_integer_t>& membership) {
  return membership.empty() ? 0 : 1 + *std::max_element(membership.begin(), membership.end());
}

// The communities a map of `found` (Louvain's, kManyCommunities or more) is
// coloured by: the first level of an ever coarser hierarchy that leaves at
// most kCoarseCommunities. Louvain's own last level is already the coarsest
// its modularity allows, so the hierarchy goes on with Louvain at half the
// resolution each step (each step merges more), taking its levels finest
// first; where the ties allow no such level (a map of many separate parts),
// the coarsest level seen.
std::vector<igraph_integer_t> CoarseCommunities(const TMap& map, std::vector<igraph_integer_t> found) {
  double resolution = 1.0;
  for (int step = 0; step < kCoarseningSteps; ++step) {
    resolution /= 2;
    std::vector<std::vector<igraph_integer_t>> levels;
    std::vector<igraph_integer_t> best = FindCommunities(map, resolution, &levels);
    // The returned membership is the best level; it is tried after the rest.
    levels.push_back(std::move(best));
    for (auto& level : levels) {
      if (CommunityCount(level) <= kCoarseCommunities) return std::move(level);
      if (CommunityCount(level) < CommunityCount(found)) found = std::move(level);
    }
  }
  return found;
}

// Fruchterman-Reingold on the graph of `nodes` nodes with edges `ends`
// pulling by `weights`, from the starting points in `layout`.
void RunFruchtermanReingold(igraph_integer_t nodes, const std::vector<igraph_integer_t>& ends,
                            const std::vector<double>& weights, TMatrix& layout, igraph_integer_t iterations,
                            double startTemp, igraph_layout_grid_t grid) {
  TGraph graph(nodes, ends);
  igraph_vector_t weightView;
  igraph_vector_view(&weightView, weights.data(), static_cast<igraph_integer_t>(weights.size()));
  igraph_rng_seed(igraph_rng_default(), kSeed);
  Check(igraph_layout_fruchterman_reingold(graph.get(), layout.get(), /*use_seed=*/true, iterations, startTemp, grid,
                                           &weightView, nullptr, nullptr, nullptr, nullptr),
        "igraph_layout_fruchterman_reingold");
}

// Hashed starting points in a square of side sqrt(count), drawn from the
// index that each point's `key` gives.
template <typename TKey>
void HashedStart(TMatrix& layout, igraph_integer_t count, TKey key) {
  const double side = std::sqrt(static_cast<double>(count));
  for (igraph_integer_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint64_t>(key(i));
    layout.At(i, 0) = (UnitHash(2 * index) - 0.5) * side;
    layout.At(i, 1) = (UnitHash(2 * index + 1) - 0.5) * side;
  }
}

using TPositions = std::vector<std::array<double, 2>>;

TPositions ToPositions(TMatrix& layout, igraph_integer_t nodes) {
  TPositions positions(static_cast<std::size_t>(nodes));
  for (igraph_integer_t i = 0; i < nodes; ++i)
    positions[static_cast<std::size_t>(i)] = {layout.At(i, 0), layout.At(i, 1)};
  return positions;
}

// The pull of each edge of `map`: its similarity, or linkWeight for a
// linking edge.
std::vector<double> PullWeights(const TMap& map, double linkWeight) {
  std::vector<double> weights(map.isSimilarity.size());
  for (std::size_t e = 0; e < weights.size(); ++e) {
    weights[e] = map.isSimilarity[e] ? map.similarityWeights[e] : linkWeight;
  }
  return weights;
}

// The whole map at once: Fruchterman-Reingold from hashed starting points.
TPositions LayOutWhole(const TMap& map, const std::vector<double>& weights) {
  const auto nodes = static_cast<igraph_integer_t>(map.members.size());
  TMatrix layout(nodes, 2);
  HashedStart(layout, nodes, [](igraph_integer_t i) { return i; });
  RunFruchtermanReingold(nodes, map.ends, weights, layout, kLayoutIterations,
                         std::sqrt(static_cast<double>(nodes)) / 10.0, IGRAPH_LAYOUT_AUTOGRID);
  return ToPositions(layout, nodes);
}

// Group by group: the community graph is laid out first, each community
// drawn apart inside a disc round its place, then every node leans from its
// place in the disc towards the similarity-weighted mean of its neighbours,
// so that a node tied to other groups stands out towards them.
//
// Two communities are tied in the community graph when the similarity
// between them is above what their total similarities would give by chance
// (the ratio that modularity compares), with the excess as the pull; that
// keeps the ties that popular nodes spread over every group from drawing
// all groups into one ball. community numbers each member's community, 0 to
// groups - 1.
TPositions LayOutByGroups(const TMap& map, const std::vector<double>& weights,
                          const std::vector<igraph_integer_t>& community, igraph_integer_t groups) {
  const auto nodes = static_cast<igraph_integer_t>(map.members.size());
  const auto at = [](igraph_integer_t i) { return static_cast<std::size_t>(i); };
  std::vector<double> size(at(groups), 0.0);
  for (const igraph_integer_t c : community) size[at(c)] += 1;

  // Similarity between communities, and each community's total.
  std::map<std::pair<igraph_integer_t, igraph_integer_t>, double> between;
  std::vector<double> strength(at(groups), 0.0);
  double total = 0;
  for (std::size_t e = 0; e < weights.size(); ++e) {
    igraph_integer_t a = community[at(map.ends[2 * e])];
    igraph_integer_t b = community[at(map.ends[2 * e + 1])];
    strength[at(a)] += weights[e];
    strength[at(b)] += weights[e];
    total += 2 * weights[e];
    if (a == b) continue;
    if (a > b) std::swap(a, b);
    between[{a, b}] += weights[e];
  }
  std::vector<igraph_integer_t> groupEnds;
  std::vector<double> groupWeights;
  for (const auto& [pair, w] : between) {
    const double ratio = 2 * w * total / (strength[at(pair.first)] * strength[at(pair.second)]);
    if (ratio <= 1.0) continue;
    groupEnds.push_back(pair.first);
    groupEnds.push_back(pair.second);
    groupWeights.push_back(ratio - 1.0);
  }
  const double strongest = groupWeights.empty() ? 1.0 : *std::max_element(groupWeights.begin(), groupWeights.end());
  for (double& w : groupWeights) w /= strongest;
  TMatrix groupLayout(groups, 2);
  HashedStart(groupLayout, groups, [](igraph_integer_t g) { return g; });
  if (groups > 1) {
    RunFruchtermanReingold(groups, groupEnds, groupWeights, groupLayout, kGroupIterations,
                           std::sqrt(static_cast<double>(groups)) / 5.0, IGRAPH_LAYOUT_NOGRID);
  }

  // Discs of radius sqrt(size) / 2 round the community places, scaled so
  // that the closest two just touch, then pushed apart until every two keep
  // a small gap.
  std::vector<double> radius(at(groups));
  for (igraph_integer_t g = 0; g < groups; ++g) radius[at(g)] = 0.5 * std::sqrt(size[at(g)]);
  double closest = std::numeric_limits<double>::infinity();
  for (igraph_integer_t a = 0; a < groups; ++a) {
    for (igraph_integer_t b = a + 1; b < groups; ++b) {
      const double d =
          std::hypot(groupLayout.At(a, 0) - groupLayout.At(b, 0), groupLayout.At(a, 1) - groupLayout.At(b, 1));
      if (d > 0) closest = std::min(closest, d / (radius[at(a)] + radius[at(b)]));
    }
  }
  const double scale = std::isfinite(closest) ? 1.0 / closest : 1.0;
  TPositions centre(at(groups));
  for (igraph_integer_t g = 0; g < groups; ++g) {
    centre[at(g)] = {groupLayout.At(g, 0) * scale, groupLayout.At(g, 1) * scale};
  }
  for (int sweep = 0; sweep < kSeparationSweeps; ++sweep) {
    bool moved = false;
    for (std::size_t a = 0; a < centre.size(); ++a) {
      for (std::size_t b = a + 1; b < centre.size(); ++b) {
        double dx = centre[b][0] - centre[a][0], dy = centre[b][1] - centre[a][1];
        double d = std::hypot(dx, dy);
        const double wanted = (radius[a] + radius[b]) * 1.05;
        if (d >= wanted) continue;
        if (d == 0) {
          dx = 1;
          dy = 0;
          d = 1;
        }
        const double push = (wanted - d) / 2 / d;
        centre[a] = {centre[a][0] - dx * push, centre[a][1] - dy * push};
        centre[b] = {centre[b][0] + dx * push, centre[b][1] + dy * push};
        moved = true;
      }
    }
    if (!moved) break;
  }

  // Each community's own layout, fitted into its disc.
  std::vector<std::vector<igraph_integer_t>> membersOf(at(groups));
  std::vector<igraph_integer_t> inGroup(at(nodes));
  for (igraph_integer_t i = 0; i < nodes; ++i) {
    auto& list = membersOf[at(community[at(i)])];
    inGroup[at(i)] = static_cast<igraph_integer_t>(list.size());
    list.push_back(i);
  }
  std::vector<std::vector<igraph_integer_t>> innerEnds(at(groups));
  std::vector<std::vector<double>> innerWeights(at(groups));
  for (std::size_t e = 0; e < weights.size(); ++e) {
    const igraph_integer_t a = map.ends[2 * e], b = map.ends[2 * e + 1];
    if (community[at(a)] != community[at(b)]) continue;
    innerEnds[at(community[at(a)])].push_back(inGroup[at(a)]);
    innerEnds[at(community[at(a)])].push_back(inGroup[at(b)]);
    innerWeights[at(community[at(a)])].push_back(weights[e]);
  }
  TMatrix layout(nodes, 2);
  for (igraph_integer_t g = 0; g < groups; ++g) {
    const auto& list = membersOf[at(g)];
    const auto count = static_cast<igraph_integer_t>(list.size());
    TMatrix inner(count, 2);
    HashedStart(inner, count, [&](igraph_integer_t i) { return list[at(i)]; });
    if (count > 1) {
      RunFruchtermanReingold(count, innerEnds[at(g)], innerWeights[at(g)], inner, kInnerIterations,
                             std::sqrt(static_cast<double>(count)) / 10.0, IGRAPH_LAYOUT_GRID);
    }
    double cx = 0, cy = 0, far = 0;
    for (igraph_integer_t i = 0; i < count; ++i) {
      cx += inner.At(i, 0);
      cy += inner.At(i, 1);
    }
    cx /= static_cast<double>(count);
    cy /= static_cast<double>(count);
    for (igraph_integer_t i = 0; i < count; ++i)
      far = std::max(far, std::hypot(inner.At(i, 0) - cx, inner.At(i, 1) - cy));
    const double fit = far > 0 ? radius[at(g)] / far : 0.0;
    for (igraph_integer_t i = 0; i < count; ++i) {
      const igraph_integer_t node = list[at(i)];
      layout.At(node, 0) = centre[at(g)][0] + (inner.At(i, 0) - cx) * fit;
      layout.At(node, 1) = centre[at(g)][1] + (inner.At(i, 1) - cy) * fit;
    }
  }

  // Leaning towards the neighbours, from the disc places each round (every
  // node moves from the previous round's positions, so the order of nodes
  // does not matter).
  const TPositions home = ToPositions(layout, nodes);
  TPositions current = home;
  for (int round = 0; round < kLeanRounds; ++round) {
    std::vector<std::array<double, 3>> sum(at(nodes), {0.0, 0.0, 0.0});
    for (std::size_t e = 0; e < weights.size(); ++e) {
      if (!map.isSimilarity[e]) continue;
      const auto a = at(map.ends[2 * e]), b = at(map.ends[2 * e + 1]);
      const double w = weights[e];
      sum[a] = {sum[a][0] + w * current[b][0], sum[a][1] + w * current[b][1], sum[a][2] + w};
      sum[b] = {sum[b][0] + w * current[a][0], sum[b][1] + w * current[a][1], sum[b][2] + w};
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (sum[i][2] <= 0) continue;
      current[i] = {(1 - kLeanShare) * home[i][0] + kLeanShare * sum[i][0] / sum[i][2],
                    (1 - kLeanShare) * home[i][1] + kLeanShare * sum[i][1] / sum[i][2]};
    }
  }
  return current;
}

// The mean length of the similarity edges of `map` over the mean distance
// of node pairs drawn from a fixed hash: lower is better.
double EdgeToPairRatio(const TMap& map, const TPositions& p) {
  const auto distance = [&](std::size_t a, std::size_t b) { return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1]); };
  double joined = 0;
  std::size_t edges = 0;
  for (std::size_t e = 0; e < map.isSimilarity.size(); ++e) {
    if (!map.isSimilarity[e]) continue;
    joined += distance(static_cast<std::size_t>(map.ends[2 * e]), static_cast<std::size_t>(map.ends[2 * e + 1]));
    ++edges;
  }
  double apart = 0;
  const auto n = static_cast<double>(p.size());
  for (std::uint64_t s = 0; s < kRatioSamples; ++s) {
    const auto a = static_cast<std::size_t>(UnitHash(2 * s) * n), b = static_cast<std::size_t>(UnitHash(2 * s + 1) * n);
    apart += distance(a, b);
  }
  if (edges == 0 || apart <= 0) return std::numeric_limits<double>::infinity();
  return (joined / static_cast<double>(edges)) / (apart / static_cast<double>(kRatioSamples));
}

// The layout of `map`: of the whole-map and the group-by-group layouts, the
// one whose similarity edges are shorter against random pairs. Linking
// edges pull with `linkWeight`: they exist to keep the groups of a map
// together.
TPositions LayOut(const TMap& map, double linkWeight, const std::vector<igraph_integer_t>& community) {
  if (map.members.empty()) return {};
  const std::vector<double> weights = PullWeights(map, linkWeight);
  TPositions whole = LayOutWhole(map, weights);
  const igraph_integer_t groups = 1 + *std::max_element(community.begin(), community.end());
  if (groups > kMostGroupsArranged) return whole;
  TPositions grouped = LayOutByGroups(map, weights, community, groups);
  return EdgeToPairRatio(map, grouped) < EdgeToPairRatio(map, whole) ? grouped : whole;
}

}  // namespace

double TGraphAnalysis::EdgeWeight(const TDocEdge& edge) const {
  return IsSimilarity(edge.kind) ? edge.weight : weakWeight;
}

TGraphAnalysis AnalyseGraph(const TGraphDocument& doc) {
  igraph_set_error_handler(igraph_error_handler_ignore);
  igraph_set_warning_handler(igraph_warning_handler_ignore);

  const std::size_t nodeCount = doc.nodes.size();
  TGraphAnalysis analysis;
  analysis.community.assign(nodeCount, 0);
  analysis.degree.assign(nodeCount, {});
  analysis.x.assign(nodeCount, 0.0);
  analysis.y.assign(nodeCount, 0.0);

  double smallest = std::numeric_limits<double>::infinity();
  for (const TDocEdge& edge : doc.edges) {
    ++analysis.degree[edge.source][static_cast<int>(edge.kind)];
    if (edge.source != edge.target) ++analysis.degree[edge.target][static_cast<int>(edge.kind)];
    if (IsSimilarity(edge.kind) && edge.weight > 0 && edge.weight < smallest) smallest = edge.weight;
  }
  analysis.weakWeight = kWeakTieShare * (std::isfinite(smallest) ? smallest : 1.0);

  // A node is in its kind's map when it has a similarity edge.
  constexpr std::uint32_t kNotInMap = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> local(nodeCount, kNotInMap);
  TMap maps[2];
  auto kindOf = [&](std::uint32_t node) { return static_cast<int>(doc.nodes[node].kind); };
  auto sameKindSimilarity = [&](const TDocEdge& edge) {
    return IsSimilarity(edge.kind) && kindOf(edge.source) == kindOf(edge.target);
  };
  for (const TDocEdge& edge : doc.edges) {
    if (!sameKindSimilarity(edge)) continue;
    for (const std::uint32_t end : {edge.source, edge.target}) local[end] = 0;
  }
  for (std::uint32_t node = 0; node < nodeCount; ++node) {
    if (local[node] == kNotInMap) continue;
    TMap& map = maps[kindOf(node)];
    local[node] = static_cast<std::uint32_t>(map.members.size());
    map.members.push_back(node);
  }
  for (const TDocEdge& edge : doc.edges) {
    const bool similarity = sameKindSimilarity(edge);
    const bool link = edge.kind == TEdgeKind::kLink && local[edge.source] != kNotInMap &&
                      local[edge.target] != kNotInMap && kindOf(edge.source) == kindOf(edge.target);
    if (!similarity && !link) continue;
    TMap& map = maps[kindOf(edge.source)];
    map.ends.push_back(local[edge.source]);
    map.ends.push_back(local[edge.target]);
    const bool usable = similarity && std::isfinite(edge.weight) && edge.weight > 0;
    map.similarityWeights.push_back(usable ? edge.weight : analysis.weakWeight);
    map.isSimilarity.push_back(similarity);
  }

  for (TMap& map : maps) BoundPulls(map);

  // Communities: each kind's Louvain communities, then one per node outside
  // the map; ordered by size, then by first member.
  std::uint32_t nextCommunity = 0;
  std::vector<igraph_integer_t> localCommunity[2];
  for (int kind = 0; kind < 2; ++kind) {
    const TMap& map = maps[kind];
    localCommunity[kind] = FindCommunities(map);
    // The layout places Louvain's own communities; a map of very many is
    // numbered by coarser ones.
    const std::vector<igraph_integer_t> found = CommunityCount(localCommunity[kind]) >= kManyCommunities
                                                    ? CoarseCommunities(map, localCommunity[kind])
                                                    : localCommunity[kind];
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::size_t> groupOf(found.size() + 1, std::numeric_limits<std::size_t>::max());
    std::vector<std::uint32_t> inGroup;
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
      if (kindOf(node) != kind) continue;
      if (local[node] == kNotInMap) {
        groups.push_back({node});
        continue;
      }
      const auto label = static_cast<std::size_t>(found[local[node]]);
      if (groupOf[label] == std::numeric_limits<std::size_t>::max()) {
        groupOf[label] = groups.size();
        groups.emplace_back();
      }
      groups[groupOf[label]].push_back(node);
    }
    // Groups were made in order of their first member; a stable sort by size
    // keeps that order among equals.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& group : groups) {
      for (const std::uint32_t node : group) analysis.community[node] = nextCommunity;
      ++nextCommunity;
    }
    (kind == 0 ? analysis.userCommunities : analysis.itemCommunities) = static_cast<std::uint32_t>(groups.size());
  }

  // The two maps, scaled by their size and set side by side.
  double originX = 0.0;
  double bottom[2] = {0.0, 0.0};
  double left[2] = {0.0, 0.0};
  double spacing[2] = {kMapUnit, kMapUnit};
  for (int kind = 0; kind < 2; ++kind) {
    const TMap& map = maps[kind];
    const TPositions positions = LayOut(map, analysis.weakWeight / kWeakTieShare * map.pullScale, localCommunity[kind]);
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (!positions.empty()) {
      minX = maxX = positions[0][0];
      minY = maxY = positions[0][1];
    }
    for (const auto& p : positions) {
      minX = std::min(minX, p[0]);
      maxX = std::max(maxX, p[0]);
      minY = std::min(minY, p[1]);
      maxY = std::max(maxY, p[1]);
    }
    const double side = kMapUnit * std::sqrt(static_cast<double>(std::max<std::size_t>(map.members.size(), 1)));
    const double extent = std::max(maxX - minX, maxY - minY);
    const double scale = extent > 0 ? side / extent : 0.0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const std::uint32_t node = map.members[i];
      analysis.x[node] = Rounded(originX + (positions[i][0] - minX) * scale);
      analysis.y[node] = Rounded((positions[i][1] - minY) * scale);
    }
    left[kind] = originX;
    bottom[kind] = (maxY - minY) * scale;
    spacing[kind] = side / std::sqrt(static_cast<double>(std::max<std::size_t>(map.members.size(), 1)));
    originX += side * 1.15;
  }

  // Nodes outside the maps: among their user-item partners, first those in a
  // map, then those placed so.
  std::vector<std::vector<std::uint32_t>> partners(nodeCount);
  for (const TDocEdge& edge : doc.edges) {
    if (edge.kind != TEdgeKind::kUserItem) continue;
    if (local[edge.source] == kNotInMap) partners[edge.source].push_back(edge.target);
    if (local[edge.target] == kNotInMap) partners[edge.target].push_back(edge.source);
  }
  std::vector<bool> placed(nodeCount);
  for (std::uint32_t node = 0; node < nodeCount; ++node) placed[node] = local[node] != kNotInMap;
  std::uint32_t spiralStep = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint32_t> newlyPlaced;
    for (std::uint32_t node = 0; node < nodeCount; ++node) {
      if (placed[node]) continue;
      double sumX = 0, sumY = 0;
      std::size_t count = 0;
      for (const std::uint32_t partner : partners[node]) {
        if (!placed[partner]) continue;
        sumX += analysis.x[partner];
        sumY += analysis.y[partner];
        ++count;
      }
      if (count == 0) continue;
      const double step = spacing[kindOf(node)];
      const double radius = 0.35 * step * std::sqrt(1.0 + static_cast<double>(spiralStep % 16));
      const double angle = kGoldenAngle * static_cast<double>(spiralStep);
      ++spiralStep;
      analysis.x[node] = Rounded(sumX / static_cast<double>(count) + radius * std::cos(angle));
      analysis.y[node] = Rounded(sumY / static_cast<double>(count) + radius * std::sin(angle));
      newlyPlaced.push_back(node);
    }
    // Placed after the pass, so the pass's order does not change its result.
    for (const std::uint32_t node : newlyPlaced) placed[node] = true;
  }
  // Nodes with no tie at all: rows below their kind's map.
  std::uint32_t rowSlot[2] = {0, 0};
  for (std::uint32_t node = 0; node < nodeCount; ++node) {
    if (placed[node]) continue;
    const int kind = kindOf(node);
    const double step = spacing[kind];
    const auto perRow = static_cast<std::uint32_t>(std::ceil(
                            std::sqrt(static_cast<double>(std::max<std::size_t>(maps[kind].members.size(), 1))))) +
                        1;
    const std::uint32_t slot = rowSlot[kind]++;
    analysis.x[node] = Rounded(left[kind] + static_cast<double>(slot % perRow) * step);
    analysis.y[node] = Rounded(bottom[kind] + step * (2.0 + static_cast<double>(slot / perRow)));
  }
  return analysis;
}
