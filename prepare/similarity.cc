#include "prepare/similarity.h"

#include <algorithm>
#include <cmath>
#include <span>

std::optional<TMeasure> ParseMeasure(std::string_view text) {
  if (text == "cosine") return TMeasure::kCosine;
  if (text == "centred") return TMeasure::kCentred;
  if (text == "adjusted") return TMeasure::kAdjusted;
  if (text == "pearson") return TMeasure::kPearson;
  if (text == "jaccard") return TMeasure::kJaccard;
  return std::nullopt;
}

std::string_view MeasureName(TMeasure measure) {
  switch (measure) {
    case TMeasure::kCosine: return "cosine";
    case TMeasure::kCentred: return "centred";
    case TMeasure::kAdjusted: return "adjusted";
    case TMeasure::kPearson: return "pearson";
    case TMeasure::kJaccard: return "jaccard";
  }
  return "cosine";
}

namespace {

// The power of two that brings largest, the largest magnitude of a line's
// values, into [1, 2): multiplied by it, the line's values keep their sums
// of squares and products far from overflow (values near the largest
// double) and from underflow (values near the smallest). Every measure is
// unchanged when a row is multiplied by a positive number, and multiplying
// by a power of two is exact, so for ordinary values the similarity is the
// same double as without it.
double PowerOfTwoScale(double largest) {
  if (largest == 0 || !std::isfinite(largest)) return 1;
  return std::ldexp(1.0, -std::max(std::ilogb(largest), -1022));
}

// The mean of each line's values, summed in column order. A line whose
// values are all equal has that value as its mean exactly: a sum rounded
// on the way could miss it by a unit in the last place, and the centred
// values would then be round-off instead of 0. The sum is taken of the
// values brought near 1 (PowerOfTwoScale), so it cannot overflow.
std::vector<double> LineMeans(const TSparseRows& lines) {
  std::vector<double> means(static_cast<std::size_t>(lines.RowCount()), 0.0);
  for (int r = 0; r < lines.RowCount(); ++r) {
    std::span<const double> values = lines.Values(r);
    if (values.empty()) continue;
    double largest = 0;
    bool spread = false;
    for (double value : values) {
      largest = std::max(largest, std::fabs(value));
      spread |= value != values[0];
    }
    if (!spread) {
      means[static_cast<std::size_t>(r)] = values[0];
      continue;
    }
    const double scale = PowerOfTwoScale(largest);
    double sum = 0;
    for (double value : values) sum += value * scale;
    means[static_cast<std::size_t>(r)] = sum / static_cast<double>(values.size()) / scale;
  }
  return means;
}

}  // namespace

TSimilarityRows::TSimilarityRows(const TSparseRows& rowsOf, const TSparseRows& columnsOf,
                                 const TSimilarityOptions& chosen)
    : rows(rowsOf), columns(columnsOf), options(chosen) {
  rowValues = rows.values;
  columnValues = columns.values;
  if (options.measure == TMeasure::kJaccard) return;
  // centred: each value loses its row's mean; adjusted: its column's.
  std::vector<double> means;
  if (options.measure == TMeasure::kCentred) means = LineMeans(rows);
  if (options.measure == TMeasure::kAdjusted) means = LineMeans(columns);
  const auto rowCount = static_cast<std::size_t>(rows.RowCount());
  std::vector<double> scales(rowCount);
  for (std::size_t r = 0; r < rowCount; ++r) {
    double largest = 0;
    for (std::size_t k = rows.starts[r]; k < rows.starts[r + 1]; ++k) {
      largest = std::max(largest, std::fabs(rows.values[k]));
      if (options.measure == TMeasure::kAdjusted) largest = std::max(largest, std::fabs(means[rows.columns[k]]));
    }
    scales[r] = PowerOfTwoScale(largest);
  }
  // The value used for the entry of row r and column c, the same double in
  // the row view and in the column view. Both terms are scaled before the
  // difference, which then lies within 4 and cannot overflow.
  auto shifted = [&](double value, std::size_t r, std::size_t c) {
    const double scale = scales[r];
    if (options.measure == TMeasure::kCentred) return value * scale - means[r] * scale;
    if (options.measure == TMeasure::kAdjusted) return value * scale - means[c] * scale;
    return value * scale;
  };
  for (std::size_t r = 0; r < rowCount; ++r) {
    for (std::size_t k = rows.starts[r]; k < rows.starts[r + 1]; ++k) {
      rowValues[k] = shifted(rows.values[k], r, rows.columns[k]);
    }
  }
  for (std::size_t c = 0; c < static_cast<std::size_t>(columns.RowCount()); ++c) {
    for (std::size_t k = columns.starts[c]; k < columns.starts[c + 1]; ++k) {
      columnValues[k] = shifted(columns.values[k], columns.columns[k], c);
    }
  }
  norms.assign(static_cast<std::size_t>(rows.RowCount()), 0.0);
  for (int r = 0; r < rows.RowCount(); ++r) {
    double sum = 0;
    for (std::size_t k = rows.starts[static_cast<std::size_t>(r)]; k < rows.starts[static_cast<std::size_t>(r) + 1];
         ++k) {
      sum += rowValues[k] * rowValues[k];
    }
    norms[static_cast<std::size_t>(r)] = std::sqrt(sum);
  }
}

TSimilarityRows::TWorkspace TSimilarityRows::MakeWorkspace() const {
  const std::size_t n = static_cast<std::size_t>(RowCount());
  TWorkspace workspace;
  if (options.measure == TMeasure::kPearson) {
    workspace.pearson.assign(n, TPearsonSums{});
  } else {
    workspace.sums.assign(n, TSum{});
  }
  return workspace;
}

double TSimilarityRows::Finish(double similarity, std::uint32_t coRated) const {
  const double n = static_cast<double>(coRated);
  if (options.shrink > 0) similarity = similarity * n / (n + options.shrink);
  if (coRated < static_cast<std::uint32_t>(std::max(options.minSupport, 0))) similarity = 0;
  return std::clamp(similarity, -1.0, 1.0);
}

void TSimilarityRows::Compute(int a, TWorkspace& w, double* out) const {
  const std::size_t n = static_cast<std::size_t>(RowCount());
  const std::size_t begin = rows.starts[static_cast<std::size_t>(a)];
  const std::size_t end = rows.starts[static_cast<std::size_t>(a) + 1];
  const std::uint32_t* rowColumns = rows.columns.data();
  const std::size_t* columnStarts = columns.starts.data();
  const std::uint32_t* columnRows = columns.columns.data();

  if (options.measure == TMeasure::kPearson) {
    // First pass: co-rated counts and both rows' sums over C, for means
    // over C; values all equal over C have that value as their mean exactly.
    TPearsonSums* sums = w.pearson.data();
    const double* values = rowValues.data();
    const double* otherValues = columnValues.data();
    for (std::size_t k = begin; k < end; ++k) {
      const double x = values[k];
      const std::uint32_t column = rowColumns[k];
      for (std::size_t q = columnStarts[column]; q < columnStarts[column + 1]; ++q) {
        sums[columnRows[q]].Add(x, otherValues[q]);
      }
    }
    for (std::size_t b = 0; b < n; ++b) {
      TPearsonSums& s = sums[b];
      if (s.count == 0) continue;
      s.sumA = s.spreadA ? s.sumA / static_cast<double>(s.count) : s.firstA;
      s.sumB = s.spreadB ? s.sumB / static_cast<double>(s.count) : s.firstB;
    }
    for (std::size_t k = begin; k < end; ++k) {
      const double x = values[k];
      const std::uint32_t column = rowColumns[k];
      for (std::size_t q = columnStarts[column]; q < columnStarts[column + 1]; ++q) {
        TPearsonSums& s = sums[columnRows[q]];
        const double da = x - s.sumA;
        const double db = otherValues[q] - s.sumB;
        s.products += da * db;
        s.squaresA += da * da;
        s.squaresB += db * db;
      }
    }
    for (std::size_t b = 0; b < n; ++b) {
      TPearsonSums& s = sums[b];
      double similarity = 0;
      if (s.count >= 2) {
        const double denominator = std::sqrt(s.squaresA) * std::sqrt(s.squaresB);
        if (denominator != 0) similarity = s.products / denominator;
      }
      out[b] = Finish(similarity, s.count);
      s = TPearsonSums{};
    }
  } else if (options.measure == TMeasure::kJaccard) {
    TSum* sums = w.sums.data();
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t column = rowColumns[k];
      for (std::size_t q = columnStarts[column]; q < columnStarts[column + 1]; ++q) ++sums[columnRows[q]].count;
    }
    const std::size_t sizeA = end - begin;
    for (std::size_t b = 0; b < n; ++b) {
      const std::uint32_t count = sums[b].count;
      const std::size_t united = sizeA + rows.RowSize(static_cast<int>(b)) - count;
      const double s = united == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(united);
      out[b] = Finish(s, count);
      sums[b] = TSum{};
    }
  } else {
    TSum* sums = w.sums.data();
    const double* values = rowValues.data();
    const double* otherValues = columnValues.data();
    for (std::size_t k = begin; k < end; ++k) {
      const double x = values[k];
      const std::uint32_t column = rowColumns[k];
      for (std::size_t q = columnStarts[column]; q < columnStarts[column + 1]; ++q) {
        TSum& s = sums[columnRows[q]];
        ++s.count;
        s.product += x * otherValues[q];
      }
    }
    const double normA = norms[static_cast<std::size_t>(a)];
    for (std::size_t b = 0; b < n; ++b) {
      const double denominator = normA * norms[b];
      const double s = denominator == 0 ? 0.0 : sums[b].product / denominator;
      out[b] = Finish(s, sums[b].count);
      sums[b] = TSum{};
    }
  }
  out[a] = 1.0;
}

TSimilarityRows::TPartnerWorkspace TSimilarityRows::MakePartnerWorkspace(int tileRows) const {
  TPartnerWorkspace workspace;
  workspace.tileRows = std::max(tileRows, 1);
  const auto size = static_cast<std::size_t>(workspace.tileRows);
  if (options.measure == TMeasure::kPearson) {
    workspace.pearson.assign(size, TPearsonSums{});
  } else {
    workspace.sums.assign(size, TSum{});
  }
  // One more than the tile: each visit writes its row at the end before
  // deciding whether it was new.
  workspace.touched.assign(size + 1, 0);
  if (ProductsAlone()) workspace.products.assign(size, 0.0);
  return workspace;
}

void TSimilarityRows::StartPartners(int a, int first, TPartnerWorkspace& w) const {
  const std::size_t begin = rows.starts[static_cast<std::size_t>(a)];
  const std::size_t end = rows.starts[static_cast<std::size_t>(a) + 1];
  w.cursors.resize(end - begin);
  w.tileEnds.resize(end - begin);
  const std::uint32_t* columnRows = columns.columns.data();
  for (std::size_t k = begin; k < end; ++k) {
    const std::uint32_t column = rows.columns[k];
    const std::uint32_t* low = columnRows + columns.starts[column];
    const std::uint32_t* high = columnRows + columns.starts[column + 1];
    // Row 0 needs no search: every column's list starts at or after it.
    w.cursors[k - begin] = static_cast<std::size_t>(
        (first == 0 ? low : std::lower_bound(low, high, static_cast<std::uint32_t>(first))) - columnRows);
  }
}

std::vector<std::uint32_t> TSimilarityRows::PlacesInColumns() const {
  std::vector<std::uint32_t> places(rows.EntryCount());
  // Columns are walked in ascending order, so each row's entries are met
  // in their own order.
  std::vector<std::size_t> next(rows.starts.begin(), rows.starts.end() - 1);
  for (int c = 0; c < columns.RowCount(); ++c) {
    std::span<const std::uint32_t> members = columns.Columns(c);
    for (std::size_t j = 0; j < members.size(); ++j) places[next[members[j]]++] = static_cast<std::uint32_t>(j);
  }
  return places;
}

void TSimilarityRows::StartPartnersAfter(int a, const std::vector<std::uint32_t>& places, TPartnerWorkspace& w) const {
  const std::size_t begin = rows.starts[static_cast<std::size_t>(a)];
  const std::size_t end = rows.starts[static_cast<std::size_t>(a) + 1];
  w.cursors.resize(end - begin);
  w.tileEnds.resize(end - begin);
  for (std::size_t k = begin; k < end; ++k) w.cursors[k - begin] = columns.starts[rows.columns[k]] + places[k] + 1;
}

namespace {

// The columns of one row and the entries of every column, for the tile
// loops below.
struct TTileInput {
  std::size_t begin;                // the row's first entry
  std::size_t end;                  // one past its last
  const std::uint32_t* rowColumns;  // column of each row entry
  const double* values;             // value of each row entry
  const std::size_t* columnStarts;  // where each column's entries start
  const std::uint32_t* columnRows;  // row of each column entry, ascending in a column
  const double* otherValues;        // value of each column entry
  std::uint32_t tileFirst;          // the tile's first row
  std::uint32_t tileLast;           // one past its last
};

// Adds the row's products (kProduct) and counts with the tile's rows into
// sums, in the order of the row's entries, from each entry's cursor on;
// with kTrack, lists each row met for the first time in touched. kBounded:
// the tile ends before the last row, so a column's entries may go beyond
// it. Returns the entries visited.
template <bool kTrack, bool kBounded, bool kProduct>
std::size_t AccumulateTile(const TTileInput& in, std::size_t* cursors, TSimilarityRows::TSum* sums,
                           std::uint32_t* touched, std::size_t& touchedCount) {
  std::size_t visited = 0;
  for (std::size_t k = in.begin; k < in.end; ++k) {
    const double x = in.values[k];
    const std::uint32_t column = in.rowColumns[k];
    const std::size_t stop = in.columnStarts[column + 1];
    const std::size_t from = cursors[k - in.begin];
    std::size_t q = from;
    for (; q < stop; ++q) {
      const std::uint32_t b = in.columnRows[q];
      if (kBounded && b >= in.tileLast) break;
      TSimilarityRows::TSum& s = sums[b - in.tileFirst];
      if (kTrack) {
        touched[touchedCount] = b - in.tileFirst;
        touchedCount += s.count == 0;
      }
      ++s.count;
      if (kProduct) s.product += x * in.otherValues[q];
    }
    visited += q - from;
    cursors[k - in.begin] = q;
  }
  return visited;
}

template <bool kTrack, bool kBounded>
std::size_t AccumulateTile(const TTileInput& in, bool product, std::size_t* cursors, TSimilarityRows::TSum* sums,
                           std::uint32_t* touched, std::size_t& touchedCount) {
  return product ? AccumulateTile<kTrack, kBounded, true>(in, cursors, sums, touched, touchedCount)
                 : AccumulateTile<kTrack, kBounded, false>(in, cursors, sums, touched, touchedCount);
}

}  // namespace

bool TSimilarityRows::RowCellsAllZero(int a) const {
  return (options.measure == TMeasure::kCosine || options.measure == TMeasure::kCentred ||
          options.measure == TMeasure::kAdjusted) &&
         norms[static_cast<std::size_t>(a)] == 0;
}

bool TSimilarityRows::ProductsAlone() const {
  return (options.measure == TMeasure::kCosine || options.measure == TMeasure::kCentred ||
          options.measure == TMeasure::kAdjusted) &&
         options.shrink == 0 && options.minSupport <= 1;
}

std::size_t TSimilarityRows::ComputePartnerTile(int a, int first, int last, TPartnerWorkspace& w,
                                                std::vector<TPartner>& coRated, std::vector<std::uint32_t>* unrated,
                                                std::size_t unratedLimit, bool onlyPositive) const {
  const std::size_t begin = rows.starts[static_cast<std::size_t>(a)];
  const std::size_t end = rows.starts[static_cast<std::size_t>(a) + 1];
  const TTileInput in{begin,
                      end,
                      rows.columns.data(),
                      rowValues.data(),
                      columns.starts.data(),
                      columns.columns.data(),
                      columnValues.data(),
                      static_cast<std::uint32_t>(first),
                      static_cast<std::uint32_t>(last)};
  std::size_t* cursors = w.cursors.data();
  std::uint32_t* touched = w.touched.data();
  const auto tileSize = static_cast<std::size_t>(last - first);
  const bool bounded = last < RowCount();
  // The rows met are listed as they are met when they are few next to the
  // tile; otherwise the tile is scanned for them afterwards, which costs
  // less than keeping the list at every visit.
  std::size_t most = 0;
  for (std::size_t k = begin; k < end; ++k) most += in.columnStarts[in.rowColumns[k] + 1] - cursors[k - begin];
  const bool track = most < tileSize / 8;
  std::size_t touchedCount = 0;
  std::size_t visited = 0;

  // The rows of the tile that share no column with a, from its first row
  // on, while unrated wants more; read before the sums are cleared.
  auto collectUnrated = [&](auto counted) {
    if (unrated == nullptr) return;
    for (int b = first; b < last && unrated->size() < unratedLimit; ++b) {
      if (b != a && counted(static_cast<std::size_t>(b - first)) == 0)
        unrated->push_back(static_cast<std::uint32_t>(b));
    }
  };
  // Calls emit(t) for each tile-relative row t met, with counted(t) its count.
  auto forEachMet = [&](auto counted, auto emit) {
    if (track) {
      for (std::size_t j = 0; j < touchedCount; ++j) emit(touched[j]);
    } else {
      for (std::size_t t = 0; t < tileSize; ++t) {
        if (counted(t) != 0) emit(static_cast<std::uint32_t>(t));
      }
    }
  };

  if (options.measure == TMeasure::kPearson) {
    TPearsonSums* sums = w.pearson.data();
    std::size_t* tileEnds = w.tileEnds.data();
    for (std::size_t k = begin; k < end; ++k) {
      const double x = in.values[k];
      const std::uint32_t column = in.rowColumns[k];
      const std::size_t stop = in.columnStarts[column + 1];
      std::size_t q = cursors[k - begin];
      for (; q < stop; ++q) {
        const std::uint32_t b = in.columnRows[q];
        if (b >= in.tileLast) break;
        TPearsonSums& s = sums[b - in.tileFirst];
        if (track) {
          touched[touchedCount] = b - in.tileFirst;
          touchedCount += s.count == 0;
        }
        s.Add(x, in.otherValues[q]);
      }
      visited += q - cursors[k - begin];
      tileEnds[k - begin] = q;
    }
    auto count = [&](std::size_t t) { return sums[t].count; };
    forEachMet(count, [&](std::uint32_t t) {
      TPearsonSums& s = sums[t];
      s.sumA = s.spreadA ? s.sumA / static_cast<double>(s.count) : s.firstA;
      s.sumB = s.spreadB ? s.sumB / static_cast<double>(s.count) : s.firstB;
    });
    for (std::size_t k = begin; k < end; ++k) {
      const double x = in.values[k];
      const std::size_t stop = tileEnds[k - begin];
      for (std::size_t q = cursors[k - begin]; q < stop; ++q) {
        TPearsonSums& s = sums[in.columnRows[q] - in.tileFirst];
        const double da = x - s.sumA;
        const double db = in.otherValues[q] - s.sumB;
        s.products += da * db;
        s.squaresA += da * da;
        s.squaresB += db * db;
      }
      cursors[k - begin] = stop;
    }
    visited *= 2;
    collectUnrated(count);
    forEachMet(count, [&](std::uint32_t t) {
      TPearsonSums& s = sums[t];
      const std::uint32_t b = in.tileFirst + t;
      if (b != static_cast<std::uint32_t>(a)) {
        double similarity = 0;
        if (s.count >= 2) {
          const double denominator = std::sqrt(s.squaresA) * std::sqrt(s.squaresB);
          if (denominator != 0) similarity = s.products / denominator;
        }
        const double value = Finish(similarity, s.count);
        if (!onlyPositive || value > 0) coRated.push_back({b, value});
      }
      s = TPearsonSums{};
    });
    return visited;
  }

  if (!track && onlyPositive && unrated == nullptr && ProductsAlone()) {
    // Without shrinkage or a support above 1 a co-rated pair's cell is its
    // product's cosine, whatever its count, and a product of 0 or less
    // gives a cell of 0 or less, which may be left out: the products are
    // summed alone, in the same order, in half the cache.
    double* products = w.products.data();
    for (std::size_t k = begin; k < end; ++k) {
      const double x = in.values[k];
      const std::size_t stop = in.columnStarts[in.rowColumns[k] + 1];
      const std::size_t from = cursors[k - begin];
      std::size_t q = from;
      if (bounded) {
        for (; q < stop; ++q) {
          const std::uint32_t b = in.columnRows[q];
          if (b >= in.tileLast) break;
          products[b - in.tileFirst] += x * in.otherValues[q];
        }
      } else {
        for (; q < stop; ++q) products[in.columnRows[q] - in.tileFirst] += x * in.otherValues[q];
      }
      visited += q - from;
      cursors[k - begin] = q;
    }
    const double normA = norms[static_cast<std::size_t>(a)];
    for (std::size_t t = 0; t < tileSize; ++t) {
      const double product = products[t];
      if (product == 0) continue;
      products[t] = 0;
      const std::uint32_t b = in.tileFirst + static_cast<std::uint32_t>(t);
      if (product < 0 || b == static_cast<std::uint32_t>(a)) continue;
      const double denominator = normA * norms[b];
      const double similarity = denominator == 0 ? 0.0 : product / denominator;
      coRated.push_back({b, Finish(similarity, 1)});
    }
    return visited;
  }

  TSum* sums = w.sums.data();
  const bool jaccard = options.measure == TMeasure::kJaccard;
  if (track) {
    visited = bounded ? AccumulateTile<true, true>(in, !jaccard, cursors, sums, touched, touchedCount)
                      : AccumulateTile<true, false>(in, !jaccard, cursors, sums, touched, touchedCount);
  } else {
    visited = bounded ? AccumulateTile<false, true>(in, !jaccard, cursors, sums, touched, touchedCount)
                      : AccumulateTile<false, false>(in, !jaccard, cursors, sums, touched, touchedCount);
  }
  auto count = [&](std::size_t t) { return sums[t].count; };
  collectUnrated(count);
  const std::size_t sizeA = end - begin;
  const double normA = jaccard ? 0.0 : norms[static_cast<std::size_t>(a)];
  forEachMet(count, [&](std::uint32_t t) {
    TSum& s = sums[t];
    const std::uint32_t b = in.tileFirst + t;
    if (b != static_cast<std::uint32_t>(a)) {
      double similarity = 0;
      if (jaccard) {
        const std::size_t united = sizeA + rows.RowSize(static_cast<int>(b)) - s.count;
        similarity = united == 0 ? 0.0 : static_cast<double>(s.count) / static_cast<double>(united);
      } else {
        const double denominator = normA * norms[b];
        similarity = denominator == 0 ? 0.0 : s.product / denominator;
      }
      const double value = Finish(similarity, s.count);
      if (!onlyPositive || value > 0) coRated.push_back({b, value});
    }
    s = TSum{};
  });
  return visited;
}
