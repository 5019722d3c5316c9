// Ratings: a users-by-items matrix of rated pairs, read from a ratings file
// (one rating a line) and held sparse, both ways round.
//
//   TRatingsOptions options;                  // detect the separator, fields 1,2,3
//   TRatings ratings = ReadRatings("ratings.csv", options);
//   ratings = DropSparseRatings(ratings, 5, 5);
//   for (auto [item, value] : ratings.byUser.Row(0)) ...
//
// Reading. The file is read once, whatever it is: a regular file, a pipe
// (<(zcat ratings.csv.gz)), a FIFO, /dev/stdin or, as "-", the standard
// input. A UTF-8 byte-order mark is skipped, and so are blank lines. The
// separator is detected from the first line that is not blank
// (DetectSeparator, prepare/delimited_text.h) unless the options name it.
// That first line is a header when its value field is present and is not
// number-like: after blanks and one sign, it neither starts with a digit,
// nor with a full stop and a digit, nor is nan, inf or infinity in any
// letter case ("rating" makes a header; 1e400, nan and 3x make a line of
// data, and so an error). In implicit mode, where the value may be any text,
// such a line is a header only when its user and item fields are not both
// integers. A line without a value field (implicit mode) is a header when
// neither its user nor its item field is an integer while both are on the
// next line that is not blank ("user_id,item_id" over "17,4711"). The user,
// item and value fields are the 1-based columns of the options; further
// fields (a timestamp) are ignored. A value is a decimal number as
// std::from_chars reads it, with an optional leading plus sign, and must be
// finite; one too close to 0 for a double (1e-400) reads as the nearest
// double, 0 or a subnormal. In implicit mode every listed pair is the value
// 1, whatever its value field holds, the field may be absent, and a pair
// listed again counts once.
//
// Ids are text, compared byte for byte ("01" and "1" are two users), and
// never recoded. Users and items are each sorted by id: numerically when
// every id of that kind is an integer (ties such as "01" and "1" then by
// bytes), otherwise by bytes.
//
// Errors: EFileError when the file cannot be read; Exception
// "<path>: line <line>: <problem>" for the first faulty line (the path of "-"
// is "(standard input)"; texts are quoted as platform/xml_text.h's
// QuotedForMessage quotes them, so a NUL shows as \x00), where the problem is
//   "expected at least <n> fields, found <m>"
//   "the value \"<text>\" is not a finite number"
//   "the user id is empty" / "the item id is empty"
//   "the user id holds the control byte 0x<HH>" (likewise item)
//   "the user id <fault>" (likewise item): an id that nodeloom's documents
//      cannot hold as a name, by the rule of platform/xml_text.h for the
//      locale (bytes that are not UTF-8, overlong forms, surrogates, U+FFFE):
//      "the user id holds bytes that are not UTF-8 (0xE9)"
//   "a quoted field has no closing quote" / "text follows a closing quote"
//   "user \"<u>\" rated item \"<i>\" already on line <l>" (explicit mode)
// and Exception "<path>: holds no ratings" for a file without any.
//
// Memory: while it parses, reading holds the file's bytes and 16 bytes a
// rating (two 4-byte ids and the value); then the file is released and each
// chunk's values go into the users' rows (12 bytes a rating), while its 8
// bytes of ids a rating stay until the rows are sorted, since a repeated
// pair is found in file order from them; then the items' rows are made: 12
// bytes a rating each way, and the ids.
//
// Reading runs on `threads` threads over chunks of the file cut at line
// ends; the result and the error raised are the same for every count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/delimited_text.h"

struct TRatingsOptions {
  std::optional<TSeparator> separator;  // nullopt: detected from the first line
  int userColumn = 1;                   // 1-based field of the user id
  int itemColumn = 2;                   // 1-based field of the item id
  int valueColumn = 3;                  // 1-based field of the value
  bool implicit = false;                // every listed pair is the value 1
  int threads = 1;                      // threads reading the file
};

// One line of a sparse matrix: the column of each entry (ascending) and its value.
struct TSparseEntry {
  std::uint32_t column;  // index of the entry's column
  double value;          // the entry's value
};

// Rows of a sparse matrix in compressed form.
struct TSparseRows {
  std::vector<std::size_t> starts;     // row r holds entries starts[r] .. starts[r+1]-1
  std::vector<std::uint32_t> columns;  // column of each entry, ascending within a row
  std::vector<double> values;          // value of each entry

  int RowCount() const { return starts.empty() ? 0 : static_cast<int>(starts.size() - 1); }
  std::size_t EntryCount() const { return columns.size(); }
  std::size_t RowSize(int row) const {
    return starts[static_cast<std::size_t>(row) + 1] - starts[static_cast<std::size_t>(row)];
  }
  std::span<const std::uint32_t> Columns(int row) const {
    return {columns.data() + starts[static_cast<std::size_t>(row)], RowSize(row)};
  }
  std::span<const double> Values(int row) const {
    return {values.data() + starts[static_cast<std::size_t>(row)], RowSize(row)};
  }
};

// The ratings: ids in sorted order and the rated pairs both ways round.
struct TRatings {
  std::vector<std::string> userIds;  // user ids, sorted
  std::vector<std::string> itemIds;  // item ids, sorted
  TSparseRows byUser;                // row per user: the items rated and the values
  TSparseRows byItem;                // row per item: the users who rated it and the values
};

// The path that names the standard input.
inline constexpr const char* kRatingsFromStandardInput = "-";

// Reads a ratings file as described above, its bytes once (so a pipe or a
// FIFO reads as a file does); path "-" reads the standard input, which
// messages call "(standard input)".
TRatings ReadRatings(const std::string& path, const TRatingsOptions& options);

// The ratings without the items rated fewer than minItemRatings times and
// then without the users who have fewer than minUserRatings ratings among the
// items kept (one pass each, in that order). Users and items left with no
// rating are gone too; the order of the rest is kept.
TRatings DropSparseRatings(const TRatings& ratings, int minItemRatings, int minUserRatings);

// The transpose of rows, which have columnCount columns: entries of each
// row in ascending column order.
TSparseRows TransposeRows(const TSparseRows& rows, int columnCount);

// Makes reading cut a file into chunks of at least `bytes` bytes (of a
// megabyte unless set; 0 restores that), so that tests and the fuzz target
// see small texts cut at many line ends on several threads.
void SetMinChunkBytesForTesting(std::size_t bytes);

// True when id is an integer: an optional minus sign and one or more digits.
bool IsIntegerId(std::string_view id);

// The order of ids: numeric (by value, then by bytes) when numeric, else by bytes.
bool IdLess(std::string_view a, std::string_view b, bool numeric);
