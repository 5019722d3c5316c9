/*
 * Generates ratings sets with fixed seeds and checks them against the presets that asked for them,
 * then checks the CSV text against the arrays it was written from. The tests walk the sets through
 * userStart, whose consecutive values bound one user's entries in entryItem and entryHalves. The
 * taste-group test first converts a set to TRatings, so that cosine rows can show whether strong
 * neighbours share a genre. The file tests write into a scratch folder and also look at which
 * files remain there.
 */
#include "bench/gen/skewed_ratings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "bench/gen/gen.h"
#include "testing/test_files.h"

namespace nodeloom::gen {
namespace {

// Small presets of the same make as the MovieLens-shaped ones.
constexpr TSkewedPreset kSmallWhole = {"small-whole", 3000, 1500, 150000, 700, false};
// More items than users, the reverse of kSmallWhole: on average 90000 / 2000 = 45 ratings a user
// and 90000 / 3000 = 30 an item.
constexpr TSkewedPreset kSmallHalves = {"small-halves", 2000, 3000, 90000, 1500, true};
// A heavy rater who needs nearly every item, where drawing by popularity
// alone would take long to find the last ones.
constexpr TSkewedPreset kDense = {"dense", 200, 150, 8000, 149, false};

// An item without raters keeps its 0 here, which is how the caller can tell that each item was
// rated.
std::vector<int> RatingsPerItem(const TSkewedRatings& r) {
  std::vector<int> perItem(At(r.items), 0);
  for (const int j : r.entryItem) ++perItem[At(j)];
  return perItem;
}

// Takes a copy because it sorts. For an even size it gives the upper of the two middle values
// (index 2 of 4); counts must not be empty.
int Median(std::vector<int> counts) {
  std::sort(counts.begin(), counts.end());
  return counts[counts.size() / 2];
}

TEST(SkewedRatingsTest, PresetsAreMetExactlyAndSkewed) {
  const struct {
    TSkewedPreset preset;
    bool sparse;  // few enough ratings a user and an item for the skew to show
  } cases[] = {{kSmallWhole, true}, {kSmallHalves, true}, {kDense, false}, {*FindSkewedPreset("ml1m"), true}};
  for (const auto& [preset, sparse] : cases) {
    SCOPED_TRACE(preset.name);
    const TSkewedRatings r = GenerateSkewedRatings(preset, 7, 3);
    // Asserted before the loops, which use userStart as indices into the entry arrays and would
    // read out of bounds if the sizes disagreed.
    ASSERT_EQ(r.userStart.size(), At(preset.users) + 1);
    ASSERT_EQ(r.RatingCount(), preset.ratings);
    ASSERT_EQ(r.userStart.back(), preset.ratings);
    std::vector<int> perUser;
    // Eleven slots, so that a doubled value from 1 to 10 is its own index; slot 0 stays unused.
    std::vector<int> perHalf(11, 0);
    for (int u = 0; u < preset.users; ++u) {
      const std::int64_t begin = r.userStart[At(u)], end = r.userStart[At(u + 1)];
      ASSERT_GE(end - begin, kLeastUserRatings) << "user " << u;
      perUser.push_back(static_cast<int>(end - begin));
      for (std::int64_t e = begin; e < end; ++e) {
        ASSERT_GE(r.entryItem[At(e)], 0);
        ASSERT_LT(r.entryItem[At(e)], preset.items);
        // Strictly ascending, so this also proves that no user rates an item twice.
        if (e > begin) {
          ASSERT_LT(r.entryItem[At(e - 1)], r.entryItem[At(e)]) << "user " << u;
        }
        const int twice = r.entryHalves[At(e)];
        // The range has to hold before twice is used as an index into perHalf.
        ASSERT_GE(twice, 1);
        ASSERT_LE(twice, 10);
        ++perHalf[At(twice)];
      }
    }
    // The largest user as asked (to rounding), a median well below the mean.
    EXPECT_NEAR(*std::max_element(perUser.begin(), perUser.end()), preset.largestUser, 1);
    const std::vector<int> perItem = RatingsPerItem(r);
    ASSERT_FALSE(perItem.empty());
    EXPECT_TRUE(std::all_of(perItem.begin(), perItem.end(), [](int count) { return count >= 1; }));
    // In kDense an item can have at most 200 raters while the mean is 8000 / 150, about 53, which
    // leaves little room for one item to stand far above the median.
    if (sparse) {
      // A median user well below the mean, the most rated item far above
      // the median one.
      EXPECT_LT(Median(perUser), 0.8 * static_cast<double>(preset.ratings) / preset.users);
      EXPECT_GT(*std::max_element(perItem.begin(), perItem.end()), 8 * Median(perItem));
    }
    // Half stars only where the preset has them, and all values in use.
    for (int twice = 1; twice <= 10; ++twice) {
      // Whole stars are stored doubled, 3 stars as 6, so a preset without half stars must leave
      // the odd slots empty.
      if (preset.halfStars || twice % 2 == 0) {
        EXPECT_GT(perHalf[At(twice)], 0) << twice;
      } else {
        EXPECT_EQ(perHalf[At(twice)], 0) << twice;
      }
    }
  }
}

TEST(SkewedRatingsTest, MovieLensPresetsHaveTheirCounts) {
  const struct {
    const char* name;
    int users, items;
    std::int64_t ratings;
  } cases[] = {{"ml1m", 6040, 3706, 1000000}, {"ml10m", 69878, 10677, 10000000}, {"ml32m", 200948, 87585, 32000000}};
  for (const auto& c : cases) {
    const TSkewedPreset* preset = FindSkewedPreset(c.name);
    // Stops the test here on a missing preset, since the next lines dereference the pointer.
    ASSERT_NE(preset, nullptr) << c.name;
    EXPECT_EQ(preset->users, c.users) << c.name;
    EXPECT_EQ(preset->items, c.items) << c.name;
    EXPECT_EQ(preset->ratings, c.ratings) << c.name;
  }
  EXPECT_EQ(FindSkewedPreset("ml25m"), nullptr);
}

// Sets a and b differ only in thread count, a and c in seed. The 2000 users are handed out 64 at a
// time, so several threads can take part, and the sets still agree because each user draws from a
// generator seeded by the seed and the user's index.
TEST(SkewedRatingsTest, SeedAloneChoosesTheRatings) {
  const TSkewedRatings a = GenerateSkewedRatings(kSmallHalves, 3, 1);
  const TSkewedRatings b = GenerateSkewedRatings(kSmallHalves, 3, 5);
  const TSkewedRatings c = GenerateSkewedRatings(kSmallHalves, 4, 5);
  EXPECT_EQ(a.userStart, b.userStart);
  EXPECT_EQ(a.entryItem, b.entryItem);
  EXPECT_EQ(a.entryHalves, b.entryHalves);
  EXPECT_EQ(a.userGenre, b.userGenre);
  EXPECT_EQ(a.itemGenres, b.itemGenres);
  EXPECT_NE(a.entryItem, c.entryItem);
}

// The same ratings as nodeloom-gen's TRatings (whole stars only), so that
// the centred cosine of gen.h measures them.
TRatings AsRatings(const TSkewedRatings& r) {
  TRatings out;
  out.userNames.resize(At(r.users));  // the vectors need the counts alone
  out.itemNames.resize(At(r.items));
  out.userStart = r.userStart;
  out.entryItem = r.entryItem;
  // Exact for even values, 8 becoming 4; an odd one would lose its half star, 7 becoming 3.
  for (const std::uint8_t twice : r.entryHalves) out.entryRating.push_back(static_cast<std::uint8_t>(twice / 2));
  return out;
}

// Over all rows, the share of each row's 20 strongest neighbours (cosine
// 0.15 or more) that are in its own group, and the share of all pairs.
struct TGroupShare {
  // Stays 0 when no neighbour reaches the cosine limit, so a comparison with chance then fails.
  double inGroup = 0;
  double byChance = 0;
};

// Compares each row with all the others, so the cost grows with the square of vectors.count.
// sameGroup receives two row indices and should be symmetric; at least two rows are needed, or the
// share by chance divides by zero.
template <typename SameGroup>
TGroupShare NeighboursInGroup(const TVectors& vectors, SameGroup sameGroup) {
  std::vector<double> row(At(vectors.count));
  std::int64_t kept = 0, same = 0, pairs = 0, samePairs = 0;
  for (int a = 0; a < vectors.count; ++a) {
    CosineRow(vectors, a, row);
    std::vector<std::pair<double, int>> strong;
    for (int b = 0; b < vectors.count; ++b) {
      if (b == a) continue;
      // Negated so that the ascending sort puts the strongest first: 0.9 is stored as -0.9 and
      // comes before -0.2. Equal cosines are ordered by the lower index, which keeps the cut at 20
      // deterministic.
      if (row[At(b)] >= 0.15) strong.emplace_back(-row[At(b)], b);
      ++pairs;
      samePairs += sameGroup(a, b) ? 1 : 0;
    }
    std::sort(strong.begin(), strong.end());
    // The minimum makes this a cut only; a plain resize to 20 would pad short lists with pairs of
    // zeros, counted as neighbours of row 0.
    strong.resize(std::min<std::size_t>(strong.size(), 20));
    for (const auto& [negated, b] : strong) {
      ++kept;
      same += sameGroup(a, b) ? 1 : 0;
    }
  }
  return {static_cast<double>(same) / static_cast<double>(std::max<std::int64_t>(kept, 1)),
          static_cast<double>(samePairs) / static_cast<double>(pairs)};
}

// A group is the favourite genre of a user or the main genre of an item. Rows that share only a
// second genre count as outside the group, so the factor of four over chance is reached on first
// genres alone.
TEST(SkewedRatingsTest, SimilaritiesFallIntoTasteGroups) {
  const TSkewedRatings r = GenerateSkewedRatings(kSmallWhole, 1, 4);
  ASSERT_EQ(r.userGenre.size(), At(kSmallWhole.users));
  ASSERT_EQ(r.itemGenres.size(), At(kSmallWhole.items));
  const TRatings plain = AsRatings(r);
  const TGroupShare users =
      NeighboursInGroup(UserVectors(plain), [&](int a, int b) { return r.userGenre[At(a)] == r.userGenre[At(b)]; });
  const TGroupShare items = NeighboursInGroup(
      ItemVectors(plain), [&](int a, int b) { return r.itemGenres[At(a)][0] == r.itemGenres[At(b)][0]; });
  EXPECT_GT(users.inGroup, 4 * users.byChance);
  EXPECT_GT(items.inGroup, 4 * items.byChance);
}

// The first failed check decides the message, so each preset passes the checks before its own. The
// numbers sit close to the limits: 1999 is one below 20 * 100, 601 one above 30 * 20, and "flat"
// has 30 * 100 equal to its 3000 ratings, which shows that a largest user at the mean is refused
// too.
TEST(SkewedRatingsTest, PresetsThatCannotBeMetAreRefused) {
  const struct {
    TSkewedPreset preset;
    const char* message;
  } cases[] = {
      {{"few", 100, 50, 1999, 40, false}, "few: fewer than 20 ratings a user"},
      {{"wide", 100, 5000, 2500, 60, false}, "wide: fewer ratings than items"},
      {{"full", 30, 20, 601, 20, false}, "full: more ratings than cells"},
      {{"greedy", 100, 50, 3000, 51, false}, "greedy: the largest user rates more items than there are"},
      {{"flat", 100, 50, 3000, 30, false}, "flat: the largest user must rate more than the mean"},
      {{"empty", 0, 50, 3000, 30, false}, "empty: needs at least one user and one item"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { GenerateSkewedRatings(c.preset, 1, 2); }, testing::ThrowsMessage<EGenError>(c.message))
        << c.preset.name;
  }
}

TEST(SkewedRatingsTest, MeasureCountsTheCoRatingWork) {
  // Two users: the first rates items 0 and 1, the second items 1 and 2.
  TSkewedRatings r;
  r.users = 2;
  r.items = 4;
  // Entries 0 and 1 belong to the first user and entries 2 to 4 to the second, whose 5 - 2 = 3
  // ratings make the largest user.
  r.userStart = {0, 2, 5};
  r.entryItem = {0, 1, 1, 2, 3};
  r.entryHalves = {2, 4, 6, 8, 10};
  const TSkewStats stats = MeasureSkew(r);
  EXPECT_EQ(stats.usersRating, 2);
  EXPECT_EQ(stats.itemsRated, 4);
  EXPECT_EQ(stats.ratings, 5);
  EXPECT_EQ(stats.largestUser, 3);
  EXPECT_EQ(stats.largestItem, 2);
  // Comparing doubles for equality is fine here, as sums of small whole numbers are exact.
  EXPECT_EQ(stats.usersSideWork, 1 + 4 + 1 + 1);  // raters² of items 0..3
  EXPECT_EQ(stats.itemsSideWork, 4 + 9);          // ratings² of the two users
}

class SkewedFileTest : public testing::Test {
 protected:
  TScratchDir scratch{"skewed"};  // scratch folder of one test
};

TEST_F(SkewedFileTest, FileHoldsEveryRatingInOrderWhateverTheThreads) {
  for (const TSkewedPreset& preset : {kSmallWhole, kSmallHalves}) {
    SCOPED_TRACE(preset.name);
    const TSkewedRatings r = GenerateSkewedRatings(preset, 2, 2);
    WriteSkewedRatingsFile(scratch.File("one.csv"), r, 2, 1);
    WriteSkewedRatingsFile(scratch.File("many.csv"), r, 2, 6);
    const std::string text = ReadFile(scratch.File("one.csv"));
    EXPECT_EQ(text, ReadFile(scratch.File("many.csv")));
    // No .part file may remain. The second preset writes over the files of the first, so the list
    // is the same in both rounds.
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"many.csv", "one.csv"}));

    std::istringstream lines(text);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "userId,movieId,rating,timestamp");
    // Timestamps run from 828316800 to just under 828316800 + 700000000 + 5000000 = 1533316800,
    // hence 9 or 10 digits. The half-star branch admits 0.5 and 5.0 but neither 0.0 nor 5.5.
    const std::string pattern =
        preset.halfStars ? "[0-9]+,[0-9]+,(0\\.5|[1-4]\\.[05]|5\\.0),[0-9]{9,10}" : "[0-9]+,[0-9]+,[1-5],[0-9]{9,10}";
    // Runs on across users without a reset, because each user's entries begin where the previous
    // user's end.
    std::int64_t e = 0;
    for (int u = 0; u < r.users; ++u) {
      for (; e < r.userStart[At(u + 1)]; ++e) {
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_THAT(line, testing::MatchesRegex(pattern)) << line;
        const int twice = r.entryHalves[At(e)];
        std::string expected =
            std::to_string(u + 1) + "," + std::to_string(r.entryItem[At(e)] + 1) + "," + std::to_string(twice / 2);
        if (preset.halfStars) expected += twice % 2 ? ".5" : ".0";
        // The comma is part of the comparison, so a longer number with the same beginning does not
        // pass. The timestamp is checked by the pattern alone.
        ASSERT_EQ(line.substr(0, expected.size() + 1), expected + ",");
      }
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
    // Checked apart because getline also accepts a last line without its line feed.
    EXPECT_TRUE(text.ends_with("\n"));
  }
}

// The parent folder does not exist, so opening the temporary file fails, yet the message must name
// the final path without ".part".
TEST_F(SkewedFileTest, UnwritablePathIsNamedInTheError) {
  const std::string path = (scratch.Path() / "missing" / "r.csv").string();
  const TSkewedRatings r = GenerateSkewedRatings(kDense, 1, 1);
  EXPECT_THAT([&] { WriteSkewedRatingsFile(path, r, 1, 2); },
              testing::ThrowsMessage<EGenError>("cannot create " + path + ": No such file or directory"));
}

TEST_F(SkewedFileTest, AFolderForTheFileIsRefusedAndNothingIsLeftBeside) {
  const std::string folder = scratch.Path().string();
  const TSkewedRatings r = GenerateSkewedRatings(kDense, 1, 1);
  EXPECT_THAT([&] { WriteSkewedRatingsFile(folder, r, 1, 2); },
              testing::ThrowsMessage<EGenError>("cannot write a file over the folder " + folder + ": Is a directory"));
  // The temporary name would lie next to the scratch folder, not in it, so both places are
  // checked.
  EXPECT_FALSE(std::filesystem::exists(folder + ".part"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace nodeloom::gen
