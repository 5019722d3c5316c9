// Fuzz target for nodeloom-prepare's reading of ratings files.
//
// The first byte picks the options (the separator detected or named, the
// fields, implicit mode) and the character set of the locale; the rest is a
// ratings file. Each input is read four ways, and all must agree, in what
// was read or in the error's whole message:
//   - from a regular file on one thread, cut into one chunk;
//   - on three threads, cut into chunks of a few bytes, so that every line
//     end may be a chunk's end;
//   - through a pipe, read once, on three threads.
// What was read must keep its invariants: ids unique, in their sorted
// order, each one nodeloom could hold as a name; rows of ascending columns
// without a repeat, every user and item rated, the items' rows the
// transpose of the users' rows, values finite (1 in implicit mode), no more
// ratings than lines. An error must name a line that the text has ("the
// first faulty line"), and a repeat an earlier line.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/xml_text.h"
#include "prepare/ratings.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// What a reading gave: "read:" and a dump of the ratings, or "error:
// <message>" with the path given as "@" (an id may start "error: " too).
std::string Outcome(const std::string& path, const TRatingsOptions& options, TRatings* read) {
  try {
    *read = ReadRatings(path, options);
  } catch (const Exception& error) {
    std::string message = error.what();
    if (message.compare(0, path.size(), path) != 0) Fail("the error names the file", message);
    return "error: @" + message.substr(path.size());
  }
  std::string dump = "read:\n";
  char number[40];
  for (int u = 0; u < read->byUser.RowCount(); ++u) {
    dump += read->userIds[static_cast<std::size_t>(u)] + '\n';
    for (std::size_t k = 0; k < read->byUser.RowSize(u); ++k) {
      std::snprintf(number, sizeof number, " %u=%a", read->byUser.Columns(u)[k], read->byUser.Values(u)[k]);
      dump += number;
    }
    dump += '\n';
  }
  for (const std::string& id : read->itemIds) dump += id + '\n';
  return dump;
}

// The lines of the text as the reader counts them: CR LF, LF or CR ends a
// line; bytes after the last end are one more.
std::uint64_t LineCount(std::string_view text) {
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      ++lines;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  const bool open = !text.empty() && text.back() != '\n' && text.back() != '\r';
  return lines + (open ? 1 : 0);
}

void CheckError(const std::string& outcome, std::string_view text) {
  // "error: @: holds no ratings" names no line; every other error does.
  if (outcome == "error: @: holds no ratings") return;
  // "error: @: line <n>: <problem>"
  constexpr std::size_t kLineAt = 15;  // the length of "error: @: line "
  const std::size_t digits = outcome.find_first_not_of("0123456789", kLineAt);
  if (outcome.compare(0, kLineAt, "error: @: line ") != 0 || digits == kLineAt || digits == std::string::npos ||
      outcome.compare(digits, 2, ": ") != 0) {
    Fail("an error names its line", outcome);
  }
  const std::uint64_t line = std::strtoull(outcome.c_str() + kLineAt, nullptr, 10);
  if (line < 1 || line > LineCount(text)) Fail("the line named exists", outcome);
  // A repeat ends "... already on line <earlier>" (a value's text may hold
  // those words too, but is quoted and followed by "is not ...").
  const std::size_t earlier = outcome.rfind(" already on line ");
  if (outcome.compare(digits + 2, 5, "user ") == 0 && earlier != std::string::npos &&
      outcome.find_first_not_of("0123456789", earlier + 17) == std::string::npos) {
    const std::uint64_t first = std::strtoull(outcome.c_str() + earlier + 17, nullptr, 10);
    if (first < 1 || first >= line) Fail("a repeat names an earlier line", outcome);
  }
}

void CheckIds(const std::vector<std::string>& ids, const char* kind) {
  const bool numeric = std::all_of(ids.begin(), ids.end(), [](const std::string& id) { return IsIntegerId(id); });
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (ids[k].empty()) Fail("ids are not empty", kind);
    if (FindXmlTextFault(ids[k])) Fail("ids can stand in a document", ids[k]);
    if (k > 0 && !IdLess(ids[k - 1], ids[k], numeric)) Fail("ids sorted and unique", ids[k - 1] + " / " + ids[k]);
  }
}

void CheckRatings(const TRatings& ratings, const TRatingsOptions& options, std::string_view text) {
  CheckIds(ratings.userIds, "user");
  CheckIds(ratings.itemIds, "item");
  const TSparseRows& rows = ratings.byUser;
  if (rows.RowCount() != static_cast<int>(ratings.userIds.size())) Fail("a row per user", "");
  if (rows.EntryCount() == 0) Fail("some rating read", "");
  if (rows.EntryCount() > LineCount(text)) Fail("no more ratings than lines", "");
  std::vector<std::size_t> perItem(ratings.itemIds.size());
  for (int u = 0; u < rows.RowCount(); ++u) {
    if (rows.RowSize(u) == 0) Fail("every user rated", ratings.userIds[static_cast<std::size_t>(u)]);
    const auto columns = rows.Columns(u);
    const auto values = rows.Values(u);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (columns[k] >= ratings.itemIds.size()) Fail("columns are items", "");
      if (k > 0 && columns[k] <= columns[k - 1]) Fail("columns ascending without a repeat", "");
      if (!std::isfinite(values[k])) Fail("values finite", "");
      if (options.implicit && values[k] != 1.0) Fail("implicit values are 1", "");
      ++perItem[columns[k]];
    }
  }
  for (std::size_t i = 0; i < perItem.size(); ++i) {
    if (perItem[i] == 0) Fail("every item rated", ratings.itemIds[i]);
  }
  const TSparseRows again = TransposeRows(ratings.byItem, static_cast<int>(ratings.userIds.size()));
  if (again.starts != rows.starts || again.columns != rows.columns ||
      std::memcmp(again.values.data(), rows.values.data(), rows.values.size() * sizeof(double)) != 0) {
    Fail("the items' rows are the transpose of the users' rows", "");
  }
}

// The bytes as a file at a path of its own, kept for the process.
std::string AsFile(const std::uint8_t* data, std::size_t size) {
  static const int descriptor = ::memfd_create("ratings", MFD_CLOEXEC);
  if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0) Fail("a file for the input", std::strerror(errno));
  for (std::size_t at = 0; at < size;) {
    const ssize_t wrote = ::pwrite(descriptor, data + at, size - at, static_cast<off_t>(at));
    if (wrote <= 0) Fail("the input written", std::strerror(errno));
    at += static_cast<std::size_t>(wrote);
  }
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// The same bytes through a pipe, read once; the inputs are shorter than a
// pipe holds, so they are written whole before the reading starts.
std::string ThroughAPipe(const std::uint8_t* data, std::size_t size, const TRatingsOptions& options, TRatings* read,
                         std::string& path) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail("a pipe", std::strerror(errno));
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  for (std::size_t at = 0; at < size;) {
    const ssize_t wrote = ::write(ends[1], data + at, size - at);
    if (wrote <= 0) Fail("the pipe written", std::strerror(errno));
    at += static_cast<std::size_t>(wrote);
  }
  ::close(ends[1]);
  path = "/dev/fd/" + std::to_string(ends[0]);
  std::string outcome = Outcome(path, options, read);
  ::close(ends[0]);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 16)) return 0;
  const std::uint8_t choice = data[0];
  TRatingsOptions options;
  static const TSeparator kSeparators[] = {TSeparator::kComma, TSeparator::kTab,    TSeparator::kSemicolon,
                                           TSeparator::kPipe,  TSeparator::kColons, TSeparator::kBlanks};
  if ((choice & 7) < 6 && (choice & 8) != 0) options.separator = kSeparators[choice & 7];
  options.implicit = (choice & 16) != 0;
  if ((choice & 32) != 0) {
    options.userColumn = 2;
    options.itemColumn = 3;
    options.valueColumn = options.implicit && (choice & 1) ? 0 : 1;
  }
  SetCodesetForTesting((choice & 64) != 0 ? "ISO-8859-1" : "UTF-8");
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string path = AsFile(data + 1, size - 1);
  TRatings one, three, piped;
  options.threads = 1;
  SetMinChunkBytesForTesting(0);
  const std::string plain = Outcome(path, options, &one);
  options.threads = 3;
  SetMinChunkBytesForTesting(1 + choice % 7);
  const std::string chunked = Outcome(path, options, &three);
  std::string pipePath;
  const std::string throughPipe = ThroughAPipe(data + 1, size - 1, options, &piped, pipePath);
  SetMinChunkBytesForTesting(0);

  if (chunked != plain) Fail("three threads read as one does", plain + "\n---\n" + chunked);
  if (throughPipe != plain) Fail("a pipe reads as a file does", plain + "\n---\n" + throughPipe);
  if (plain.starts_with("error: ")) {
    CheckError(plain, text);
  } else {
    CheckRatings(one, options, text);
  }
  SetCodesetForTesting(nullptr);
  return 0;
}
