#include "prepare/prepare_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/xml_text.h"
#include "prepare/names.h"
#include "prepare/prefix_lock.h"
#include "prepare/ratings.h"
#include "prepare/similarity.h"
#include "prepare/table_writer.h"

namespace {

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
};

std::optional<long long> ParseInteger(std::string_view text, long long low, long long high) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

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
    if (name != "item-measure") parsed.users.measure = *measure;
    if (name != "user-measure") parsed.items.measure = *measure;
  } else if (name == "shrink") {
    std::optional<double> shrink = ParseNonNegative(value);
    if (!shrink) return shown + ": expected a number of 0 or more";
    parsed.users.shrink = parsed.items.shrink = *shrink;
  } else if (name == "min-support") {
    int support = 0;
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
    for (;;) {
      const std::size_t comma = rest.find(',');
      std::optional<long long> field = ParseInteger(rest.substr(0, comma), 1, 1000);
      if (!field || count == 3) return shown + ": expected U,I,V (or U,I with --implicit), 1-based field numbers";
      fields[count++] = static_cast<int>(*field);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (count < 2 || fields[0] == fields[1] || (count == 3 && (fields[2] == fields[0] || fields[2] == fields[1]))) {
      return shown + ": expected U,I,V (or U,I with --implicit), distinct 1-based field numbers";
    }
    parsed.reading.userColumn = fields[0];
    parsed.reading.itemColumn = fields[1];
    // Without V, a value field no line can have; only --implicit accepts that.
    parsed.reading.valueColumn = count == 3 ? fields[2] : 0;
  } else if (name == "item-names") {
    parsed.itemNames = std::string(value);
  } else if (name == "user-names") {
    parsed.userNames = std::string(value);
  } else {
    return "unknown option --" + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> ParseArguments(const std::vector<std::string>& args, TArguments& parsed) {
  static const std::string_view kWithValue[] = {
      "output",           "measure",          "user-measure", "item-measure", "shrink",  "min-support", "decimals",
      "min-user-ratings", "min-item-ratings", "threads",      "separator",    "columns", "item-names",  "user-names"};
  bool haveRatings = false;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (!onlyFiles && arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (!onlyFiles && (arg == "--help" || arg == "-h")) {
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
      arg = arg == "-o" ? "--output" : arg == "-m" ? "--measure" : "--threads";
    }
    if (!onlyFiles && arg.starts_with("--")) {
      std::string name = arg.substr(2);
      std::optional<std::string> value;
      if (const std::size_t equals = name.find('='); equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
      bool known = false;
      for (std::string_view option : kWithValue) known |= option == name;
      if (!known) return "unknown option --" + name;
      if (!value) {
        if (i + 1 == args.size()) return "option --" + name + " needs a value";
        value = args[++i];
      }
      if (auto problem = TakeOption(name, *value, parsed)) return problem;
      continue;
    }
    if (!onlyFiles && arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
    if (haveRatings) return "more than one ratings file: " + parsed.ratings + " and " + arg;
    parsed.ratings = arg;
    haveRatings = true;
  }
  if (!haveRatings) return std::string("missing the ratings file to read");
  if (parsed.reading.valueColumn == 0 && !parsed.reading.implicit) {
    return std::string("--columns without a value field needs --implicit");
  }
  return std::nullopt;
}

// The ratings file as messages and titles name it.
std::string RatingsShown(const TArguments& parsed) {
  return parsed.ratings == kRatingsFromStandardInput ? "(standard input)" : parsed.ratings;
}

// The title line of a similarity file.
std::string Title(const char* whose, const TSimilarityOptions& options, const std::string& ratings) {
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
  const bool anyNamed =
      std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return file->names.count(id) > 0; });
  if (!file->names.empty() && !anyNamed) {
    throw Exception(path + ": none of its " + std::to_string(file->names.size()) + " ids is " +
                    (kind[0] == 'i' ? "an " : "a ") + kind + " id of " + RatingsShown(parsed) + " (the first is " +
                    QuotedForMessage(file->firstId) + "): is it the " + kind +
                    "s' file, and are its fields cut by a comma, tab, semicolon, pipe, \"::\" or blanks?");
  }
  return file;
}

// The outputs are named after the ratings file, so without -o it must be a
// regular file (after links) outside the system's folders: a pipe's name
// (/dev/fd/63), a FIFO's, /dev/stdin (even when it leads to a regular file)
// or "-" would put them beside the system's devices or the FIFO. A path
// that cannot be read, or a folder, is left to the reading to refuse.
void RequireNamedRatings(const TArguments& parsed) {
  if (parsed.prefix) return;
  std::string what;
  if (parsed.ratings == kRatingsFromStandardInput) {
    what = "the ratings are read from the standard input";
  } else {
    struct stat status {};
    if (::stat(parsed.ratings.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return;
    const std::string shown = "the ratings file " + QuotedForMessage(parsed.ratings);
    if (S_ISFIFO(status.st_mode)) {
      what = shown + " is a pipe or FIFO";
    } else if (!S_ISREG(status.st_mode)) {
      what = shown + " is not a regular file";
    } else {
      const std::size_t slash = parsed.ratings.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : parsed.ratings.substr(0, slash + 1);
      char* real = ::realpath(folder.c_str(), nullptr);
      const std::string resolved = real == nullptr ? "" : real;
      std::free(real);
      for (const char* system : {"/dev", "/proc"}) {
        if (resolved == system || resolved.starts_with(std::string(system) + "/")) {
          what = shown + " is in " + system;
        }
      }
      if (what.empty()) return;
    }
  }
  throw Exception(what + ", so the outputs cannot be named after it: give their prefix with -o PREFIX");
}

void Run(const TArguments& parsed, std::ostream& err) {
  RequireNamedRatings(parsed);
  const std::string prefix = parsed.prefix.value_or(DefaultOutputPrefix(parsed.ratings));
  const std::vector<std::string> outputs{prefix + "-matrix.csv", prefix + "-users.csv", prefix + "-items.csv"};
  std::vector<std::string> inputs{parsed.ratings};
  if (parsed.userNames) inputs.push_back(*parsed.userNames);
  if (parsed.itemNames) inputs.push_back(*parsed.itemNames);
  RefuseOutputsThatAreInputs(outputs, inputs);
  // An output that is a folder, or whose folder is missing, fails now
  // rather than after the computing.
  for (const std::string& output : outputs) RequireSavable(output);
  // One run at a time on a prefix, from before the reading to the last
  // rename, so two runs never leave a mixed set.
  const TPrefixLock lock(prefix, parsed.noWait, parsed.quiet ? nullptr : &err);
  const int threads = parsed.reading.threads;

  TRatings read = ReadRatings(parsed.ratings, parsed.reading);
  const std::size_t readCount = read.byUser.EntryCount();
  const std::size_t readUsers = read.userIds.size(), readItems = read.itemIds.size();
  if (!parsed.quiet) {
    err << "nodeloom-prepare: " << readCount << " ratings of " << readUsers << " users and " << readItems
        << " items read from " << RatingsShown(parsed) << '\n';
  }
  std::unique_ptr<TNameFile> userNameFile, itemNameFile;
  if (parsed.userNames) userNameFile = ReadNamesOf(*parsed.userNames, "user", read.userIds, parsed, err);
  if (parsed.itemNames) itemNameFile = ReadNamesOf(*parsed.itemNames, "item", read.itemIds, parsed, err);

  TRatings ratings = parsed.minItemRatings > 1 || parsed.minUserRatings > 1
                         ? DropSparseRatings(read, parsed.minItemRatings, parsed.minUserRatings)
                         : std::move(read);
  if (ratings.byUser.EntryCount() != readCount && !parsed.quiet) {
    err << "nodeloom-prepare: " << ratings.byUser.EntryCount() << " ratings of " << ratings.userIds.size()
        << " users and " << ratings.itemIds.size() << " items kept\n";
  }
  if (ratings.byUser.EntryCount() == 0) {
    throw Exception("no ratings are left after dropping items with fewer than " +
                    std::to_string(parsed.minItemRatings) + " ratings and users with fewer than " +
                    std::to_string(parsed.minUserRatings));
  }
  const std::vector<std::string> userNames = MakeDisplayNames(ratings.userIds, userNameFile.get());
  const std::vector<std::string> itemNames = MakeDisplayNames(ratings.itemIds, itemNameFile.get());

  TAtomicFile matrixFile(outputs[0]);
  TAtomicFile usersFile(outputs[1]);
  TAtomicFile itemsFile(outputs[2]);
  WriteRatingsTable(matrixFile, ratings, userNames, itemNames, threads);
  {
    const TSimilarityRows rows(ratings.byUser, ratings.byItem, parsed.users);
    WriteSimilarityTable(usersFile, rows, userNames, Title("users'", parsed.users, RatingsShown(parsed)),
                         parsed.decimals, threads);
  }
  {
    const TSimilarityRows rows(ratings.byItem, ratings.byUser, parsed.items);
    WriteSimilarityTable(itemsFile, rows, itemNames, Title("items'", parsed.items, RatingsShown(parsed)),
                         parsed.decimals, threads);
  }
  // All three reach the disk before any is put in place.
  matrixFile.Finish();
  usersFile.Finish();
  itemsFile.Finish();
  matrixFile.Commit();
  usersFile.Commit();
  itemsFile.Commit();
  if (!parsed.quiet) {
    err << "nodeloom-prepare: wrote " << outputs[0] << ", " << outputs[1] << " and " << outputs[2] << '\n';
  }
}

}  // namespace

const std::string& PrepareUsageText() {
  static const std::string kUsage =
      "usage: nodeloom-prepare [OPTIONS] RATINGS\n"
      "\n"
      "Reads a ratings file (one rating a line: user, item, value, perhaps more\n"
      "fields) and writes nodeloom's three input files: PREFIX-matrix.csv (users by\n"
      "items), PREFIX-users.csv and PREFIX-items.csv (the similarity matrices).\n"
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
  return StripExtension(path);
}

int DefaultPrepareThreads() {
  return std::min(UsableProcessorCount(), 1024);
}

int RunPrepareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TArguments parsed;
  parsed.reading.threads = DefaultPrepareThreads();
  if (const std::optional<std::string> problem = ParseArguments(args, parsed)) {
    err << "nodeloom-prepare: " << *problem << "\n\n" << PrepareUsageText();
    return kPrepareExitUsage;
  }
  if (parsed.help) {
    out << PrepareUsageText();
    return kPrepareExitOk;
  }
  try {
    Run(parsed, err);
  } catch (const Exception& e) {
    err << "nodeloom-prepare: error: " << e.what() << '\n';
    return kPrepareExitFailure;
  } catch (const std::bad_alloc&) {
    err << "nodeloom-prepare: error: out of memory\n";
    return kPrepareExitFailure;
  }
  return kPrepareExitOk;
}
