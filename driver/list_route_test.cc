// Runs on list inputs against runs on the square matrices they denote.
//
// Each case makes random users, items, ratings and similarities, writes them
// as lists (in any line order, pairs listed once or both ways) and, with a
// plain writer of this test, as the square matrices the lists denote. The
// program then runs in-process on a mix of list and square inputs and on
// the squares alone, in two folders whose files have the same names, and
// the console text, the status and the files left must be the same.
//
// Without ties at a cut the similarities are distinct values on a grid (and
// -1.0, and values below it), so the ranking's order is strict. With ties
// the values repeat; the square matrices then get each pair's value lowered
// by a step per pair that orders equal values the way the list route breaks
// ties (by column), far less than the grid and the labels' two decimals.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/run.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

// A similarity line as listed: two names and the value's text.
struct TNeighbourLine {
  std::string source;
  std::string target;
  std::string value;
};

// A rating as listed.
struct TRatingLine {
  std::string user;
  std::string item;
  std::string value;
};

// A field of a list or table line: quoted when it holds a comma or a blank,
// and now and then when it needs no quotes, which the reader drops.
std::string Field(const std::string& text, std::mt19937& random) {
  const bool needs = text.find_first_of(", \t") != std::string::npos || text.empty();
  if (needs || random() % 5 == 0) return "\"" + text + "\"";
  return text;
}

std::string ValueText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The matrix a neighbour list denotes, written as a square similarity file:
// nodes in order of first appearance, each line setting both cells, the
// diagonal 1 unless listed, -1 elsewhere. With tieStep, every value but -1
// is lowered by tieStep times the pair's rank (lower node first).
std::string SquareOfNeighbours(const std::vector<TNeighbourLine>& lines, double tieStep, std::mt19937& random) {
  std::vector<std::string> nodes;
  std::map<std::string, int> index;
  auto nodeOf = [&](const std::string& name) {
    auto [found, added] = index.try_emplace(name, static_cast<int>(nodes.size()));
    if (added) nodes.push_back(name);
    return found->second;
  };
  std::map<std::pair<int, int>, double> cells;
  for (const TNeighbourLine& line : lines) {
    const int a = nodeOf(line.source);
    const int b = nodeOf(line.target);
    const double value = std::stod(line.value);
    cells[{a, b}] = value;
    cells[{b, a}] = value;
  }
  const int n = static_cast<int>(nodes.size());
  std::string text = "framing one\r\nframing two\r\n";
  if (n > 0) {
    text += "corner";
    for (const std::string& node : nodes) {
      text += ',';
      text += Field(node, random);
    }
    text += "\r\n";
  }
  for (int a = 0; a < n; ++a) {
    text += Field(nodes[static_cast<std::size_t>(a)], random);
    for (int b = 0; b < n; ++b) {
      auto found = cells.find({a, b});
      double value = found != cells.end() ? found->second : (a == b ? 1.0 : -1.0);
      if (value != -1.0) value -= tieStep * (std::min(a, b) * n + std::max(a, b));
      text += ',';
      text += ValueText(value);
    }
    text += "\r\n";
  }
  return text + "framing three\r\nframing four\r\n";
}

// The users-by-items matrix a rating list denotes, as table text.
std::string SquareOfRatings(const std::vector<TRatingLine>& lines, std::mt19937& random) {
  std::vector<std::string> users;
  std::vector<std::string> items;
  std::map<std::string, int> userIndex;
  std::map<std::string, int> itemIndex;
  std::map<std::pair<int, int>, std::string> cells;
  for (const TRatingLine& line : lines) {
    auto [user, newUser] = userIndex.try_emplace(line.user, static_cast<int>(users.size()));
    if (newUser) users.push_back(line.user);
    auto [item, newItem] = itemIndex.try_emplace(line.item, static_cast<int>(items.size()));
    if (newItem) items.push_back(line.item);
    cells[{user->second, item->second}] = line.value;
  }
  if (users.empty()) return "";
  std::string text = "";
  for (const std::string& item : items) {
    text += ',';
    text += Field(item, random);
  }
  text += "\n";
  for (std::size_t u = 0; u < users.size(); ++u) {
    text += Field(users[u], random);
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto found = cells.find({static_cast<int>(u), static_cast<int>(i)});
      text += ',';
      if (found != cells.end()) text += found->second;
    }
    text += "\n";
  }
  return text;
}

std::string NeighbourListText(const std::vector<TNeighbourLine>& lines, std::mt19937& random) {
  std::string text = "made by another tool\nin any order\nsource,target,similarity\n";
  for (const TNeighbourLine& line : lines) {
    text += Field(line.source, random) + "," + Field(line.target, random) + "," + line.value + "\n";
  }
  return text + "\n\n";
}

std::string RatingListText(const std::vector<TRatingLine>& lines, std::mt19937& random) {
  std::string text = "user,item,value\n";
  for (const TRatingLine& line : lines) {
    text += Field(line.user, random) + "," + Field(line.item, random) + "," + line.value + "\n";
  }
  return text;
}

// Names of one kind: plain ones and some that need quotes or differ from
// others only past their letters' case.
std::vector<std::string> Names(const std::string& prefix, int count, std::mt19937& random) {
  const std::vector<std::string> special = {"Mary Ann", "a,b", "Zo\xC3\xAB", " lead", "&<>", "e"};
  std::vector<std::string> names;
  for (int k = 0; k < count; ++k) {
    if (random() % 3 == 0) {
      names.push_back(prefix + special[random() % special.size()] + std::to_string(k));
    } else {
      names.push_back(prefix + std::to_string(k));
    }
  }
  return names;
}

// The similarities of one kind's nodes as list lines, shuffled, with
// values drawn from pool (without replacement unless ties are wanted).
std::vector<TNeighbourLine> NeighbourLines(const std::vector<std::string>& nodes, std::vector<double>& pool, bool ties,
                                           std::mt19937& random) {
  std::vector<TNeighbourLine> lines;
  auto draw = [&]() {
    const std::size_t at = random() % pool.size();
    const double value = pool[at];
    if (!ties) pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
    return ValueText(value);
  };
  const std::size_t n = nodes.size();
  for (std::size_t a = 0; a < n; ++a) {
    // A listed diagonal now and then; a node listed only so has no partner.
    if (random() % 4 == 0) lines.push_back({nodes[a], nodes[a], draw()});
    for (std::size_t b = a + 1; b < n; ++b) {
      const unsigned kind = random() % 8;
      if (kind < 4) continue;  // unlisted: -1.0
      const std::string value = kind == 4 ? "-1" : draw();
      lines.push_back({nodes[a], nodes[b], value});
      if (kind >= 6) lines.push_back({nodes[b], nodes[a], value});  // both ways
    }
  }
  // Nodes that no line names would not be nodes: name each once.
  std::set<std::string> named;
  for (const TNeighbourLine& line : lines) {
    named.insert(line.source);
    named.insert(line.target);
  }
  for (const std::string& node : nodes) {
    if (named.count(node) == 0) lines.push_back({node, node, "1"});
  }
  std::shuffle(lines.begin(), lines.end(), random);
  return lines;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Ratings of users for items, some names spelt in another case than in the
// similarity lists (names match ignoring case), some users or items left
// out and some that no similarity list holds.
std::vector<TRatingLine> RatingLines(const std::vector<std::string>& users, const std::vector<std::string>& items,
                                     std::mt19937& random) {
  auto spell = [&](const std::string& name) { return random() % 4 == 0 ? UpperAscii(name) : name; };
  std::vector<std::string> sourceUsers;
  std::vector<std::string> sourceItems;
  for (const std::string& user : users) {
    if (random() % 8 != 0) sourceUsers.push_back(spell(user));
  }
  for (const std::string& item : items) {
    if (random() % 8 != 0) sourceItems.push_back(spell(item));
  }
  if (random() % 3 == 0) sourceUsers.push_back("stranger");
  if (random() % 3 == 0) sourceItems.push_back("unlisted item");
  std::vector<TRatingLine> lines;
  for (const std::string& user : sourceUsers) {
    for (const std::string& item : sourceItems) {
      if (random() % 3 == 0) lines.push_back({user, item, std::to_string(random() % 6)});
    }
  }
  std::shuffle(lines.begin(), lines.end(), random);
  return lines;
}

struct TRunOutcome {
  int status = -1;
  std::string console;                       // with the folder's path replaced by DIR
  std::map<std::string, std::string> files;  // every file the run left, by name
};

TRunOutcome RunIn(const fs::path& folder, const std::string& threshold, const std::string& neighbourSize,
                  const std::string& show) {
  const std::string source = (folder / "ratings.csv").string();
  const std::string users = (folder / "users.csv").string();
  const std::string items = (folder / "items.csv").string();
  const char* argv[] = {"nodeloom",        source.c_str(),        users.c_str(), items.c_str(),
                        threshold.c_str(), neighbourSize.c_str(), show.c_str()};
  TRunOutcome outcome;
  Console().CaptureInto(&outcome.console);
  outcome.status = RunNodeloom(7, argv);
  Console().CaptureInto(nullptr);
  const std::string path = folder.string();
  for (std::size_t at = outcome.console.find(path); at != std::string::npos; at = outcome.console.find(path, at)) {
    outcome.console.replace(at, path.size(), "DIR");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    outcome.files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return outcome;
}

// One random case: which inputs are lists, and the run's settings.
struct TSettings {
  bool sourceList;
  bool usersList;
  bool itemsList;
  std::string threshold;
  std::string neighbourSize;
  std::string show;
};

// Compares a run on the mixed inputs with a run on the squares for `cases`
// random cases; values from pool, drawn once each unless ties are wanted.
void CompareRandomCases(unsigned seed, int cases, bool ties) {
  std::mt19937 random(seed);
  const std::vector<std::string> thresholds = {"0.3005", "-0.5005", "-1", "-1.0125", "-2.5"};
  const std::vector<std::string> tieThresholds = {"0.325", "-0.475", "-1", "-1.025"};
  const std::vector<std::string> sizes = {"0", "1", "2", "3", "4", "9", "10", "100", "-1"};
  int completed = 0;
  for (int c = 0; c < cases; ++c) {
    TScratchDir lists("list-route-lists");
    TScratchDir squares("list-route-squares");
    const int userCount = static_cast<int>(random() % 9);
    const int itemCount = static_cast<int>(random() % 9);
    const std::vector<std::string> users = Names("u", userCount, random);
    const std::vector<std::string> items = Names("i", itemCount, random);
    // Distinct values 0.001 apart from -1.5 to 0.999 (ties: 0.05 apart).
    std::vector<double> pool;
    const double step = ties ? 0.05 : 0.001;
    for (double v = -1.5; v < 0.9999; v += step) {
      const double rounded = std::round(v / step) * step;
      if (std::fabs(rounded + 1.0) > 1e-9) pool.push_back(rounded);
    }
    const std::vector<TNeighbourLine> userLines = NeighbourLines(users, pool, ties, random);
    const std::vector<TNeighbourLine> itemLines = NeighbourLines(items, pool, ties, random);
    const std::vector<TRatingLine> ratingLines = RatingLines(users, items, random);

    const TSettings settings{random() % 2 == 0,
                             random() % 3 != 0,
                             random() % 3 != 0,
                             (ties ? tieThresholds : thresholds)[random() % (ties ? tieThresholds : thresholds).size()],
                             sizes[random() % sizes.size()],
                             random() % 2 == 0 ? "show" : "noshow"};
    const double tieStep = ties ? 1e-5 : 0.0;
    const std::string squareUsers = SquareOfNeighbours(userLines, tieStep, random);
    const std::string squareItems = SquareOfNeighbours(itemLines, tieStep, random);
    const std::string squareSource = SquareOfRatings(ratingLines, random);
    WriteFile(squares.Path() / "ratings.csv", squareSource);
    WriteFile(squares.Path() / "users.csv", squareUsers);
    WriteFile(squares.Path() / "items.csv", squareItems);
    WriteFile(lists.Path() / "ratings.csv", settings.sourceList ? RatingListText(ratingLines, random) : squareSource);
    WriteFile(lists.Path() / "users.csv", settings.usersList ? NeighbourListText(userLines, random) : squareUsers);
    WriteFile(lists.Path() / "items.csv", settings.itemsList ? NeighbourListText(itemLines, random) : squareItems);

    const TRunOutcome square = RunIn(squares.Path(), settings.threshold, settings.neighbourSize, settings.show);
    const TRunOutcome mixed = RunIn(lists.Path(), settings.threshold, settings.neighbourSize, settings.show);
    const std::string what =
        "case " + std::to_string(c) + ": source " + (settings.sourceList ? "list" : "square") + ", users " +
        (settings.usersList ? "list" : "square") + ", items " + (settings.itemsList ? "list" : "square") +
        ", threshold " + settings.threshold + ", neighbours " + settings.neighbourSize + ", " + settings.show +
        "\n--- users.csv:\n" + ReadFile(lists.Path() / "users.csv") + "--- items.csv:\n" +
        ReadFile(lists.Path() / "items.csv") + "--- ratings.csv:\n" + ReadFile(lists.Path() / "ratings.csv");
    EXPECT_EQ(mixed.status, square.status) << what;
    EXPECT_EQ(mixed.console, square.console) << what;
    for (const char* output : {"ratings.xml", "ratings.html", "ratings.prop"}) {
      const bool inSquare = square.files.count(output) == 1;
      ASSERT_EQ(mixed.files.count(output) == 1, inSquare) << output << "\n" << what;
      if (inSquare) {
        EXPECT_EQ(mixed.files.at(output), square.files.at(output)) << output << "\n" << what;
      }
    }
    EXPECT_EQ(mixed.files.size(), square.files.size()) << what;
    if (square.status == kStatusCompleted) ++completed;
    if (testing::Test::HasFailure()) return;
  }
  // Most cases must run through: a comparison of two failures alone would
  // not show that the graphs agree.
  EXPECT_GT(completed, cases / 2);
}

TEST(ListRoute, GivesTheSquareRoutesBytesWithoutTiesAtACut) {
  CompareRandomCases(20260101, 400, false);
}

TEST(ListRoute, BreaksTiesAtACutByColumn) {
  CompareRandomCases(7, 400, true);
}

// A list at fault: the run fails with status 2 and one message naming the
// file and the line, and writes nothing.
struct TBadList {
  const char* what;
  std::string file;     // the input at fault: ratings.csv, users.csv or items.csv
  std::string text;     // its bytes
  std::string message;  // the whole error line after "nodeloom: error: ", the folder as DIR
};

void PrintTo(const TBadList& bad, std::ostream* stream) {
  *stream << bad.what;
}

std::string Framed(const std::string& table) {
  return "framing\nframing\nsource,target,similarity\n" + table + "end\nend\n";
}

// Many ratings, so that several threads read them, with two faults far
// apart: a pair given again near the end, and a value that is no number
// before it in another part of the file.
std::string LongRatingsWithTwoFaults() {
  std::string text = "user,item,value\n";
  for (int line = 2; line <= 300000; ++line) {
    if (line == 200000) {
      text += "u1,x,lots\n";
    } else if (line == 290000) {
      text += "u2,i0,3\n";
    } else {
      text += 'u';
      text += std::to_string(line / 7);
      text += ",i";
      text += std::to_string(line % 7);
      text += ",1\n";
    }
  }
  return text;
}

const TBadList kBadLists[] = {
    {"a rating without its value", "ratings.csv", "user,item,value\nann,film\n",
     "DIR/ratings.csv: line 2: The line has 2 fields; a rating needs 3: user, item and value."},
    {"a neighbour with a fourth field", "users.csv", Framed("ann,bob,0.5\nann,cid,0.5,0.2\n"),
     "DIR/users.csv: line 5: The line has 4 fields; a neighbour needs 3: source, target and similarity."},
    {"an empty line among the ratings", "ratings.csv", "user,item,value\nann,film,4\n\nbob,film,3\n",
     "DIR/ratings.csv: line 3: The line has 1 field; a rating needs 3: user, item and value."},
    {"a pair listed both ways with two values", "users.csv", Framed("ann,bob,0.5\nann,cid,0.2\nbob,ann,0.6\n"),
     "DIR/users.csv: line 6: The pair \"bob\" and \"ann\" was given another similarity at line 4."},
    {"a diagonal listed twice with two values", "items.csv", Framed("film,film,1\nfilm,film,0.9\n"),
     "DIR/items.csv: line 5: The pair \"film\" and \"film\" was given another similarity at line 4."},
    {"a rating given twice, even with the same value", "ratings.csv",
     "user,item,value\nann,film,4\nbob,film,3\nann,film,4\n",
     "DIR/ratings.csv: line 4: The user \"ann\" rated the item \"film\" already at line 2."},
    {"a similarity that is no number", "users.csv", Framed("ann,bob,high\n"),
     "DIR/users.csv: line 4: The similarity \"high\" is not a number."},
    {"an empty rating value", "ratings.csv", "user,item,value\nann,film,\n",
     "DIR/ratings.csv: line 2: The value \"\" is not a number."},
    {"a NUL byte", "items.csv", Framed(std::string("film,play,0.5\0\n", 15)),
     "DIR/items.csv: line 4: The line holds a NUL byte."},
    {"user names equal ignoring case", "ratings.csv", "user,item,value\nAnn,film,4\nANN,play,3\n",
     "DIR/ratings.csv: line 3: The row named \"ANN\" was already existing."},
    {"item names equal ignoring case", "ratings.csv", "user,item,value\nann,Film,4\nbob,FILM,3\n",
     "DIR/ratings.csv: line 3: The column named \"FILM\" was already existing."},
    {"node names equal ignoring case", "users.csv", Framed("ann,bob,0.5\ncid,Bob,0.2\n"),
     "DIR/users.csv: line 5: The column named \"Bob\" was already existing."},
    {"a name an XML document cannot hold", "users.csv", Framed("ann,bob,0.5\ncid,d\x01,0.2\n"),
     "DIR/users.csv: line 5: The column name \"d\\x01\" cannot stand in an XML document: it holds the control byte "
     "0x01."},
    {"the first fault in line order, found by different threads", "ratings.csv", LongRatingsWithTwoFaults(),
     "DIR/ratings.csv: line 200000: The value \"lots\" is not a number."},
    // A header that is not exactly the list's makes the file a square one,
    // with the square route's errors.
    {"a neighbour list whose header is not the list's", "users.csv",
     "framing\nframing\nsource,target,weight\nann,bob,0.5\nbob,cid,0.2\ncid,ann,0.1\nend\nend\n",
     "The similarity matrix \"DIR/users.csv\" has 3 rows and 2 columns; it must be square."},
    {"a rating list whose header is not the list's", "ratings.csv", "user,item,rating\nann,film,4\nann,play,3\n",
     "DIR/ratings.csv: line 3: The row named \"ann\" was already existing. The first column names \"ann\" on lines 2 "
     "and 3, as a file of one rating a line (user, item, value) does, while nodeloom reads a matrix of one line per "
     "user: run nodeloom-prepare DIR/ratings.csv first, which writes that matrix and the two similarity files."},
};

class BadListTest : public testing::TestWithParam<TBadList> {};

TEST_P(BadListTest, FailsNamingFileAndLineAndWritesNothing) {
  const TBadList& bad = GetParam();
  TScratchDir folder("list-route-bad");
  WriteFile(folder.Path() / "ratings.csv", "user,item,value\nann,film,4\nbob,play,3\ncid,film,5\n");
  WriteFile(folder.Path() / "users.csv", Framed("ann,bob,0.5\nbob,cid,0.3\n"));
  WriteFile(folder.Path() / "items.csv", Framed("film,play,0.4\n"));
  WriteFile(folder.Path() / bad.file, bad.text);
  const TRunOutcome outcome = RunIn(folder.Path(), "0.1", "1", "show");
  EXPECT_EQ(outcome.status, kStatusFailed);
  const std::string errorLine = "nodeloom: error: " + bad.message + "\n";
  ASSERT_GE(outcome.console.size(), errorLine.size()) << outcome.console;
  EXPECT_EQ(outcome.console.substr(outcome.console.size() - errorLine.size()), errorLine);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"items.csv", "ratings.csv", "users.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadListTest, testing::ValuesIn(kBadLists));

}  // namespace
