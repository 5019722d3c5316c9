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

// The mean of each line's values, summed in column order. A line whose
// values are all equal has that value as its mean exactly: a sum rounded
// on the way could miss it by a unit in the last place, and the centred
// values would then be round-off instead of 0.
std::vector<double> LineMeans(const TSparseRows& lines) {
  std::vector<double> means(static_cast<std::size_t>(lines.RowCount()), 0.0);
  for (int r = 0; r < lines.RowCount(); ++r) {
    std::span<const double> values = lines.Values(r);
    if (values.empty()) continue;
    double sum = 0;
    bool spread = false;
    for (double value : values) {
      sum += value;
      spread |= value != values[0];
    }
    means[static_cast<std::size_t>(r)] = spread ? sum / static_cast<double>(values.size()) : values[0];
  }
  return means;
}

}  // namespace

TSimilarityRows::TSimilarityRows(const TSparseRows& rowsOf, const TSparseRows& columnsOf,
                                 const TSimilarityOptions& chosen)
    : rows(rowsOf), columns(columnsOf), options(chosen) {
  rowValues = rows.values;
  columnValues = columns.values;
  if (options.measure == TMeasure::kCentred) {
    // Each value loses its row's mean: in the column view, the entry's
    // column index is the row.
    const std::vector<double> means = LineMeans(rows);
    for (int r = 0; r < rows.RowCount(); ++r) {
      for (std::size_t k = rows.starts[static_cast<std::size_t>(r)]; k < rows.starts[static_cast<std::size_t>(r) + 1]; ++k) {
        rowValues[k] = rows.values[k] - means[static_cast<std::size_t>(r)];
      }
    }
    for (int c = 0; c < columns.RowCount(); ++c) {
      for (std::size_t k = columns.starts[static_cast<std::size_t>(c)]; k < columns.starts[static_cast<std::size_t>(c) + 1]; ++k) {
        columnValues[k] = columns.values[k] - means[columns.columns[k]];
      }
    }
  } else if (options.measure == TMeasure::kAdjusted) {
    const std::vector<double> means = LineMeans(columns);
    for (int r = 0; r < rows.RowCount(); ++r) {
      for (std::size_t k = rows.starts[static_cast<std::size_t>(r)]; k < rows.starts[static_cast<std::size_t>(r) + 1]; ++k) {
        rowValues[k] = rows.values[k] - means[rows.columns[k]];
      }
    }
    for (int c = 0; c < columns.RowCount(); ++c) {
      for (std::size_t k = columns.starts[static_cast<std::size_t>(c)]; k < columns.starts[static_cast<std::size_t>(c) + 1]; ++k) {
        columnValues[k] = columns.values[k] - means[static_cast<std::size_t>(c)];
      }
    }
  }
  norms.assign(static_cast<std::size_t>(rows.RowCount()), 0.0);
  for (int r = 0; r < rows.RowCount(); ++r) {
    double sum = 0;
    for (std::size_t k = rows.starts[static_cast<std::size_t>(r)]; k < rows.starts[static_cast<std::size_t>(r) + 1]; ++k) {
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
    const double* values = rows.values.data();
    const double* otherValues = columns.values.data();
    for (std::size_t k = begin; k < end; ++k) {
      const double x = values[k];
      const std::uint32_t column = rowColumns[k];
      for (std::size_t q = columnStarts[column]; q < columnStarts[column + 1]; ++q) {
        TPearsonSums& s = sums[columnRows[q]];
        const double y = otherValues[q];
        if (s.count == 0) {
          s.firstA = x;
          s.firstB = y;
        }
        s.spreadA |= x != s.firstA;
        s.spreadB |= y != s.firstB;
        ++s.count;
        s.sumA += x;
        s.sumB += y;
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
