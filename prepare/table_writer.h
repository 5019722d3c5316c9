// Table writer: the three files of nodeloom-prepare in nodeloom's table
// text, formatted in parallel blocks of rows and written in row order, so
// no table is ever held whole in memory.
//
// The ratings table: a header line of an empty corner field and the item
// names, then one line per user: the user's name and one field per item,
// empty where the user has no rating, a value as the shortest text that
// reads back as the same double ("4", "3.5", "1e-07").
//
// A similarity table is framed as nodeloom expects: the title line, an empty
// line, the square table (header line with an empty corner field, then one
// line per row: its name and every cell with exactly `decimals` decimals,
// correctly rounded from the double computed, never with the sign of a
// negative value that rounds to zero), an empty line and "# end".
//
// The list forms hold the same names and value texts one cell a line: the
// ratings as a rating list; the similarities as every row's diagonal line in
// row order (so the order of first appearance is the row order), then each
// row's strongest partners (prepare/neighbours.h).
//
// Names are written through NameField (prepare/names.h). Every line ends in
// CR LF. Errors are the EFileError of the file's writes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "prepare/neighbours.h"
#include "prepare/ratings.h"
#include "prepare/similarity.h"

// Longest text FormatFixed and FormatShortest write.
inline constexpr std::size_t kMaxNumberText = 32;

// Writes value with exactly decimals (1 .. 17) decimals, rounded correctly
// (ties to even on the binary value), from out on; "-0.00" is written
// "0.00". value must lie in [-1e9, 1e9]. Returns the end of the text.
char* FormatFixed(double value, int decimals, char* out);

// The number the text of FormatFixed(value, decimals) reads as: the double
// nearest to that decimal text. Two values give the same number exactly
// when their texts read as the same number, and the numbers are ordered as
// the texts' values are, so ranking by it ranks by the text written.
double WrittenValue(double value, int decimals);

// Writes the shortest text that reads back as value; returns its end.
char* FormatShortest(double value, char* out);

// Writes rows 0 .. rowCount-1 to file in that order, each row's text
// appended to a buffer by format(thread, row, text), with thread in 0 ..
// threads-1 telling which thread calls. Blocks of rows of about
// blockBytes are formatted on `threads` threads at once. The first
// exception of any call ends the writing and is raised here.
void WriteRowsInOrder(TAtomicFile& file, int rowCount, int threads, std::size_t rowBytes,
                      const std::function<void(int thread, int row, std::string& text)>& format);

// Writes the ratings table.
void WriteRatingsTable(TAtomicFile& file, const TRatings& ratings, const std::vector<std::string>& userNames,
                       const std::vector<std::string>& itemNames, int threads);

// Writes a framed similarity table of the rows' matrix, with names as row
// and column names and title as its first line.
void WriteSimilarityTable(TAtomicFile& file, const TSimilarityRows& rows, const std::vector<std::string>& names,
                          std::string_view title, int decimals, int threads);

// Writes the ratings as a rating list: the line "user,item,value", then one
// line per rating, "user,item,value" with the names as fields and the value
// as the ratings table writes it, users in row order and each user's items
// in column order.
void WriteRatingList(TAtomicFile& file, const TRatings& ratings, const std::vector<std::string>& userNames,
                     const std::vector<std::string>& itemNames, int threads);

// Writes a framed neighbour list: the title line, an empty line, the line
// "source,target,similarity", then for each row in order the line
// "a,a,1.000…" (decimals decimals), then for each row in order its block:
// one line "a,b,value" per partner b in the list's order, value written as
// in the square table; then an empty line and "# end".
void WriteNeighbourList(TAtomicFile& file, const TNeighbourLists& lists, const std::vector<std::string>& names,
                        std::string_view title, int decimals, int threads);
