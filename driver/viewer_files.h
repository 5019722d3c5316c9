// The two small files that let a web browser show the graph: the viewer page,
// which embeds the graph viewer applet and points it at the GraphXML
// document, and the viewer properties, the applet's layout, text and colour
// settings.
//
// Both are built as lines in a TTextList, which the caller saves (every line
// followed by CR LF, atomically) beside the document.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_list.h"

// fileName as a relative URL: every byte other than A-Z, a-z, 0-9, '-',
// '.', '_', '~' and '/' written as %XX (upper-case hexadecimal), so "#g.xml"
// becomes "%23g.xml" and "club:2024.xml" "club%3A2024.xml"; a name made only
// of those bytes stays as it is.
std::string EscapeFileNameAsUrl(std::string_view fileName);

// Appends the eleven lines of the viewer page: an HTML page titled graphId
// whose applet reads the document xmlFileName with the properties
// propertiesFileName. The two names are file names without a directory, so
// the page finds the files beside itself. Each name is written as a relative
// URL (EscapeFileNameAsUrl), then, like the graph id, with & < > " escaped
// as markup (&amp; &lt; &gt; &quot;), so a file name can neither break the
// page nor name another file.
void AppendViewerPage(TTextList& lines, std::string_view graphId, std::string_view xmlFileName,
                      std::string_view propertiesFileName);

// Appends the twenty-four lines of the viewer properties, the same for every
// run. Line 10 names the viewer's font in Shift_JIS bytes; every other byte
// is ASCII.
void AppendViewerProperties(TTextList& lines);
