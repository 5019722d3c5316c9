#include "driver/run.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "driver/arguments.h"
#include "driver/error_hints.h"
#include "driver/output_guard.h"
#include "driver/viewer_files.h"
#include "graph/graph_elements.h"
#include "graph/graphxml.h"
#include "graph/list_route.h"
#include "graph/node_selection.h"
#include "graph/similarity_loader.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/text_list.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/list_table.h"
#include "toolkit/TZelkToolkit.h"

namespace {

constexpr int kArgumentCount = 6;

constexpr const char* kRuleLine = "======================================================================\n";

constexpr const char* kUsageText =
    "nodeloom.exe sourcedata userssims itemssims threshold neighborssize showisolatednodes\n"
    "  sourcedata: input file name of source data matrix\n"
    "  userssims: input file name of users' similarities\n"
    "  itemssims: input file name of items' similarities\n"
    "  threshold: similarity threshold\n"
    "  neighborssize: maximum # of edges per node, 0 denotes no limitation\n"
    "  isolatednodes: if \"show\", isolated nodes are shown\n"
    "\n"
    "Nodeloom unsuccessfully imcompleted the task.\n"
    "\n";

constexpr const char* kPhaseCompleted = "    ..... completed.\n\n";

void WriteQuotedPath(const std::string& path) {
  Console().Write("  \"" + path + "\"\n");
}

// The tables and the line list of one run. They are released in the order
// source data, users, items, line list, whether the run completes or fails.
// A run with a list among its inputs holds the inputs instead of the tables.
struct TRunState {
  std::unique_ptr<TZelkPrimitiveTable> sourceData;
  std::unique_ptr<TZelkPrimitiveTable> users;
  std::unique_ptr<TZelkPrimitiveTable> items;
  std::unique_ptr<TSourceInput> sourceInput;
  std::unique_ptr<TSimilarityInput> usersInput;
  std::unique_ptr<TSimilarityInput> itemsInput;
  std::unique_ptr<TTextList> lines;

  ~TRunState() {
    sourceData.reset();
    sourceInput.reset();
    users.reset();
    usersInput.reset();
    items.reset();
    itemsInput.reset();
    lines.reset();
  }
};

constexpr int kSimilarityFramingLines = 2;

bool IsNeighbourList(const std::string& path) {
  return FileHasTableHeader(path, kSimilarityFramingLines, kNeighbourListHeader, kSimilarityFramingLines);
}

// Phase 1 when a list is among the inputs (table/list_table.h): each
// similarity input read in its own form and pruned, then all three reduced
// to the nodes of the graph (graph/list_route.h), with the square route's
// hint for names of the wrong kind.
void LoadInputs(const TRunArguments& run, TRunState& state) {
  state.usersInput = TSimilarityInput::Load(run.usersSimsPath, run.neighbourSize);
  state.itemsInput = TSimilarityInput::Load(run.itemsSimsPath, run.neighbourSize);
  try {
    SelectInputNodes(*state.usersInput, *state.itemsInput, *state.sourceInput, run.threshold, run.showIsolatedNodes);
  } catch (const EListError&) {
    RethrowWithHint(std::current_exception(),
                    SimilarityNamesHint(run, state.sourceInput->RowNames(), state.sourceInput->ColumnNames(),
                                        state.usersInput->Names(), state.itemsInput->Names()));
  }
  state.sourceInput->ReleaseSelectionData();
}

// Phase 1: the three matrices, pruned and reduced to the nodes of the graph.
void LoadTables(const TRunArguments& run, TRunState& state) {
  TConsole& console = Console();
  console.Write("(1/8) Loading the following files.\n");
  WriteQuotedPath(run.sourceDataPath);
  WriteQuotedPath(run.usersSimsPath);
  WriteQuotedPath(run.itemsSimsPath);
  // Any list among the inputs takes the run to the list route, which still
  // reads a square source data file as the square route does.
  const bool sourceIsList = FileHasTableHeader(run.sourceDataPath, 0, kRatingListHeader, 0);
  const bool listRoute = sourceIsList || IsNeighbourList(run.usersSimsPath) || IsNeighbourList(run.itemsSimsPath);
  if (sourceIsList) {
    state.sourceInput = TSourceInput::LoadRatingList(run.sourceDataPath);
  } else {
    // Mapped; a file cut short meanwhile is reported as such, whatever the
    // table or its error came to (platform/text_list.h).
    TTextList sourceLines;
    sourceLines.MapFromFile(run.sourceDataPath);
    sourceLines.ReadCheckingFile([&] {
      try {
        state.sourceData = std::make_unique<TZelkPrimitiveTable>(sourceLines, TTextSource{run.sourceDataPath, 1});
      } catch (const Exception& error) {
        // A file of one rating a line given as the matrix; the lines are
        // still mapped and guarded here.
        RethrowWithHint(std::current_exception(), RatingListHint(sourceLines, run.sourceDataPath, error.Message()));
      }
    });
  }
  if (listRoute) {
    if (!sourceIsList) state.sourceInput = std::make_unique<TSourceInput>(std::move(state.sourceData));
    LoadInputs(run, state);
    console.Write(kPhaseCompleted);
    return;
  }
  // The graph looks at the similarities only through the threshold.
  state.users = LoadSimilarityTable(run.usersSimsPath, run.neighbourSize, run.threshold);
  state.items = LoadSimilarityTable(run.itemsSimsPath, run.neighbourSize, run.threshold);
  try {
    SelectNodes(*state.users, *state.items, *state.sourceData, run.threshold, run.showIsolatedNodes);
  } catch (const EListError&) {
    // A name of one file that another does not hold: the similarity files
    // swapped, or not of this matrix. The tables are as read until the
    // nodes are deleted, after every lookup.
    RethrowWithHint(std::current_exception(), SimilarityNamesHint(run, *state.sourceData, *state.users, *state.items));
  }
  console.Write(kPhaseCompleted);
}

// Phases 2 to 7: the document's body. Each operation of phases 3 to 7 prints
// its own progress and phase end after the heading printed here.
void BuildDocument(const TRunArguments& run, TRunState& state) {
  TConsole& console = Console();
  TTextList& lines = *state.lines;

  console.Write("(2/8) Adding style definitions.\n");
  AppendStyleBlock(lines);
  console.Write(kPhaseCompleted);

  // The inputs of a run with a list write the same elements through their
  // own routes.
  const bool inputs = state.sourceInput != nullptr;

  console.Write("(3/8) Adding users' nodes:  0.00%");
  if (inputs) {
    state.usersInput->AddNodes(lines, "rowNode", "row_");
  } else {
    AddNodeElements(lines, *state.users, "rowNode", "row_", "");
  }

  console.Write("(4/8) Adding items' nodes:  0.00%");
  if (inputs) {
    state.itemsInput->AddNodes(lines, "columnNode", "column_");
  } else {
    AddNodeElements(lines, *state.items, "columnNode", "column_", "");
  }

  console.Write("(5/8) Adding edges among users:  0.00%");
  if (inputs) {
    state.usersInput->AddEdges(lines, run.threshold, "rowEdge", "row_", run.showIsolatedNodes);
  } else {
    AddSimilarityEdges(lines, *state.users, run.threshold, "rowEdge", "row_", run.showIsolatedNodes);
  }

  console.Write("(6/8) Adding edges among items:  0.00%");
  if (inputs) {
    state.itemsInput->AddEdges(lines, run.threshold, "columnEdge", "column_", run.showIsolatedNodes);
  } else {
    AddSimilarityEdges(lines, *state.items, run.threshold, "columnEdge", "column_", run.showIsolatedNodes);
  }

  console.Write("(7/8) Adding edges between users and items:  0.00%");
  if (inputs) {
    AddInputReferenceEdges(lines, *state.sourceInput, *state.usersInput, *state.itemsInput, "refEdge", "row_",
                           "column_");
  } else {
    AddReferenceEdges(lines, *state.sourceData, *state.users, *state.items, "refEdge", "row_", "column_");
  }

  AppendClosingLines(lines);
  DeclareDocumentEncoding(lines);
}

// Phase 8: the document, then the page, then the properties, each saved
// atomically, so a failure leaves the files saved before it complete.
void SaveFiles(const TRunArguments& run, TRunState& state) {
  TConsole& console = Console();
  TTextList& lines = *state.lines;
  console.Write("(8/8) Saving the following files.\n");
  WriteQuotedPath(run.xmlPath);
  WriteQuotedPath(run.pagePath);

  lines.SaveToFile(run.xmlPath);
  lines.Clear();
  AppendViewerPage(lines, run.graphId, ExtractFileName(run.xmlPath), ExtractFileName(run.propertiesPath));
  lines.SaveToFile(run.pagePath);
  lines.Clear();
  AppendViewerProperties(lines);
  lines.SaveToFile(run.propertiesPath);
  console.Write(kPhaseCompleted);
}

int Run(int argc, const char* const* argv) {
  TConsole& console = Console();
  console.Write("\n");
  console.Write(kRuleLine);
  console.Write(GetToolkit()->GetBanner("Nodeloom"));
  console.Write(kRuleLine);
  console.Write("\n");
  if (argc - 1 != kArgumentCount) {
    console.Write(kUsageText);
    console.Write(kRuleLine);
    return kStatusUsage;
  }

  TRunArguments run = ConvertArguments(argv + 1);
  RequireXmlTextInPaths(run);
  RequireRegularSourceData(run);
  RefuseToOverwriteInputs(run);
  RequireSavableOutputs(run);

  TRunState state;
  state.lines = std::make_unique<TTextList>();
  AppendHeaderBlock(*state.lines, run.graphId);
  LoadTables(run, state);
  BuildDocument(run, state);
  SaveFiles(run, state);

  console.Write("Nodeloom successfully completed making a graph.\n");
  console.Write("\n");
  console.Write(kRuleLine);
  return kStatusCompleted;
}

void ReportFailure(const std::string& message) {
  Console().EnsureLineStart();
  Console().Write("nodeloom: error: " + message + "\n");
}

}  // namespace

int RunNodeloom(int argc, const char* const* argv) {
  int status = kStatusFailed;
  try {
    status = Run(argc, argv);
  } catch (const Exception& error) {
    ReportFailure(error.Message());
  } catch (const std::bad_alloc&) {
    ReportFailure("out of memory");
  } catch (const std::exception& error) {
    ReportFailure(error.what());
  }
  // The shared toolkit is never destroyed, so its debug log is saved here,
  // however the run ended.
  GetToolkit()->SaveDebugLog();
  return status;
}
