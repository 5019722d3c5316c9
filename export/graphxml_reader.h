// Reads a GraphXML document written by nodeloom into a TGraphDocument.
//
// The document is parsed as a stream (expat, without namespace processing,
// so a document that uses the "xlink:" prefix reads whether or not it
// declares it), so a document of a million edges is never held whole in
// memory. The reader accepts exactly nodeloom's shape:
//
//   <GraphXML xmlns:xlink="http://www.w3.org/1999/xlink">
//     <graph id="...">
//       <style> <line .../> <fill .../> ... </style>
//       <node class="rowNode|columnNode" name="..."><label>...</label></node>
//       <edge class="rowEdge|columnEdge" source=".." target=".."><label>0.85</label></edge>
//       <edge class="refEdge" source="row_.." target="column_.."></edge>
//       <edge source=".." target=".."><label></label><style><line .../></style></edge>
//     </graph>
//   </GraphXML>
//
// Users and items are told apart by their node class; edges by their class,
// or, for the invisible linking edges, by having no class and a style of their
// own. A node must appear before the edges that name it. The similarity of a
// rowEdge or columnEdge is its label, with a full stop or a comma as decimal
// separator ("0.85", "0,85", "1E15").
//
// Errors: a document of any other shape raises Exception with a message of
// the form "FILE: line N: what is wrong" (platform/message_text.h), for
// example
//   ratings.xml: line 31: edge source "row_9" is not a node declared before it
//   ratings.xml: line 7, column 12: not well-formed (invalid token)
// and a file that cannot be read raises EFileError
//   Cannot open file "ratings.xml": No such file or directory
#pragma once

#include <string>
#include <string_view>

#include "export/graph_document.h"
#include "export/progress_line.h"

// Documents longer than this many lines show reading progress.
inline constexpr unsigned long kProgressFromLine = 5000;

// Reads and checks the document at `path`. When `progress` is not null and
// the document runs past kProgressFromLine lines, shows the share read.
TGraphDocument ReadGraphXml(const std::string& path, TProgressLine* progress);

// The same for a document held in memory; `name` stands for the file in
// messages.
TGraphDocument ParseGraphXml(std::string_view bytes, const std::string& name);
