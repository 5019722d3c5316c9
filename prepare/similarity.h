// Similarity: the rows of the users' (or the items') similarity matrix,
// computed one row at a time from the sparse ratings, so the square matrix
// is never held whole.
//
// Definitions, for two users a and b (items likewise, with the roles of
// users and items swapped). R(a) is the set of items a rated, r_ai a's
// value for item i, C = R(a) ∩ R(b) the co-rated items, n = |C|:
//   cosine    Σ_{i∈C} r_ai r_bi / ( sqrt(Σ_{i∈R(a)} r_ai²) · sqrt(Σ_{i∈R(b)} r_bi²) ):
//             the cosine of the two rows, missing values as 0.
//   centred   the same after subtracting from each of a's values a's own
//             mean over R(a) (and from b's, b's mean): the cosine of
//             mean-centred rows, missing as 0.
//   adjusted  the same as cosine after subtracting from each value the mean
//             of the other side: in the users' matrix each r_ai loses item
//             i's mean over all its raters; in the items' matrix each value
//             loses the user's mean over all the user's ratings.
//   pearson   the correlation over C alone: each value centred on its row's
//             mean over C, then the cosine of those centred values over C;
//             n < 2 gives 0.
//   jaccard   n / |R(a) ∪ R(b)|, on the rated pairs (values ignored).
// A zero denominator gives 0. Then shrinkage: s · n / (n + H) when H > 0.
// Then n < min support gives 0. Values are clamped to [-1, 1] against
// round-off. The diagonal is 1 whatever the above gives.
//
// A mean of values that are all equal is that value exactly (a rounded sum
// could miss it by a unit in the last place and leave round-off where the
// definition has 0), so a user with no spread is centred to zeros.
//
// Range: each row's values are first multiplied by a power of two that
// brings the largest into [1, 2), so values near the largest or the
// smallest double neither overflow nor vanish in the sums; no measure
// changes when a row is scaled, and for ordinary values the result is the
// same double as without it.
//
// Exact symmetry: every sum over C runs through the co-rated entries in
// ascending column order, whichever of a and b owns the row being computed,
// and the terms are products and differences of the same doubles, so cell
// (a, b) and cell (b, a) are the same double bit for bit.
//
// Cost: a row a costs Σ_{i∈R(a)} |raters of i| (twice for pearson) plus the
// row's length; a whole matrix costs Σ_i |raters of i|² over the columns.
//
//   TSimilarityRows rows(ratings.byUser, ratings.byItem, {TMeasure::kCosine});
//   TSimilarityRows::TWorkspace workspace = rows.MakeWorkspace();
//   std::vector<double> row(rows.RowCount());
//   rows.Compute(0, workspace, row.data());
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "prepare/ratings.h"

enum class TMeasure { kCosine, kCentred, kAdjusted, kPearson, kJaccard };

// The measure named text ("cosine", "centred", "adjusted", "pearson",
// "jaccard"), or nullopt.
std::optional<TMeasure> ParseMeasure(std::string_view text);

// The name of a measure, as ParseMeasure takes it.
std::string_view MeasureName(TMeasure measure);

struct TSimilarityOptions {
  TMeasure measure = TMeasure::kCentred;  // the measure
  double shrink = 0;                      // H of the shrinkage; 0 for none
  int minSupport = 1;                     // pairs with fewer co-rated columns are 0
};

class TSimilarityRows {
 public:
  // The sums of row a with one other row b, for the cosine measures and
  // jaccard: 16 bytes, so one row's accumulator is one memory access.
  struct TSum {
    double product = 0;       // Σ over C of the two values' product
    std::uint32_t count = 0;  // n, the co-rated columns
  };

  // The sums of row a with one other row b for pearson, in one cache line.
  struct TPearsonSums {
    double sumA = 0;          // Σ over C of a's values, then their mean
    double sumB = 0;          // Σ over C of b's values, then their mean
    double firstA = 0;        // a's value at the first co-rated column
    double firstB = 0;        // b's value there
    double products = 0;      // Σ over C of the centred values' product
    double squaresA = 0;      // Σ over C of a's centred values squared
    double squaresB = 0;      // Σ over C of b's centred values squared
    std::uint32_t count = 0;  // n, the co-rated columns
    bool spreadA = false;     // a's values over C are not all equal
    bool spreadB = false;     // b's values over C are not all equal

    // Adds one co-rated column, where a holds x and b holds y, to the first
    // pass's sums.
    void Add(double x, double y) {
      if (count == 0) {
        firstA = x;
        firstB = y;
      }
      spreadA |= x != firstA;
      spreadB |= y != firstB;
      ++count;
      sumA += x;
      sumB += y;
    }
  };

  // Scratch space of one thread: one accumulator per row.
  struct TWorkspace {
    std::vector<TSum> sums;             // the cosine measures and jaccard
    std::vector<TPearsonSums> pearson;  // pearson
  };

  // One cell of a row: the partner's row and the similarity, the double
  // Compute writes for that cell.
  struct TPartner {
    std::uint32_t row = 0;  // the partner
    double value = 0;       // the similarity
  };

  // Scratch space of one thread for the partners of a row, tile by tile:
  // one accumulator per row of a tile, so a tile's sums stay in cache
  // however many rows the matrix has.
  struct TPartnerWorkspace {
    int tileRows = 0;                    // rows a tile holds at most
    std::vector<TSum> sums;              // the cosine measures and jaccard, one per row of the tile
    std::vector<double> products;        // the products alone, where no count is needed (see ComputePartnerTile)
    std::vector<TPearsonSums> pearson;   // pearson, one per row of the tile
    std::vector<std::uint32_t> touched;  // tile-relative rows met so far in the tile, in the order met
    std::vector<std::size_t> cursors;    // per entry of the row: its column's first entry not yet visited
    std::vector<std::size_t> tileEnds;   // pearson: per entry of the row, its column's end within the tile
  };

  // The matrix between the rows of rowsOf, whose columns are the rows of
  // columnsOf (its transpose). Both must outlive this object.
  TSimilarityRows(const TSparseRows& rowsOf, const TSparseRows& columnsOf, const TSimilarityOptions& chosen);

  // Number of rows (and columns) of the square matrix.
  int RowCount() const { return rows.RowCount(); }

  // The measure and its options.
  const TSimilarityOptions& Options() const { return options; }

  // True when every cell of row a but the diagonal is 0 for a reason that
  // needs no sums: a cosine measure whose shifted row is all zeros (a user
  // who gave one value only, centred), whose denominators are then 0.
  bool RowCellsAllZero(int a) const;

  // The entries of each row, and of each column (the transpose).
  const TSparseRows& RowEntries() const { return rows; }
  const TSparseRows& ColumnEntries() const { return columns; }

  // A workspace for Compute, zeroed.
  TWorkspace MakeWorkspace() const;

  // Writes the similarities of row a with every row into out[0 .. RowCount()-1],
  // out[a] being 1. The workspace is left zeroed.
  void Compute(int a, TWorkspace& workspace, double* out) const;

  // A workspace for the partner tiles, of tiles of tileRows rows (1 or more).
  TPartnerWorkspace MakePartnerWorkspace(int tileRows) const;

  // Starts on the partners of row a from row first on: the tiles of
  // ComputePartnerTile for row a that follow must come in ascending order,
  // the first starting at first, each where the one before it ended.
  void StartPartners(int a, int first, TPartnerWorkspace& workspace) const;

  // For each entry of each row, in the order of the rows' entries, the
  // place of its row among its column's entries: for StartPartnersAfter.
  std::vector<std::uint32_t> PlacesInColumns() const;

  // StartPartners(a, a + 1, workspace), from places (PlacesInColumns)
  // instead of a search in each column.
  void StartPartnersAfter(int a, const std::vector<std::uint32_t>& places, TPartnerWorkspace& workspace) const;

  // The cells (a, b) of the rows b in [first, last), with last - first at
  // most the workspace's tileRows: appends to coRated, in no set order,
  // every b other than a that shares a column with row a, with the double
  // Compute writes for the cell, the sums running in the same order; then,
  // when unrated is given, appends to it the rows b of the tile other than a
  // that share no column with row a (whose cells are 0), ascending, until it
  // holds unratedLimit rows. With onlyPositive (and no unrated), cells of
  // 0 or less may be left out of coRated: where the measure needs no count
  // of co-rated columns (cosine, centred and adjusted without shrinkage or
  // a support above 1) and the tile is dense with partners, the products
  // are then summed alone. Returns the accumulations done
  // (co-rated entries visited, twice for pearson). The workspace's sums
  // are left zeroed.
  std::size_t ComputePartnerTile(int a, int first, int last, TPartnerWorkspace& workspace,
                                 std::vector<TPartner>& coRated, std::vector<std::uint32_t>* unrated,
                                 std::size_t unratedLimit, bool onlyPositive = false) const;

 private:
  double Finish(double similarity, std::uint32_t coRated) const;

  // True when a cell needs no count of co-rated columns beyond its being
  // co-rated: cosine, centred and adjusted without shrinkage or a support
  // above 1.
  bool ProductsAlone() const;

  const TSparseRows& rows;           // entries of each row
  const TSparseRows& columns;        // entries of each column (the transpose)
  TSimilarityOptions options;        // measure, shrinkage, support
  std::vector<double> rowValues;     // each entry's value, shifted and scaled by its row's power of two
  std::vector<double> columnValues;  // the same value for each entry of columns
  std::vector<double> norms;         // sqrt of Σ of each row's squared values
};
