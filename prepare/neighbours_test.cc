// Neighbour lists against the square rows they stand for. The lists are
// checked two ways: in the library, against every square row that Compute
// writes, ranked plainly by the number its text reads as, for tiles of
// every size and several threads; and through the whole command, against
// the text of the square files it writes for the same ratings, for every
// measure and the options that change values. The rating sets are made to
// tie: repeated rows, few distinct values, few decimals.
#include "prepare/neighbours.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "prepare/prepare_test_util.h"
#include "prepare/table_writer.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/list_table.h"

namespace {

// The number a text reads as.
double ReadNumber(const std::string& text) {
  // Stays 0 when the text holds no number or one out of a double's range, since from_chars leaves
  // it untouched then; the caller still gets a value to go on with.
  double number = 0;
  // The end pointer is checked as well as the error, because from_chars stops quietly at the first
  // character it can't use: "0.5x" would read as 0.5 without it. An empty text is an error too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return number;
}

// Ranking in the library compares WrittenValue, while the files hold text, so the two must agree
// to the last bit. The test formats each value at 1 to 17 decimals, reads the text back and
// compares exactly.
TEST(WrittenValueTest, IsTheNumberTheFixedTextReadsAs) {
  // 0.25, 0.125 and 0.0625 are exact in binary, so they are true ties at 1, 2 and 3 decimals:
  // 0.125 lies exactly between 0.12 and 0.13. The values ending in 5 at the seventh decimal lie
  // next to a boundary at 6 decimals, where 0.9999995 may also carry into 1.000000. The tiny ones
  // must come out as 0 at every count of decimals tried.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                -0.5,
                                0.25,
                                0.125,
                                0.0625,
                                -0.0000004,
                                -0.0000005,
                                0.0000005,
                                0.1234565,
                                0.9999995,
                                -0.9999995,
                                0.99999999999999989,
                                1e-300,
                                -1e-300,
                                4.9406564584124654e-324,
                                std::nextafter(0.5, 0.0),
                                std::nextafter(0.05, 1.0)};
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> anywhere(-1.0, 1.0);
  for (int k = 0; k < 2000; ++k) values.push_back(anywhere(random));
  // Values a hair from a rounding boundary of some decimals.
  for (int d = 1; d <= 17; ++d) {
    // For d = 2 this is 0.305, halfway between 0.30 and 0.31 at 2 decimals. The sum is itself
    // rounded to a double, so the neighbouring doubles on both sides are tried as well. At d = 17
    // the added 5e-18 is less than half the spacing of doubles near 0.3, and the sum is just 0.3.
    const double boundary = 0.5 * std::pow(10.0, -d) + 0.3;
    values.push_back(boundary);
    values.push_back(std::nextafter(boundary, 0.0));
    // The negated value lies just past the boundary on the far side from 0, so rounding is also
    // tried for negative numbers.
    values.push_back(-std::nextafter(boundary, 1.0));
  }
  for (int decimals = 1; decimals <= 17; ++decimals) {
    for (double value : values) {
      char text[kMaxNumberText];
      // FormatFixed fills text while the arguments are evaluated, before the constructor copies
      // from it, and its result bounds the copy, so no terminating null is relied on.
      const std::string written(text, FormatFixed(value, decimals, text));
      // An exact comparison with no tolerance, though -0.0 and 0.0 count as equal here, so the
      // sign of a zero is not checked.
      EXPECT_EQ(WrittenValue(value, decimals), ReadNumber(written)) << value << " at " << decimals << ": " << written;
    }
  }
}

// A users-by-items matrix of tied ratings: of every few users one repeats
// an earlier user's row, some users rate one item or give one value only,
// and values are whole or half numbers from 1 to 5.
struct TRandomRatings {
  int users = 0;
  int items = 0;
  // MakeTiedRatings leaves no user's row empty.
  std::vector<std::vector<std::pair<int, double>>> rows;  // per user: (item, value), items ascending
};

// One draw per user, kind, picks the sort of row: below 0.2 a copy of an earlier row, then up to
// 0.3 a single rating, up to 0.4 one value throughout, and otherwise mixed values. items must be 1
// or more, since it bounds a draw from 0 to items - 1 and divides in u % items.
TRandomRatings MakeTiedRatings(std::mt19937& random, int users, int items) {
  TRandomRatings made;
  made.users = users;
  made.items = items;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Between 0.1 and 0.6, drawn once for the whole matrix, so some matrices have many pairs that
  // share no item and others have few.
  const double density = 0.1 + 0.5 * unit(random);
  for (int u = 0; u < users; ++u) {
    std::vector<std::pair<int, double>> row;
    const double kind = unit(random);
    // User 0 has no earlier row to copy, so its low draws fall through to the single rating.
    if (u > 0 && kind < 0.2) {
      // Two equal rows have the same similarity to any third row, which forces the tie to be
      // settled by row number. The source may itself be a copy, so groups of more than two equal
      // rows arise.
      row = made.rows[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, u - 1)(random))];
    } else if (kind < 0.3) {
      row.push_back({std::uniform_int_distribution<int>(0, items - 1)(random), 4.0});
    } else {
      // A flat row has no spread: taking its own mean away leaves only zeros, an edge case for
      // measures that centre the ratings.
      const bool flat = kind < 0.4;
      for (int i = 0; i < items; ++i) {
        if (unit(random) >= density) continue;
        // Half steps from 1.0 to 5.0: a draw of 3 gives 2.5. All of them are exact doubles, so
        // equal ratings are equal to the bit.
        row.push_back({i, flat ? 3.0 : 1.0 + 0.5 * std::uniform_int_distribution<int>(0, 8)(random)});
      }
      // At low density a row can miss every item; it then gets one rating, for example item 1 for
      // user 7 of 6 items.
      if (row.empty()) row.push_back({u % items, 2.0});
    }
    made.rows.push_back(row);
  }
  return made;
}

// Packs the rows end to end: rows of 2 and 1 ratings give starts {0, 2, 3}, one more start than
// there are rows. The number of items is not kept, which is why callers pass it to TransposeRows;
// an item nobody rated would otherwise go unnoticed.
TSparseRows ByUser(const TRandomRatings& ratings) {
  TSparseRows rows;
  rows.starts.push_back(0);
  for (const auto& row : ratings.rows) {
    for (const auto& [item, value] : row) {
      rows.columns.push_back(static_cast<std::uint32_t>(item));
      rows.values.push_back(value);
    }
    rows.starts.push_back(rows.columns.size());
  }
  return rows;
}

// The plain list of row a: its square row's cells but the diagonal, ranked
// by the number their text reads as, descending, then by partner, cut to
// the first k and to those above the minimum.
std::vector<TSimilarityRows::TPartner> PlainList(const std::vector<double>& row, int a, int k, int decimals,
                                                 std::optional<double> minimum) {
  // The number ranked by and the double reported are kept apart, because the order follows the
  // rounded text while the list must return the unrounded cell.
  struct TCell {
    double read;
    TSimilarityRows::TPartner partner;
  };
  std::vector<TCell> cells;
  for (std::size_t b = 0; b < row.size(); ++b) {
    if (static_cast<int>(b) == a) continue;
    char text[kMaxNumberText];
    const double read = ReadNumber(std::string(text, FormatFixed(row[b], decimals, text)));
    // The minimum is held against the number read, not the raw cell: 0.3004 at 3 decimals reads as
    // 0.300, which is not above 0.3, so it is left out.
    if (minimum && !(read > *minimum)) continue;
    cells.push_back({read, {static_cast<std::uint32_t>(b), row[b]}});
  }
  // Cells were added by ascending partner and a stable sort keeps that order among equals, which
  // gives the tie rule. At 1 decimal, 0.96 and 1.0 both read as 1.0, so the lower row comes first
  // even if its raw value is the smaller.
  std::stable_sort(cells.begin(), cells.end(), [](const TCell& x, const TCell& y) { return x.read > y.read; });
  std::vector<TSimilarityRows::TPartner> list;
  for (std::size_t j = 0; j < cells.size() && static_cast<int>(j) < k; ++j) list.push_back(cells[j].partner);
  return list;
}

std::string Describe(const std::vector<TSimilarityRows::TPartner>& list) {
  std::string text;
  for (const auto& partner : list) {
    char number[40];
    // 17 significant digits tell any two different doubles apart, so a mismatch in the last bit
    // shows in the message. The longest text is 10 digits, a colon, 24 characters of number and a
    // space, which fits in 40 with the null.
    std::snprintf(number, sizeof number, "%u:%.17g ", partner.row, partner.value);
    text += number;
  }
  return text;
}

// The expected lists come from Compute and PlainList, which use neither heaps, tiles nor threads.
// One square is built per rating set, measure and side, then each cut is compared with it under
// several tile and thread settings.
TEST(NeighbourListsTest, EachListIsTheTopOfItsSquareRowForEveryTileAndThreadCount) {
  std::mt19937 random(11);
  const TMeasure measures[] = {TMeasure::kCosine, TMeasure::kCentred, TMeasure::kAdjusted, TMeasure::kPearson,
                               TMeasure::kJaccard};
  for (int round = 0; round < 12; ++round) {
    // From 20 users and 6 items up to 53 users; the items go from 6 to 10 and start over.
    const TRandomRatings ratings = MakeTiedRatings(random, 20 + round * 3, 6 + round % 5);
    const TSparseRows byUser = ByUser(ratings);
    const TSparseRows byItem = TransposeRows(byUser, ratings.items);
    for (TMeasure measure : measures) {
      TSimilarityOptions similarity;
      similarity.measure = measure;
      // Shrink is on in rounds 1, 4, 7 and 10 and the higher support in rounds 2, 6 and 10, so
      // round 10 tries both together.
      similarity.shrink = round % 3 == 1 ? 2.5 : 0;
      similarity.minSupport = round % 4 == 2 ? 2 : 1;
      for (int side = 0; side < 2; ++side) {
        // Side 0 compares users and side 1 items, by swapping the two forms of the same ratings.
        // rows refers to both without copying, so they must outlive it.
        const TSimilarityRows rows(side == 0 ? byUser : byItem, side == 0 ? byItem : byUser, similarity);
        const int n = rows.RowCount();
        std::vector<std::vector<double>> square(static_cast<std::size_t>(n),
                                                std::vector<double>(static_cast<std::size_t>(n)));
        TSimilarityRows::TWorkspace workspace = rows.MakeWorkspace();
        for (int a = 0; a < n; ++a) rows.Compute(a, workspace, square[static_cast<std::size_t>(a)].data());

        // The cuts reach different paths: a minimum of 0.0 leaves out every cell that step 2 would
        // add, -0.25 lets in zeros and small negatives, and n + 5 asks for more partners than the
        // n - 1 there are. One decimal makes many ties; 16 and 17 make the written value nearly as
        // fine as the double.
        const struct {
          int neighbours;
          std::optional<double> minimum;
          int decimals;
        } cuts[] = {{1, std::nullopt, 6}, {3, std::nullopt, 1},  {4, 0.0, 2},
                    {5, -0.25, 1},        {2, 0.3, 3},           {n + 5, std::nullopt, 2},
                    {n - 1, -1.0, 17},    {2, std::nullopt, 17}, {3, std::nullopt, 16}};
        for (const auto& cut : cuts) {
          // Tiles of the default size, of one row, of a few rows and of all n rows. Writing the
          // first element as std::pair fixes the type of the list; the others are converted to it.
          for (const auto& [tile, threads] : {std::pair{0, 1}, {1, 3}, {2, 1}, {5, 4}, {n, 2}}) {
            TNeighbourOptions options;
            options.neighbours = cut.neighbours;
            options.minSimilarity = cut.minimum;
            options.decimals = cut.decimals;
            options.threads = threads;
            options.tileRows = tile;
            const TNeighbourLists lists = ComputeNeighbourLists(rows, options);
            // Fatal, because the slices below index starts up to n and would read past a shorter
            // vector.
            ASSERT_EQ(lists.starts.size(), static_cast<std::size_t>(n) + 1);
            for (int a = 0; a < n; ++a) {
              const std::vector<TSimilarityRows::TPartner> got(
                  lists.entries.begin() + static_cast<std::ptrdiff_t>(lists.starts[static_cast<std::size_t>(a)]),
                  lists.entries.begin() + static_cast<std::ptrdiff_t>(lists.starts[static_cast<std::size_t>(a) + 1]));
              const std::vector<TSimilarityRows::TPartner> want =
                  PlainList(square[static_cast<std::size_t>(a)], a, cut.neighbours, cut.decimals, cut.minimum);
              bool same = got.size() == want.size();
              for (std::size_t j = 0; same && j < got.size(); ++j) {
                // Values are compared by their bytes, so 0.0 and -0.0 differ here although ==
                // would call them equal: the list must carry the very double of the square cell.
                same = got[j].row == want[j].row && std::memcmp(&got[j].value, &want[j].value, sizeof(double)) == 0;
              }
              EXPECT_TRUE(same) << "round " << round << ", measure " << MeasureName(measure) << ", side " << side
                                << ", row " << a << ", K " << cut.neighbours << ", decimals " << cut.decimals
                                << ", tile " << tile << ", threads " << threads << "\n got  " << Describe(got)
                                << "\n want " << Describe(want);
            }
          }
        }
      }
    }
  }
}

// A process of a shared run lists only its own rows, each whole; every
// list must still be the top of its square row, whatever rows are taken
// with it and in whatever order.
TEST(NeighbourListsTest, TheListsOfSelectedRowsAreTheTopsOfTheirSquareRows) {
  // The same comparison as the test above, but through ComputeNeighbourListsOfRows, with the
  // square still holding every row so that partners outside the selection are expected too.
  std::mt19937 random(23);
  const TMeasure measures[] = {TMeasure::kCosine, TMeasure::kCentred, TMeasure::kAdjusted, TMeasure::kPearson,
                               TMeasure::kJaccard};
  for (int round = 0; round < 4; ++round) {
    const TRandomRatings ratings = MakeTiedRatings(random, 25 + round * 7, 5 + round);
    const TSparseRows byUser = ByUser(ratings);
    const TSparseRows byItem = TransposeRows(byUser, ratings.items);
    for (TMeasure measure : measures) {
      TSimilarityOptions similarity;
      similarity.measure = measure;
      similarity.shrink = round == 1 ? 2.5 : 0;
      similarity.minSupport = round == 2 ? 2 : 1;
      for (int side = 0; side < 2; ++side) {
        const TSimilarityRows rows(side == 0 ? byUser : byItem, side == 0 ? byItem : byUser, similarity);
        const int n = rows.RowCount();
        std::vector<std::vector<double>> square(static_cast<std::size_t>(n),
                                                std::vector<double>(static_cast<std::size_t>(n)));
        TSimilarityRows::TWorkspace workspace = rows.MakeWorkspace();
        for (int a = 0; a < n; ++a) rows.Compute(a, workspace, square[static_cast<std::size_t>(a)].data());
        // Every third row from the last down, then the first two: not in row order.
        std::vector<std::uint32_t> selected;
        // With n = 25 this gives 24, 21, ... 3, 0, and the two rows added after it repeat row 0.
        // With n = 5 it gives 4, 1 and row 1 comes twice. A repeated row must get its full list at
        // each place.
        for (int r = n - 1; r >= 0; r -= 3) selected.push_back(static_cast<std::uint32_t>(r));
        selected.push_back(0);
        selected.push_back(1);
        const struct {
          int neighbours;
          std::optional<double> minimum;
          int decimals;
        } cuts[] = {{1, std::nullopt, 6}, {4, 0.0, 2}, {5, -0.25, 1}, {n + 5, std::nullopt, 2}, {3, std::nullopt, 17}};
        for (const auto& cut : cuts) {
          TNeighbourOptions options;
          options.neighbours = cut.neighbours;
          options.minSimilarity = cut.minimum;
          options.decimals = cut.decimals;
          // 1, 2, 3 and again 1 thread over the four rounds; the last round also uses tiles of 2
          // rows in place of the default.
          options.threads = 1 + round % 3;
          options.tileRows = round == 3 ? 2 : 0;
          const TNeighbourLists lists = ComputeNeighbourListsOfRows(rows, options, selected);
          ASSERT_EQ(lists.starts.size(), selected.size() + 1);
          for (std::size_t k = 0; k < selected.size(); ++k) {
            // Lists are found by place in the selection, not by row number: list k belongs to row
            // selected[k].
            const int a = static_cast<int>(selected[k]);
            const std::vector<TSimilarityRows::TPartner> got(
                lists.entries.begin() + static_cast<std::ptrdiff_t>(lists.starts[k]),
                lists.entries.begin() + static_cast<std::ptrdiff_t>(lists.starts[k + 1]));
            const std::vector<TSimilarityRows::TPartner> want =
                PlainList(square[static_cast<std::size_t>(a)], a, cut.neighbours, cut.decimals, cut.minimum);
            bool same = got.size() == want.size();
            for (std::size_t j = 0; same && j < got.size(); ++j) {
              same = got[j].row == want[j].row && std::memcmp(&got[j].value, &want[j].value, sizeof(double)) == 0;
            }
            EXPECT_TRUE(same) << "round " << round << ", measure " << MeasureName(measure) << ", side " << side
                              << ", row " << a << ", K " << cut.neighbours << "\n got  " << Describe(got) << "\n want "
                              << Describe(want);
          }
        }
      }
    }
  }
  // No rows selected: no lists.
  const TSparseRows byUser = ByUser(MakeTiedRatings(random, 6, 3));
  const TSparseRows byItem = TransposeRows(byUser, 3);  // the rows hold both by reference
  const TSimilarityRows rows(byUser, byItem, {TMeasure::kCosine});
  // starts keeps its leading 0 even with no lists, so its size is still one more than the number
  // of lists.
  EXPECT_EQ(ComputeNeighbourListsOfRows(rows, {}, {}).starts, std::vector<std::size_t>{0});
}

TEST(NeighbourListsTest, ARowSharingNoColumnListsItsFirstPartnersAtZero) {
  // Rows 0 and 1 share column 0; rows 2 and 3 share nothing with anyone.
  TSparseRows byUser;
  // One rating per row: the ratings 1 and 2 in column 0 belong to rows 0 and 1, and rows 2 and 3
  // have a column each to themselves.
  byUser.starts = {0, 1, 2, 3, 4};
  byUser.columns = {0, 0, 1, 2};
  byUser.values = {1, 2, 3, 4};
  const TSparseRows byItem = TransposeRows(byUser, 3);
  const TSimilarityRows rows(byUser, byItem, {TMeasure::kCosine});
  TNeighbourOptions options;
  options.neighbours = 2;
  // With one row to a tile, the only co-rated pair, 0 and 1, spans two tiles.
  options.tileRows = 1;
  const TNeighbourLists lists = ComputeNeighbourLists(rows, options);
  // Rows 0 and 1 have cosine 1 * 2 / (1 * 2) = 1 and, needing a second partner, take the first row
  // they share nothing with, row 2, at 0. Rows 2 and 3 have only zeros and list their two
  // lowest-numbered partners.
  const std::vector<std::vector<std::pair<std::uint32_t, double>>> want = {
      {{1, 1.0}, {2, 0.0}}, {{0, 1.0}, {2, 0.0}}, {{0, 0.0}, {1, 0.0}}, {{0, 0.0}, {1, 0.0}}};
  for (std::size_t a = 0; a < want.size(); ++a) {
    std::vector<std::pair<std::uint32_t, double>> got;
    for (std::size_t k = lists.starts[a]; k < lists.starts[a + 1]; ++k) {
      got.push_back({lists.entries[k].row, lists.entries[k].value});
    }
    EXPECT_EQ(got, want[a]) << "row " << a;
  }
  // With a minimum of 0 the cells of 0 are left out.
  options.minSimilarity = 0.0;
  const TNeighbourLists above = ComputeNeighbourLists(rows, options);
  // Rows 0 and 1 keep each other and rows 2 and 3 list nobody; an empty list shows as a start
  // equal to the next one.
  EXPECT_EQ(above.starts, (std::vector<std::size_t>{0, 1, 2, 2, 2}));
}

// The command's files, cut at CR LF: the square forms read back field by
// field (names may be quoted and hold commas), the lists as the text of
// their lines.
std::vector<std::string> SplitFields(const std::string& line) {
  // Starts with one field, so an empty line gives one empty field and a trailing comma gives an
  // empty last one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    // The quote flips the state and is also kept in the field, so names can be copied into the
    // expected files exactly as written. A doubled quote flips twice and changes nothing.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// The rating list the square matrix file stands for.
std::string RatingListOf(const std::string& squareMatrix) {
  const std::vector<std::string> lines = SplitLines(squareMatrix, "\r\n");
  const std::vector<std::string> items = SplitFields(lines[0]);
  std::string list = "user,item,value\r\n";
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> cells = SplitFields(lines[r]);
    for (std::size_t c = 1; c < cells.size(); ++c) {
      // An empty cell is an item the user did not rate. Values are copied as text, so a difference
      // in number format would show. Column 0 holds the user's name, hence the start at 1.
      if (!cells[c].empty()) list += cells[0] + "," + items[c] + "," + cells[c] + "\r\n";
    }
  }
  return list;
}

// The neighbour list the framed square similarity file stands for: every
// row's diagonal in row order, then each row's other cells ranked by the
// number their text reads as, descending, then by column, the first k of
// those above the minimum.
std::string NeighbourListOf(const std::string& square, int k, std::optional<double> minimum) {
  const std::vector<std::string> lines = SplitLines(square, "\r\n");
  const std::vector<std::string> names = SplitFields(lines[2]);
  std::string list = lines[0] + "\r\n\r\nsource,target,similarity\r\n";
  for (std::size_t r = 3; r + 2 < lines.size(); ++r) {
    const std::vector<std::string> cells = SplitFields(lines[r]);
    list += cells[0] + "," + cells[0] + "," + cells[r - 2] + "\r\n";
  }
  for (std::size_t r = 3; r + 2 < lines.size(); ++r) {
    const std::vector<std::string> cells = SplitFields(lines[r]);
    const std::size_t self = r - 2;
    std::vector<std::pair<double, std::size_t>> ranked;
    for (std::size_t c = 1; c < cells.size(); ++c) {
      const double read = ReadNumber(cells[c]);
      if (c != self && (!minimum || read > *minimum)) ranked.push_back({read, c});
    }
    // As in PlainList, stability settles ties by column, since the cells were gathered from left
    // to right.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (std::size_t j = 0; j < ranked.size() && static_cast<int>(j) < k; ++j) {
      list += cells[0] + "," + names[ranked[j].second] + "," + cells[ranked[j].second] + "\r\n";
    }
  }
  return list + "\r\n# end\r\n";
}

// The node names in the order nodeloom numbers them: a neighbour list's
// order of first appearance, and a framed square file's row order.
std::vector<std::string> ListNodeOrder(const std::string& path) {
  TTextList lines;
  lines.LoadFromFile(path);
  // Reads the file with the program's own reader, so the order is the one a user of the file would
  // get rather than one worked out by the test. The names are copied because the table goes away
  // on return.
  const std::unique_ptr<TListTable> table = TListTable::ReadNeighbours(lines, path);
  std::vector<std::string> names;
  for (int r = 0; r < table->RowCount(); ++r) names.emplace_back(table->RowNames()[r]);
  return names;
}
std::vector<std::string> SquareNodeOrder(const std::string& framed) {
  std::vector<std::string> lines = SplitLines(framed, "\r\n");
  // Drops the two lines that open the frame and the two that close it, leaving the names line and
  // the rows; the text must have at least those four lines.
  const TZelkPrimitiveTable table(std::vector<std::string>(lines.begin() + 2, lines.end() - 2));
  std::vector<std::string> names;
  for (int r = 0; r < table.RowCount(); ++r) names.emplace_back(table.RowNames()[r]);
  return names;
}

// The square run supplies the reference: its files are turned into the expected lists as text, and
// the list runs with the same options must match them byte for byte.
TEST(NeighbourListsCommandTest, ListsAreTheTopOfTheSquareFilesRowsForEveryMeasure) {
  std::mt19937 random(5);
  for (int round = 0; round < 10; ++round) {
    const TRandomRatings made = MakeTiedRatings(random, 15 + 4 * round, 5 + round % 6);
    // Names that need quotes, and ids that sort numerically for the items.
    std::string text = "user,item,rating\n";
    for (int u = 0; u < made.users; ++u) {
      for (const auto& [item, value] : made.rows[static_cast<std::size_t>(u)]) {
        char line[80];
        // Items are numbered 10, 20 and so on; with ten items the last is 100, which sorts after
        // 20 as a number but before it as text. %g writes 4.0 as 4.
        std::snprintf(line, sizeof line, "\"fan %02d\",%d,%g\n", u, 10 * (item + 1), value);
        text += line;
      }
    }
    TScratchDir folder("prepare");
    const std::string ratings = folder.Write("r.csv", text);
    for (const char* measure : {"cosine", "centred", "adjusted", "pearson", "jaccard"}) {
      std::vector<std::string> options = {"-m", measure};
      if (round % 3 == 1) options.insert(options.end(), {"--shrink", "1.5"});
      if (round % 4 == 3) options.insert(options.end(), {"--min-support", "2"});
      // Two decimals in even rounds make many cells read the same, so the tie order is tried
      // through the command too.
      const std::string decimals = round % 2 == 0 ? "2" : "6";
      options.insert(options.end(), {"--decimals", decimals});
      // A copy, so that the list runs below start from the same options without the square run's
      // own arguments.
      std::vector<std::string> square = options;
      square.insert(square.end(), {"-q", "-o", folder.File("square"), ratings});
      ASSERT_EQ(RunPrepare(square).status, 0);
      const std::string squareMatrix = ReadFile(folder.File("square-matrix.csv"));
      const std::string squareUsers = ReadFile(folder.File("square-users.csv"));
      const std::string squareItems = ReadFile(folder.File("square-items.csv"));
      const struct {
        int neighbours;
        std::optional<double> minimum;
      } cuts[] = {{1, std::nullopt}, {4, std::nullopt}, {3, 0.1}, {6, -0.5}, {1000, std::nullopt}};
      for (const auto& cut : cuts) {
        std::string bytes[2][3];
        for (int run = 0; run < 2; ++run) {
          std::vector<std::string> args = options;
          args.insert(args.end(), {"-q", "--neighbours", std::to_string(cut.neighbours), "-j", run == 0 ? "1" : "4"});
          // to_string keeps six decimals, enough for these minima: 0.1 becomes 0.100000, which
          // reads back as the same double.
          if (cut.minimum) args.insert(args.end(), {"--min-similarity", std::to_string(*cut.minimum)});
          args.insert(args.end(), {"-o", folder.File("lists"), ratings});
          const TRunResult result = RunPrepare(args);
          ASSERT_EQ(result.status, 0) << result.err;
          // Both runs write to the same prefix, so the first run's files must be read before the
          // second replaces them.
          bytes[run][0] = ReadFile(folder.File("lists-matrix.csv"));
          bytes[run][1] = ReadFile(folder.File("lists-users.csv"));
          bytes[run][2] = ReadFile(folder.File("lists-items.csv"));
        }
        const std::string shows = "round " + std::to_string(round) + ", " + measure + ", K " +
                                  std::to_string(cut.neighbours) + ", minimum " +
                                  (cut.minimum ? std::to_string(*cut.minimum) : "none");
        // The rating list holds what was rated, so it is the same whatever K and minimum are.
        EXPECT_EQ(bytes[0][0], RatingListOf(squareMatrix)) << shows;
        EXPECT_EQ(bytes[0][1], NeighbourListOf(squareUsers, cut.neighbours, cut.minimum)) << shows;
        EXPECT_EQ(bytes[0][2], NeighbourListOf(squareItems, cut.neighbours, cut.minimum)) << shows;
        for (int f = 0; f < 3; ++f) EXPECT_EQ(bytes[1][f], bytes[0][f]) << shows << ", file " << f << " on 4 threads";
        // The lists number the nodes as the square files do, whichever
        // partners the first blocks name.
        EXPECT_EQ(ListNodeOrder(folder.File("lists-users.csv")), SquareNodeOrder(squareUsers)) << shows;
        EXPECT_EQ(ListNodeOrder(folder.File("lists-items.csv")), SquareNodeOrder(squareItems)) << shows;
      }
    }
  }
}

// The 3 users and 3 items give squares of 9 cells each. As lists, the matrix is a header and 5
// ratings, 6 lines; for K = 1 the users' and items' lists are a header, 3 diagonals and 3
// partners, 7 lines.
TEST(NeighbourListsCommandTest, BothFormsSayWhatTheyWillWrite) {
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("r.csv", "u,i,v\na,x,1\na,y,2\nb,x,3\nc,y,4\nc,z,5\n");
  const TRunResult square = RunPrepare({"-o", folder.File("s"), ratings});
  ASSERT_EQ(square.status, 0);
  EXPECT_THAT(square.err, testing::HasSubstr("nodeloom-prepare: the square files will hold 9, 9 and 9 cells "
                                             "(matrix, users, items), about "));
  const TRunResult lists = RunPrepare({"--neighbours", "1", "-o", folder.File("l"), ratings});
  ASSERT_EQ(lists.status, 0);
  EXPECT_THAT(lists.err, testing::HasSubstr("nodeloom-prepare: the lists will hold 6, 7 and 7 lines "
                                            "(matrix, users, items), about "));
  const TRunResult cut = RunPrepare({"--neighbours", "5", "--min-similarity", "0.2", "-o", folder.File("c"), ratings});
  ASSERT_EQ(cut.status, 0);
  // K = 5 is capped at the 2 other rows, so 1 + 3 + 3 * 2 = 10. With a minimum the true number is
  // known only once the similarities are, hence "at most".
  EXPECT_THAT(cut.err, testing::HasSubstr("nodeloom-prepare: the lists will hold at most 6, 10 and 10 lines"));
  // The estimate is within a few bytes a line of what is written.
  for (const char* prefix : {"s", "l"}) {
    std::size_t written = 0;
    for (const char* file : {"-matrix.csv", "-users.csv", "-items.csv"}) {
      written += ReadFile(folder.File(std::string(prefix) + file)).size();
    }
    const std::string& err = prefix[0] == 's' ? square.err : lists.err;
    // Skips the 6 characters of "about " and reads up to the next space. The figure is compared
    // with a byte count as it stands, so it has to be printed in plain bytes at this size.
    const std::size_t at = err.find("about ") + 6;
    const double estimate = ReadNumber(err.substr(at, err.find(' ', at) - at));
    EXPECT_NEAR(estimate, static_cast<double>(written), 0.25 * static_cast<double>(written)) << prefix;
  }
}

TEST(NeighbourListsCommandTest, ASquareRunThatCannotFitIsRefusedBeforeAnyWork) {
  // A million users of one rating each: the users' square would be about
  // 9 TB; the lists are small.
  TScratchDir folder("prepare");
  std::string text;
  // The longest line, such as "999999,9,5" with its line end, is 11 bytes, so a million of them
  // fit without growing the string.
  text.reserve(16'000'000);
  for (int u = 0; u < 1'000'000; ++u) {
    text += std::to_string(u) + "," + std::to_string(u % 10) + "," + std::to_string(u % 5 + 1) + "\n";
  }
  const std::string ratings = folder.Write("million.csv", text);
  const TRunResult run = RunPrepare({"-o", folder.File("m"), ratings});
  EXPECT_EQ(run.status, 2);
  // A million users by 10 items, users by users, and 10 by 10. About 9 bytes a cell, the length of
  // "0.000000,", gives the 9.0 TB.
  EXPECT_THAT(run.err, testing::HasSubstr("nodeloom-prepare: the square files will hold 10000000, 1000000000000 and "
                                          "100 cells (matrix, users, items), about 9.0 TB\n"));
  // The free space depends on the machine, so it is matched by a pattern; the test needs a disk
  // with less than 9.0 TB free. The closing $ makes this message the last thing written.
  EXPECT_THAT(run.err, testing::ContainsRegex("nodeloom-prepare: error: the square files would take about 9.0 TB, "
                                              "more than the [0-9.]+ (bytes|kB|MB|GB|TB|PB) free in " +
                                              folder.Path().string() +
                                              "; --neighbours 50 writes each user's and item's 50 strongest "
                                              "partners instead\n$"));
  // The input is still the only file in the folder, so the refusal came before any output file was
  // left there.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"million.csv"});
}

}  // namespace
