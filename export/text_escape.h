// Escaping of text written into the output documents.
//
// AppendXmlEscaped writes text for an XML attribute value or character data:
// & < > " become entities, and so do tab, line feed and carriage return, which
// a reader would otherwise fold to blanks inside an attribute. Every other
// byte is copied unchanged (the text is UTF-8 as the XML parser delivered it).
//
// AppendJsonString writes a JSON string literal, quotes included, that is
// also safe inside an HTML <script> element: every "<" is written as \u003c,
// so neither "</script" nor "<!--" can form and the page's data can never
// close its own element.
#pragma once

#include <string>
#include <string_view>

void AppendXmlEscaped(std::string& out, std::string_view text);
void AppendJsonString(std::string& out, std::string_view text);

// The shortest decimal text that reads back as exactly `value`; infinities
// and NaN in the XML Schema forms INF, -INF and NaN.
void AppendShortestDouble(std::string& out, double value);
