// The nodeloom-export command: its arguments, the run, and its exit status.
//
//   nodeloom-export --to graphml|gexf|html [-o OUT] [--ratings FILE]
//                   [--node-data FILE]... DOCUMENT.xml
//
// --ratings and --node-data join nodeloom's source data and CSV node data
// onto the document (export/node_data.h), with a line each on `err` saying
// how much was joined.
// Reads DOCUMENT.xml, a GraphXML document written by nodeloom, and writes it
// as GraphML, GEXF or a self-contained HTML viewer page to OUT, or, without
// -o, beside the document: ratings.xml gives ratings.graphml, ratings.gexf or
// ratings.view.html; "-o -" writes to the standard output. The output
// follows the rules of TAtomicFile (platform/file_io.h): a regular file is
// replaced atomically, a symbolic link is followed, a device or FIFO is
// written through. An output that is the document itself is refused before
// the document is read.
//
// Exit status and streams:
//   0  written; or --help / -h, which prints the usage on `out`
//   1  a bad argument: a line naming it and the usage on `err`
//   2  a failure: "nodeloom-export: error: MESSAGE" on `err`, naming file and
//      line where there is one; no output file is left behind
// Documents of more than a few thousand lines show progress on `err`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailure = 2;

// The usage text, ending with a line break.
const std::string& UsageText();

// The output path used without -o: the document's path with its extension
// (the part of its file name from the last full stop on, if any) replaced by
// ".graphml", ".gexf" or ".view.html" for `format` graphml, gexf or html.
std::string DefaultOutputPath(const std::string& documentPath, const std::string& format);

// Runs the command for `args` (without the program name). `errIsTerminal`
// tells whether progress may rewrite its line on `err`.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, TConsole& err, bool errIsTerminal);
