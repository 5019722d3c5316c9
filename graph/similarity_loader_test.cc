#include "graph/similarity_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_test_util.h"
#include "platform/exceptions.h"
#include "table/TZelkPrimitiveTable.h"
#include "testing/test_files.h"

namespace {

using testing::ThrowsMessage;

// A similarity file: two framing lines, the table text, two framing lines.
std::string Framed(const std::vector<std::string>& tableLines) {
  std::string text = "similarity matrix\nframe\n";
  for (const std::string& line : tableLines) text += line + "\n";
  return text + "end\nframe\n";
}

std::string LoadAndDump(const std::vector<std::string>& tableLines, int neighbourSize) {
  const std::string path = WriteTempFile("sims.csv", Framed(tableLines));
  return DumpTable(*LoadSimilarityTable(path, neighbourSize));
}

// What the pruning does, step by step as stated: rank row i, cut every
// cell from position neighbourSize + 1 on to -1.0, copy row i into column
// i; the rows in ascending order.
void PruneStepByStep(TZelkPrimitiveTable& table, int neighbourSize) {
  if (neighbourSize <= 0 || neighbourSize >= table.ColumnCount()) return;
  TZelkCellList ranked;
  for (int i = 0; i < table.RowCount(); ++i) {
    table.GetRankedRowCells(i, ranked);
    for (std::size_t p = static_cast<std::size_t>(neighbourSize) + 1; p < ranked.size(); ++p) ranked[p].SetValue(-1.0);
    for (int j = 0; j < table.RowCount(); ++j) table.SetValue(j, i, table.GetValue(i, j));
  }
}

const std::vector<std::string> kWorkedExample = {
    ",A,B,C",
    "A,1.0,0.9,0.8",
    "B,0.9,1.0,0.2",
    "C,0.8,0.2,1.0",
};

TEST(SimilarityLoaderTest, PrunesTheWorkedExample) {
  // A spends its single place on B, so C keeps no partner although its
  // strongest one was A.
  EXPECT_EQ(LoadAndDump(kWorkedExample, 1),
            "|A|B|C\n"
            "A|1|0.9|-1\n"
            "B|0.9|1|-1\n"
            "C|-1|-1|1\n");
}

TEST(SimilarityLoaderTest, NeverLooksAtValuesBelowTheDiagonal) {
  const std::vector<std::string> lines = {
      ",A,B,C",
      "A,1.0,0.9,0.8",
      "B,5,1.0,0.2",
      "C,,x,1.0",
  };
  EXPECT_EQ(LoadAndDump(lines, 1), LoadAndDump(kWorkedExample, 1));
}

// The cells below the diagonal are passed over by the splitting rules, so
// whatever a field there holds, quotes with commas inside included, the
// outcome is that of the worked example; a diagonal of text is still the
// cell without a value.
TEST(SimilarityLoaderTest, AnyTextBelowTheDiagonalPrunesAsTheWorkedExample) {
  const std::string belowInRowB[] = {
      "", "\"\"", " 0.9 ", "\"1,5\"", "1e999999", "x\"y,z\"w", "99999999999999999999999"};
  for (const std::string& field : belowInRowB) {
    const std::vector<std::string> lines = {",A,B,C", "A,1.0,0.9,0.8", "B," + field + ",1.0,0.2",
                                            "C,\"a,b\"," + field + ",1.0"};
    EXPECT_EQ(LoadAndDump(lines, 1), LoadAndDump(kWorkedExample, 1)) << field;
  }
  const std::string path =
      WriteTempFile("text.csv", Framed({",A,B,C", "A,1.0,0.9,0.8", "B,\"0,9\",x,0.2", "C,0.8,0.2,1.0"}));
  EXPECT_THAT([&] { LoadSimilarityTable(path, 1); },
              ThrowsMessage<EInvalidArgument>(path + ": row \"B\", column \"B\": The cell's value is unavailable."));
}

TEST(SimilarityLoaderTest, RowOrderChangesTheOutcome) {
  // Diagonals 1.0; A-C 0.95, A-B 0.9, B-D 0.6, C-D 0.3, B-C 0.2, A-D 0.1.
  const std::vector<std::string> orderABCD = {
      ",A,B,C,D", "A,1,0.9,0.95,0.1", "B,0.9,1,0.2,0.6", "C,0.95,0.2,1,0.3", "D,0.1,0.6,0.3,1",
  };
  EXPECT_EQ(LoadAndDump(orderABCD, 1),
            "|A|B|C|D\n"
            "A|1|-1|0.95|-1\n"
            "B|-1|1|-1|0.6\n"
            "C|0.95|-1|1|-1\n"
            "D|-1|0.6|-1|1\n");
  // B spends its place on A, whose row later cuts it, and D's value to B is
  // already -1.0 when D's row is ranked.
  const std::vector<std::string> orderBACD = {
      ",B,A,C,D", "B,1,0.9,0.2,0.6", "A,0.9,1,0.95,0.1", "C,0.2,0.95,1,0.3", "D,0.6,0.1,0.3,1",
  };
  EXPECT_EQ(LoadAndDump(orderBACD, 1),
            "|B|A|C|D\n"
            "B|1|-1|-1|-1\n"
            "A|-1|1|0.95|-1\n"
            "C|-1|0.95|1|-1\n"
            "D|-1|-1|-1|1\n");
}

TEST(SimilarityLoaderTest, ReturnsTheTableAsReadWithoutALimitInForce) {
  const std::vector<std::string> asymmetric = {
      ",A,B,C",
      "A,1,0.9,",
      "B,0.1,1,0.2",
      "C,0.8,0.7,1",
  };
  const std::string asRead =
      "|A|B|C\n"
      "A|1|0.9|-\n"
      "B|0.1|1|0.2\n"
      "C|0.8|0.7|1\n";
  for (int neighbourSize : {0, -1, -2147483647 - 1, 3, 4, 2147483647}) {
    EXPECT_EQ(LoadAndDump(asymmetric, neighbourSize), asRead) << neighbourSize;
  }
}

TEST(SimilarityLoaderTest, NeighbourSizeOfAllButOneOnlyMirrors) {
  const std::vector<std::string> asymmetric = {
      ",A,B,C",
      "A,1,0.9,0.3",
      "B,0.1,1,0.2",
      "C,0.8,0.7,1",
  };
  EXPECT_EQ(LoadAndDump(asymmetric, 2),
            "|A|B|C\n"
            "A|1|0.9|0.3\n"
            "B|0.9|1|0.2\n"
            "C|0.3|0.2|1\n");
}

TEST(SimilarityLoaderTest, DiagonalOutsideTheKeptCellsIsCut) {
  const std::vector<std::string> lines = {
      ",A,B,C",
      "A,0,0.9,0.8",
      "B,0.9,1,0.2",
      "C,0.8,0.2,1",
  };
  EXPECT_EQ(LoadAndDump(lines, 1),
            "|A|B|C\n"
            "A|-1|0.9|0.8\n"
            "B|0.9|1|-1\n"
            "C|0.8|-1|1\n");
}

TEST(SimilarityLoaderTest, TiesAtTheCutFollowTheRankingOrder) {
  // Row A ranks its columns A, D, E, B, C: with two neighbours it keeps A, D
  // and E. D and E rank A second in their own rows, so they keep it too.
  const std::vector<std::string> lines = {
      ",A,B,C,D,E", "A,1,0.3,0.3,0.3,0.3", "B,0.3,1,0,0,0", "C,0.3,0,1,0,0", "D,0.3,0,0,1,0", "E,0.3,0,0,0,1",
  };
  const std::string path = WriteTempFile("sims.csv", Framed(lines));
  const auto table = LoadSimilarityTable(path, 2);
  const double expectedRowA[] = {1, -1, -1, 0.3, 0.3};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(table->GetValue(0, j), expectedRowA[j]) << j;
    EXPECT_EQ(table->GetValue(j, 0), expectedRowA[j]) << j;
  }
}

TEST(SimilarityLoaderTest, DropsTwoFramingLinesAtEachEnd) {
  struct TCase {
    std::string text;
    std::string table;
  };
  const TCase cases[] = {
      {"h1\nh2\n,A\nA,1\nt1\nt2\n", "|A\nA|1\n"},
      {"h1\nh2\n,A\nA,1\nt1\nt2", "|A\nA|1\n"},
      // A blank last line is one of the two.
      {"h1\nh2\n,A\nA,1\nt1\n\n", "|A\nA|1\n"},
      // So the last table line goes too when the file ends in a blank line.
      {"h1\nh2\n,A\nA,1\nB,2\n\n", "|A\nA|1\n"},
      {"h1\r\nh2\r,A\r\nA,1\rt1\r\nt2", "|A\nA|1\n"},
      // The first two lines are dropped even when they hold a header.
      {",A,B\nA,1,2\n,X\nX,7\nt1\nt2\n", "|X\nX|7\n"},
      // Exactly four lines leave an empty table.
      {"a\nb\nc\nd\n", "\n"},
      {"\n\n\n\n", "\n"},
  };
  for (const TCase& c : cases) {
    const std::string path = WriteTempFile("framed.csv", c.text);
    const auto table = LoadSimilarityTable(path, 1);
    EXPECT_EQ(DumpTable(*table), c.table) << c.text;
  }
}

TEST(SimilarityLoaderTest, RefusesFilesTooShortForTheFrame) {
  struct TCase {
    std::string text;
    std::string message;
  };
  const TCase cases[] = {
      {"", "0 lines"},
      {"a\n", "1 line"},
      {"a\nb\n", "2 lines"},
      {"a\nb\n\n", "3 lines"},
  };
  for (const TCase& c : cases) {
    const std::string path = WriteTempFile("short.csv", c.text);
    EXPECT_THAT([&] { LoadSimilarityTable(path, 1); },
                ThrowsMessage<EListError>("The similarity matrix \"" + path + "\" has " + c.message +
                                          "; it needs at least 4: two framing lines before the table and two "
                                          "after it."))
        << c.text;
  }
}

TEST(SimilarityLoaderTest, ReportsAFileThatCannotBeOpened) {
  const std::string path = ProcessScratchDir().File("no_such_similarity_file.csv");
  EXPECT_THAT([&] { LoadSimilarityTable(path, 1); },
              ThrowsMessage<EFileError>("Cannot open file \"" + path + "\": No such file or directory"));
}

TEST(SimilarityLoaderTest, RefusesTablesThatAreNotSquare) {
  struct TCase {
    std::vector<std::string> lines;
    int neighbourSize;
    std::string counts;
  };
  const TCase cases[] = {
      {{",A,B,C,D", "A,1,0,0,0", "B,0,1,0,0", "C,0,0,1,0"}, 1, "3 rows and 4 columns"},
      {{",A,B", "A,1,0", "B,0,1", "C,0,0"}, 1, "3 rows and 2 columns"},
      // Refused whether or not a limit is in force.
      {{",A,B", "A,1,0"}, 0, "1 row and 2 columns"},
      {{",A"}, 5, "0 rows and 1 column"},
  };
  for (const TCase& c : cases) {
    const std::string path = WriteTempFile("oblong.csv", Framed(c.lines));
    EXPECT_THAT(
        [&] { LoadSimilarityTable(path, c.neighbourSize); },
        ThrowsMessage<Exception>("The similarity matrix \"" + path + "\" has " + c.counts + "; it must be square."))
        << c.counts;
  }
}

TEST(SimilarityLoaderTest, PassesOnErrorsOfTheTableText) {
  const std::string path = WriteTempFile("dup.csv", Framed({",A,B", "A,1,0", "a,0,1"}));
  // Lines 1 and 2 frame the table, whose header is line 3.
  EXPECT_THAT([&] { LoadSimilarityTable(path, 1); },
              ThrowsMessage<Exception>(path + ": line 5: The row named \"a\" was already existing."));
}

TEST(SimilarityLoaderTest, MissingValueOnOrAboveTheDiagonalFailsWhilePruning) {
  const struct {
    std::vector<std::string> lines;
    const char* place;  // the cell named by the error
  } tables[] = {
      {{",A,B,C", "A,1,,0.8", "B,0.9,1,0.2", "C,0.8,0.2,1"}, "row \"A\", column \"B\""},
      {{",A,B,C", "A,1,0.9,0.8", "B,0.9,1,0.2", "C,0.8,0.2,"}, "row \"C\", column \"C\""},
      {{",A,B,C", "A,,0.9,0.8", "B,0.9,1,0.2", "C,0.8,0.2,1"}, "row \"A\", column \"A\""},
      {{",A,B,C", "A,1,0.9,0.8", "B,0.9,1,no", "C,0.8,0.2,1"}, "row \"B\", column \"C\""},
  };
  for (const auto& [lines, place] : tables) {
    const std::string path = WriteTempFile("gap.csv", Framed(lines));
    EXPECT_THAT([&] { LoadSimilarityTable(path, 1); },
                ThrowsMessage<EInvalidArgument>(path + ": " + place + ": The cell's value is unavailable."))
        << lines[1] << " / " << lines[2] << " / " << lines[3];
    // Without pruning the same table is returned as read.
    EXPECT_NO_THROW(LoadSimilarityTable(path, 0));
  }
}

// The loader against the steps as stated, on random tables whose values
// are ties and near-ties around a few bases, with garbage and gaps below
// the diagonal and, now and then, a gap above it: the same tables, or the
// same error.
TEST(SimilarityLoaderTest, AgreesWithTheStepByStepPruningOnRandomTables) {
  const double bases[] = {1.0, 0.9, 0.5, 0.3, 0.0, -1.0};
  const double offsets[] = {0.0, 0.0, 4e-7, -4e-7, 9e-7, -9e-7, 1.1e-6, -1.1e-6};
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const int size = 1 + static_cast<int>(random() % 24);
    std::vector<std::string> lines;
    std::string header;
    for (int j = 0; j < size; ++j) header += NumberedName(",n", j);
    lines.push_back(header);
    const bool gapAbove = random() % 10 == 0;
    for (int i = 0; i < size; ++i) {
      std::string line = NumberedName("n", i);
      for (int j = 0; j < size; ++j) {
        line += ",";
        if (j < i && random() % 5 == 0) continue;
        if (j >= i && gapAbove && random() % 20 == 0) continue;
        const double value = j == i && random() % 3 != 0
                                 ? 1.0
                                 : bases[random() % std::size(bases)] + offsets[random() % std::size(offsets)];
        line += ShortestText(value);
      }
      lines.push_back(line);
    }
    const int neighbourSize = static_cast<int>(random() % static_cast<unsigned>(size + 2)) - 1;
    const std::string path = WriteTempFile("random.csv", Framed(lines));

    // Read as the loader reads, so that an error names the same file and cell.
    TTextList text;
    for (const std::string& line : lines) text.Append(line);
    TZelkPrimitiveTable expected(text, TTextSource{path, 3});
    std::string expectedOutcome;
    try {
      PruneStepByStep(expected, neighbourSize);
      expectedOutcome = DumpTable(expected);
    } catch (const Exception& error) {
      expectedOutcome = error.what();
    }
    std::string outcome;
    try {
      outcome = DumpTable(*LoadSimilarityTable(path, neighbourSize));
    } catch (const Exception& error) {
      outcome = error.what();
    }
    ASSERT_EQ(outcome, expectedOutcome) << "round " << round << ", neighbour size " << neighbourSize;
  }
}

TEST(SimilarityLoaderTest, ReadsColumnsByPositionWhenTheyAreNotTheRowNames) {
  const struct {
    std::vector<std::string> lines;
    const char* dump;
  } cases[] = {
      // The same names, the same order, ignoring case.
      {{",Ann,Bob", "ANN,1,0.5", "bob,0.5,1"}, "|Ann|Bob\nANN|1|0.5\nbob|0.5|1\n"},
      // Names of their own, in any order: read by position.
      {{",x,y", "bob,1,0.5", "ann,0.5,1"}, "|x|y\nbob|1|0.5\nann|0.5|1\n"},
      {{",ann,x", "x,1,0.5", "y,0.5,1"}, "|ann|x\nx|1|0.5\ny|0.5|1\n"},
      {{",ann,bob", "bob,1,0.5", "cat,0.5,1"}, "|ann|bob\nbob|1|0.5\ncat|0.5|1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadAndDump(c.lines, 0), c.dump) << c.lines[0];
}

// Former bugs: faults once found, each with its cause.

// Cause: the matrix was read by position only, so rows listing the users in
// another order than the columns paired the wrong nodes (cat-ann 0.70 where
// ann-bob 0.90 was meant) and the graph looked right.
TEST(SimilarityLoaderTest, FormerBugRowsInAnotherOrderThanTheColumnsAreRefused) {
  const struct {
    std::vector<std::string> lines;
    const char* place;
  } cases[] = {
      {{",ann,bob,cat", "cat,0.2,0.7,1", "ann,1,0.9,0.2", "bob,0.9,1,0.7"},
       "row 1, column 1: The row is named \"cat\" and the column \"ann\""},
      {{",ann,bob,cat", "ann,1,0.9,0.2", "CAT,0.2,0.7,1", "bob,0.9,1,0.7"},
       "row 2, column 2: The row is named \"CAT\" and the column \"bob\""},
  };
  for (const auto& c : cases) {
    const std::string path = WriteTempFile("order.csv", Framed(c.lines));
    for (int neighbourSize : {0, 1}) {
      EXPECT_THAT([&] { LoadSimilarityTable(path, neighbourSize); },
                  ThrowsMessage<Exception>(path + ": " + c.place +
                                           "; the rows must list the columns' names in the same order."))
          << c.place;
    }
  }
}

}  // namespace

// ---- Loading for a threshold ------------------------------------------------

// What a graph sees of a loaded table at a threshold: the names, and of
// each cell whether it holds a value above the threshold and, when it does,
// the value ("." otherwise, "-" for a cell without a value).
std::string DumpAboveThreshold(const TZelkPrimitiveTable& table, double threshold) {
  std::string dump;
  for (int i = 0; i < table.RowCount(); ++i) {
    dump += std::string(table.RowNames()[i]) + ":";
    for (int j = 0; j < table.ColumnCount(); ++j) {
      if (!table.IsAvailable(i, j)) {
        dump += "|-";
        continue;
      }
      const double value = table.GetValue(i, j);
      dump += value > threshold ? "|" + ShortestText(value) : "|.";
    }
    dump += "\n";
  }
  return dump;
}

// The dump made of a loaded table, or the text of the error its loading raised.
template <typename TLoad>
std::string LoadOutcome(TLoad&& load) {
  try {
    return load();
  } catch (const Exception& error) {
    return std::string("error: ") + error.what();
  }
}

// The loading for a threshold against the exact pruning on random tables,
// cell values planted on the edges that decide it: at the threshold, a
// hair either side of it and of the two floors 5e-5 and 1e-4 below it,
// exact ties, -1.0, and far below; as shortest texts or with a fixed count
// of decimals (rows kept as digits); sometimes a gap above the diagonal, a
// value beyond 1e6, or text that is no number. The graph must see the same
// table, or the same error.
TEST(SimilarityLoaderTest, LoadingForAThresholdShowsWhatThePruningShows) {
  const double thresholds[] = {0.6, 0.15, 0.0, -0.5, 0.9999, 1.0, -0.99, 25.125, -0.995};
  // Offsets from the threshold: the floors and a hair either side of them,
  // and near-ties within the ranking's 1e-6 across the threshold itself.
  const double planted[] = {0.0,          1e-7, -1e-7, -5e-5, -5e-5 + 1e-7, -5e-5 - 1e-7, -1e-4, -1e-4 + 1e-7,
                            -1e-4 - 1e-7, 1e-3, 0.25,  -2e-6, 5e-7,         -1.1e-6,      9e-7,  -1.5e-6};
  std::mt19937 random(22);
  int withinCut = 0;   // rounds whose worst row had exactly cut candidates
  int pastCut = 0;     // ... exactly cut + 1
  int farPastCut = 0;  // ... more
  for (int round = 0; round < 1500; ++round) {
    const int size = 2 + static_cast<int>(random() % 59);
    const int neighbourSize = 1 + static_cast<int>(random() % static_cast<unsigned>(std::max(1, size - 2)));
    const double threshold = thresholds[random() % std::size(thresholds)];
    // The share of cells planted near the threshold: around the cut in a
    // row, so that both outcomes of the count come up.
    const double nearShare =
        std::min(1.0, (neighbourSize + 1.0) / size * (0.1 + 0.3 * static_cast<double>(random() % 5)));
    const bool fixedDecimals = random() % 2 == 0;
    const bool gapAbove = random() % 12 == 0;
    const bool huge = random() % 15 == 0;
    const bool noNumber = random() % 15 == 0;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto text = [&](double value) {
      if (!fixedDecimals) return ShortestText(value);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.8f", value);
      return std::string(buffer);
    };
    std::vector<std::vector<double>> values(static_cast<std::size_t>(size),
                                            std::vector<double>(static_cast<std::size_t>(size), 0.0));
    std::vector<std::string> lines;
    std::string header;
    for (int j = 0; j < size; ++j) header += NumberedName(",n", j);
    lines.push_back(header);
    for (int i = 0; i < size; ++i) {
      std::string line = NumberedName("n", i);
      for (int j = 0; j < size; ++j) {
        line += ",";
        if (j < i) {
          // Below the diagonal: anything, never read.
          if (random() % 4 == 0) line += random() % 2 == 0 ? "junk" : "0.7";
          continue;
        }
        if (gapAbove && random() % 25 == 0) continue;
        double value;
        if (unit(random) < nearShare) {
          value = threshold + planted[random() % std::size(planted)];
        } else if (random() % 8 == 0) {
          value = -1.0;
        } else {
          value = threshold - 0.01 - 0.5 * unit(random);
        }
        if (huge && random() % 40 == 0) value = random() % 2 == 0 ? 2.5e6 : -1.5e6;
        if (noNumber && random() % 40 == 0) {
          line += "n/a";
          continue;
        }
        line += text(value);
        values[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = std::stod(text(value));
      }
      lines.push_back(line);
    }
    // How many candidates (at least threshold - 1e-4, on or above the
    // diagonal) the worst row has of its own and in its column, to tell
    // that the rounds reach both sides of the cut.
    int worst = 0;
    for (int i = 0; i < size; ++i) {
      int count = 0;
      for (int k = 0; k < size; ++k) {
        const double value = k < i ? values[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]
                                   : values[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        count += value >= threshold - 1e-4 ? 1 : 0;
      }
      worst = std::max(worst, count);
    }
    withinCut += worst == neighbourSize + 1 ? 1 : 0;
    pastCut += worst == neighbourSize + 2 ? 1 : 0;
    farPastCut += worst > neighbourSize + 2 ? 1 : 0;

    const std::string path = WriteTempFile("near.csv", Framed(lines));
    const std::string exact =
        LoadOutcome([&] { return DumpAboveThreshold(*LoadSimilarityTable(path, neighbourSize), threshold); });
    const std::string near = LoadOutcome(
        [&] { return DumpAboveThreshold(*LoadSimilarityTable(path, neighbourSize, threshold), threshold); });
    ASSERT_EQ(near, exact) << "round " << round << ", size " << size << ", neighbour size " << neighbourSize
                           << ", threshold " << threshold;
  }
  EXPECT_GT(withinCut, 100);
  EXPECT_GT(pastCut, 100);
  EXPECT_GT(farPastCut, 100);
}

// A table whose diagonal is 0.0, below the threshold 0.5 but kept by the
// rule (every row has room for it), so that a table written from the cells
// above the threshold shows -1.0 there and one pruned as before shows 0.0.
// Cells (0, 1) and (2, 3) are above the threshold, the others far below.
std::vector<std::string> ZeroDiagonalTable(int size, const std::vector<std::pair<int, int>>& cells,
                                           const std::vector<std::string>& texts) {
  std::vector<std::vector<std::string>> fields(static_cast<std::size_t>(size),
                                               std::vector<std::string>(static_cast<std::size_t>(size), "0.1"));
  for (int i = 0; i < size; ++i) fields[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = "0";
  fields[0][1] = fields[1][0] = "0.9";
  fields[2][3] = fields[3][2] = "0.8";
  for (std::size_t k = 0; k < cells.size(); ++k) {
    fields[static_cast<std::size_t>(cells[k].first)][static_cast<std::size_t>(cells[k].second)] = texts[k];
  }
  std::vector<std::string> lines;
  std::string header;
  for (int j = 0; j < size; ++j) header += NumberedName(",n", j);
  lines.push_back(header);
  for (int i = 0; i < size; ++i) {
    std::string line = NumberedName("n", i);
    for (const std::string& field : fields[static_cast<std::size_t>(i)]) line += "," + field;
    lines.push_back(line);
  }
  return lines;
}

// Which tables are written from their cells above the threshold and which
// are read again and pruned as before; the graph sees the same either way,
// and a table pruned as before is the pruned table itself. Changes that
// come late in the file stop the first reading late; the long files are
// read by several threads.
TEST(SimilarityLoaderTest, LoadingForAThresholdFallsBackToThePruningWhenItCannotTell) {
  constexpr double kThreshold = 0.5;
  const struct {
    const char* title;
    int size;
    int neighbourSize;
    std::vector<std::pair<int, int>> cells;  // cells changed from ZeroDiagonalTable
    std::vector<std::string> texts;          // what they hold
    bool pruned;                             // read again and pruned as before
  } cases[] = {
      {"candidates within the cut", 6, 2, {}, {}, false},
      {"a column at the cut", 6, 2, {{0, 5}, {1, 5}, {4, 5}}, {"0.6", "0.5", "0.49995"}, false},
      {"a column past the cut", 6, 2, {{0, 5}, {1, 5}, {3, 5}, {4, 5}}, {"0.6", "0.5", "0.49995", "0.49991"}, true},
      {"a row past the cut", 6, 2, {{1, 1}, {1, 2}, {1, 4}}, {"0.7", "0.6", "0.49991"}, true},
      {"a near-candidate just below the floor",
       6,
       2,
       {{0, 5}, {1, 5}, {3, 5}, {4, 5}},
       {"0.6", "0.5", "0.49995", "0.49989999"},
       false},
      {"a value beyond 1e6", 6, 2, {{4, 5}}, {"1000000.5"}, true},
      {"a value beyond -1e6", 6, 2, {{1, 4}}, {"-2e6"}, true},
      {"a value of 1e6", 6, 2, {{1, 4}}, {"1e6"}, false},
      {"every column kept but one", 6, 5, {}, {}, true},
      {"a long file within the cut", 800, 2, {{5, 799}, {700, 799}}, {"0.75", "0.5"}, false},
      {"a row past the cut late in a long file",
       800,
       2,
       {{796, 796}, {796, 797}, {796, 798}, {796, 799}},
       {"0.7", "0.51", "0.52", "0.53"},
       true},
      {"a column past the cut late in a long file",
       800,
       1,
       {{780, 799}, {790, 799}, {798, 799}},
       {"0.51", "0.49991", "0.6"},
       true},
  };
  for (const auto& c : cases) {
    const std::string path = WriteTempFile("fallback.csv", Framed(ZeroDiagonalTable(c.size, c.cells, c.texts)));
    const std::unique_ptr<TZelkPrimitiveTable> exact = LoadSimilarityTable(path, c.neighbourSize);
    const std::unique_ptr<TZelkPrimitiveTable> near = LoadSimilarityTable(path, c.neighbourSize, kThreshold);
    EXPECT_EQ(DumpAboveThreshold(*near, kThreshold), DumpAboveThreshold(*exact, kThreshold)) << c.title;
    EXPECT_EQ(DumpTable(*near) == DumpTable(*exact), c.pruned) << c.title;
    // The threshold's range: below -0.99 a cut cell's -1.0 could rank among
    // the candidates, so the table is pruned as before.
    EXPECT_EQ(DumpTable(*LoadSimilarityTable(path, c.neighbourSize, -0.995)), DumpTable(*exact)) << c.title;
  }
}

// The errors of a table loaded for a threshold are those of the pruning, in
// its order, also where the first reading stops at a row with too many
// candidates before the row that fails.
TEST(SimilarityLoaderTest, LoadingForAThresholdRaisesThePruningsErrors) {
  const struct {
    const char* title;
    std::vector<std::pair<int, int>> cells;
    std::vector<std::string> texts;
  } cases[] = {
      {"a gap above the diagonal", {{150, 700}}, {""}},
      {"gaps above the diagonal, the lower row's first", {{750, 760}, {40, 41}}, {"", "x"}},
      {"a gap on the diagonal after a row past the cut",
       {{10, 10}, {10, 11}, {10, 12}, {10, 13}, {700, 700}},
       {"0.9", "0.6", "0.7", "0.8", ""}},
      {"a gap before a row past the cut",
       {{100, 799}, {780, 780}, {780, 781}, {780, 782}, {780, 783}},
       {"?", "0.9", "0.6", "0.7", "0.8"}},
      {"a stray field after a row past the cut",
       {{10, 10}, {10, 11}, {10, 12}, {10, 13}, {701, 799}},
       {"0.9", "0.6", "0.7", "0.8", "0.1,5"}},
      {"a stray field before a row past the cut",
       {{701, 799}, {780, 780}, {780, 781}, {780, 782}, {780, 783}},
       {"0.1,5", "0.9", "0.6", "0.7", "0.8"}},
      {"a gap and a stray field", {{12, 40}, {701, 799}}, {"", "0.1,,7"}},
  };
  for (const auto& c : cases) {
    const std::string path = WriteTempFile("errors.csv", Framed(ZeroDiagonalTable(800, c.cells, c.texts)));
    const std::string exact = LoadOutcome([&] { return DumpTable(*LoadSimilarityTable(path, 2)); });
    EXPECT_THAT(exact, testing::StartsWith("error: ")) << c.title;
    EXPECT_EQ(LoadOutcome([&] { return DumpTable(*LoadSimilarityTable(path, 2, 0.5)); }), exact) << c.title;
  }
}

// Every way of writing a number (or something that is none) reads the
// same for a threshold as for the pruning: a cell above the threshold 0.6
// or not, its value, or the error of a cell without one. The texts lie
// around the threshold's floors and beyond the shapes read from their
// leading digits alone.
TEST(SimilarityLoaderTest, LoadingForAThresholdReadsEveryNumberAsThePruningDoes) {
  const char* texts[] = {
      "0.61",
      "0.6",
      "0.59995",
      "0.59991",
      "0.5999",
      "0.59989999",
      "0.599",
      "0.59",
      "0.6000001",
      ".61",
      "61e-2",
      "6.1E-1",
      "+0.61",
      " 0.61",
      "0.61 ",
      "\"0.61\"",
      "-0",
      "-.0",
      "-0.61",
      "1",
      "1.",
      "999999.99",
      "1000000",
      "-1000000.5",
      "0.6100000000000000001",
      "0.59999999999999999",
      "06.1e-1",
      "0.6.1",
      "-",
      "x",
      "1e400",
      "nan",
      "inf",
      "0.61,",
  };
  for (const char* text : texts) {
    for (const int neighbourSize : {1, 2}) {
      const std::string path =
          WriteTempFile("numbers.csv", Framed(ZeroDiagonalTable(6, {{1, 4}, {4, 4}}, {text, text})));
      const std::string exact =
          LoadOutcome([&] { return DumpAboveThreshold(*LoadSimilarityTable(path, neighbourSize), 0.6); });
      EXPECT_EQ(LoadOutcome([&] { return DumpAboveThreshold(*LoadSimilarityTable(path, neighbourSize, 0.6), 0.6); }),
                exact)
          << text << ", neighbour size " << neighbourSize;
    }
  }
}
