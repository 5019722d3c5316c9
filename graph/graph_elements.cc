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
  // Each source row's user node, looked up once.
  const auto rowCount = static_cast<std::size_t>(sourceRows);
  std::vector<int> userOf(rowCount);
  for (int i = 0; i < sourceRows; ++i)
    userOf[static_cast<std::size_t>(i)] = users.RowNames().IndexOf(source.RowNames()[i]);
  std::vector<std::string> heads(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) {
    if (userOf[i] >= 0) heads[i] = ReferenceEdgeHead(className, userPrefix, userOf[i]);
  }
  // Blocks of rows: the lines of each counted and measured, then put in
  // place in the text by all cores at once, in waves after each of which
  // the rows' progress is reported.
  const int threads = UsableProcessorCount();
  constexpr int kRowsPerTask = 32;
  const std::size_t tasks = (rowCount + kRowsPerTask - 1) / kRowsPerTask;
  auto forEachEdge = [&](std::size_t task, auto&& visit) {
    const int first = static_cast<int>(task) * kRowsPerTask;
    for (int i = first; i < std::min(sourceRows, first + kRowsPerTask); ++i) {
      if (userOf[static_cast<std::size_t>(i)] < 0) continue;
      const std::string& head = heads[static_cast<std::size_t>(i)];
      source.ForEachAvailable(i, [&](int column) {
        const auto j = static_cast<std::size_t>(column);
        if (hasItem[j] != 0)
          visit(head, std::string_view(tails).substr(tailStarts[j], tailStarts[j + 1] - tailStarts[j]));
      });
    }
  };
  // Each block's line ends, from its own start; then, in order, from the
  // start of all the lines.
  std::vector<std::vector<std::size_t>> taskEnds(tasks);
  ParallelFor(tasks, threads, [&](std::size_t task) {
    std::size_t end = 0;
    forEachEdge(task, [&](std::string_view head, std::string_view tail) {
      end += head.size() + tail.size();
      taskEnds[task].push_back(end);
    });
  });
  std::vector<std::size_t> taskBytes(tasks + 1, 0);  // where each block's bytes start, and the total
  std::size_t lineCount = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    lineCount += taskEnds[task].size();
    taskBytes[task + 1] = taskBytes[task] + (taskEnds[task].empty() ? 0 : taskEnds[task].back());
  }
  std::vector<std::size_t> lineEnds;
  lineEnds.reserve(lineCount);
  for (std::size_t task = 0; task < tasks; ++task) {
    for (const std::size_t end : taskEnds[task]) lineEnds.push_back(taskBytes[task] + end);
    std::vector<std::size_t>().swap(taskEnds[task]);
  }
  // The text grows once, with room for the phase end and the document's
  // closing lines, rather than doubling (and copying) on the way.
  constexpr std::size_t kClosingLines = 64;
  constexpr std::size_t kClosingBytes = 4096;
  lines.ReserveMore(lineEnds.size() + kClosingLines, taskBytes[tasks] + kClosingBytes);
  char* const area = lines.AppendUnwritten(lineEnds);
  std::vector<std::size_t>().swap(lineEnds);

  // Few waves: each costs a start of the threads, which on a busy machine
  // can take longer than a wave's work.
  constexpr std::size_t kWaves = 2;
  const std::size_t tasksPerWave = std::max<std::size_t>(1, (tasks + kWaves - 1) / kWaves);
  for (std::size_t waveStart = 0; waveStart < tasks; waveStart += tasksPerWave) {
    const std::size_t waveEnd = std::min(tasks, waveStart + tasksPerWave);
    ParallelFor(waveEnd - waveStart, threads, [&](std::size_t offset) {
      const std::size_t task = waveStart + offset;
      char* next = area + taskBytes[task];
      forEachEdge(task, [&](std::string_view head, std::string_view tail) {
        next = std::copy(head.begin(), head.end(), next);
        next = std::copy(tail.begin(), tail.end(), next);
      });
    });
    const int waveRowsEnd = std::min(sourceRows, static_cast<int>(waveEnd) * kRowsPerTask);
    for (int i = static_cast<int>(waveStart) * kRowsPerTask; i < waveRowsEnd; ++i) ReportProgress(i, sourceRows);
  }
  EndPhase(lines);
}
