/*
 * Runs the converter from parsed arguments to a written file and an exit status. The arguments are
 * checked completely before any file is touched; then the paths are checked, the document is read,
 * ratings and node data are joined onto it, the graph is analysed, and the chosen writer sends the
 * result to the output. One table ties each format name to its extension and writer. Problems with
 * the arguments come back as text, while later failures arrive as exceptions and are turned into a
 * message and a status at the end.
 */
#include "export/export_command.h"

#include <new>
#include <optional>

#include "platform/file_io.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "export/gexf_writer.h"
#include "export/graph_analysis.h"
#include "export/graphml_writer.h"
#include "export/graphxml_reader.h"
#include "export/node_data.h"
#include "export/output_sink.h"
#include "export/progress_line.h"
#include "export/viewer_page.h"

namespace {

struct TFormat {
  std::string_view name;       // the value of --to
  std::string_view extension;  // what replaces the document's extension
  // The writers share this signature, so the run calls the chosen one without knowing which format
  // it is.
  void (*write)(const TGraphDocument&, const TGraphAnalysis&, TOutputSink&);
};

// A new row is enough for --to to accept a format and for its default path, but the usage text and
// the messages in ParseArguments list the names separately and need the same change.
constexpr TFormat kFormats[] = {
    {"graphml", ".graphml", WriteGraphMl},
    {"gexf", ".gexf", WriteGexf},
    {"html", ".view.html", WriteViewerPage},
};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays
// valid, and it is null for an unknown name.
const TFormat* FindFormat(std::string_view name) {
  for (const TFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

struct TArguments {
  bool help = false;
  std::string format;
  // Empty optional means that -o was not given, which selects the default path; an -o with an
  // empty value is a different case and is refused.
  std::optional<std::string> output;
  std::string document;
  std::optional<std::string> ratings;  // nodeloom's source data, for the user-item edges' ratings
  std::vector<std::string> nodeData;   // CSV files of node fields, in order
};

// Returns what is wrong with `args`, or nothing when they are good.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, TArguments& parsed) {
  // A flag of its own, because an empty argument also counts as a document and parsed.document
  // could not tell that from none.
  bool haveDocument = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Help ends the parsing at once, so a missing --to or document is not reported. Only a
      // problem in an earlier argument comes before it.
      parsed.help = true;
      return std::nullopt;
    }
    if (arg == "--to" || arg == "-o" || arg == "--ratings" || arg == "--node-data") {
      if (i + 1 == args.size()) return "option " + arg + " needs a value";
      // The next argument is taken as the value whatever it looks like, so "-o -" works, and "--to
      // --help" asks for a format named "--help".
      const std::string& value = args[++i];
      if (arg == "--to") {
        parsed.format = value;
      } else if (arg == "-o") {
        // A repeated -o replaces the earlier one, as a repeated --to does, whereas a second
        // --ratings is refused. An empty value is caught after the loop.
        parsed.output = value;
      } else if (value.empty()) {
        return "option " + arg + " needs a file name";
      } else if (arg == "--ratings") {
        if (parsed.ratings) return "--ratings given twice: " + *parsed.ratings + " and " + value;
        parsed.ratings = value;
      } else {
        parsed.nodeData.push_back(value);
      }
    } else if (arg.starts_with("--to=")) {
      // Skips the five characters of "--to=". Only --to has this form; "--ratings=x" ends up as an
      // unknown option.
      parsed.format = arg.substr(5);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (haveDocument) {
      return "more than one document: " + parsed.document + " and " + arg;
    } else {
      parsed.document = arg;
      haveDocument = true;
    }
  }
  // Also reached by "--to=" with nothing after it, which counts as missing.
  if (parsed.format.empty()) return std::string("missing --to graphml|gexf|html");
  if (FindFormat(parsed.format) == nullptr) {
    return "unknown format \"" + parsed.format + "\"; expected graphml, gexf or html";
  }
  if (!haveDocument) return std::string("missing the GraphXML document to read");
  if (parsed.output && parsed.output->empty()) return std::string("option -o needs a file name");
  return std::nullopt;
}

std::string Thousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string shown;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one before the 2
    // (six left) and one before the 5 (three left), giving "1,234,567". The test on i keeps "123"
    // from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) shown += ',';
    shown += digits[i];
  }
  return shown;
}

// Joins the ratings and the node data onto doc, a line each on `err` saying
// how much was joined.
void JoinInputs(const TArguments& parsed, TGraphDocument& doc, TConsole& err) {
  if (parsed.ratings) {
    const TJoinCount count = JoinRatings(doc, *parsed.ratings);
    // A progress text may still stand on the current line, and the message must not run on from
    // it.
    err.EnsureLineStart();
    err.Write("ratings of " + *parsed.ratings + ": " + Thousands(count.joined) + " of " + Thousands(count.total) +
              " user-item edges\n");
  }
  if (parsed.nodeData.empty()) return;
  const std::vector<TJoinCount> counts = JoinNodeData(doc, parsed.nodeData);
  // Pairs counts with files by index, so JoinNodeData has to return one count for each file, in
  // the order given.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    err.EnsureLineStart();
    err.Write("node data of " + parsed.nodeData[i] + ": " + Thousands(counts[i].joined) + " of " +
              Thousands(counts[i].total) + " names joined onto nodes\n");
  }
}

}  // namespace

const std::string& UsageText() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::string kUsage =
      "usage: nodeloom-export --to graphml|gexf|html [-o OUT] [--ratings FILE]\n"
      "                       [--node-data FILE]... DOCUMENT.xml\n"
      "\n"
      "Converts a GraphXML document written by nodeloom into another format:\n"
      "  graphml  GraphML for networkx, igraph, Cytoscape or yEd    (DOCUMENT.graphml)\n"
      "  gexf     GEXF 1.2 for Gephi, coloured by community         (DOCUMENT.gexf)\n"
      "  html     a self-contained page that draws the graph in a   (DOCUMENT.view.html)\n"
      "           browser, offline\n"
      "\n"
      "Every format carries the same analysis: communities of users and of items\n"
      "(Louvain on the similarity edges), degrees and a layout. Every edge has a\n"
      "weight: its similarity, or for user-item and linking edges one hundredth of\n"
      "the smallest similarity, so no tool takes them for stronger ties.\n"
      "\n"
      "Options:\n"
      "  --to FORMAT  the format to write (required)\n"
      "  -o OUT       the file to write (- for standard output); without it,\n"
      "               beside DOCUMENT as named above\n"
      "  --ratings FILE\n"
      "               nodeloom's source data (the users-by-items table or a\n"
      "               user,item,value list): the user-item edges get their\n"
      "               ratings, which the page lists and GraphML and GEXF carry\n"
      "  --node-data FILE\n"
      "               a CSV of name,field,... (its header names the fields;\n"
      "               a name column headed user or item joins that kind only)\n"
      "               joined onto the nodes by name, ignoring case; values\n"
      "               holding | are lists; may be given more than once\n"
      "  -h, --help   show this text and exit\n"
      "\n"
      "Exit status: 0 written, 1 bad arguments, 2 the document could not be read\n"
      "or the output not written.\n";
  return kUsage;
}

std::string DefaultOutputPath(const std::string& documentPath, const std::string& format) {
  const TFormat* found = FindFormat(format);
  // The html format turns "ratings.xml" into "ratings.view.html". The ".out" fallback is for
  // direct callers, since RunExportCommand passes only names that ParseArguments has accepted.
  const std::string_view extension = found != nullptr ? found->extension : std::string_view(".out");
  return StripExtension(documentPath) + std::string(extension);
}

int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, TConsole& err, bool errIsTerminal) {
  TArguments parsed;
  if (const std::optional<std::string> problem = ParseArguments(args, parsed)) {
    err.Write("nodeloom-export: " + *problem + "\n\n" + UsageText());
    return kExitUsage;
  }
  if (parsed.help) {
    // Help that was asked for goes to out with a success status, while the same text after a
    // mistake goes to err.
    out << UsageText();
    return kExitOk;
  }

  TProgressLine progress(err, errIsTerminal);
  try {
    // The dereference relies on ParseArguments having refused any name that is not in the table.
    const TFormat& format = *FindFormat(parsed.format);
    const std::string outputPath = parsed.output.value_or(DefaultOutputPath(parsed.document, parsed.format));
    // Every file the run reads belongs in this list, or the check below cannot compare the output
    // with it.
    std::vector<std::string> inputs{parsed.document};
    if (parsed.ratings) inputs.push_back(*parsed.ratings);
    inputs.insert(inputs.end(), parsed.nodeData.begin(), parsed.nodeData.end());
    RefuseOutputsThatAreInputs({outputPath}, inputs);
    // Both path checks come before the reading, so a bad output path is reported before the slow
    // work starts.
    RequireSavable(outputPath);
    TGraphDocument doc = ReadGraphXml(parsed.document, &progress);
    JoinInputs(parsed, doc, err);
    // Small graphs get no progress text for the analysis and the writing; a total exactly equal to
    // the limit still counts as small.
    const bool large = doc.nodes.size() + doc.edges.size() > kProgressFromLine;
    if (large) progress.Start("analysing the graph");
    const TGraphAnalysis analysis = AnalyseGraph(doc);
    if (large) progress.Finish();
    if (large) progress.Start("writing " + outputPath);
    TAtomicFile file(outputPath);
    // The sink is built on the file and declared after it, so it is destroyed first.
    TFileSink sink(file);
    format.write(doc, analysis, sink);
    // Reached only when the writer has returned normally; an exception from it skips the commit.
    file.Commit();
    if (large) progress.Finish();
  } catch (const Exception& e) {
    // The exception may have skipped a Finish, leaving progress text on the line.
    err.EnsureLineStart();
    err.Write("nodeloom-export: error: " + std::string(e.what()) + "\n");
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    err.EnsureLineStart();
    err.Write("nodeloom-export: error: out of memory\n");
    return kExitFailure;
  }
  return kExitOk;
}
