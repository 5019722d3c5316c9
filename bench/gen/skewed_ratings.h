// Ratings files shaped like the MovieLens releases, for the benchmarks of
// nodeloom-prepare and of the chain from ratings to graph at sizes where no
// square similarity file can be written.
//
// Usage:
//   const TSkewedPreset* preset = FindSkewedPreset("ml32m");
//   const TSkewedRatings ratings = GenerateSkewedRatings(*preset, /*seed=*/1, /*threads=*/8);
//   WriteSkewedRatingsFile("data/ratings.csv", ratings, /*seed=*/1, /*threads=*/8);
//
// The shape:
// - Ratings per user: at least kLeastUserRatings, the rest a lognormal
//   spread whose largest user has the preset's largestUser ratings; the
//   counts are the lognormal's quantiles dealt to the users in a random
//   order, so the total is exactly the preset's and the largest user
//   exactly (to rounding) the one asked for.
// - Item popularity: a power law 1 / (rank + offset)^kItemExponent over
//   randomly permuted ranks, the offset solved so that the most popular
//   item's weight is kTopItemShare of the total. Every item is rated at
//   least once.
// - Genres: the taste-group model of bench/gen/taste.h over kGenres genres,
//   so that the users' and the items' graphs have communities.
// - Values: whole stars 1 to 5, or half stars 0.5 to 5.0.
//
// The file is `userId,movieId,rating,timestamp` with a header line, ids
// from 1, sorted by user and then item, every line ending in LF, as the
// MovieLens ratings.csv files. The same preset and seed give the same bytes
// whatever the thread count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodeloom::gen {

constexpr int kLeastUserRatings = 20;     // every user rates at least this many items
constexpr double kItemExponent = 1.4;     // item popularity: weight 1 / (rank + offset)^this
constexpr double kTopItemShare = 0.0055;  // the most popular item's share of the popularity
constexpr int kGenres = 20;               // genres of the taste-group model

struct TSkewedPreset {
  std::string_view name;  // "ml1m", "ml10m", "ml32m"
  int users;              // users, all of whom rate
  int items;              // items, all of which are rated
  std::int64_t ratings;   // ratings in all
  int largestUser;        // ratings of the most active user
  bool halfStars;         // values 0.5 to 5.0 in halves (else whole stars 1 to 5)
};

// All MovieLens-shaped presets, smallest first.
const std::vector<TSkewedPreset>& SkewedPresets();

// The preset called name, or nullptr when there is none.
const TSkewedPreset* FindSkewedPreset(std::string_view name);

// Sparse ratings, one ascending list of items per user.
struct TSkewedRatings {
  int users = 0;                             // user count
  int items = 0;                             // item count
  bool halfStars = false;                    // values in halves rather than whole stars
  std::vector<std::int64_t> userStart;       // user u's entries are [userStart[u], userStart[u + 1])
  std::vector<int> entryItem;                // item index of each entry, ascending within a user
  std::vector<std::uint8_t> entryHalves;     // each value times two: 1 to 10 (even with whole stars)
  std::vector<int> userGenre;                // each user's favourite genre
  std::vector<std::vector<int>> itemGenres;  // each item's genres (one or two, its main one first)

  std::int64_t RatingCount() const { return static_cast<std::int64_t>(entryItem.size()); }
};

// Draws the ratings of a preset on the given number of threads; the result
// does not depend on the thread count. Throws EGenError when the preset
// cannot be met: fewer than kLeastUserRatings ratings a user on average, a
// largest user at or below the mean or above the item count, more ratings
// than cells, or fewer ratings than items.
TSkewedRatings GenerateSkewedRatings(const TSkewedPreset& preset, std::uint64_t seed, int threads);

// Figures of a ratings set: its counts and the work of a similarity
// computation over it.
struct TSkewStats {
  int usersRating = 0;       // users with at least one rating
  int itemsRated = 0;        // items with at least one rating
  std::int64_t ratings = 0;  // all ratings
  int largestUser = 0;       // ratings of the most active user
  int largestItem = 0;       // ratings of the most rated item
  double usersSideWork = 0;  // Σ over items of raters², the users' side's co-rating accumulations
  double itemsSideWork = 0;  // Σ over users of ratings², the items' side's
};

TSkewStats MeasureSkew(const TSkewedRatings& ratings);

// Writes the ratings as a MovieLens ratings.csv to path (atomically, through
// PATH.part). Timestamps are a hash of the seed, the user and the item.
// Throws EGenError naming the path when the file cannot be written.
void WriteSkewedRatingsFile(const std::string& path, const TSkewedRatings& ratings, std::uint64_t seed, int threads);

}  // namespace nodeloom::gen
