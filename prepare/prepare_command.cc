/*
 * Runs the whole prepare command: it parses the arguments, reads and filters the ratings, computes
 * the similarities and writes the output files. ParseArguments fills a TArguments, and Run carries
 * it through the stages, alone or as one process of a team. Problems with the arguments come back
 * as text and end in the usage message, while later failures are exceptions that RunPrepareCommand
 * turns into an exit status. The outputs are written as temporaries under the prefix lock and
 * renamed together at the end, so the order of locking, opening, finishing and committing matters.
 */
#include "prepare/prepare_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include <sys/statvfs.h>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/xml_text.h"
#include "prepare/names.h"
#include "prepare/neighbours.h"
#include "prepare/node_data_file.h"
#include "prepare/prefix_lock.h"
#include "prepare/prepare_team.h"
#include "prepare/ratings.h"
#include "prepare/similarity.h"
#include "prepare/table_writer.h"

namespace {

// What the command line asks for; the values here are the defaults of a run without options.
// Setting neighbours is what switches the outputs from square tables to lists. The thread count is
// kept in reading and is used for the computing and writing as well.
struct TArguments {
  bool help = false;
  bool quiet = false;
  bool noWait = false;  // fail at once when another run holds the prefix
  std::string ratings;
  std::optional<std::string> prefix;
  TSimilarityOptions users;
  TSimilarityOptions items;
  int decimals = 6;
  int minUserRatings = 1;
  int minItemRatings = 1;
  std::optional<std::string> userNames;
  std::optional<std::string> itemNames;
  TRatingsOptions reading;
  std::optional<int> neighbours;        // write lists of this many partners a node
  std::optional<double> minSimilarity;  // the lists leave out partners not above it
};

// Takes the whole text or nothing: from_chars stops at the first character that does not fit, so
// "12x" leaves end short of the text's end and is refused. Empty text, a leading blank or '+', and
// a number too large for long long are refused as well. low and high are both allowed values.
std::optional<long long> ParseInteger(std::string_view text, long long low, long long high) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// from_chars also reads "inf" and "nan" as doubles, so the finite check is needed beside the sign
// check; a NaN would pass value < 0 unnoticed.
std::optional<double> ParseNonNegative(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Returns what is wrong with the option's value, or nothing.
std::optional<std::string> TakeOption(std::string_view name, std::string_view value, TArguments& parsed) {
  const std::string shown = "--" + std::string(name) + " " + std::string(value);
  // Reads value into target and returns nothing, or returns the message and leaves target as it
  // was. The cast to int loses nothing as long as high is at most 2^31 - 1, which holds for the
  // calls below.
  auto integer = [&](int& target, long long low, long long high, const char* what) -> std::optional<std::string> {
    std::optional<long long> number = ParseInteger(value, low, high);
    if (!number) return shown + ": expected " + what;
    target = static_cast<int>(*number);
    return std::nullopt;
  };
  if (name == "output") {
    if (value.empty()) return std::string("--output needs a prefix");
    parsed.prefix = std::string(value);
  } else if (name == "measure" || name == "user-measure" || name == "item-measure") {
    std::optional<TMeasure> measure = ParseMeasure(value);
    if (!measure) return shown + ": expected cosine, centred, adjusted, pearson or jaccard";
    // Plain --measure passes both conditions and sets both sides; the other two names set one. The
    // last option given wins, so "--measure cosine --user-measure jaccard" gives the users
    // jaccard, while the reverse order leaves both at cosine.
    if (name != "item-measure") parsed.users.measure = *measure;
    if (name != "user-measure") parsed.items.measure = *measure;
  } else if (name == "shrink") {
    std::optional<double> shrink = ParseNonNegative(value);
    if (!shrink) return shown + ": expected a number of 0 or more";
    parsed.users.shrink = parsed.items.shrink = *shrink;
  } else if (name == "min-support") {
    int support = 0;
    // Read into a local first because one value goes to both sides, and neither is touched when it
    // is refused.
    if (auto problem = integer(support, 0, (1LL << 31) - 1, "a whole number of 0 or more")) return problem;
    parsed.users.minSupport = parsed.items.minSupport = support;
  } else if (name == "decimals") {
    return integer(parsed.decimals, 1, 17, "a whole number from 1 to 17");
  } else if (name == "min-user-ratings") {
    return integer(parsed.minUserRatings, 1, (1LL << 31) - 1, "a whole number of 1 or more");
  } else if (name == "min-item-ratings") {
    return integer(parsed.minItemRatings, 1, (1LL << 31) - 1, "a whole number of 1 or more");
  } else if (name == "threads") {
    return integer(parsed.reading.threads, 1, 1024, "a whole number from 1 to 1024");
  } else if (name == "separator") {
    std::optional<TSeparator> separator = ParseSeparatorName(value);
    if (!separator) return shown + ": expected comma, tab, semicolon, pipe, colons or blanks";
    parsed.reading.separator = separator;
  } else if (name == "columns") {
    int fields[3] = {0, 0, 0};
    int count = 0;
    std::string_view rest = value;
    // Cuts off one field number a round: "2,1,4" gives 2, then 1, then 4, and ends when no comma
    // is left. The count is tested before storing, so a fourth number is refused and cannot be
    // written past fields[2]. A comma at the end leaves an empty piece, which ParseInteger
    // refuses.
    for (;;) {
      const std::size_t comma = rest.find(',');
      std::optional<long long> field = ParseInteger(rest.substr(0, comma), 1, 1000);
      if (!field || count == 3) return shown + ": expected U,I,V (or U,I with --implicit), 1-based field numbers";
      fields[count++] = static_cast<int>(*field);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Two fields may not name the same column. fields[2] is compared only when it was given, as
    // otherwise it is still 0.
    if (count < 2 || fields[0] == fields[1] || (count == 3 && (fields[2] == fields[0] || fields[2] == fields[1]))) {
      return shown + ": expected U,I,V (or U,I with --implicit), distinct 1-based field numbers";
    }
    parsed.reading.userColumn = fields[0];
    parsed.reading.itemColumn = fields[1];
    // Without V, a value field no line can have; only --implicit accepts that.
    parsed.reading.valueColumn = count == 3 ? fields[2] : 0;
  } else if (name == "neighbours") {
    int count = 0;
    if (auto problem = integer(count, 1, (1LL << 31) - 1, "a whole number of 1 or more")) return problem;
    parsed.neighbours = count;
  } else if (name == "min-similarity") {
    double minimum = 0;
    // Parsed here rather than with ParseNonNegative because a negative bound is allowed:
    // similarities can be below zero.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), minimum);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(minimum)) {
      return shown + ": expected a number";
    }
    parsed.minSimilarity = minimum;
  } else if (name == "item-names") {
    parsed.itemNames = std::string(value);
  } else if (name == "user-names") {
    parsed.userNames = std::string(value);
  } else {
    return "unknown option --" + std::string(name);
  }
  return std::nullopt;
}

// Fills parsed from left to right and returns the first problem found, or nothing. Conditions that
// involve two options wait until after the loop, so the options may come in any order. When a
// problem is returned, parsed may be partly filled.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, TArguments& parsed) {
  // The options that take a value, which must be the same names as the branches of TakeOption. One
  // missing here is reported as unknown before TakeOption sees it.
  static const std::string_view kWithValue[] = {"output",           "measure",     "user-measure", "item-measure",
                                                "shrink",           "min-support", "decimals",     "min-user-ratings",
                                                "min-item-ratings", "threads",     "separator",    "columns",
                                                "item-names",       "user-names",  "neighbours",   "min-similarity"};
  bool haveRatings = false;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // After "--" each argument counts as a file name, so a ratings file whose name starts with '-'
    // can be given. A second "--" is then a file name too.
    if (!onlyFiles && arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (!onlyFiles && (arg == "--help" || arg == "-h")) {
      // Help ends the parsing at once, so a missing ratings file or a mistake further on does not
      // keep the text from being shown. A mistake before it is still reported.
      parsed.help = true;
      return std::nullopt;
    }
    if (!onlyFiles && (arg == "--quiet" || arg == "-q")) {
      parsed.quiet = true;
      continue;
    }
    if (!onlyFiles && arg == "--implicit") {
      parsed.reading.implicit = true;
      continue;
    }
    if (!onlyFiles && arg == "--no-wait") {
      parsed.noWait = true;
      continue;
    }
    if (!onlyFiles && (arg == "-o" || arg == "-m" || arg == "-j")) {
      // Turns a short option into its long one so that both take the same path below; messages
      // then show the long name. The value must be a separate argument: "-j 8" works, while "-j8"
      // is not matched here and ends as an unknown option.
      arg = arg == "-o" ? "--output" : arg == "-m" ? "--measure" : "--threads";
    }
    if (!onlyFiles && arg.starts_with("--")) {
      std::string name = arg.substr(2);
      std::optional<std::string> value;
      // Cuts at the first '=', so "--output=a=b" gives the name output and the value "a=b". The
      // value is copied before resize drops it from name. "--output=" gives an empty value, not a
      // missing one, and so does not take the next argument.
      if (const std::size_t equals = name.find('='); equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
      bool known = false;
      for (std::string_view option : kWithValue) known |= option == name;
      if (!known) return "unknown option --" + name;
      if (!value) {
        if (i + 1 == args.size()) return "option --" + name + " needs a value";
        // The next argument is the value whatever it looks like, which is what lets
        // "--min-similarity -0.5" work. Moving i past it keeps it from being read as an option or
        // file.
        value = args[++i];
      }
      if (auto problem = TakeOption(name, *value, parsed)) return problem;
      continue;
    }
    // A lone "-" has size 1 and passes as the ratings argument.
    if (!onlyFiles && arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
    if (haveRatings) return "more than one ratings file: " + parsed.ratings + " and " + arg;
    parsed.ratings = arg;
    haveRatings = true;
  }
  if (!haveRatings) return std::string("missing the ratings file to read");
  // valueColumn is 0 only after --columns with two numbers. Checked here and not in TakeOption
  // because --implicit may come after --columns.
  if (parsed.reading.valueColumn == 0 && !parsed.reading.implicit) {
    return std::string("--columns without a value field needs --implicit");
  }
  if (parsed.minSimilarity && !parsed.neighbours) return std::string("--min-similarity needs --neighbours");
  return std::nullopt;
}

// The ratings file as messages and titles name it.
std::string RatingsShown(const TArguments& parsed) {
  return parsed.ratings == kRatingsFromStandardInput ? "(standard input)" : parsed.ratings;
}

// The title line of a similarity file.
std::string Title(const char* whose, const TSimilarityOptions& options, const std::string& ratings) {
  // FormatShortest writes into the buffer and returns the end of what it wrote, so the string is
  // built from that range and needs no closing zero.
  char shrink[kMaxNumberText];
  return std::string("# ") + whose + " similarities: " + std::string(MeasureName(options.measure)) + ", shrink " +
         std::string(shrink, FormatShortest(options.shrink, shrink)) + ", min support " +
         std::to_string(options.minSupport) + ", from " + ratings;
}

// The name file at path for the ids of one kind. A file none of whose ids is
// among them (its separator taken wrongly, or the users' file given for the
// items) would leave every id unnamed without a word: it is an error.
std::unique_ptr<TNameFile> ReadNamesOf(const std::string& path, const char* kind, const std::vector<std::string>& ids,
                                       const TArguments& parsed, std::ostream& err) {
  auto file = std::make_unique<TNameFile>(ReadNameFile(path));
  if (file->namesReadAsWindows1252 > 0 && !parsed.quiet) {
    const int count = file->namesReadAsWindows1252;
    err << "nodeloom-prepare: " << path << ": " << count << (count == 1 ? " name is" : " names are")
        << " not UTF-8 and " << (count == 1 ? "was" : "were") << " read as Windows-1252 (Latin-1)\n";
  }
  // One id in common is enough to accept the file, since names for only some of the nodes are
  // fine: an id without a line is simply left unnamed by it.
  const bool anyNamed =
      std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return file->names.count(id) > 0; });
  // A file with no names at all is let through; the error is for one that has names, none of which
  // fits. In the message the first letter of kind picks the article: "an item id" but "a user id".
  if (!file->names.empty() && !anyNamed) {
    throw Exception(path + ": none of its " + std::to_string(file->names.size()) + " ids is " +
                    (kind[0] == 'i' ? "an " : "a ") + kind + " id of " + RatingsShown(parsed) + " (the first is " +
                    QuotedForMessage(file->firstId) + "): is it the " + kind +
                    "s' file, and are its fields cut by a comma, tab, semicolon, pipe, \"::\" or blanks?");
  }
  return file;
}

// What the three files will hold: cells (square) or table lines (lists)
// of each, and about how many bytes in all.
struct TOutputSize {
  // Counted in 64 bits because squares grow fast: 100,000 users already make 10,000,000,000
  // similarity cells.
  std::uint64_t units[3] = {0, 0, 0};  // matrix, users, items
  double bytes = 0;                    // about this many bytes, at least
};

// The bytes of the name fields of names.
double FieldBytes(const std::vector<std::string>& names) {
  double bytes = 0;
  for (const std::string& name : names) bytes += static_cast<double>(NameField(name).size());
  return bytes;
}

// The mean length of a rating's value text, from up to 4096 ratings spread
// over all of them.
double MeanValueBytes(const TSparseRows& byUser) {
  const std::size_t count = byUser.EntryCount();
  // Spreads the sample over the whole array instead of taking its start: 40960 ratings give a step
  // of 10. The lower bound of 1 keeps the loop moving when there are fewer than 4096 ratings,
  // which are then all measured.
  const std::size_t step = std::max<std::size_t>(1, count / 4096);
  double bytes = 0, taken = 0;
  char text[kMaxNumberText];
  for (std::size_t k = 0; k < count; k += step, ++taken) {
    bytes += static_cast<double>(FormatShortest(byUser.values[k], text) - text);
  }
  // With no ratings the mean would be 0 / 0, a NaN that would spread through the size estimate.
  return taken == 0 ? 1 : bytes / taken;
}

// The square files: each similarity cell at least D + 3 bytes with its
// comma ("0." and D digits), a negative one a byte more.
TOutputSize SquareSize(const TRatings& ratings, const std::vector<std::string>& userNames,
                       const std::vector<std::string>& itemNames, int decimals, std::size_t titleBytes) {
  const double users = static_cast<double>(userNames.size()), items = static_cast<double>(itemNames.size());
  // The matrix names each item once in its header and each user once at the start of a row. A
  // similarity file names its nodes in both places, which is why these sums are doubled for it
  // further down.
  const double userFields = FieldBytes(userNames), itemFields = FieldBytes(itemNames);
  const double ratingCount = static_cast<double>(ratings.byUser.EntryCount());
  TOutputSize size;
  // The cast comes before the multiplication, so the product is computed in 64 bits even where
  // size_t is narrower.
  size.units[0] = static_cast<std::uint64_t>(userNames.size()) * itemNames.size();
  size.units[1] = static_cast<std::uint64_t>(userNames.size()) * userNames.size();
  size.units[2] = static_cast<std::uint64_t>(itemNames.size()) * itemNames.size();
  // With 6 decimals a cell is 9 bytes: "0.123456" is eight characters and its comma the ninth.
  const double cell = decimals + 3;
  // The header and each row have one comma per item and two bytes of line end; only rated cells
  // add the length of a value. With 2 users and 3 items, that is 5 bytes of commas and line end
  // for each of the 3 lines, plus names and values.
  size.bytes = itemFields + items + 2 + userFields + users * (items + 2) + ratingCount * MeanValueBytes(ratings.byUser);
  // Each similarity file: its title, an empty line, the header line, the rows, an empty line and "# end".
  size.bytes += 2 * userFields + users * (users * cell + 3) + 2 * itemFields + items * (items * cell + 3) +
                static_cast<double>(titleBytes) + 2 * (4 + 2 + 9);
  return size;
}

// The lists: a line per rating; a line per node and per partner listed, K
// partners a node at most.
TOutputSize ListSize(const TRatings& ratings, const std::vector<std::string>& userNames,
                     const std::vector<std::string>& itemNames, int decimals, int neighbours, std::size_t titleBytes) {
  TOutputSize size;
  // One line for the header and one per rating.
  size.units[0] = 1 + ratings.byUser.EntryCount();
  double bytes = 17 + static_cast<double>(ratings.byUser.EntryCount()) * (MeanValueBytes(ratings.byUser) + 4);
  for (std::size_t u = 0; u < userNames.size(); ++u) {
    // A user's name is written again for each of its ratings, so its length counts as often as its
    // row has entries. The loop after this one does the same for the items.
    bytes += static_cast<double>(NameField(userNames[u]).size() * ratings.byUser.RowSize(static_cast<int>(u)));
  }
  for (std::size_t i = 0; i < itemNames.size(); ++i) {
    bytes += static_cast<double>(NameField(itemNames[i]).size() * ratings.byItem.RowSize(static_cast<int>(i)));
  }
  // Users before items, so that side 0 and 1 land in units[1] and units[2].
  const std::vector<std::string>* sides[2] = {&userNames, &itemNames};
  for (int side = 0; side < 2; ++side) {
    const std::vector<std::string>& names = *sides[side];
    const std::uint64_t nodes = names.size();
    // Each node has a line of its own and one per partner, and cannot have more partners than
    // there are other nodes. With K = 50, 100 nodes give 100 * 51 = 5100 lines, but 10 nodes give
    // 10 * (1 + 9) = 100. This is an upper bound: a minimum similarity can leave partners out.
    const std::uint64_t lines =
        nodes * (1 + std::min<std::uint64_t>(static_cast<std::uint64_t>(neighbours), nodes - 1));
    size.units[1 + side] = 1 + lines;
    // Which partners will be listed is not known before the computing, so each name on a line
    // counts with the mean length. The maximum with 1 avoids a division by zero.
    const double field = FieldBytes(names) / static_cast<double>(std::max<std::uint64_t>(nodes, 1));
    bytes += 4 + 26 + 9 + static_cast<double>(lines) * (2 * field + decimals + 6);
  }
  size.bytes = bytes + static_cast<double>(titleBytes);
  return size;
}

// bytes as "482.3 MB" (powers of 1000).
std::string FormatBytes(double bytes) {
  static const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  // 482,300,000 bytes are divided twice and shown as "482.3 MB". The bound on unit stops at the
  // last entry of kUnits, so a still larger number is shown in EB. Plain bytes are printed without
  // a decimal.
  while (bytes >= 1000 && unit < 6) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

// The bytes free to an unprivileged writer in the folder of path, or
// nullopt when the system cannot tell.
std::optional<double> FreeBytesBeside(const std::string& path) {
  // "out/ratings-matrix.csv" gives "out". A bare file name has an empty parent, which statvfs
  // would not find, so the current folder stands for it.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes. Both are turned into doubles first, so the product
  // cannot overflow an integer.
  return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

// A progress line on the console for work that takes a while: shown only
// once the work has taken half a second, rewritten in place, ended by End.
class TProgressLine {
 public:
  TProgressLine(std::ostream& stream, std::string what, bool quiet)
      : err(stream), heading(std::move(what)), silent(quiet) {}

  // done is the finished share from 0 to 1. Nothing here measures time: each call rewrites the
  // line, and the pace is set by whoever calls. The percentage is padded to three places, so 0.5
  // shows as " 50%" and a later, longer number covers the earlier one completely.
  void Show(double done) {
    if (silent) return;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100));
    err << '\r' << heading << ' ' << percent << std::flush;
    shown = true;
  }

  // Does nothing when no line is open, so it may be called more than once, or for work that
  // finished before anything was shown. The list writing in Run relies on both.
  void End() {
    if (shown) err << '\r' << heading << " 100%\n" << std::flush;
    shown = false;
  }

 private:
  std::ostream& err;
  std::string heading;  // "nodeloom-prepare: the users' lists"
  bool silent;          // quiet mode: nothing shown
  bool shown = false;   // a line is open
};

// The outputs are named after the ratings file, so without -o it must be a
// regular file (after links) outside the system's folders: a pipe's name
// (/dev/fd/63), a FIFO's, /dev/stdin (even when it leads to a regular file)
// or "-" would put them beside the system's devices or the FIFO. A path
// that cannot be read, or a folder, is left to the reading to refuse.
void RequireNamedRatings(const TArguments& parsed) {
  // A given prefix makes the name of the ratings file irrelevant, so pipes and devices are then
  // accepted.
  if (parsed.prefix) return;
  std::string what;
  if (parsed.ratings == kRatingsFromStandardInput) {
    what = "the ratings are read from the standard input";
  } else {
    struct stat status {};
    // stat follows links, so the kind tested from here on is that of the file a link leads to.
    if (::stat(parsed.ratings.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return;
    const std::string shown = "the ratings file " + QuotedForMessage(parsed.ratings);
    if (S_ISFIFO(status.st_mode)) {
      what = shown + " is a pipe or FIFO";
    } else if (!S_ISREG(status.st_mode)) {
      what = shown + " is not a regular file";
    } else {
      const std::size_t slash = parsed.ratings.rfind('/');
      // The slash is kept so that "/ratings.csv" gives the folder "/" and not an empty path.
      const std::string folder = slash == std::string::npos ? "." : parsed.ratings.substr(0, slash + 1);
      // The folder is resolved through its links, so that one leading into the system's folders is
      // caught too; on Linux /dev/fd itself leads into /proc. realpath allocates the result, which
      // is copied before it is freed. On failure it is null, and the empty string matches neither
      // folder.
      char* real = ::realpath(folder.c_str(), nullptr);
      const std::string resolved = real == nullptr ? "" : real;
      std::free(real);
      for (const char* system : {"/dev", "/proc"}) {
        // The added slash makes this match whole folder names: "/dev/shm" is within "/dev", but
        // "/devices" is not.
        if (resolved == system || resolved.starts_with(std::string(system) + "/")) {
          what = shown + " is in " + system;
        }
      }
      if (what.empty()) return;
    }
  }
  throw Exception(what + ", so the outputs cannot be named after it: give their prefix with -o PREFIX");
}

// The options of the lists the arguments ask for.
TNeighbourOptions ListOptions(const TArguments& parsed) {
  TNeighbourOptions options;
  // The callers run only when neighbours is set, so the 0 is just a filler for value_or:
  // RunPrepareCommand refuses a team without it, and the single run tests it first.
  options.neighbours = parsed.neighbours.value_or(0);
  options.minSimilarity = parsed.minSimilarity;
  options.decimals = parsed.decimals;
  options.threads = parsed.reading.threads;
  return options;
}

// The node data files (prepare/node_data_file.h): the items' and, when
// asked for, the users', each a temporary until committed with the three.
class TNodeDataFiles {
 public:
  // The order of paths gives each file its meaning: the first is the items', a second one the
  // users'. Write uses the first without asking, so there must be at least one.
  explicit TNodeDataFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) files.push_back(std::make_unique<TAtomicFile>(path));
  }

  void Write(const TRatings& ratings, const std::vector<std::string>& userNames,
             const std::vector<std::string>& itemNames, const TNameFile* userNameFile, const TNameFile* itemNameFile) {
    WriteNodeData(*files[0], "item", ratings.itemIds, itemNames, ratings.byItem, itemNameFile);
    // The users' file exists only when a path was given for it, which Run does when a name file
    // for the users was asked for.
    if (files.size() > 1) WriteNodeData(*files[1], "user", ratings.userIds, userNames, ratings.byUser, userNameFile);
  }
  void Finish() {
    for (const auto& file : files) file->Finish();
  }
  void Commit() {
    for (const auto& file : files) file->Commit();
  }

 private:
  std::vector<std::unique_ptr<TAtomicFile>> files;
};

// Puts the written files in place: all reach the disk before any is renamed.
void PutInPlace(TAtomicFile& matrixFile, TAtomicFile& usersFile, TAtomicFile& itemsFile, TNodeDataFiles& dataFiles) {
  // A failure while finishing any file throws before the first rename, so the outputs of an
  // earlier run are all still there.
  matrixFile.Finish();
  usersFile.Finish();
  itemsFile.Finish();
  dataFiles.Finish();
  // The renames happen one after the other and are not a single step; the prefix lock, held by now
  // in either kind of run, keeps another run's renames from falling between them.
  matrixFile.Commit();
  usersFile.Commit();
  itemsFile.Commit();
  dataFiles.Commit();
}

void ReportWritten(std::ostream& err, const std::vector<std::string>& outputs,
                   const std::vector<std::string>& dataOutputs) {
  // outputs holds the matrix, the users' and the items' file in this order; dataOutputs has one or
  // two entries.
  err << "nodeloom-prepare: wrote " << outputs[0] << ", " << outputs[1] << " and " << outputs[2] << '\n';
  err << "nodeloom-prepare: wrote " << dataOutputs[0];
  if (dataOutputs.size() > 1) err << " and " << dataOutputs[1];
  err << " (node data for nodeloom-export --node-data)\n";
}

// Carries out one run, throwing on failure. With a team, each process calls this with the same
// arguments and walks through the same stages; without one, the process does all the work itself
// and can also write the square tables.
void Run(const TArguments& parsed, std::ostream& err, TPrepareTeam* team) {
  // Of a team, process 0 alone checks, locks and writes (its err alone is
  // shown); every process reads. Each stage ends where all processes meet,
  // and the first failure of any then ends every one.
  const bool leads = team == nullptr || team->Rank() == 0;
  // Alone, the body runs directly and its exception simply leaves Run. In a team the exception is
  // held back and handed to Settle, so a failing process still reaches the meeting point instead
  // of leaving the others waiting there. A stage must therefore not stand in a branch that only
  // some of the processes take; what process 0 does alone goes inside the body.
  auto stage = [&](const std::function<void()>& body) {
    if (team == nullptr) return body();
    std::exception_ptr failure;
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
    team->Settle(failure);
  };
  const std::string prefix = parsed.prefix.value_or(DefaultOutputPrefix(parsed.ratings));
  const std::vector<std::string> outputs{prefix + "-matrix.csv", prefix + "-users.csv", prefix + "-items.csv"};
  // Beside the three: what is known of each item (and, when the users are
  // named from a file, of each user), for nodeloom-export --node-data.
  std::vector<std::string> dataOutputs{prefix + "-items-data.csv"};
  // The items' path stays first, as TNodeDataFiles expects.
  if (parsed.userNames) dataOutputs.push_back(prefix + "-users-data.csv");
  std::vector<std::string> allOutputs = outputs;
  allOutputs.insert(allOutputs.end(), dataOutputs.begin(), dataOutputs.end());
  // Declared outside the stage because the stage fills them and the rest of Run uses them.
  std::unique_ptr<TNameFile> userNameFile, itemNameFile;
  // Declared before the output files, so it is destroyed after them: when an exception leaves Run,
  // the file objects are gone before the prefix is free for another run.
  std::optional<TPrefixLock> lock;
  TRatings ratings;
  std::vector<std::string> userNames, itemNames;
  const int threads = parsed.reading.threads;
  stage([&] {
    if (leads) {
      RequireNamedRatings(parsed);
      // The name files count as inputs too, since an output could fall on one of them as easily as
      // on the ratings.
      std::vector<std::string> inputs{parsed.ratings};
      if (parsed.userNames) inputs.push_back(*parsed.userNames);
      if (parsed.itemNames) inputs.push_back(*parsed.itemNames);
      RefuseOutputsThatAreInputs(allOutputs, inputs);
      // An output that is a folder, or whose folder is missing, fails now
      // rather than after the computing.
      for (const std::string& output : allOutputs) RequireSavable(output);
      // One run at a time on a prefix, from before the reading to the last
      // rename, so two runs never leave a mixed set. A team takes it once
      // its lists are computed (below): a process killed before that ends
      // process 0 by a signal, which would leave the lock file.
      if (team == nullptr) lock.emplace(prefix, parsed.noWait, parsed.quiet ? nullptr : &err);
    }

    TRatings read = ReadRatings(parsed.ratings, parsed.reading);
    // Taken now because read may be moved from below, while the count is still needed to tell
    // whether anything was dropped.
    const std::size_t readCount = read.byUser.EntryCount();
    const std::size_t readUsers = read.userIds.size(), readItems = read.itemIds.size();
    if (!parsed.quiet) {
      err << "nodeloom-prepare: " << readCount << " ratings of " << readUsers << " users and " << readItems
          << " items read from " << RatingsShown(parsed) << '\n';
    }
    // The names are matched against the ids as read, before any are dropped. Otherwise a correct
    // name file could be refused as the wrong one just because all the ids it names had too few
    // ratings.
    if (parsed.userNames) userNameFile = ReadNamesOf(*parsed.userNames, "user", read.userIds, parsed, err);
    if (parsed.itemNames) itemNameFile = ReadNamesOf(*parsed.itemNames, "item", read.itemIds, parsed, err);

    // With both minimums at 1 there is nothing to filter, and the ratings are moved instead of
    // being built a second time.
    ratings = parsed.minItemRatings > 1 || parsed.minUserRatings > 1
                  ? DropSparseRatings(read, parsed.minItemRatings, parsed.minUserRatings)
                  : std::move(read);
    if (ratings.byUser.EntryCount() != readCount && !parsed.quiet) {
      err << "nodeloom-prepare: " << ratings.byUser.EntryCount() << " ratings of " << ratings.userIds.size()
          << " users and " << ratings.itemIds.size() << " items kept\n";
    }
    // Stops here rather than writing empty tables; the message gives both minimums, as either may
    // be the cause.
    if (ratings.byUser.EntryCount() == 0) {
      throw Exception("no ratings are left after dropping items with fewer than " +
                      std::to_string(parsed.minItemRatings) + " ratings and users with fewer than " +
                      std::to_string(parsed.minUserRatings));
    }
    // Made from the ids that are left, so that userNames[u] and itemNames[i] belong to row u of
    // byUser and row i of byItem. The writers and the size estimates depend on this match.
    userNames = MakeDisplayNames(ratings.userIds, userNameFile.get());
    itemNames = MakeDisplayNames(ratings.itemIds, itemNameFile.get());
  });

  const std::string usersTitle = Title("users'", parsed.users, RatingsShown(parsed));
  const std::string itemsTitle = Title("items'", parsed.items, RatingsShown(parsed));
  const std::size_t titleBytes = usersTitle.size() + itemsTitle.size();
  // An estimate from the ratings and names alone, made before the costly computing so that a
  // hopeless run can be given up early.
  const TOutputSize size =
      parsed.neighbours ? ListSize(ratings, userNames, itemNames, parsed.decimals, *parsed.neighbours, titleBytes)
                        : SquareSize(ratings, userNames, itemNames, parsed.decimals, titleBytes);
  if (!parsed.quiet) {
    err << "nodeloom-prepare: the " << (parsed.neighbours ? "lists" : "square files") << " will hold "
        << (parsed.minSimilarity ? "at most " : "") << size.units[0] << ", " << size.units[1] << " and "
        << size.units[2] << (parsed.neighbours ? " lines" : " cells") << " (matrix, users, items), about "
        << FormatBytes(size.bytes) << '\n';
  }
  // Only the square files are checked, since their size grows with the square of the number of
  // nodes. All outputs share the prefix and so the folder, which makes one of them enough to ask
  // about. If the system cannot tell the free space, the run goes on. A team cannot get here, so
  // the throw needs no stage.
  if (!parsed.neighbours) {
    const std::optional<double> free = FreeBytesBeside(outputs[0]);
    if (free && size.bytes > *free) {
      std::filesystem::path folder = std::filesystem::path(outputs[0]).parent_path();
      throw Exception("the square files would take about " + FormatBytes(size.bytes) + ", more than the " +
                      FormatBytes(*free) + " free in " + (folder.empty() ? std::string(".") : folder.string()) +
                      "; --neighbours 50 writes each user's and item's 50 strongest partners instead");
    }
  }

  if (team != nullptr) {
    std::string line;
    // The text is made in a stage because the whole team takes part; it is printed afterwards,
    // once the stage has settled without a failure.
    stage([&] { line = team->Describe(threads); });
    if (!parsed.quiet) err << line << '\n';
    const TNeighbourOptions options = ListOptions(parsed);
    // The second argument is the same ratings seen from the other side: users are compared over
    // the items they rated, and items over the users who rated them.
    const TSimilarityRows userRows(ratings.byUser, ratings.byItem, parsed.users);
    const TSimilarityRows itemRows(ratings.byItem, ratings.byUser, parsed.items);
    // Computes one side's lists in two stages, so completing begins only after each process has
    // computed its share without failing. The progress line is ended between the two, so that
    // later messages start on a line of their own.
    auto computeShare = [&](const TSimilarityRows& rows, const char* whose) {
      TProgressLine progress(err, std::string("nodeloom-prepare: the ") + whose + " lists", parsed.quiet);
      TListShare share;
      stage([&] { share = team->ComputeShare(rows, options, [&](int, double done) { progress.Show(done); }); });
      progress.End();
      stage([&] { team->CompleteShare(share, rows, options); });
      return share;
    };
    // Users first, then items, in each process: the stages inside must meet their counterparts in
    // the same order.
    const TListShare userShare = computeShare(userRows, "users'");
    const TListShare itemShare = computeShare(itemRows, "items'");
    if (!leads) {
      // These two calls are the counterparts of process 0's WriteLists below and must stay in the
      // same order, users and then items. The file is null because process 0 alone has the outputs
      // open.
      team->WriteLists(nullptr, userShare, userNames, usersTitle, parsed.decimals, threads);
      team->WriteLists(nullptr, itemShare, itemNames, itemsTitle, parsed.decimals, threads);
      return;
    }
    // The lock is taken and the files opened only now that every share is
    // computed, so a failure while computing leaves nothing to remove.
    lock.emplace(prefix, parsed.noWait, parsed.quiet ? nullptr : &err);
    // Opened after the lock is taken, so that the temporaries of two runs on one prefix are not
    // being written at the same time.
    TAtomicFile matrixFile(outputs[0]);
    TAtomicFile usersFile(outputs[1]);
    TAtomicFile itemsFile(outputs[2]);
    TNodeDataFiles dataFiles(dataOutputs);
    // The ratings list and the node data need no team: process 0 has read all the ratings itself
    // and writes them alone.
    WriteRatingList(matrixFile, ratings, userNames, itemNames, threads);
    team->WriteLists(&usersFile, userShare, userNames, usersTitle, parsed.decimals, threads);
    team->WriteLists(&itemsFile, itemShare, itemNames, itemsTitle, parsed.decimals, threads);
    dataFiles.Write(ratings, userNames, itemNames, userNameFile.get(), itemNameFile.get());
    PutInPlace(matrixFile, usersFile, itemsFile, dataFiles);
    if (!parsed.quiet) ReportWritten(err, outputs, dataOutputs);
    return;
  }

  // Here the lock was already taken in the first stage. Opening the files before the computing
  // makes one that cannot be created fail early.
  TAtomicFile matrixFile(outputs[0]);
  TAtomicFile usersFile(outputs[1]);
  TAtomicFile itemsFile(outputs[2]);
  if (parsed.neighbours) {
    // Needs no similarities, so it is written before the long work starts.
    WriteRatingList(matrixFile, ratings, userNames, itemNames, threads);
    const TNeighbourOptions options = ListOptions(parsed);
    auto writeLists = [&](const TSparseRows& rowsOf, const TSparseRows& columnsOf, const TSimilarityOptions& measure,
                          const char* whose, const std::vector<std::string>& names, TAtomicFile& file) {
      // Local to the call, so what the users' rows hold is released before the items' rows are
      // built, and both are not in memory at once.
      const TSimilarityRows rows(rowsOf, columnsOf, measure);
      TProgressLine line(err, std::string("nodeloom-prepare: the ") + whose + " lists", parsed.quiet);
      TProgressLine whole(err,
                          std::string("nodeloom-prepare: the ") + whose + " rows short of " +
                              std::to_string(options.neighbours) + " partners, again whole",
                          parsed.quiet);
      // Step 1 reports on the first line. A later step means some rows came out with too few
      // partners and are computed again, which has a line of its own. The first line is ended on
      // each of those calls, but only the first of them prints anything.
      const TNeighbourLists lists = ComputeNeighbourLists(rows, options, [&](int step, double done) {
        if (step == 1) {
          line.Show(done);
        } else {
          line.End();
          whole.Show(done);
        }
      });
      // Whichever line is still open is closed here. If no second step took place, or nothing was
      // shown at all, the calls print nothing.
      line.End();
      whole.End();
      WriteNeighbourList(file, lists, names, Title(whose, measure, RatingsShown(parsed)), parsed.decimals, threads);
    };
    writeLists(ratings.byUser, ratings.byItem, parsed.users, "users'", userNames, usersFile);
    writeLists(ratings.byItem, ratings.byUser, parsed.items, "items'", itemNames, itemsFile);
  } else {
    WriteRatingsTable(matrixFile, ratings, userNames, itemNames, threads);
    {
      // The block ends the life of the users' rows before those of the items are built in the next
      // one, which keeps the peak of memory down.
      const TSimilarityRows rows(ratings.byUser, ratings.byItem, parsed.users);
      WriteSimilarityTable(usersFile, rows, userNames, Title("users'", parsed.users, RatingsShown(parsed)),
                           parsed.decimals, threads);
    }
    {
      const TSimilarityRows rows(ratings.byItem, ratings.byUser, parsed.items);
      WriteSimilarityTable(itemsFile, rows, itemNames, Title("items'", parsed.items, RatingsShown(parsed)),
                           parsed.decimals, threads);
    }
  }
  // Written last, from the ratings and names alone, but finished and renamed together with the
  // three main files.
  TNodeDataFiles dataFiles(dataOutputs);
  dataFiles.Write(ratings, userNames, itemNames, userNameFile.get(), itemNameFile.get());
  PutInPlace(matrixFile, usersFile, itemsFile, dataFiles);
  if (!parsed.quiet) ReportWritten(err, outputs, dataOutputs);
}

}  // namespace

const std::string& PrepareUsageText() {
  // Built on the first call and kept, so the returned reference stays valid. An option added to
  // ParseArguments needs its line here, as nothing derives one from the other.
  static const std::string kUsage =
      "usage: nodeloom-prepare [OPTIONS] RATINGS\n"
      "\n"
      "Reads a ratings file (one rating a line: user, item, value, perhaps more\n"
      "fields) and writes nodeloom's three input files: PREFIX-matrix.csv (users by\n"
      "items), PREFIX-users.csv and PREFIX-items.csv (the similarity matrices),\n"
      "and beside them PREFIX-items-data.csv (and with --user-names\n"
      "PREFIX-users-data.csv): each item's (user's) name, the names file's further\n"
      "fields, its number of ratings and its mean rating, for nodeloom-export\n"
      "--node-data.\n"
      "RATINGS may be a pipe or FIFO, or - for the standard input; -o is then needed.\n"
      "\n"
      "Options:\n"
      "  -o, --output PREFIX       where the files go (default: RATINGS without its\n"
      "                            extension; needed when RATINGS is a pipe or -)\n"
      "  -m, --measure M           the measure of both matrices: cosine, centred\n"
      "                            (default), adjusted, pearson or jaccard\n"
      "  --user-measure M          the users' measure alone\n"
      "  --item-measure M          the items' measure alone\n"
      "  --shrink H                similarities times n / (n + H), n co-rated (default 0)\n"
      "  --min-support N           similarities of fewer than N co-rated are 0 (default 1)\n"
      "  --decimals D              decimals of the similarities, 1 to 17 (default 6)\n"
      "  --neighbours K            lists in place of squares: the ratings one a line,\n"
      "                            each user's and item's K strongest partners\n"
      "  --min-similarity S        with --neighbours, leave out partners not above S\n"
      "  --min-item-ratings N      drop items with fewer ratings first (default 1)\n"
      "  --min-user-ratings N      then users with fewer ratings (default 1)\n"
      "  --implicit                every listed pair is the value 1; no value field needed\n"
      "  --item-names FILE         id,name lines naming the items (e.g. movies.csv)\n"
      "  --user-names FILE         id,name lines naming the users\n"
      "  --separator S             comma, tab, semicolon, pipe (|), colons (::) or\n"
      "                            blanks (default: detected from the first line)\n"
      "  --columns U,I,V           1-based fields of user, item and value (default 1,2,3)\n"
      "  -j, --threads N           threads to use (default: the cores it may run on)\n"
      "  --no-wait                 fail at once when another run writes to PREFIX\n"
      "                            (default: wait for it)\n"
      "  -q, --quiet               print nothing but errors\n"
      "  -h, --help                show this text and exit\n"
      "\n"
      "Exit status: 0 written, 1 bad arguments, 2 an input could not be read or an\n"
      "output not written (nothing is then left behind).\n";
  return kUsage;
}

std::string DefaultOutputPrefix(const std::string& path) {
  // With the extension taken off, "data/ratings.csv" gives "data/ratings", and the outputs are
  // then "data/ratings-matrix.csv" and so on beside it.
  return StripExtension(path);
}

int DefaultPrepareThreads() {
  // The cap equals the highest value --threads accepts, so a default is never one that could not
  // be given by hand.
  return std::min(UsableProcessorCount(), 1024);
}

int RunPrepareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A null team means a run of one process.
  return RunPrepareCommand(args, out, err, nullptr);
}

int RunPrepareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, TPrepareTeam* team) {
  TArguments parsed;
  // Set before the parsing, so that --threads replaces it.
  parsed.reading.threads = DefaultPrepareThreads();
  std::optional<std::string> problem = ParseArguments(args, parsed);
  // Asked only when the arguments are otherwise good and help is not wanted, so an earlier problem
  // keeps its own message and --help works in a team as well.
  if (!problem && !parsed.help && team != nullptr && !parsed.neighbours) {
    problem = "a run of " + std::to_string(team->Size()) +
              " processes computes neighbour lists only: give --neighbours K, or write the square files with a "
              "run of one process";
  }
  if (problem) {
    // Goes to err together with the usage text, whereas the text asked for with --help goes to
    // out, where it can be piped on.
    err << "nodeloom-prepare: " << *problem << "\n\n" << PrepareUsageText();
    return kPrepareExitUsage;
  }
  if (parsed.help) {
    out << PrepareUsageText();
    return kPrepareExitOk;
  }
  try {
    // By the time a handler below runs, the objects in Run have been destroyed, so a lock that was
    // taken is already released when the message appears. Exceptions of types other than these two
    // go on to the caller.
    Run(parsed, err, team);
  } catch (const Exception& e) {
    err << "nodeloom-prepare: error: " << e.what() << '\n';
    return kPrepareExitFailure;
  } catch (const std::bad_alloc&) {
    err << "nodeloom-prepare: error: out of memory\n";
    return kPrepareExitFailure;
  }
  return kPrepareExitOk;
}
