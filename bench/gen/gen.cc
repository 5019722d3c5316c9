#include "bench/gen/gen.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>

#include "bench/gen/out_file.h"
#include "bench/gen/rng.h"
#include "bench/gen/taste.h"
#include "bench/gen/weights.h"

namespace nodeloom::gen {
namespace {

constexpr int kFactors = 4;             // latent dimensions of the rating model
constexpr double kFactorSpread = 0.55;  // standard deviation of each factor
constexpr double kNoise = 0.7;          // standard deviation of a rating's noise

using namespace taste;

// The scale c for which cell (u, j) rated with probability
// min(1, c * userWeight[u] * itemWeight[j]) gives the target density on
// average. Bisection over c, each step summing a user's row in O(log items)
// through prefix sums of the descending item weights.
double DensityScale(const std::vector<double>& userWeight, const std::vector<double>& itemWeight, double density) {
  std::vector<double> sorted = itemWeight;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  std::vector<double> prefix(sorted.size() + 1, 0.0);
  for (std::size_t j = 0; j < sorted.size(); ++j) prefix[j + 1] = prefix[j] + sorted[j];
  const double wanted = density * static_cast<double>(userWeight.size()) * static_cast<double>(itemWeight.size());
  auto expected = [&](double c) {
    double total = 0;
    for (double a : userWeight) {
      const double t = c * a;
      // Items whose probability is clamped to 1: weight >= 1 / t.
      const auto clamped = static_cast<std::size_t>(
          std::upper_bound(sorted.begin(), sorted.end(), 1.0 / t, std::greater<>()) - sorted.begin());
      total += static_cast<double>(clamped) + t * (prefix.back() - prefix[clamped]);
    }
    return total;
  };
  double low = 0, high = 1;
  while (expected(high) < wanted) high *= 2;
  for (int step = 0; step < 60; ++step) {
    const double mid = (low + high) / 2;
    (expected(mid) < wanted ? low : high) = mid;
  }
  return (low + high) / 2;
}

std::vector<std::string> Names(char prefix, int count) {
  std::vector<std::string> names(At(count));
  for (int i = 0; i < count; ++i) names[At(i)] = prefix + std::to_string(i + 1);
  return names;
}

// Builds the by-coordinate copy of the entries and the norms.
void CompleteVectors(TVectors& v, int coordCount) {
  v.coordStart.assign(static_cast<std::size_t>(coordCount) + 1, 0);
  for (int c : v.rowCoord) ++v.coordStart[static_cast<std::size_t>(c) + 1];
  for (int c = 0; c < coordCount; ++c) v.coordStart[At(c + 1)] += v.coordStart[At(c)];
  v.coordRow.resize(v.rowCoord.size());
  v.coordValue.resize(v.rowCoord.size());
  std::vector<std::int64_t> fill(v.coordStart.begin(), v.coordStart.end() - 1);
  v.norm.assign(At(v.count), 0.0);
  for (int r = 0; r < v.count; ++r) {
    double squares = 0;
    for (std::int64_t e = v.rowStart[At(r)]; e < v.rowStart[At(r + 1)]; ++e) {
      const std::int64_t slot = fill[At(v.rowCoord[At(e)])]++;
      v.coordRow[At(slot)] = r;
      v.coordValue[At(slot)] = v.rowValue[At(e)];
      squares += v.rowValue[At(e)] * v.rowValue[At(e)];
    }
    v.norm[At(r)] = std::sqrt(squares);
  }
}

void AppendHeader(std::string& out, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    out += ',';
    out += name;
  }
  out += "\r\n";
}

// Ratings of users with a few liked genres over items of one or two genres.
// Genres have skewed sizes. A user's taste for an item is the largest taste
// for one of its genres (1 for the favourite, less for a second or third,
// 0 for the rest); it makes the item 1 + kRatePull * taste times likelier
// to be rated, relative to the user's other items (the user's activity stays
// as drawn), and lifts its rating by kTasteLift * taste.
TRatings TasteGroupRatings(const TPreset& preset, const std::vector<double>& userWeight,
                           const std::vector<double>& itemWeight, double scale, TRandom& rng) {
  const int users = preset.users;
  const int items = preset.items;
  const int genres = preset.genres;
  const std::vector<double> genreWeight = SkewedWeights(genres, kGenreExponent, kGenreOffset, rng);

  TRatings ratings;
  ratings.userNames = Names('u', users);
  ratings.itemNames = Names('i', items);
  ratings.itemGenres.resize(At(items));
  for (std::vector<int>& own : ratings.itemGenres) {
    own.push_back(Draw(genreWeight, rng));
    if (genres > 1 && rng.Uniform() < kTwoGenreShare) own.push_back(DrawOther(genreWeight, own, rng));
  }
  // Per user, the taste for each genre.
  std::vector<double> taste(static_cast<std::size_t>(users) * At(genres), 0.0);
  ratings.userGenre.resize(At(users));
  for (int u = 0; u < users; ++u) {
    double* own = &taste[At(u) * At(genres)];
    std::vector<int> liked = {Draw(genreWeight, rng)};
    own[liked[0]] = 1.0;
    if (genres > 1 && rng.Uniform() < kSecondTaste) {
      liked.push_back(DrawOther(genreWeight, liked, rng));
      own[liked[1]] = kTasteOfSecond;
      if (genres > 2 && rng.Uniform() < kThirdTaste) own[DrawOther(genreWeight, liked, rng)] = kTasteOfThird;
    }
    ratings.userGenre[At(u)] = liked[0];
  }
  std::vector<double> userBias(At(users)), itemBias(At(items));
  for (double& b : userBias) b = kUserBias * rng.Normal();
  for (double& b : itemBias) b = kItemBias * rng.Normal();

  double popularity = 0;
  for (const double w : itemWeight) popularity += w;
  std::vector<double> itemTaste(At(items));
  ratings.userStart.reserve(static_cast<std::size_t>(users) + 1);
  ratings.userStart.push_back(0);
  for (int u = 0; u < users; ++u) {
    const double* own = &taste[At(u) * At(genres)];
    // The pull is normalised over the user's items, weighted by popularity,
    // so that the user's expected number of ratings stays as drawn.
    double pulled = 0;
    for (int j = 0; j < items; ++j) {
      double t = 0;
      for (const int g : ratings.itemGenres[At(j)]) t = std::max(t, own[g]);
      itemTaste[At(j)] = t;
      pulled += itemWeight[At(j)] * (1.0 + kRatePull * t);
    }
    const double userScale = scale * userWeight[At(u)] * popularity / pulled;
    for (int j = 0; j < items; ++j) {
      const double t = itemTaste[At(j)];
      if (rng.Uniform() >= userScale * itemWeight[At(j)] * (1.0 + kRatePull * t)) continue;
      const double value = kTasteMean + userBias[At(u)] + itemBias[At(j)] + kTasteLift * t + kTasteNoise * rng.Normal();
      ratings.entryItem.push_back(j);
      ratings.entryRating.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value), 1L, 5L)));
    }
    ratings.userStart.push_back(ratings.RatingCount());
  }
  return ratings;
}

}  // namespace

const std::vector<TPreset>& AllPresets() {
  static const std::vector<TPreset> presets = {
      {"tiny", 50, 80},       {"small", 943, 1682},  {"films", 943, 1682, /*genres=*/20, /*density=*/0.068},
      {"medium", 3000, 2000}, {"large", 6040, 3706}, {"xlarge", 15000, 5000},
  };
  return presets;
}

const TPreset* FindPreset(std::string_view name) {
  for (const TPreset& preset : AllPresets()) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

TRatings GenerateRatings(const TPreset& preset, std::uint64_t seed) {
  TRandom rng(seed);
  const int users = preset.users;
  const int items = preset.items;
  const std::vector<double> userWeight = SkewedWeights(users, 0.6, 10.0, rng);
  const std::vector<double> itemWeight = SkewedWeights(items, 0.9, 10.0, rng);
  const double scale = DensityScale(userWeight, itemWeight, preset.density);
  if (preset.genres > 0) return TasteGroupRatings(preset, userWeight, itemWeight, scale, rng);

  // Latent-factor ratings: a global mean, a bias per user and per item, a
  // dot product of small factor vectors, and noise.
  std::vector<double> userBias(At(users)), itemBias(At(items));
  std::vector<double> userFactor(static_cast<std::size_t>(users) * kFactors);
  std::vector<double> itemFactor(static_cast<std::size_t>(items) * kFactors);
  for (double& b : userBias) b = 0.35 * rng.Normal();
  for (double& b : itemBias) b = 0.45 * rng.Normal();
  for (double& f : userFactor) f = kFactorSpread * rng.Normal();
  for (double& f : itemFactor) f = kFactorSpread * rng.Normal();

  TRatings ratings;
  ratings.userNames = Names('u', users);
  ratings.itemNames = Names('i', items);
  ratings.userStart.reserve(static_cast<std::size_t>(users) + 1);
  ratings.userStart.push_back(0);
  for (int u = 0; u < users; ++u) {
    const double userScale = scale * userWeight[At(u)];
    for (int j = 0; j < items; ++j) {
      if (rng.Uniform() >= userScale * itemWeight[At(j)]) continue;
      double value = 3.55 + userBias[At(u)] + itemBias[At(j)] + kNoise * rng.Normal();
      for (int f = 0; f < kFactors; ++f) {
        value += userFactor[At(u) * kFactors + At(f)] * itemFactor[At(j) * kFactors + At(f)];
      }
      ratings.entryItem.push_back(j);
      ratings.entryRating.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value), 1L, 5L)));
    }
    ratings.userStart.push_back(ratings.RatingCount());
  }
  return ratings;
}

TVectors UserVectors(const TRatings& ratings) {
  TVectors v;
  v.count = static_cast<int>(ratings.userNames.size());
  v.rowStart = ratings.userStart;
  v.rowCoord = ratings.entryItem;
  v.rowValue.resize(ratings.entryItem.size());
  for (int u = 0; u < v.count; ++u) {
    const std::int64_t begin = v.rowStart[At(u)], end = v.rowStart[At(u + 1)];
    double sum = 0;
    for (std::int64_t e = begin; e < end; ++e) sum += ratings.entryRating[At(e)];
    const double mean = end > begin ? sum / static_cast<double>(end - begin) : 0.0;
    for (std::int64_t e = begin; e < end; ++e) v.rowValue[At(e)] = ratings.entryRating[At(e)] - mean;
  }
  CompleteVectors(v, static_cast<int>(ratings.itemNames.size()));
  return v;
}

TVectors ItemVectors(const TRatings& ratings) {
  const int items = static_cast<int>(ratings.itemNames.size());
  const int users = static_cast<int>(ratings.userNames.size());
  std::vector<double> sum(At(items), 0.0);
  std::vector<std::int64_t> count(At(items), 0);
  for (std::int64_t e = 0; e < ratings.RatingCount(); ++e) {
    sum[At(ratings.entryItem[At(e)])] += ratings.entryRating[At(e)];
    ++count[At(ratings.entryItem[At(e)])];
  }
  TVectors v;
  v.count = items;
  v.rowStart.assign(static_cast<std::size_t>(items) + 1, 0);
  for (int j = 0; j < items; ++j) v.rowStart[At(j + 1)] = v.rowStart[At(j)] + count[At(j)];
  v.rowCoord.resize(ratings.entryItem.size());
  v.rowValue.resize(ratings.entryItem.size());
  std::vector<std::int64_t> fill(v.rowStart.begin(), v.rowStart.end() - 1);
  // Users are visited in ascending order, so each item's coordinates come
  // out ascending.
  for (int u = 0; u < users; ++u) {
    for (std::int64_t e = ratings.userStart[At(u)]; e < ratings.userStart[At(u + 1)]; ++e) {
      const int j = ratings.entryItem[At(e)];
      const std::int64_t slot = fill[At(j)]++;
      v.rowCoord[At(slot)] = u;
      v.rowValue[At(slot)] = ratings.entryRating[At(e)] - sum[At(j)] / static_cast<double>(count[At(j)]);
    }
  }
  CompleteVectors(v, users);
  return v;
}

void CosineRow(const TVectors& vectors, int r, std::vector<double>& row) {
  std::fill(row.begin(), row.end(), 0.0);
  // Contributions reach row[v] in ascending coordinate order, the same order
  // in which row v's pass reaches its cell r, so the matrix is exactly
  // symmetric.
  for (std::int64_t e = vectors.rowStart[At(r)]; e < vectors.rowStart[At(r + 1)]; ++e) {
    const double x = vectors.rowValue[At(e)];
    const int c = vectors.rowCoord[At(e)];
    for (std::int64_t f = vectors.coordStart[At(c)]; f < vectors.coordStart[At(c + 1)]; ++f) {
      row[At(vectors.coordRow[At(f)])] += x * vectors.coordValue[At(f)];
    }
  }
  const double normR = vectors.norm[At(r)];
  for (int v = 0; v < vectors.count; ++v) {
    const double denominator = normR * vectors.norm[At(v)];
    row[At(v)] = denominator > 0 ? std::clamp(row[At(v)] / denominator, -1.0, 1.0) : 0.0;
  }
  row[At(r)] = 1.0;
}

void AppendFixed6(std::string& out, double value) {
  long long micros = std::llround(value * 1e6);
  if (micros < 0) {
    out += '-';
    micros = -micros;
  }
  char digits[32];
  char* end = std::to_chars(digits, digits + sizeof digits, micros / 1000000).ptr;
  *end++ = '.';
  long long fraction = micros % 1000000;
  for (int place = 5; place >= 0; --place) {
    end[place] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(digits, static_cast<std::size_t>(end + 6 - digits));
}

void WriteRatingsFile(const std::string& path, const TRatings& ratings) {
  TOutFile out(path);
  std::string line;
  AppendHeader(line, ratings.itemNames);
  out.Write(line);
  const int items = static_cast<int>(ratings.itemNames.size());
  for (std::size_t u = 0; u < ratings.userNames.size(); ++u) {
    line = ratings.userNames[u];
    std::int64_t e = ratings.userStart[u];
    for (int j = 0; j < items; ++j) {
      line += ',';
      if (e < ratings.userStart[u + 1] && ratings.entryItem[At(e)] == j) {
        line += static_cast<char>('0' + ratings.entryRating[At(e)]);
        ++e;
      }
    }
    line += "\r\n";
    out.Write(line);
  }
  out.Close();
}

bool WriteItemDataFile(const std::string& path, const TRatings& ratings) {
  if (ratings.itemGenres.empty()) return false;
  static constexpr std::string_view kGenreNames[] = {"Drama",       "Comedy",    "Thriller",  "Action", "Romance",
                                                     "Adventure",   "Crime",     "Sci-Fi",    "Horror", "Fantasy",
                                                     "Mystery",     "Children",  "Animation", "War",    "Musical",
                                                     "Documentary", "Film-Noir", "Western",   "IMAX",   "Family"};
  TOutFile out(path);
  std::string text = "item,genres\r\n";
  for (std::size_t j = 0; j < ratings.itemNames.size(); ++j) {
    text += ratings.itemNames[j];
    char separator = ',';
    for (const int g : ratings.itemGenres[j]) {
      text += separator;
      text += kGenreNames[At(g) % std::size(kGenreNames)];
      separator = '|';
    }
    text += "\r\n";
  }
  out.Write(text);
  out.Close();
  return true;
}

void WriteSimilarityFile(const std::string& path, const TVectors& vectors, const std::vector<std::string>& names,
                         std::string_view label, int threads) {
  threads = std::max(1, threads);
  TOutFile out(path);
  std::string text = "# nodeloom-gen ";
  text += label;
  text += " similarities: cosine of mean-centred ratings\r\n\r\n";
  AppendHeader(text, names);
  out.Write(text);

  // Rows are computed a block at a time by all threads and written in
  // order, which keeps memory bounded and the bytes independent of the
  // thread count.
  const int n = vectors.count;
  const int blockRows = threads * 16;
  std::vector<std::string> rowText(static_cast<std::size_t>(blockRows));
  for (int first = 0; first < n; first += blockRows) {
    const int last = std::min(n, first + blockRows);
    std::atomic<int> next{first};
    auto work = [&] {
      std::vector<double> row(static_cast<std::size_t>(n));
      for (int r = next++; r < last; r = next++) {
        std::string& line = rowText[static_cast<std::size_t>(r - first)];
        line = names[At(r)];
        CosineRow(vectors, r, row);
        for (double value : row) {
          line += ',';
          AppendFixed6(line, value);
        }
        line += "\r\n";
      }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    for (int r = first; r < last; ++r) out.Write(rowText[static_cast<std::size_t>(r - first)]);
  }
  out.Write("\r\n# end of table\r\n");
  out.Close();
}

}  // namespace nodeloom::gen
