#include "bench/gen/skewed_ratings.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>

#include "bench/gen/gen.h"
#include "bench/gen/out_file.h"
#include "bench/gen/rng.h"
#include "bench/gen/taste.h"
#include "bench/gen/weights.h"

namespace nodeloom::gen {
namespace {

using namespace taste;

constexpr std::int64_t kFirstStamp = 828316800;      // the earliest user's first rating, in seconds
constexpr std::uint64_t kUserStampSpan = 700000000;  // spread of the users' first ratings
constexpr std::uint64_t kRatingStampSpan = 5000000;  // spread of one user's ratings

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The inverse of the standard normal distribution function (Acklam's
// rational approximation, relative error below 1.2e-9), for 0 < p < 1.
double NormalQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  };
  constexpr double kLow = 0.02425;
  if (p < kLow) return tail(std::sqrt(-2 * std::log(p)));
  if (p > 1 - kLow) return -tail(std::sqrt(-2 * std::log(1 - p)));
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Ratings per user: kLeastUserRatings plus s · exp(σ z) at the normal
// quantiles z, σ solved so that the largest is preset.largestUser and s so
// that the total is preset.ratings, rounded through the running sum so that
// the total is exact; then dealt to the users in a random order.
std::vector<int> UserCounts(const TSkewedPreset& preset, TRandom& rng) {
  const int users = preset.users;
  std::vector<double> z(At(users));
  for (int i = 0; i < users; ++i) z[At(i)] = NormalQuantile((i + 0.5) / users);
  const double spare = static_cast<double>(preset.ratings - static_cast<std::int64_t>(kLeastUserRatings) * users);
  auto scale = [&](double sigma) {
    double sum = 0;
    for (const double q : z) sum += std::exp(sigma * q);
    return spare / sum;
  };
  auto largest = [&](double sigma) { return kLeastUserRatings + scale(sigma) * std::exp(sigma * z.back()); };
  double low = 0, high = 8;
  for (int step = 0; step < 60; ++step) {
    const double mid = (low + high) / 2;
    (largest(mid) < preset.largestUser ? low : high) = mid;
  }
  const double sigma = (low + high) / 2, s = scale(sigma);
  std::vector<int> sorted(At(users));
  double running = 0;
  std::int64_t given = 0;
  for (int i = 0; i < users; ++i) {
    running += s * std::exp(sigma * z[At(i)]);
    const std::int64_t upTo = i + 1 == users ? static_cast<std::int64_t>(spare) : std::llround(running);
    sorted[At(i)] = kLeastUserRatings + static_cast<int>(upTo - given);
    given = upTo;
  }
  std::vector<int> counts(At(users));
  std::vector<int> order(At(users));
  for (int i = 0; i < users; ++i) order[At(i)] = i;
  for (int i = users - 1; i > 0; --i) std::swap(order[At(i)], order[rng.Below(static_cast<std::uint64_t>(i) + 1)]);
  for (int u = 0; u < users; ++u) counts[At(u)] = std::min(preset.items, sorted[At(order[At(u)])]);
  return counts;
}

// The offset of the power law whose first weight is kTopItemShare of the
// total over `items` ranks (0 when even no offset gives that much).
double PopularityOffset(int items) {
  auto topShare = [&](double offset) {
    double sum = 0;
    for (int r = 0; r < items; ++r) sum += std::pow(r + offset, -kItemExponent);
    return std::pow(offset, -kItemExponent) / sum;
  };
  double low = 1e-9, high = 1e7;
  if (topShare(low) < kTopItemShare) return 0;
  for (int step = 0; step < 80; ++step) {
    const double mid = std::sqrt(low * high);
    (topShare(mid) > kTopItemShare ? low : high) = mid;
  }
  return std::sqrt(low * high);
}

// Items drawn in proportion to weights, by binary search over their running
// sums.
struct TItemDraw {
  std::vector<int> item;        // the items that can be drawn
  std::vector<double> running;  // running sums of their weights
  double Total() const { return running.empty() ? 0 : running.back(); }
  int Pick(double at) const {
    const auto found = std::upper_bound(running.begin(), running.end(), at) - running.begin();
    return item[std::min(At(found), item.size() - 1)];
  }
};

// A user's liked genres and the taste for each.
struct TLikes {
  int count = 0;         // 1 to 3
  int genre[3] = {};     // the liked genres, favourite first
  double taste[3] = {};  // the taste for each
};

// The user's taste for an item: the largest over its genres, and the sum
// over them (which differ only for an item in two liked genres).
struct TItemTaste {
  double largest = 0;
  double sum = 0;
};

TItemTaste TasteFor(const TLikes& likes, const std::vector<int>& genres) {
  TItemTaste t;
  for (const int g : genres) {
    for (int k = 0; k < likes.count; ++k) {
      if (likes.genre[k] == g) {
        t.largest = std::max(t.largest, likes.taste[k]);
        t.sum += likes.taste[k];
      }
    }
  }
  return t;
}

void CheckPreset(const TSkewedPreset& p) {
  const std::string name(p.name);
  if (p.users < 1 || p.items < 1) throw EGenError(name + ": needs at least one user and one item");
  if (p.ratings < static_cast<std::int64_t>(kLeastUserRatings) * p.users) {
    throw EGenError(name + ": fewer than " + std::to_string(kLeastUserRatings) + " ratings a user");
  }
  if (p.ratings < p.items) throw EGenError(name + ": fewer ratings than items");
  if (p.ratings > static_cast<std::int64_t>(p.users) * p.items) throw EGenError(name + ": more ratings than cells");
  if (p.largestUser > p.items) throw EGenError(name + ": the largest user rates more items than there are");
  if (static_cast<double>(p.largestUser) * p.users <= static_cast<double>(p.ratings)) {
    throw EGenError(name + ": the largest user must rate more than the mean");
  }
}

}  // namespace

const std::vector<TSkewedPreset>& SkewedPresets() {
  static const std::vector<TSkewedPreset> presets = {
      {"ml1m", 6040, 3706, 1000000, 2314, false},
      {"ml10m", 69878, 10677, 10000000, 7359, true},
      {"ml32m", 200948, 87585, 32000000, 30000, true},
  };
  return presets;
}

const TSkewedPreset* FindSkewedPreset(std::string_view name) {
  for (const TSkewedPreset& preset : SkewedPresets()) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

TSkewedRatings GenerateSkewedRatings(const TSkewedPreset& preset, std::uint64_t seed, int threads) {
  CheckPreset(preset);
  const int users = preset.users, items = preset.items;
  TRandom rng(seed);
  const std::vector<int> counts = UserCounts(preset, rng);
  const std::vector<double> itemWeight = SkewedWeights(items, kItemExponent, PopularityOffset(items), rng);
  const std::vector<double> genreWeight = SkewedWeights(kGenres, kGenreExponent, kGenreOffset, rng);

  TSkewedRatings ratings;
  ratings.users = users;
  ratings.items = items;
  ratings.halfStars = preset.halfStars;
  ratings.itemGenres.resize(At(items));
  for (std::vector<int>& own : ratings.itemGenres) {
    own.push_back(Draw(genreWeight, rng));
    if (rng.Uniform() < kTwoGenreShare) own.push_back(DrawOther(genreWeight, own, rng));
  }
  std::vector<TLikes> likes(At(users));
  ratings.userGenre.resize(At(users));
  for (int u = 0; u < users; ++u) {
    TLikes& own = likes[At(u)];
    std::vector<int> liked = {Draw(genreWeight, rng)};
    if (rng.Uniform() < kSecondTaste) {
      liked.push_back(DrawOther(genreWeight, liked, rng));
      if (rng.Uniform() < kThirdTaste) liked.push_back(DrawOther(genreWeight, liked, rng));
    }
    const double tastes[] = {1.0, kTasteOfSecond, kTasteOfThird};
    own.count = static_cast<int>(liked.size());
    for (int k = 0; k < own.count; ++k) {
      own.genre[k] = liked[At(k)];
      own.taste[k] = tastes[k];
    }
    ratings.userGenre[At(u)] = liked[0];
  }
  std::vector<double> userBias(At(users)), itemBias(At(items));
  for (double& b : userBias) b = kUserBias * rng.Normal();
  for (double& b : itemBias) b = kItemBias * rng.Normal();

  // Every item gets one rater first, drawn by activity (the next user with
  // room when that one is full), so that all items are rated.
  ratings.userStart.assign(At(users) + 1, 0);
  for (int u = 0; u < users; ++u) ratings.userStart[At(u + 1)] = ratings.userStart[At(u)] + counts[At(u)];
  ratings.entryItem.assign(At(preset.ratings), 0);
  ratings.entryHalves.assign(At(preset.ratings), 0);
  std::vector<int> seeded(At(users), 0);
  for (int j = 0; j < items; ++j) {
    const double at = rng.Uniform() * static_cast<double>(preset.ratings);
    auto u = static_cast<int>(
        std::upper_bound(ratings.userStart.begin() + 1, ratings.userStart.end(), static_cast<std::int64_t>(at)) -
        ratings.userStart.begin() - 1);
    while (seeded[At(u)] == counts[At(u)]) u = (u + 1) % users;
    ratings.entryItem[At(ratings.userStart[At(u)] + seeded[At(u)]++)] = j;
  }

  // What a user draws from: all items by popularity, and each genre's items
  // by popularity, mixed in proportion to the pull of the user's tastes.
  TItemDraw all;
  std::vector<TItemDraw> byGenre(At(kGenres));
  for (int j = 0; j < items; ++j) {
    all.item.push_back(j);
    all.running.push_back(all.Total() + itemWeight[At(j)]);
    for (const int g : ratings.itemGenres[At(j)]) {
      byGenre[At(g)].item.push_back(j);
      byGenre[At(g)].running.push_back(byGenre[At(g)].Total() + itemWeight[At(j)]);
    }
  }

  // One user's items: the seeded ones, then draws from the mixture, each
  // kept with probability (1 + P · largest) / (1 + P · sum) so that an item
  // in two liked genres is pulled by the larger taste alone, as the model
  // says; repeats are drawn again. A user who still lacks items after many
  // draws (a heavy rater among few items) takes the rest in index order
  // from a random start. Then the values, in item order.
  auto makeUser = [&](int u, std::vector<std::uint32_t>& mark) {
    TRandom own(Mix(seed) + static_cast<std::uint64_t>(u));
    const TLikes& liked = likes[At(u)];
    int* const chosen = &ratings.entryItem[At(ratings.userStart[At(u)])];
    const int want = counts[At(u)];
    const auto stamp = static_cast<std::uint32_t>(u) + 1;
    for (int k = 0; k < seeded[At(u)]; ++k) mark[At(chosen[k])] = stamp;
    double mixture[4] = {all.Total()};
    for (int k = 0; k < liked.count; ++k) {
      mixture[k + 1] = mixture[k] + kRatePull * liked.taste[k] * byGenre[At(liked.genre[k])].Total();
    }
    int filled = seeded[At(u)];
    for (std::int64_t draws = 0, most = 16 * static_cast<std::int64_t>(want) + 1000; filled < want && draws < most;
         ++draws) {
      const double at = own.Uniform() * mixture[liked.count];
      int part = 0;
      while (part < liked.count && at >= mixture[part]) ++part;
      const TItemDraw& from = part == 0 ? all : byGenre[At(liked.genre[part - 1])];
      const int j = from.Pick(own.Uniform() * from.Total());
      if (mark[At(j)] == stamp) continue;
      const TItemTaste t = TasteFor(liked, ratings.itemGenres[At(j)]);
      if (t.sum > t.largest && own.Uniform() * (1 + kRatePull * t.sum) >= 1 + kRatePull * t.largest) continue;
      mark[At(j)] = stamp;
      chosen[filled++] = j;
    }
    for (int j = static_cast<int>(own.Below(At(items))); filled < want; j = j + 1 == items ? 0 : j + 1) {
      if (mark[At(j)] == stamp) continue;
      mark[At(j)] = stamp;
      chosen[filled++] = j;
    }
    std::sort(chosen, chosen + want);
    std::uint8_t* const halves = &ratings.entryHalves[At(ratings.userStart[At(u)])];
    for (int k = 0; k < want; ++k) {
      const int j = chosen[k];
      const double t = TasteFor(liked, ratings.itemGenres[At(j)]).largest;
      const double value = kTasteMean + userBias[At(u)] + itemBias[At(j)] + kTasteLift * t + kTasteNoise * own.Normal();
      const long twice =
          preset.halfStars ? std::clamp(std::lround(2 * value), 1L, 10L) : 2 * std::clamp(std::lround(value), 1L, 5L);
      halves[k] = static_cast<std::uint8_t>(twice);
    }
  };

  constexpr int kUsersAtATime = 64;
  std::atomic<int> next{0};
  auto work = [&] {
    std::vector<std::uint32_t> mark(At(items), 0);
    for (int first = next.fetch_add(kUsersAtATime); first < users; first = next.fetch_add(kUsersAtATime)) {
      for (int u = first; u < std::min(users, first + kUsersAtATime); ++u) makeUser(u, mark);
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < std::max(1, threads); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return ratings;
}

TSkewStats MeasureSkew(const TSkewedRatings& ratings) {
  TSkewStats stats;
  stats.ratings = ratings.RatingCount();
  std::vector<std::int64_t> perItem(At(ratings.items), 0);
  for (int u = 0; u < ratings.users; ++u) {
    const std::int64_t n = ratings.userStart[At(u + 1)] - ratings.userStart[At(u)];
    stats.usersRating += n > 0 ? 1 : 0;
    stats.largestUser = std::max(stats.largestUser, static_cast<int>(n));
    stats.itemsSideWork += static_cast<double>(n) * static_cast<double>(n);
  }
  for (const int j : ratings.entryItem) ++perItem[At(j)];
  for (const std::int64_t n : perItem) {
    stats.itemsRated += n > 0 ? 1 : 0;
    stats.largestItem = std::max(stats.largestItem, static_cast<int>(n));
    stats.usersSideWork += static_cast<double>(n) * static_cast<double>(n);
  }
  return stats;
}

void WriteSkewedRatingsFile(const std::string& path, const TSkewedRatings& ratings, std::uint64_t seed, int threads) {
  threads = std::max(1, threads);
  TOutFile out(path);
  out.Write("userId,movieId,rating,timestamp\n");
  // Blocks of users are formatted by all threads and written in order.
  const int blockUsers = 4096;
  const int users = ratings.users;
  std::vector<std::string> text(At(blockUsers));
  for (int first = 0; first < users; first += blockUsers) {
    const int last = std::min(users, first + blockUsers);
    std::atomic<int> next{first};
    auto work = [&] {
      char number[24];
      auto put = [&](std::string& line, std::int64_t value) {
        line.append(number, At(std::to_chars(number, number + sizeof number, value).ptr - number));
      };
      for (int u = next++; u < last; u = next++) {
        std::string& lines = text[At(u - first)];
        lines.clear();
        const std::uint64_t userHash = Mix(Mix(seed) ^ static_cast<std::uint64_t>(u));
        const std::int64_t userStamp = kFirstStamp + static_cast<std::int64_t>(userHash % kUserStampSpan);
        for (std::int64_t e = ratings.userStart[At(u)]; e < ratings.userStart[At(u + 1)]; ++e) {
          const int j = ratings.entryItem[At(e)];
          const int twice = ratings.entryHalves[At(e)];
          put(lines, u + 1);
          lines += ',';
          put(lines, j + 1);
          lines += ',';
          put(lines, twice / 2);
          if (ratings.halfStars) lines += twice % 2 != 0 ? ".5" : ".0";
          lines += ',';
          put(lines,
              userStamp + static_cast<std::int64_t>(Mix(userHash + static_cast<std::uint64_t>(j)) % kRatingStampSpan));
          lines += '\n';
        }
      }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    for (int u = first; u < last; ++u) out.Write(text[At(u - first)]);
  }
  out.Close();
}

}  // namespace nodeloom::gen
