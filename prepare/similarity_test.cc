// The measures against a plain implementation of their definitions: dense
// double loops in long double, sharing no code with the product, over random
// rating sets with the awkward cases built in. Each set goes through the
// whole command (reading, ordering, computing, formatting), and every cell
// written is checked.
#include "prepare/similarity.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <random>

#include "gtest/gtest.h"
#include "prepare/prepare_test_util.h"

namespace {

constexpr double kMissing = -1e300;  // no rating in a dense cell

struct TReferenceOptions {
  std::string measure;
  long double shrink = 0;
  int minSupport = 1;
};

// The similarity of rows a and b of the dense matrix (rows x columns),
// straight from the definitions.
// rowMeans and columnMeans are the plain means of each row's and column's
// values (Means below).
long double Reference(const std::vector<std::vector<double>>& m, std::size_t a, std::size_t b,
                      const TReferenceOptions& o, const std::vector<long double>& rowMeans,
                      const std::vector<long double>& columnMeans) {
  if (a == b) return 1;
  const std::size_t columns = m[0].size();
  auto has = [&](std::size_t r, std::size_t c) { return m[r][c] != kMissing; };
  long double n = 0, united = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    n += has(a, c) && has(b, c);
    united += has(a, c) || has(b, c);
  }
  long double s = 0;
  if (o.measure == "jaccard") {
    s = united == 0 ? 0 : n / united;
  } else if (o.measure == "pearson") {
    if (n >= 2) {
      long double sumA = 0, sumB = 0;
      for (std::size_t c = 0; c < columns; ++c) {
        if (has(a, c) && has(b, c)) {
          sumA += m[a][c];
          sumB += m[b][c];
        }
      }
      const long double meanA = sumA / n, meanB = sumB / n;
      long double num = 0, squaresA = 0, squaresB = 0;
      for (std::size_t c = 0; c < columns; ++c) {
        if (has(a, c) && has(b, c)) {
          num += (m[a][c] - meanA) * (m[b][c] - meanB);
          squaresA += (m[a][c] - meanA) * (m[a][c] - meanA);
          squaresB += (m[b][c] - meanB) * (m[b][c] - meanB);
        }
      }
      const long double den = std::sqrt(squaresA) * std::sqrt(squaresB);
      s = den == 0 ? 0 : num / den;
    }
  } else {
    // cosine, centred and adjusted: the cosine of shifted rows, missing as 0.
    auto shifted = [&](std::size_t r, std::size_t c) -> long double {
      if (o.measure == "centred") return m[r][c] - rowMeans[r];
      if (o.measure == "adjusted") return m[r][c] - columnMeans[c];
      return m[r][c];
    };
    long double num = 0, squaresA = 0, squaresB = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      if (has(a, c)) squaresA += shifted(a, c) * shifted(a, c);
      if (has(b, c)) squaresB += shifted(b, c) * shifted(b, c);
      if (has(a, c) && has(b, c)) num += shifted(a, c) * shifted(b, c);
    }
    const long double den = std::sqrt(squaresA) * std::sqrt(squaresB);
    s = den == 0 ? 0 : num / den;
  }
  if (o.shrink > 0) s = s * n / (n + o.shrink);
  if (n < o.minSupport) s = 0;
  return std::fmin(1.0L, std::fmax(-1.0L, s));
}

// The mean of the rated values of each row of m (of each column when
// byColumn).
std::vector<long double> Means(const std::vector<std::vector<double>>& m, bool byColumn) {
  const std::size_t lines = byColumn ? m[0].size() : m.size();
  const std::size_t length = byColumn ? m.size() : m[0].size();
  std::vector<long double> means(lines, 0);
  for (std::size_t line = 0; line < lines; ++line) {
    long double sum = 0, count = 0;
    for (std::size_t k = 0; k < length; ++k) {
      const double value = byColumn ? m[k][line] : m[line][k];
      if (value == kMissing) continue;
      sum += value;
      ++count;
    }
    means[line] = sum / count;
  }
  return means;
}

// value with exactly decimals decimals, by the C library, without the sign
// of a negative zero.
std::string PrintFixed(long double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
  std::string printed = text;
  if (printed[0] == '-' && printed.find_first_not_of("-0.") == std::string::npos) printed.erase(0, 1);
  return printed;
}

// Whether written is value rounded to decimals decimals, or one unit off
// where value lies within 1e-12 of a rounding boundary.
::testing::AssertionResult Agrees(const std::string& written, long double value, int decimals) {
  const std::string expected = PrintFixed(value, decimals);
  if (written == expected) return ::testing::AssertionSuccess();
  const long double scale = std::pow(10.0L, decimals);
  const long double scaled = value * scale;
  const long double distance = std::fabs(scaled - std::floor(scaled) - 0.5L);
  const long double units = std::fabs(std::stold(written) - std::stold(expected)) * scale;
  if (distance < 1e-12L * scale && std::fabs(units - 1) < 1e-6L) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written " << written << ", expected " << expected << " (value "
                                       << PrintFixed(value, 20) << ")";
}

// A rating set with the cases that break careless code.
struct TRatingSet {
  std::vector<std::string> userIds;  // in the file's order of first use
  std::vector<std::string> itemIds;
  std::vector<std::vector<double>> dense;  // users x items, kMissing where unrated
  std::string text;                        // the ratings file
};

TRatingSet MakeRatingSet(unsigned seed, std::size_t users, std::size_t items, bool everyoneRatesItem0,
                         bool exactValues) {
  std::mt19937 random(seed);
  TRatingSet set;
  std::set<int> userNumbers, itemNumbers;
  while (userNumbers.size() < users) userNumbers.insert(static_cast<int>(random() % 1000));
  while (itemNumbers.size() < items) itemNumbers.insert(static_cast<int>(random() % 5000));
  for (int u : userNumbers) set.userIds.push_back(std::to_string(u));
  for (int i : itemNumbers) set.itemIds.push_back(std::to_string(i));
  set.dense.assign(users, std::vector<double>(items, kMissing));
  // A few values only, so ties are everywhere; or values no binary fraction holds.
  const double exact[] = {1, 2, 3, 3.5, 4, 5};
  const double inexact[] = {0.1, 2.718, 3.3, 3.7, 4.2, -1.9};
  const double* const values = exactValues ? exact : inexact;
  auto value = [&] { return values[random() % 6]; };
  for (std::size_t u = 0; u < users; ++u) {
    for (std::size_t i = 0; i < items; ++i) {
      if (random() % 100 < 40) set.dense[u][i] = value();
    }
  }
  // User 0 rates one item; user 1 gives one value to several items.
  set.dense[0].assign(items, kMissing);
  set.dense[0][random() % items] = value();
  const double same = value();
  for (std::size_t i = 0; i < items; ++i) set.dense[1][i] = i != 1 ? same : kMissing;
  if (everyoneRatesItem0) {
    for (std::size_t u = 0; u < users; ++u) {
      if (set.dense[u][0] == kMissing) set.dense[u][0] = value();
    }
  } else {
    // Users 2 and 3 share no item.
    for (std::size_t i = 0; i < items; ++i) {
      if (i % 2 == 0) set.dense[2][i] = kMissing;
      if (i % 2 == 1) set.dense[3][i] = kMissing;
    }
    if (set.dense[2][1] == kMissing) set.dense[2][1] = value();
    if (set.dense[3][0] == kMissing) set.dense[3][0] = value();
  }
  // Every user and every item rated at least once.
  for (std::size_t u = 0; u < users; ++u) {
    bool rated = false;
    for (std::size_t i = 0; i < items; ++i) rated |= set.dense[u][i] != kMissing;
    if (!rated) set.dense[u][random() % items] = value();
  }
  for (std::size_t i = 0; i < items; ++i) {
    bool rated = false;
    for (std::size_t u = 0; u < users; ++u) rated |= set.dense[u][i] != kMissing;
    if (!rated) set.dense[users - 1][i] = value();
  }
  // The file lists the ratings shuffled, with a header and timestamps.
  std::vector<std::string> lines;
  for (std::size_t u = 0; u < users; ++u) {
    for (std::size_t i = 0; i < items; ++i) {
      if (set.dense[u][i] == kMissing) continue;
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", set.dense[u][i]);
      lines.push_back(set.userIds[u] + "," + set.itemIds[i] + "," + number + ",97" + std::to_string(u) + "\n");
    }
  }
  std::shuffle(lines.begin(), lines.end(), random);
  set.text = "userId,itemId,rating,timestamp\n";
  for (const std::string& line : lines) set.text += line;
  return set;
}

// The cells of a written similarity file, by the ids of row and column
// (names are the ids here), after checking its frame.
std::map<std::pair<std::string, std::string>, std::string> ReadSimilarityCells(const std::string& path,
                                                                               std::vector<std::string>& order) {
  const std::vector<std::string> lines = SplitLines(ReadFile(path), "\r\n");
  EXPECT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "# end");
  auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
  };
  const std::vector<std::string> header = split(lines[2]);
  order.assign(header.begin() + 1, header.end());
  std::map<std::pair<std::string, std::string>, std::string> cells;
  for (std::size_t l = 3; l + 2 < lines.size(); ++l) {
    const std::vector<std::string> fields = split(lines[l]);
    EXPECT_EQ(fields.size(), header.size()) << lines[l];
    EXPECT_EQ(fields[0], order[l - 3]) << "rows come in the order of the columns";
    for (std::size_t f = 1; f < fields.size() && f < header.size(); ++f) cells[{fields[0], header[f]}] = fields[f];
  }
  return cells;
}

std::vector<std::vector<double>> Transposed(const std::vector<std::vector<double>>& m) {
  std::vector<std::vector<double>> t(m[0].size(), std::vector<double>(m.size()));
  for (std::size_t r = 0; r < m.size(); ++r) {
    for (std::size_t c = 0; c < m[0].size(); ++c) t[c][r] = m[r][c];
  }
  return t;
}

bool NumericLess(const std::string& a, const std::string& b) {
  return std::stoi(a) < std::stoi(b);
}

// Checks one written matrix against the reference, cell by cell, and its
// symmetry and diagonal as text.
void CheckMatrix(const std::string& path, const std::vector<std::vector<double>>& dense,
                 const std::vector<std::string>& ids, const TReferenceOptions& options, int decimals,
                 const std::string& context) {
  std::vector<std::string> order;
  const auto cells = ReadSimilarityCells(path, order);
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end(), NumericLess);
  ASSERT_EQ(order, sorted) << context << ": ids in numeric order";
  const std::vector<long double> rowMeans = Means(dense, false), columnMeans = Means(dense, true);
  std::map<std::string, std::size_t> index;
  for (std::size_t k = 0; k < ids.size(); ++k) index[ids[k]] = k;
  for (const std::string& a : order) {
    for (const std::string& b : order) {
      const std::string& text = cells.at({a, b});
      const long double value = Reference(dense, index[a], index[b], options, rowMeans, columnMeans);
      EXPECT_TRUE(Agrees(text, value, decimals)) << context << " cell (" << a << ", " << b << ")";
      EXPECT_EQ(text, cells.at({b, a})) << context << " symmetry at (" << a << ", " << b << ")";
      if (a == b) {
        EXPECT_EQ(text, PrintFixed(1, decimals)) << context;
      }
    }
  }
}

TEST(SimilarityTest, EveryMeasureAgreesWithThePlainDefinitionsOnRandomSets) {
  const char* measures[] = {"cosine", "centred", "adjusted", "pearson", "jaccard"};
  const struct {
    const char* shrink;
    int minSupport;
  } settings[] = {{"0", 1}, {"2.5", 1}, {"0", 3}, {"1", 2}};
  const int decimalsList[] = {2, 6, 10};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const TRatingSet set = MakeRatingSet(seed, 9 + seed, 7 + seed % 4, seed % 2 == 0, seed % 3 != 0);
    TScratchDir folder("prepare");
    const std::string ratings = folder.Write("r.csv", set.text);
    for (const char* measure : measures) {
      for (const auto& setting : settings) {
        for (int decimals : decimalsList) {
          const TRunResult run = RunPrepare({"--quiet", "--threads", "3", "--measure", measure, "--shrink",
                                             setting.shrink, "--min-support", std::to_string(setting.minSupport),
                                             "--decimals", std::to_string(decimals), ratings});
          ASSERT_EQ(run.status, 0) << run.err;
          const TReferenceOptions options{measure, std::stold(setting.shrink), setting.minSupport};
          const std::string context = "seed " + std::to_string(seed) + " " + measure + " shrink " + setting.shrink +
                                      " support " + std::to_string(setting.minSupport) + " decimals " +
                                      std::to_string(decimals);
          CheckMatrix(folder.File("r-users.csv"), set.dense, set.userIds, options, decimals, "users " + context);
          CheckMatrix(folder.File("r-items.csv"), Transposed(set.dense), set.itemIds, options, decimals,
                      "items " + context);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

TEST(SimilarityTest, ManyRowBlocksOnManyThreadsComeOutInOrderAndAgree) {
  // Enough rows for several blocks of formatted rows per matrix.
  const TRatingSet set = MakeRatingSet(99, 700, 60, true, true);
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("r.csv", set.text);
  for (const char* measure : {"centred", "pearson"}) {
    const TRunResult run = RunPrepare({"--quiet", "--threads", "7", "--measure", measure, "--decimals", "4", ratings});
    ASSERT_EQ(run.status, 0) << run.err;
    CheckMatrix(folder.File("r-users.csv"), set.dense, set.userIds, {measure}, 4, std::string("users ") + measure);
    CheckMatrix(folder.File("r-items.csv"), Transposed(set.dense), set.itemIds, {measure}, 4,
                std::string("items ") + measure);
  }
}

// Former bug: values near the largest double overflowed the sums of
// squares (a cell written as "-nan", which nodeloom refuses), and values
// near the smallest underflowed them (a cell of 0 where the rows agree).
TEST(SimilarityTest, ValuesNearTheEndsOfTheDoubleRangeStayFinite) {
  TRatingSet set;
  set.userIds = {"1", "2", "3", "4", "5"};
  set.itemIds = {"1", "2", "3"};
  set.dense = {
      {1.5e308, 1.5e308, -1e308}, {3, 3, -2}, {1.7e308, kMissing, 1e308}, {1e-310, 3e-310, 2e-310}, {1, 3, kMissing}};
  set.text = "userId,itemId,rating\n";
  for (std::size_t u = 0; u < set.dense.size(); ++u) {
    for (std::size_t i = 0; i < set.dense[u].size(); ++i) {
      if (set.dense[u][i] == kMissing) continue;
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", set.dense[u][i]);
      set.text += set.userIds[u] + "," + set.itemIds[i] + "," + number + "\n";
    }
  }
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("r.csv", set.text);
  for (const char* measure : {"cosine", "centred", "adjusted", "pearson"}) {
    const TRunResult run = RunPrepare({"--quiet", "--measure", measure, "--decimals", "9", ratings});
    ASSERT_EQ(run.status, 0) << run.err;
    CheckMatrix(folder.File("r-users.csv"), set.dense, set.userIds, {measure}, 9, std::string("users ") + measure);
    CheckMatrix(folder.File("r-items.csv"), Transposed(set.dense), set.itemIds, {measure}, 9,
                std::string("items ") + measure);
  }
}

}  // namespace
