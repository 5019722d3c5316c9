// nodeloom-listgen: writes a rating list and two neighbour lists shaped like
// a large recommender data set, for the benchmark of nodeloom's list route.
//
//   nodeloom-listgen USERS ITEMS RATINGS PARTNERS FOLDER [SEED]
//
// FOLDER/ratings.csv: about RATINGS ratings "uN,mN,V" (V from 0.5 to 5 in
// halves), users in order, each user's items ascending; ratings a user
// follow 20 plus a lognormal tail, item popularity a power law.
// FOLDER/users.csv and FOLDER/items.csv: each node's diagonal line and its
// PARTNERS strongest partners within its community of 500, strongest first,
// with six decimals. A pair's value is a function of the pair, so a pair
// that both nodes list has one value, and communities make the mutual cut
// keep many pairs. The same arguments give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCommunity = 500;

// A value in (0, 1) fixed by the unordered pair and the seed.
double PairValue(std::uint64_t a, std::uint64_t b, std::uint64_t seed) {
  if (a > b) std::swap(a, b);
  std::uint64_t x = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL) * 0xD1B54A32D192ED03ULL ^ seed;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  // Skewed towards small values, as cosine similarities of sparse rows are.
  const double u = static_cast<double>(x >> 11) / 9007199254740992.0;
  return std::round(std::pow(u, 2.5) * 1e6) / 1e6 * 0.999 + 0.0005;
}

bool WriteNeighbours(const std::string& path, const char* prefix, int count, int partners, std::uint64_t seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "neighbour list\nwritten by nodeloom-listgen\nsource,target,similarity\n");
  std::vector<std::pair<double, int>> candidates;
  for (int node = 0; node < count; ++node) {
    const int first = node / kCommunity * kCommunity;
    const int last = std::min(count, first + kCommunity);
    candidates.clear();
    for (int other = first; other < last; ++other) {
      if (other != node)
        candidates.push_back(
            {PairValue(static_cast<std::uint64_t>(node), static_cast<std::uint64_t>(other), seed), other});
    }
    const std::size_t kept = std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(partners));
    std::partial_sort(
        candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
        [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
    std::fprintf(out, "%s%d,%s%d,1.000000\n", prefix, node, prefix, node);
    for (std::size_t k = 0; k < kept; ++k) {
      std::fprintf(out, "%s%d,%s%d,%.6f\n", prefix, node, prefix, candidates[k].second, candidates[k].first);
    }
  }
  std::fprintf(out, "\nend\n");
  return std::fclose(out) == 0;
}

bool WriteRatings(const std::string& path, int users, int items, long long ratings, std::uint64_t seed) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::mt19937_64 random(seed);
  std::vector<double> cumulative(static_cast<std::size_t>(items));
  double total = 0.0;
  for (int rank = 0; rank < items; ++rank) {
    total += 1.0 / std::pow(rank + 8.0, 1.05);
    cumulative[static_cast<std::size_t>(rank)] = total;
  }
  // Popularity by rank, spread over the item ids.
  std::vector<int> itemOfRank(static_cast<std::size_t>(items));
  for (int k = 0; k < items; ++k) itemOfRank[static_cast<std::size_t>(k)] = k;
  std::shuffle(itemOfRank.begin(), itemOfRank.end(), random);
  std::lognormal_distribution<double> tail(0.0, 1.1);
  std::vector<double> raw(static_cast<std::size_t>(users));
  double rawSum = 0.0;
  for (double& r : raw) rawSum += (r = tail(random));
  const double scale = (static_cast<double>(ratings) / users - 20.0) / (rawSum / users);
  std::uniform_real_distribution<double> unit(0.0, total);
  std::fprintf(out, "user,item,value\n");
  std::vector<int> chosen;
  for (int user = 0; user < users; ++user) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(items / 2),
                              20 + static_cast<std::size_t>(raw[static_cast<std::size_t>(user)] * scale));
    chosen.clear();
    while (chosen.size() < count) {
      while (chosen.size() < count) {
        const auto rank = std::lower_bound(cumulative.begin(), cumulative.end(), unit(random)) - cumulative.begin();
        chosen.push_back(itemOfRank[static_cast<std::size_t>(std::min<std::ptrdiff_t>(rank, items - 1))]);
      }
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    }
    for (int item : chosen) {
      std::fprintf(out, "u%d,m%d,%.1f\n", user, item, 0.5 * static_cast<double>(1 + random() % 10));
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: nodeloom-listgen USERS ITEMS RATINGS PARTNERS FOLDER [SEED]\n");
    return 2;
  }
  const int users = std::atoi(argv[1]);
  const int items = std::atoi(argv[2]);
  const long long ratings = std::atoll(argv[3]);
  const int partners = std::atoi(argv[4]);
  const std::string folder = argv[5];
  const std::uint64_t seed = argc == 7 ? std::strtoull(argv[6], nullptr, 10) : 1;
  if (users <= 0 || items <= 1 || ratings < 20LL * users || partners < 0) {
    std::fprintf(stderr, "nodeloom-listgen: need users > 0, items > 1, ratings >= 20 a user, partners >= 0\n");
    return 2;
  }
  if (!WriteRatings(folder + "/ratings.csv", users, items, ratings, seed) ||
      !WriteNeighbours(folder + "/users.csv", "u", users, partners, seed) ||
      !WriteNeighbours(folder + "/items.csv", "m", items, partners, seed + 1)) {
    std::fprintf(stderr, "nodeloom-listgen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
