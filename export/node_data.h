// What nodeloom-export joins onto a document besides its own contents: the
// ratings of its user-item edges, and fields of node data.
//
// Ratings (--ratings FILE): nodeloom's source data, either the users-by-items
// table or a rating list ("user,item,value" first), read by nodeloom's own
// readers (table/TZelkPrimitiveTable.h, table/list_table.h) with their
// errors. Every user-item edge whose user and item name a rated cell of the
// file (names matched ignoring case, as nodeloom matches them) gets that
// value as its weight; the others keep NaN. A document with user-item edges
// of which none finds a rating was given the wrong file:
//   <path>: none of the document's <n> user-item edges is a rating of this file
//
// Node data (--node-data FILE, one or more): a CSV file read by the comma
// rules of prepare/delimited_text.h (double quotes, "" inside them, blanks
// round unquoted fields dropped), UTF-8 with an optional byte-order mark,
// blank lines skipped. Its first line is a header: the name column, then
// one column a field. Every further line is a node's name and its values.
// A name joins the nodes whose label equals it ignoring ASCII letter case;
// when the name column's header is "user" or "item" (ignoring case), only
// nodes of that kind, so a user and an item of the same name (the ids of a
// ratings file without names) are told apart. A name that is no node's is
// skipped and counted. An empty value gives the node no value. A field
// named by two files is one field; two files may not both give one node a
// value of it. Errors (Exception), every one naming the file and line:
//   <path>: line <n>: <quote problem of prepare/delimited_text.h>
//   <path>: line <n>: the header needs a name column and at least one field
//   <path>: line <n>: the header's field <k> has no name
//   <path>: line <n>: the header names the field "<f>" twice
//   <path>: line <n>: the field "<f>" is one every export gives a node already
//   <path>: line <n>: the line has <k> fields; the header names <m>
//   <path>: line <n>: the line has no name
//   <path>: line <n>: "<name>" is named again; first on line <m>
//     (the same name ignoring case)
//   <path>: line <n>: <text> "<value>": <reason it cannot stand in XML>
//   <path>: line <n>: "<name>" has a value of "<f>" from <other path> already
// and EFileError when the file cannot be read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/graph_document.h"

// What a join did, for the progress lines.
struct TJoinCount {
  std::size_t joined = 0;  // user-item edges given a rating; or data lines that named nodes
  std::size_t total = 0;   // user-item edges; or data lines
};

// Joins the ratings of `path` onto doc's user-item edges, as described above.
TJoinCount JoinRatings(TGraphDocument& doc, const std::string& path);

// Joins the node data of each of `paths`, in order, onto doc's nodes
// (doc.fields), as described above; a count a file.
std::vector<TJoinCount> JoinNodeData(TGraphDocument& doc, const std::vector<std::string>& paths);

// True when every value the field gives is a finite decimal number (such
// as "3.5" or "-2e3"): the exports declare it a number then, else text.
bool IsNumericField(const TNodeField& field);

// The names of the node attributes every export writes, which no field may take.
bool IsBuiltInNodeAttribute(std::string_view name);
