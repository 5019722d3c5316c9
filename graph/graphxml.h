// The text of the GraphXML document: its fixed blocks, its four kinds of
// element line, and the value text of an edge label.
//
// The document is built line by line in a TTextList; saving adds CR LF after
// every line. Every line here has fixed indentation and a fixed attribute
// order, so the document is byte for byte determined by what the callers pass
// and by the decimal separator of the user's locale.
//
// Names taken from the input (node labels, the graph id) go through
// EscapeMarkup, so a name such as "Beauty & the Beast" still gives a
// well-formed document; bytes that XML cannot hold at all are refused when
// the names are read (platform/xml_text.h). Class names and identifier prefixes are the program's
// own constants and are written as they stand.
//
// Typical use, as the run builds a document:
//
//   TTextList lines;
//   AppendHeaderBlock(lines, "ratings");
//   AppendStyleBlock(lines);
//   AppendNodeElement(lines, "rowNode", "row_", 0, "u001", "");
//   lines.Append("");  // every section ends with an empty line
//   ...
//   AppendClosingLines(lines);
#pragma once

#include <string>
#include <string_view>

#include "platform/text_list.h"

// Appends the seven lines of the header: the XML declaration, the document
// type, the opening element
//   <GraphXML xmlns:xlink="http://www.w3.org/1999/xlink">
// (the namespace of the xlink:href and xlink:show attributes, so that
// namespace-aware parsers read the document) and the opening graph element
// whose id is graphId (escaped), each of the three groups followed by an
// empty line. An empty graphId gives the line "  <graph id=\"\">".
void AppendHeaderBlock(TTextList& lines, std::string_view graphId);

// Gives the finished document the encoding declaration its bytes need: in a
// locale whose character set is neither UTF-8 nor ASCII
// (platform/xml_text.h), a document holding a byte from 0x80 up gets line 1
//   <?xml version="1.0" encoding="E"?>
// with E the set's IANA name ("Shift_JIS"). Otherwise nothing changes, and
// nothing is scanned.
void DeclareDocumentEncoding(TTextList& lines);

// Appends the twelve lines of the style block: outline and fill of the row
// (user) and column (item) nodes, the colours of the three edge classes, the
// closing </style> and an empty line.
void AppendStyleBlock(TTextList& lines);

// Appends "  </graph>" and "</GraphXML>".
void AppendClosingLines(TTextList& lines);

// Returns text with & written as &amp;, < as &lt;, > as &gt; and " as
// &quot;. No other byte changes; in particular the apostrophe stays, since
// every attribute of the document is delimited by double quotes.
std::string EscapeMarkup(std::string_view text);

// The label text of a similarity edge.
//
// The value is first taken to 18 significant decimal digits (correctly
// rounded), and that decimal is rounded half away from zero to two decimals
// and written in fixed notation: 0.125 gives "0.13", -0.125 gives "-0.13",
// 0.999 gives "1.00". A result of zero carries no minus sign (-0.004 gives
// "0.00"). Digits are not grouped.
//
// A value whose 18-digit form is 1E15 or more in magnitude is written in
// general notation instead: up to 15 significant digits (rounded half away
// from zero from the 18-digit decimal), trailing zeros dropped, then "E" and
// the exponent without plus sign or leading zeros: "1E15", "1.5E20",
// "-2.5E15".
//
// The decimal separator is DecimalSeparator() in both notations. A NaN gives
// "NAN", infinities "INF" and "-INF"; the tables' number syntax has no names
// for them, but a value beyond the range of a double may still reach here.
std::string FormatEdgeValue(double value);

// Appends a node element:
//   <node class="C" name="Pn"><label>L</label></node>
// with four blanks in front, C the className, P the prefix, n the index and L
// the escaped label. A non-empty linkBase adds, before "</node>", the part
//   <dataref><ref xlink:show="new" xlink:href="BL/" /></dataref>
// with B the escaped linkBase and L the escaped label.
void AppendNodeElement(TTextList& lines, std::string_view className, std::string_view prefix, int index,
                       std::string_view label, std::string_view linkBase);

// Appends a similarity edge between two nodes of one kind:
//   <edge class="C" source="Ps" target ="Pt"><label>V</label></edge>
// with four blanks in front and V = FormatEdgeValue(value). The blank before
// the equals sign of "target =" is part of the format.
void AppendSimilarityEdge(TTextList& lines, std::string_view className, std::string_view prefix, int sourceIndex,
                          int targetIndex, double value);

// Appends a reference edge from a user to an item, without label:
//   <edge class="C" source="Ss" target ="Tt"></edge>
// with four blanks in front, S the sourcePrefix and T the targetPrefix.
void AppendReferenceEdge(TTextList& lines, std::string_view className, std::string_view sourcePrefix, int sourceIndex,
                         std::string_view targetPrefix, int targetIndex);

// The two halves of a reference edge line, for a writer that joins one
// source to many targets and so builds each half once: the line of
// AppendReferenceEdge is the head followed by the tail.
//   head: "    <edge class=\"C\" source=\"Ss\" target =\""
//   tail: "Tt\"></edge>"
std::string ReferenceEdgeHead(std::string_view className, std::string_view sourcePrefix, int sourceIndex);
std::string ReferenceEdgeTail(std::string_view targetPrefix, int targetIndex);

// Appends an invisible edge, which joins two components without being drawn:
//   <edge source="Ps" target="Pt"><label></label><style><line linewidth="0"
//   linestyle="dotted" colour="white" /></style></edge>
// (one line, four blanks in front). It has no class attribute and, unlike the
// other edges, no blank before the equals sign of "target=".
void AppendInvisibleEdge(TTextList& lines, std::string_view prefix, int sourceIndex, int targetIndex);
