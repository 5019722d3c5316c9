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
#include "export/output_sink.h"
#include "export/progress_line.h"
#include "export/viewer_page.h"

namespace {

struct TFormat {
  std::string_view name;       // the value of --to
  std::string_view extension;  // what replaces the document's extension
  void (*write)(const TGraphDocument&, const TGraphAnalysis&, TOutputSink&);
};

constexpr TFormat kFormats[] = {
    {"graphml", ".graphml", WriteGraphMl},
    {"gexf", ".gexf", WriteGexf},
    {"html", ".view.html", WriteViewerPage},
};

const TFormat* FindFormat(std::string_view name) {
  for (const TFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

struct TArguments {
  bool help = false;
  std::string format;
  std::optional<std::string> output;
  std::string document;
};

// Returns what is wrong with `args`, or nothing when they are good.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, TArguments& parsed) {
  bool haveDocument = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return std::nullopt;
    }
    if (arg == "--to" || arg == "-o") {
      if (i + 1 == args.size()) return "option " + arg + " needs a value";
      (arg == "--to" ? parsed.format : parsed.output.emplace()) = args[++i];
    } else if (arg.starts_with("--to=")) {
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
  if (parsed.format.empty()) return std::string("missing --to graphml|gexf|html");
  if (FindFormat(parsed.format) == nullptr) {
    return "unknown format \"" + parsed.format + "\"; expected graphml, gexf or html";
  }
  if (!haveDocument) return std::string("missing the GraphXML document to read");
  if (parsed.output && parsed.output->empty()) return std::string("option -o needs a file name");
  return std::nullopt;
}

}  // namespace

const std::string& UsageText() {
  static const std::string kUsage =
      "usage: nodeloom-export --to graphml|gexf|html [-o OUT] DOCUMENT.xml\n"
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
      "  -h, --help   show this text and exit\n"
      "\n"
      "Exit status: 0 written, 1 bad arguments, 2 the document could not be read\n"
      "or the output not written.\n";
  return kUsage;
}

std::string DefaultOutputPath(const std::string& documentPath, const std::string& format) {
  const TFormat* found = FindFormat(format);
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
    out << UsageText();
    return kExitOk;
  }

  TProgressLine progress(err, errIsTerminal);
  try {
    const TFormat& format = *FindFormat(parsed.format);
    const std::string outputPath = parsed.output.value_or(DefaultOutputPath(parsed.document, parsed.format));
    RefuseOutputsThatAreInputs({outputPath}, {parsed.document});
    RequireSavable(outputPath);
    const TGraphDocument doc = ReadGraphXml(parsed.document, &progress);
    const bool large = doc.nodes.size() + doc.edges.size() > kProgressFromLine;
    if (large) progress.Start("analysing the graph");
    const TGraphAnalysis analysis = AnalyseGraph(doc);
    if (large) progress.Finish();
    if (large) progress.Start("writing " + outputPath);
    TAtomicFile file(outputPath);
    TFileSink sink(file);
    format.write(doc, analysis, sink);
    file.Commit();
    if (large) progress.Finish();
  } catch (const Exception& e) {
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
