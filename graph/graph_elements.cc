#include "graph/graph_elements.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "graph/component_linking.h"
#include "graph/graphxml.h"
#include "graph/strong_cells.h"
#include "platform/console.h"
#include "platform/parallel.h"
#include "table/TZelkPrimitiveTable.h"

// The progress after unit index of count: the index divided by the count,
// times 100, in that order of operations (other orders can round a value such
// as 23 / 160 to another "%5.2f").
void ReportProgress(int index, int count) {
  Console().WriteProgress(static_cast<double>(index) / count * 100.0);
}

void EndPhase(TTextList& lines) {
  Console().WriteProgressEnd();
  lines.Append("");
  Console().Write("\n");
}

void AddNodeElements(TTextList& lines, const TZelkPrimitiveTable& table, std::string_view className,
                     std::string_view prefix, std::string_view linkBase) {
  const int rows = table.RowCount();
  const TZelkNameList& names = table.RowNames();
  for (int n = 0; n < rows; ++n) {
    AppendNodeElement(lines, className, prefix, n, names[n], linkBase);
    ReportProgress(n, rows);
  }
  EndPhase(lines);
}

void AddSimilarityEdges(TTextList& lines, const TZelkPrimitiveTable& table, double threshold,
                        std::string_view className, std::string_view prefix, bool showIsolatedNodes) {
  RequireSquareForLinking(table);
  const int rows = table.RowCount();
  const TStrongCells strong(table, threshold);
  // Rows that are not indexed are read whole, into this.
  std::vector<double> values;
  for (int i = 0; i < rows; ++i) {
    if (strong.IsIndexed(i)) {
      const std::span<const int> partners = strong.Columns(i);
      for (auto j = std::upper_bound(partners.begin(), partners.end(), i); j != partners.end(); ++j) {
        AppendSimilarityEdge(lines, className, prefix, i, *j, table.FastValue(i, *j));
      }
      ReportProgress(i, rows);
      continue;
    }
    values.resize(static_cast<std::size_t>(rows));
    // A missing value above the diagonal fails with the table's own error,
    // once the cells before it have given their edges.
    table.ReadRow(i, values.data(), nullptr);
    const int gap = table.FindUnavailableFrom(i, i + 1);
    for (int j = i + 1; j < (gap < 0 ? rows : gap); ++j) {
      const double value = values[static_cast<std::size_t>(j)];
      if (value > threshold) AppendSimilarityEdge(lines, className, prefix, i, j, value);
    }
    if (gap >= 0) table.RequireAvailable(i, gap);
    ReportProgress(i, rows);
  }
  LinkComponents(lines, table, strong, threshold, prefix, showIsolatedNodes);
  EndPhase(lines);
}

void AddReferenceEdges(TTextList& lines, const TZelkPrimitiveTable& source, const TZelkPrimitiveTable& users,
                       const TZelkPrimitiveTable& items, std::string_view className, std::string_view userPrefix,
                       std::string_view itemPrefix) {
  const int sourceRows = source.RowCount();
  const auto sourceColumns = static_cast<std::size_t>(source.ColumnCount());
  // Each source column's item node, looked up once (lookups change nothing,
  // so this is what a lookup per available cell would find), and the tail of
  // its edge lines, written once.
  std::vector<std::uint8_t> hasItem(sourceColumns, 0);
  std::string tails;
  std::vector<std::size_t> tailStarts(sourceColumns + 1, 0);
  for (std::size_t j = 0; j < sourceColumns; ++j) {
    const int item = items.RowNames().IndexOf(source.ColumnNames()[static_cast<int>(j)]);
    if (item >= 0) {
      hasItem[j] = 1;
      tails += ReferenceEdgeTail(itemPrefix, item);
    }
    tailStarts[j + 1] = tails.size();
  }
  // Each source row's user node, looked up once, and the size of its lines.
  const auto rowCount = static_cast<std::size_t>(sourceRows);
  std::vector<int> userOf(rowCount);
  for (int i = 0; i < sourceRows; ++i)
    userOf[static_cast<std::size_t>(i)] = users.RowNames().IndexOf(source.RowNames()[i]);
  const int threads = UsableProcessorCount();
  constexpr int kRowsPerTask = 32;
  const std::size_t tasks = (rowCount + kRowsPerTask - 1) / kRowsPerTask;
  std::vector<std::size_t> taskLines(tasks, 0);
  std::vector<std::size_t> taskBytes(tasks, 0);
  ParallelFor(tasks, threads, [&](std::size_t task) {
    const int first = static_cast<int>(task) * kRowsPerTask;
    for (int i = first; i < std::min(sourceRows, first + kRowsPerTask); ++i) {
      const int user = userOf[static_cast<std::size_t>(i)];
      if (user < 0) continue;
      const std::size_t headSize = ReferenceEdgeHead(className, userPrefix, user).size();
      source.ForEachAvailable(i, [&](int column) {
        const auto j = static_cast<std::size_t>(column);
        if (hasItem[j] == 0) return;
        ++taskLines[task];
        taskBytes[task] += headSize + tailStarts[j + 1] - tailStarts[j];
      });
    }
  });
  // The text grows once, with room for the phase end and the document's
  // closing lines, rather than doubling (and copying) on the way.
  std::size_t totalLines = 0;
  std::size_t totalBytes = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    totalLines += taskLines[task];
    totalBytes += taskBytes[task];
  }
  constexpr std::size_t kClosingLines = 64;
  constexpr std::size_t kClosingBytes = 4096;
  lines.ReserveMore(totalLines + kClosingLines, totalBytes + kClosingBytes);

  // The lines of a few blocks of rows are formed at once, on all cores, and
  // then appended in row order.
  struct TBlockLines {
    std::string text;                  // the block's lines, one after the other
    std::vector<std::size_t> ends;     // where each line ends in text
    std::vector<std::size_t> rowEnds;  // per row of the block: how many lines end up to its last
  };
  const std::size_t tasksPerWave = static_cast<std::size_t>(std::max(threads, 1)) * 4;
  std::vector<TBlockLines> blocks(std::min(tasks, tasksPerWave));
  for (std::size_t waveStart = 0; waveStart < tasks; waveStart += tasksPerWave) {
    const std::size_t waveTasks = std::min(tasksPerWave, tasks - waveStart);
    ParallelFor(waveTasks, threads, [&](std::size_t offset) {
      const std::size_t task = waveStart + offset;
      TBlockLines& block = blocks[offset];
      block.text.clear();
      block.text.reserve(taskBytes[task]);
      block.ends.clear();
      block.rowEnds.clear();
      const int first = static_cast<int>(task) * kRowsPerTask;
      for (int i = first; i < std::min(sourceRows, first + kRowsPerTask); ++i) {
        const int user = userOf[static_cast<std::size_t>(i)];
        if (user >= 0) {
          const std::string head = ReferenceEdgeHead(className, userPrefix, user);
          source.ForEachAvailable(i, [&](int column) {
            const auto j = static_cast<std::size_t>(column);
            if (hasItem[j] == 0) return;
            block.text += head;
            block.text.append(tails, tailStarts[j], tailStarts[j + 1] - tailStarts[j]);
            block.ends.push_back(block.text.size());
          });
        }
        block.rowEnds.push_back(block.ends.size());
      }
    });
    for (std::size_t offset = 0; offset < waveTasks; ++offset) {
      const TBlockLines& block = blocks[offset];
      const int first = static_cast<int>(waveStart + offset) * kRowsPerTask;
      std::size_t line = 0;
      std::size_t begin = 0;
      for (std::size_t row = 0; row < block.rowEnds.size(); ++row) {
        for (; line < block.rowEnds[row]; ++line) {
          lines.Append(std::string_view(block.text).substr(begin, block.ends[line] - begin));
          begin = block.ends[line];
        }
        ReportProgress(first + static_cast<int>(row), sourceRows);
      }
    }
  }
  EndPhase(lines);
}
