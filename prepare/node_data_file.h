// The node data files of nodeloom-prepare: PREFIX-items-data.csv (and
// PREFIX-users-data.csv when the users are named from a file), what a user
// knows about each user or item beside its ratings, for nodeloom-export
// --node-data to join onto the nodes.
//
// A comma-separated file, every line ending in CR LF. The header line is
// "item" (or "user"), the names of the name file's fields after the name,
// then "ratings" and "mean rating". Then one line per item (user) in the
// order of the three files: its name as they write it, the name file's
// further fields for its id (empty where its line has fewer, or it has
// none), its number of ratings and the mean of its ratings with at most
// three decimals ("3.872", "4"). The further fields' names come from the
// name file's first line when its id is no id of the ratings (a header
// such as movieId,title,genres gives "genres"), else "field 3", "field 4",
// ... by their place on the line; a name that is empty, or that the columns
// of the file already use ignoring case, is given its place's name too.
// A field that holds a comma, a double quote, or a blank at either end is
// quoted, each double quote inside doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "prepare/names.h"
#include "prepare/ratings.h"

// Writes the node data of one kind ("item" or "user"): ids and names of the
// kind in the three files' order, rows its ratings (ratings.byItem for the
// items), nameFile the name file read for the kind, or nullptr.
void WriteNodeData(TAtomicFile& file, std::string_view kind, const std::vector<std::string>& ids,
                   const std::vector<std::string>& names, const TSparseRows& rows, const TNameFile* nameFile);

// The field as the node data files write it (see above).
std::string DataField(std::string_view text);
