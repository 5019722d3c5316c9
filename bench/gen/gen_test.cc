#include "bench/gen/gen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <utility>

#include "testing/test_files.h"

namespace nodeloom::gen {
namespace {

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Four users, four items; the centred vectors are worked out by hand below.
TRatings HandRatings() {
  TRatings r;
  r.userNames = {"A", "B", "C", "D"};
  r.itemNames = {"i0", "i1", "i2", "i3"};
  r.userStart = {0, 2, 5, 7, 8};
  r.entryItem = {0, 1, /*B*/ 0, 1, 2, /*C*/ 1, 2, /*D*/ 3};
  r.entryRating = {5, 3, /*B*/ 4, 2, 3, /*C*/ 5, 1, /*D*/ 4};
  return r;
}

TEST(AppendFixed6Test, WritesSixDecimalsWithoutNegativeZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.000000"},         {1.0, "1.000000"},       {-1.0, "-1.000000"},      {-0.25, "-0.250000"},
      {0.123456, "0.123456"},    {0.0000004, "0.000000"}, {-0.0000004, "0.000000"}, {0.9999996, "1.000000"},
      {-0.0000006, "-0.000001"}, {0.05, "0.050000"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendFixed6(out, c.value);
    EXPECT_EQ(out, std::string("x") + c.text) << c.value;
  }
}

TEST(CosineRowTest, UsersAreCentredOnTheirOwnMean) {
  // A: (1, -1, 0, 0)  B: (1, -1, 0, 0)  C: (0, 2, -2, 0)  D: (0, 0, 0, 0)
  const TVectors users = UserVectors(HandRatings());
  std::vector<double> row(4);
  CosineRow(users, 0, row);
  EXPECT_THAT(row, testing::Pointwise(testing::DoubleNear(1e-12), {1.0, 1.0, -0.5, 0.0}));
  CosineRow(users, 3, row);  // a constant rater has no direction: 0 except itself
  EXPECT_THAT(row, testing::Pointwise(testing::DoubleNear(1e-12), {0.0, 0.0, 0.0, 1.0}));
}

TEST(CosineRowTest, ItemsAreCentredOnTheirOwnMean) {
  // i0: (1/2, -1/2, 0, 0)  i1: (-1/3, -4/3, 5/3, 0)  i2: (0, 1, -1, 0)  i3: (0, 0, 0, 0)
  const TVectors items = ItemVectors(HandRatings());
  std::vector<double> row(4);
  CosineRow(items, 0, row);
  const double i0i1 = 0.5 / (std::sqrt(0.5) * std::sqrt(42.0) / 3.0);
  EXPECT_THAT(row, testing::Pointwise(testing::DoubleNear(1e-12), {1.0, i0i1, -0.5, 0.0}));
  CosineRow(items, 2, row);
  const double i2i1 = -3.0 / (std::sqrt(2.0) * std::sqrt(42.0) / 3.0);
  EXPECT_THAT(row, testing::Pointwise(testing::DoubleNear(1e-12), {-0.5, i2i1, 1.0, 0.0}));
}

TEST(GenerateRatingsTest, PresetsAreSparseSkewedAndWellFormed) {
  const struct {
    const char* preset;
    double minDensity, maxDensity;
  } cases[] = {{"small", 0.03, 0.06}, {"films", 0.055, 0.075}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    const TPreset& preset = *FindPreset(c.preset);
    const TRatings r = GenerateRatings(preset, 5);
    ASSERT_EQ(r.userStart.size(), static_cast<std::size_t>(preset.users) + 1);
    const double density = static_cast<double>(r.RatingCount()) / (static_cast<double>(preset.users) * preset.items);
    EXPECT_GE(density, c.minDensity);
    EXPECT_LE(density, c.maxDensity);

    std::vector<int> perItem(At(preset.items), 0), perUser(At(preset.users), 0), perRating(6, 0);
    for (int u = 0; u < preset.users; ++u) {
      for (std::int64_t e = r.userStart[At(u)]; e < r.userStart[At(u + 1)]; ++e) {
        if (e > r.userStart[At(u)]) {
          ASSERT_LT(r.entryItem[At(e - 1)], r.entryItem[At(e)]) << "user " << u;
        }
        ASSERT_GE(r.entryRating[At(e)], 1);
        ASSERT_LE(r.entryRating[At(e)], 5);
        ++perItem[At(r.entryItem[At(e)])];
        ++perUser[At(u)];
        ++perRating[r.entryRating[At(e)]];
      }
    }
    for (int value = 1; value <= 5; ++value) EXPECT_GT(perRating[At(value)], 0) << value;
    // Popular items and active users: the busiest is far above the median.
    auto maxOverMedian = [](std::vector<int> counts) {
      std::sort(counts.begin(), counts.end());
      return static_cast<double>(counts.back()) / std::max(1, counts[counts.size() / 2]);
    };
    EXPECT_GT(maxOverMedian(perItem), 5.0);
    EXPECT_GT(maxOverMedian(perUser), 3.0);
  }
}

TEST(GenerateRatingsTest, SeedChoosesTheRatings) {
  for (const char* name : {"tiny", "films"}) {
    const TPreset& preset = *FindPreset(name);
    const TRatings a = GenerateRatings(preset, 1), b = GenerateRatings(preset, 1), c = GenerateRatings(preset, 2);
    EXPECT_EQ(a.entryItem, b.entryItem) << name;
    EXPECT_EQ(a.entryRating, b.entryRating) << name;
    EXPECT_EQ(a.itemGenres, b.itemGenres) << name;
    EXPECT_EQ(a.userGenre, b.userGenre) << name;
    EXPECT_NE(a.entryItem, c.entryItem) << name;
  }
}

TEST(GenerateRatingsTest, OnlyPresetsWithGenresHaveThem) {
  const TRatings latent = GenerateRatings(*FindPreset("tiny"), 1);
  EXPECT_TRUE(latent.userGenre.empty());
  EXPECT_TRUE(latent.itemGenres.empty());

  const TPreset& films = *FindPreset("films");
  const TRatings r = GenerateRatings(films, 1);
  ASSERT_EQ(r.itemGenres.size(), At(films.items));
  ASSERT_EQ(r.userGenre.size(), At(films.users));
  std::vector<int> itemsOf(At(films.genres), 0);
  int twoGenres = 0;
  for (const std::vector<int>& own : r.itemGenres) {
    ASSERT_GE(own.size(), 1u);
    ASSERT_LE(own.size(), 2u);
    if (own.size() == 2) {
      EXPECT_NE(own[0], own[1]);
      ++twoGenres;
    }
    for (const int g : own) {
      ASSERT_GE(g, 0);
      ASSERT_LT(g, films.genres);
      ++itemsOf[At(g)];
    }
  }
  for (int g = 0; g < films.genres; ++g) EXPECT_GT(itemsOf[At(g)], 0) << "genre " << g;
  // Some items join two genres, most have one.
  EXPECT_GT(twoGenres, films.items / 10);
  EXPECT_LT(twoGenres, films.items / 2);
}

// For each vector, its strongest neighbours at cosine 0.15 or more (at most
// 20, as the benchmarks' graphs keep): the share of them in its own group,
// and the share that random pairs would give.
struct TGroupedNeighbours {
  double inGroup = 0;
  double byChance = 0;
};

TGroupedNeighbours NeighboursInGroup(const TVectors& vectors, const std::function<bool(int, int)>& sameGroup) {
  std::vector<double> row(At(vectors.count));
  std::int64_t kept = 0, same = 0, pairs = 0, samePairs = 0;
  for (int r = 0; r < vectors.count; ++r) {
    CosineRow(vectors, r, row);
    std::vector<std::pair<double, int>> strong;
    for (int v = 0; v < vectors.count; ++v) {
      if (v == r) continue;
      if (row[At(v)] >= 0.15) strong.emplace_back(-row[At(v)], v);
      ++pairs;
      samePairs += sameGroup(r, v) ? 1 : 0;
    }
    std::sort(strong.begin(), strong.end());
    strong.resize(std::min<std::size_t>(strong.size(), 20));
    for (const auto& [negated, v] : strong) {
      ++kept;
      same += sameGroup(r, v) ? 1 : 0;
    }
  }
  return {static_cast<double>(same) / static_cast<double>(std::max<std::int64_t>(kept, 1)),
          static_cast<double>(samePairs) / static_cast<double>(pairs)};
}

TEST(GenerateRatingsTest, FilmsSimilaritiesFallIntoTasteGroups) {
  const TRatings r = GenerateRatings(*FindPreset("films"), 1);
  auto shareGenre = [&](int a, int b) {
    for (const int g : r.itemGenres[At(a)]) {
      if (std::find(r.itemGenres[At(b)].begin(), r.itemGenres[At(b)].end(), g) != r.itemGenres[At(b)].end()) {
        return true;
      }
    }
    return false;
  };
  const TGroupedNeighbours items = NeighboursInGroup(ItemVectors(r), shareGenre);
  const TGroupedNeighbours users =
      NeighboursInGroup(UserVectors(r), [&](int a, int b) { return r.userGenre[At(a)] == r.userGenre[At(b)]; });
  EXPECT_GT(items.inGroup, 0.5);
  EXPECT_GT(items.inGroup, 4 * items.byChance);
  EXPECT_GT(users.inGroup, 0.4);
  EXPECT_GT(users.inGroup, 4 * users.byChance);

  // The latent-factor preset of the same size has no such groups: the same
  // measure over an arbitrary split into 20 is near chance.
  const TRatings plain = GenerateRatings(*FindPreset("small"), 1);
  const TGroupedNeighbours arbitrary =
      NeighboursInGroup(ItemVectors(plain), [](int a, int b) { return a % 20 == b % 20; });
  EXPECT_LT(arbitrary.inGroup, 2 * arbitrary.byChance);
}

class GenFilesTest : public testing::Test {
 protected:
  TScratchDir scratch{"gen"};
  const std::filesystem::path dir = scratch.Path();  // scratch folder of one test
};

TEST_F(GenFilesTest, RatingsFileHoldsEveryCellAndEveryRating) {
  const TRatings r = GenerateRatings(*FindPreset("tiny"), 3);
  WriteRatingsFile((dir / "r.csv").string(), r);
  const std::string text = ReadFile(dir / "r.csv");
  ASSERT_TRUE(text.ends_with("\r\n"));
  const std::vector<std::string> lines = Split(text.substr(0, text.size() - 2), "\r\n");
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_TRUE(lines[0].starts_with(",i1,i2,")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",i80")) << lines[0];
  std::int64_t rated = 0;
  for (std::size_t u = 1; u < lines.size(); ++u) {
    const std::vector<std::string> fields = Split(lines[u], ",");
    ASSERT_EQ(fields.size(), 81u) << lines[u];
    EXPECT_EQ(fields[0], 'u' + std::to_string(u));
    for (std::size_t j = 1; j < fields.size(); ++j) {
      if (fields[j].empty()) continue;
      EXPECT_THAT(fields[j], testing::MatchesRegex("[1-5]")) << lines[u];
      ++rated;
    }
  }
  EXPECT_EQ(rated, r.RatingCount());
}

TEST_F(GenFilesTest, SimilarityFileIsFramedSquareSymmetricWithUnitDiagonal) {
  const TRatings r = GenerateRatings(*FindPreset("tiny"), 3);
  WriteSimilarityFile((dir / "s.csv").string(), ItemVectors(r), r.itemNames, "items", 3);
  const std::string text = ReadFile(dir / "s.csv");
  ASSERT_TRUE(text.ends_with("\r\n"));
  const std::vector<std::string> lines = Split(text.substr(0, text.size() - 2), "\r\n");
  // Two framing lines at each end around a header and 80 rows.
  ASSERT_EQ(lines.size(), 2u + 1u + 80u + 2u);
  EXPECT_EQ(lines[0], "# nodeloom-gen items similarities: cosine of mean-centred ratings");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines[lines.size() - 1], "# end of table");
  const std::vector<std::string> header = Split(lines[2], ",");
  ASSERT_EQ(header.size(), 81u);
  std::vector<std::vector<std::string>> cells;
  for (int i = 0; i < 80; ++i) {
    std::vector<std::string> fields = Split(lines[At(3 + i)], ",");
    ASSERT_EQ(fields.size(), 81u) << lines[At(3 + i)];
    EXPECT_EQ(fields[0], header[At(1 + i)]);
    fields.erase(fields.begin());
    cells.push_back(std::move(fields));
  }
  int nonZero = 0;
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(cells[At(i)][At(i)], "1.000000") << "row " << i;
    for (int j = 0; j < 80; ++j) {
      ASSERT_THAT(cells[At(i)][At(j)], testing::MatchesRegex("-?[01]\\.[0-9]{6}")) << i << "," << j;
      EXPECT_EQ(cells[At(i)][At(j)], cells[At(j)][At(i)]) << i << "," << j;
      if (i != j && cells[At(i)][At(j)] != "0.000000") ++nonZero;
    }
  }
  EXPECT_GT(nonZero, 0);
}

TEST_F(GenFilesTest, UnwritablePathIsNamedInTheError) {
  const std::string path = (dir / "missing" / "r.csv").string();
  EXPECT_THAT([&] { WriteRatingsFile(path, HandRatings()); },
              testing::ThrowsMessage<EGenError>("cannot create " + path + ": No such file or directory"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace nodeloom::gen
