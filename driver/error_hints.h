// Hints that follow an error line where the error has a common cause: what
// the user most likely did, and what to do instead.
//
// Each function looks at what the run had read when the error came and
// returns the hint's text (one or more sentences), or an empty text when
// the cause is not the common one; the driver adds a hint after the
// message it belongs to with RethrowWithHint (platform/exceptions.h). They
// run only on the way out of a failed run and change nothing.
#pragma once

#include <string>

#include "driver/arguments.h"

class TTextList;
class TZelkNameList;
class TZelkPrimitiveTable;

// For a name lookup that failed while the nodes were selected: a similarity
// file that names what is not of its kind in the source data matrix (the
// users' file must name the matrix's rows, the items' file its columns).
// Looks at the names of both similarity tables, in their row order:
//   - both files name the other kind (each name that is not of its own kind
//     is one of the other's): the two files were given in swapped order;
//   - one file names a name of the other kind: that file holds the other
//     kind's similarities;
//   - a file names a name of neither kind: the file is not of this matrix.
// Each hint names the file as it was given, its place on the command line
// and the first such name. Empty when every name is of its own kind.
std::string SimilarityNamesHint(const TRunArguments& run, const TZelkPrimitiveTable& source,
                                const TZelkPrimitiveTable& users, const TZelkPrimitiveTable& items);

// The same from the names alone: the source's row and column names and the
// users' and items' similarity files' row names, for inputs of any form.
std::string SimilarityNamesHint(const TRunArguments& run, const TZelkNameList& sourceUsers,
                                const TZelkNameList& sourceItems, const TZelkNameList& users,
                                const TZelkNameList& items);

// For an error raised while the source data matrix was read from lines:
// when the error is the one the reader raises for the first row name given
// twice ("<path>: line <n>: The row named "<name>" was already existing.")
// and the two lines name the row byte for byte alike, as a file of one
// rating a line does with its users, the hint says to run nodeloom-prepare
// on the file first. Empty otherwise (a name repeated in another letter case
// is a matrix's own fault, and message is then left as it is).
std::string RatingListHint(const TTextList& lines, const std::string& path, const std::string& message);
