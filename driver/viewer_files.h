// The two small files that let a web browser show the graph: the viewer page,
// which embeds the graph viewer applet and points it at the GraphXML
// document, and the viewer properties, the applet's layout, text and colour
// settings.
//
// Both are built as lines in a TTextList, which the caller saves (every line
// followed by CR LF, atomically) beside the document.
#pragma once

#include <string_view>

#include "platform/text_list.h"

// Appends the eleven lines of the viewer page: an HTML page titled graphId
// whose applet reads the document xmlFileName with the properties
// propertiesFileName. The two names are file names without a directory, so
// the page finds the files beside itself. The graph id and both names are
// written with & < > " escaped as markup (&amp; &lt; &gt; &quot;), so a file
// name cannot break the page.
void AppendViewerPage(TTextList& lines, std::string_view graphId, std::string_view xmlFileName,
                      std::string_view propertiesFileName);

// Appends the twenty-four lines of the viewer properties, the same for every
// run. Line 10 names the viewer's font in Shift_JIS bytes; every other byte
// is ASCII.
void AppendViewerProperties(TTextList& lines);
