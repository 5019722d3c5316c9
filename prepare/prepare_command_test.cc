// The command: usage and argument errors, the worked example, names, the
// failures that must leave nothing behind, and nodeloom reading the three
// files back (through its table reader, and as the built program).
#include "prepare/prepare_command.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "gtest/gtest.h"
#include "platform/file_io.h"
#include "platform/parallel.h"
#include "platform/text_list.h"
#include "platform/xml_text.h"
#include "prepare/prefix_lock.h"
#include "prepare/prepare_test_util.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// Ten ratings over three users and four items, with two gaps: bob did not rate item 3 and carol
// did not rate item 1. The gaps keep every pair of users at two or three common items, which is
// what sets the measures, the shrinking and the minimum support apart in the tests below.
const std::string kWorkedExample =
    "user,item,rating\n"
    "alice,1,5\nalice,2,3\nalice,3,4\nalice,4,1\n"
    "bob,1,4\nbob,2,2\nbob,4,5\n"
    "carol,2,5\ncarol,3,1\ncarol,4,2\n";

// text with the byte count of its size line ("about 557 bytes") as N: it
// depends on the length of the folder's name, which the titles hold.
std::string SizeAsN(std::string text) {
  // The 6 is the length of "about ", so what is replaced lies between that word and the next "
  // bytes": "about 557 bytes" becomes "about N bytes". Only the first "about " counts, and a text
  // without one comes back unchanged.
  const std::size_t about = text.find("about ");
  if (about != std::string::npos) text.replace(about + 6, text.find(" bytes", about) - about - 6, "N");
  return text;
}

// No r.csv is created for these cases, so each also shows that the arguments are judged before any
// file is opened. A value given as --option=value is reported in the same form as one given as a
// separate argument.
TEST(PrepareCommandTest, HelpPrintsTheUsageAndBadArgumentsNameTheProblem) {
  const TRunResult help = RunPrepare({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, PrepareUsageText());
  EXPECT_EQ(help.err, "");
  // Each row pairs the arguments with the problem text alone; the loop adds the program's name in
  // front and the usage behind. The neighbour count 2147483648 is one more than a 32-bit signed
  // int holds, so it must be refused as out of range and not wrap to a negative number.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{}, "missing the ratings file to read"},
      {{"a.csv", "b.csv"}, "more than one ratings file: a.csv and b.csv"},
      {{"--measure", "cosinus", "r.csv"}, "--measure cosinus: expected cosine, centred, adjusted, pearson or jaccard"},
      {{"--item-measure=dice", "r.csv"}, "--item-measure dice: expected cosine, centred, adjusted, pearson or jaccard"},
      {{"--decimals", "0", "r.csv"}, "--decimals 0: expected a whole number from 1 to 17"},
      {{"--decimals", "18", "r.csv"}, "--decimals 18: expected a whole number from 1 to 17"},
      {{"--shrink", "-1", "r.csv"}, "--shrink -1: expected a number of 0 or more"},
      {{"--shrink", "nan", "r.csv"}, "--shrink nan: expected a number of 0 or more"},
      {{"--min-support", "x", "r.csv"}, "--min-support x: expected a whole number of 0 or more"},
      {{"--min-user-ratings", "0", "r.csv"}, "--min-user-ratings 0: expected a whole number of 1 or more"},
      {{"--threads", "0", "r.csv"}, "--threads 0: expected a whole number from 1 to 1024"},
      {{"--separator", "hash", "r.csv"}, "--separator hash: expected comma, tab, semicolon, pipe, colons or blanks"},
      {{"--columns", "1,1,3", "r.csv"},
       "--columns 1,1,3: expected U,I,V (or U,I with --implicit), distinct 1-based field numbers"},
      {{"--columns", "1,2,3,4", "r.csv"},
       "--columns 1,2,3,4: expected U,I,V (or U,I with --implicit), 1-based field numbers"},
      {{"--columns", "1,2", "r.csv"}, "--columns without a value field needs --implicit"},
      {{"--frobnicate", "r.csv"}, "unknown option --frobnicate"},
      {{"-x", "r.csv"}, "unknown option -x"},
      {{"r.csv", "--output"}, "option --output needs a value"},
      {{"--neighbours", "0", "r.csv"}, "--neighbours 0: expected a whole number of 1 or more"},
      {{"--neighbours=2147483648", "r.csv"}, "--neighbours 2147483648: expected a whole number of 1 or more"},
      {{"--min-similarity", "0.5", "r.csv"}, "--min-similarity needs --neighbours"},
      {{"--neighbours", "5", "--min-similarity", "inf", "r.csv"}, "--min-similarity inf: expected a number"},
      {{"--neighbours", "5", "--min-similarity", "0.5x", "r.csv"}, "--min-similarity 0.5x: expected a number"},
  };
  for (const auto& c : cases) {
    const TRunResult run = RunPrepare(c.args);
    EXPECT_EQ(run.status, 1) << c.problem;
    // The whole of the error stream is compared, so a second complaint or a missing empty line
    // before the usage would fail the case too.
    EXPECT_EQ(run.err, "nodeloom-prepare: " + c.problem + "\n\n" + PrepareUsageText());
    EXPECT_EQ(run.out, "");
  }
}

// Checks the exact bytes of the files for cosine, then runs the other measures on the same ratings
// and compares three cells of each.
TEST(PrepareCommandTest, WorkedExampleFilesAsTheReadmeShowsThem) {
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("club.csv", kWorkedExample);
  const TRunResult run = RunPrepare({"--measure", "cosine", ratings});
  ASSERT_EQ(run.status, 0) << run.err;
  // The cell counts follow from 3 users and 4 items: 3 x 4 = 12 for the matrix, 3 x 3 = 9 for the
  // users and 4 x 4 = 16 for the items. The byte count is masked because it changes with the
  // length of the scratch folder's path.
  EXPECT_EQ(SizeAsN(run.err),
            "nodeloom-prepare: 10 ratings of 3 users and 4 items read from " + ratings +
                "\nnodeloom-prepare: the square files will hold 12, 9 and 16 cells (matrix, users, items), about "
                "N bytes\nnodeloom-prepare: wrote " +
                folder.File("club-matrix.csv") + ", " + folder.File("club-users.csv") + " and " +
                folder.File("club-items.csv") + "\nnodeloom-prepare: wrote " + folder.File("club-items-data.csv") +
                " (node data for nodeloom-export --node-data)\n");
  // A missing rating is an empty cell, not a 0: bob's row has nothing between the commas for item
  // 3, and carol's row starts with an empty cell for item 1.
  EXPECT_EQ(ReadFile(folder.File("club-matrix.csv")), ",1,2,3,4\r\nalice,5,3,4,1\r\nbob,4,2,,5\r\ncarol,,5,1,2\r\n");
  // The norms run over all of a user's ratings, the product over the common items only. For alice
  // and bob that is (5*4 + 3*2 + 1*5) / (sqrt(51) * sqrt(45)) = 31 / 47.906 = 0.647098. The title,
  // the empty lines and "# end" are the frame that a reader must strip before it parses the table.
  EXPECT_EQ(ReadFile(folder.File("club-users.csv")), "# users' similarities: cosine, shrink 0, min support 1, from " +
                                                         ratings +
                                                         "\r\n\r\n"
                                                         ",alice,bob,carol\r\n"
                                                         "alice,1.000000,0.647098,0.536875\r\n"
                                                         "bob,0.647098,1.000000,0.544331\r\n"
                                                         "carol,0.536875,0.544331,1.000000\r\n"
                                                         "\r\n# end\r\n");
  // Means are written with at most three decimals and no trailing zeros: item 1 has (5 + 4) / 2 =
  // 4.5, item 4 has (1 + 5 + 2) / 3 = 2.667.
  EXPECT_EQ(ReadFile(folder.File("club-items-data.csv")),
            "item,ratings,mean rating\r\n1,2,4.5\r\n2,3,3.333\r\n3,2,2.5\r\n4,3,2.667\r\n");
  // The listing is compared whole, so a temporary left beside the outputs would show up as an
  // extra entry. The names stand in byte order, where "-" sorts before ".", hence
  // club-items-data.csv ahead of club-items.csv.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"club-items-data.csv", "club-items.csv", "club-matrix.csv",
                                                        "club-users.csv", "club.csv"}));

  // The alice-bob, alice-carol and bob-carol cells of the README's table.
  const struct {
    // The measure's name must stay the second entry, because a failing case is labelled with
    // options[1]. With shrink 2 a value is scaled by n / (n + 2) for n common items: alice and bob
    // share three, so -0.312984 * 3/5 = -0.187791. With a minimum support of 3, bob and carol, who
    // share only two items, drop to 0.
    std::vector<std::string> options;
    std::string cells;
  } measures[] = {
      {{"-m", "centred"}, "-0.312984,-0.038278,-0.751271"},
      {{"-m", "adjusted"}, "-0.582203,-0.312030,-0.590785"},
      {{"-m", "pearson"}, "-0.327327,-0.052414,-1.000000"},
      {{"-m", "jaccard"}, "0.750000,0.750000,0.500000"},
      {{"-m", "centred", "--shrink", "2"}, "-0.187791,-0.022967,-0.375635"},
      {{"-m", "centred", "--min-support", "3"}, "-0.312984,-0.038278,0.000000"},
      {{"-m", "cosine", "--decimals", "2"}, "0.65,0.54,0.54"},
  };
  for (const auto& m : measures) {
    std::vector<std::string> args = m.options;
    // The options under test come first and the fixed ones after them. Each round writes to the
    // same "out" prefix, so from the second round on a run also replaces the files of the one
    // before.
    args.insert(args.end(), {"-q", "-o", folder.File("out"), ratings});
    const TRunResult again = RunPrepare(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    const std::vector<std::string> lines = SplitLines(ReadFile(folder.File("out-users.csv")), "\r\n");
    // Eight lines are the title, an empty line, the header, three rows, an empty line and "# end".
    // The indexes 3 and 4 below, for alice's and bob's rows, rest on this, so the count is
    // asserted before they are used.
    ASSERT_EQ(lines.size(), 8U);
    // Cuts off the row's name with its comma, so cell 0 is the user's similarity to alice, cell 1
    // to bob and cell 2 to carol.
    const std::string ab = lines[3].substr(lines[3].find(',') + 1);
    const std::string bc = lines[4].substr(lines[4].find(',') + 1);
    // Steps over k commas and returns the text up to the next one. For the last cell the search
    // finds no comma and gives npos; the length is then huge and substr stops at the end of the
    // row.
    auto cell = [](const std::string& row, int k) {
      std::size_t start = 0;
      for (int j = 0; j < k; ++j) start = row.find(',', start) + 1;
      return row.substr(start, row.find(',', start) - start);
    };
    // The matrix is symmetric, so the three cells above the diagonal are enough: alice's row gives
    // her pairs with bob and carol, bob's row gives his pair with carol.
    EXPECT_EQ(cell(ab, 1) + "," + cell(ab, 2) + "," + cell(bc, 2), m.cells) << m.options[1];
  }
}

TEST(PrepareCommandTest, NamesFromNameFilesAreEscapedAndMadeUnique) {
  TScratchDir folder("prepare");
  // These ratings have no header line. Item 50 and user 2 are rated here but get no line in the
  // name files, so both must appear under their ids.
  const std::string ratings = folder.Write("r.csv", "1,10,4\n1,20,3\n2,10,5\n2,30,1\n3,20,2\n3,40,4\n3,50,1\n");
  // Each line tries one rule: a comma inside a quoted title, doubled quotes that come out as
  // single ones, two titles that differ only in case and so both get their id in brackets, and an
  // item nobody rated, which must not become a column.
  const std::string items = folder.Write("movies.csv",
                                         "movieId,title,genres\n"
                                         "10,\"American President, The (1995)\",Comedy|Drama\n"
                                         "20,\"\"\"Great Performances\"\" Cats (1998)\",Musical\n"
                                         "30,Hamlet (1996),Drama\n"
                                         "40,HAMLET (1996),Drama\n"
                                         "99,Never Rated,Drama\n");
  // This file is cut by "::" while the items' file is cut by commas, so the separator is found for
  // each name file on its own. The blanks around "bo" are to be trimmed.
  const std::string users = folder.Write("users.dat", "1::Ann Lee\n3::  bo  \n");
  const TRunResult run = RunPrepare({"-q", "--item-names", items, "--user-names", users, ratings});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SplitLines(ReadFile(folder.File("r-matrix.csv")), "\r\n")[0],
            ",\"American President, The (1995)\",\"'Great Performances' Cats (1998)\","
            "\"Hamlet (1996) [30]\",\"HAMLET (1996) [40]\",50");
  // Index 2 is the table's header: the title and an empty line come before it. The matrix file has
  // no such frame, which is why its header is read at index 0 above.
  EXPECT_EQ(SplitLines(ReadFile(folder.File("r-users.csv")), "\r\n")[2], ",\"Ann Lee\",2,bo");

  // nodeloom's own reader reads back exactly the names written.
  TTextList matrixLines;
  matrixLines.LoadFromFile(folder.File("r-matrix.csv"));
  const TZelkPrimitiveTable matrix(matrixLines);
  ASSERT_EQ(matrix.ColumnCount(), 5);
  EXPECT_EQ(matrix.ColumnNames()[0], "American President, The (1995)");
  EXPECT_EQ(matrix.ColumnNames()[1], "'Great Performances' Cats (1998)");
  EXPECT_EQ(matrix.ColumnNames()[2], "Hamlet (1996) [30]");
  EXPECT_EQ(matrix.ColumnNames()[3], "HAMLET (1996) [40]");
  EXPECT_EQ(matrix.ColumnNames()[4], "50");
  ASSERT_EQ(matrix.RowCount(), 3);
  EXPECT_EQ(matrix.RowNames()[0], "Ann Lee");
  EXPECT_EQ(matrix.RowNames()[1], "2");
  EXPECT_EQ(matrix.RowNames()[2], "bo");
  EXPECT_EQ(matrix.GetValue(0, 0), 4);
  // User 1 never rated item 30, and the reader must report that cell as not available instead of
  // giving it a value.
  EXPECT_FALSE(matrix.IsAvailable(0, 2));
  for (const char* file : {"r-users.csv", "r-items.csv"}) {
    TTextList lines;
    lines.LoadFromFile(folder.File(file));
    // Takes the frame off before the table is parsed: two lines at the front (title and empty
    // line) and two at the end (empty line and "# end"). Index 0 is deleted twice because the
    // lines move up after the first deletion.
    lines.Delete(0);
    lines.Delete(0);
    lines.Delete(lines.Count() - 1);
    lines.Delete(lines.Count() - 1);
    const TZelkPrimitiveTable square(lines);
    // The users' square must carry the matrix's row names and the items' square its column names,
    // in the same order, since the three files are matched by these names.
    const TZelkNameList& names = std::string(file) == "r-users.csv" ? matrix.RowNames() : matrix.ColumnNames();
    ASSERT_EQ(square.RowCount(), names.Count()) << file;
    for (int k = 0; k < names.Count(); ++k) {
      EXPECT_EQ(square.RowNames()[k], names[k]) << file;
      EXPECT_EQ(square.ColumnNames()[k], names[k]) << file;
      EXPECT_EQ(square.GetValue(k, k), 1.0) << file;
    }
  }
}

// The files in the folder after a failed run are the inputs alone, and
// the message is the whole line expected.
struct TFailureCase {
  // Says what the case is about; it is printed only when an expectation fails.
  const char* shows;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> args;                           // "@" stands for the folder
  std::string message;                                     // after "error: "; "@" for the folder
  bool onlyAsFile = false;                                 // the case needs @/r.csv to be a file, not a pipe or FIFO
};

// The search starts from the front again after each replacement, so folder itself must hold no
// "@", or the loop would never end.
std::string Expand(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
  return text;
}

TEST(PrepareCommandTest, FailuresExitWithTwoAndLeaveNothingBehind) {
  const TFailureCase cases[] = {
      {"a faulty ratings line",
       {{"r.csv", "1,2,3\n1,3,x\n"}},
       {"@/r.csv"},
       "@/r.csv: line 2: the value \"x\" is not a finite number"},
      {"a repeated pair",
       {{"r.csv", "1,2,3\n1,2,4\n"}},
       {"@/r.csv"},
       "@/r.csv: line 2: user \"1\" rated item \"2\" already on line 1"},
      {"a missing ratings file", {}, {"@/r.csv"}, "Cannot open file \"@/r.csv\": No such file or directory", true},
      {"an id named twice",
       {{"r.csv", "1,2,3\n"}, {"n.csv", "id,name\n2,Two\n\n2,Deux\n"}},
       {"--item-names", "@/n.csv", "@/r.csv"},
       "@/n.csv: line 4: id \"2\" is named again; first named on line 2"},
      {"a control byte in a name",
       {{"r.csv", "1,2,3\n"}, {"n.csv", "2,Tw\x7Fo\n"}},
       {"--item-names", "@/n.csv", "@/r.csv"},
       "@/n.csv: line 1: the name holds the control byte 0x7F"},
      {"a name file whose ids are none of the kind's (the users' file given for the items)",
       {{"r.csv", "1,2,3\n7,2,4\n"}, {"n.csv", "id,name\n1,Ann\n7,Bo\n"}},
       {"--item-names", "@/n.csv", "@/r.csv"},
       "@/n.csv: none of its 3 ids is an item id of @/r.csv (the first is \"id\"): is it the items' file, and "
       "are its fields cut by a comma, tab, semicolon, pipe, \"::\" or blanks?"},
      {"a byte Windows-1252 leaves undefined, in a file that is not UTF-8",
       {{"r.csv", "1,2,3\n"}, {"n.csv", "1,Un\r\n2,Tw\x81o\n"}},
       {"--item-names", "@/n.csv", "@/r.csv"},
       "@/n.csv: line 2: the name is not UTF-8, and the byte 0x81 is no character of Windows-1252 either"},
      {"a name line without a name",
       {{"r.csv", "1,2,3\n"}, {"n.csv", "2\n"}},
       {"--user-names", "@/n.csv", "@/r.csv"},
       "@/n.csv: line 1: expected an id and a name"},
      {"every rating dropped",
       {{"r.csv", "1,2,3\n"}},
       {"--min-item-ratings", "2", "@/r.csv"},
       "no ratings are left after dropping items with fewer than 2 ratings and users with fewer than 1"},
      {"an output that would replace the ratings",
       {{"x-matrix.csv", "1,2,3\n"}},
       {"-o", "@/x", "@/x-matrix.csv"},
       "The output file \"@/x-matrix.csv\" would overwrite the input file \"@/x-matrix.csv\".",
       true},
      {"an output that would replace a names file",
       {{"r.csv", "1,2,3\n"}, {"r-items.csv", "2,Two\n"}},
       {"--item-names", "@/r-items.csv", "@/r.csv"},
       "The output file \"@/r-items.csv\" would overwrite the input file \"@/r-items.csv\"."},
      {"an output folder that does not exist",
       {{"r.csv", "1,2,3\n"}},
       {"-o", "@/none/x", "@/r.csv"},
       "Cannot create file \"@/none/x-matrix.csv\": No such file or directory"},
  };
  for (const TFailureCase& c : cases) {
    TScratchDir folder("prepare");
    // A set puts the names in sorted order, which is the order in which Entries is expected to
    // list them.
    std::set<std::string> inputs;
    for (const auto& [name, bytes] : c.files) {
      folder.Write(name, bytes);
      inputs.insert(name);
    }
    // With -q the error stream holds the error line and nothing else, so it can be compared whole.
    std::vector<std::string> args{"-q"};
    for (const std::string& arg : c.args) args.push_back(Expand(arg, folder.Path().string()));
    const TRunResult run = RunPrepare(args);
    EXPECT_EQ(run.status, 2) << c.shows;
    EXPECT_EQ(run.err, "nodeloom-prepare: error: " + Expand(c.message, folder.Path().string()) + "\n") << c.shows;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>(inputs.begin(), inputs.end())) << c.shows;
    // The names alone would not show an input that was overwritten. In the cases where an output
    // path is also an input, the bytes prove that the refusal came before anything was written.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadFile(folder.File(name)), bytes) << c.shows;
  }
  // The same ratings through a pipe, a FIFO and the standard input: read
  // once, they fail with the same message at the same line, and leave
  // nothing behind.
  for (const TFailureCase& c : cases) {
    if (c.onlyAsFile) continue;
    for (const auto kind : {TFedInput::kPipe, TFedInput::kFifo, TFedInput::kStandardInput}) {
      TScratchDir folder("prepare");
      std::set<std::string> inputs;
      std::string ratings;
      for (const auto& [name, bytes] : c.files) {
        // The ratings are held back from the folder and fed through the pipe, FIFO or standard
        // input instead, so r.csv is not among the files expected afterwards.
        if (name == "r.csv") {
          ratings = bytes;
          continue;
        }
        folder.Write(name, bytes);
        inputs.insert(name);
      }
      // A FIFO is itself an entry of the folder and must still be there after the run; a pipe and
      // the standard input leave no entry.
      if (kind == TFedInput::kFifo) inputs.insert("r.fifo");
      const TFedInput fed(kind, folder.File("r.fifo"), ratings);
      // Messages call the standard input by this fixed text, and a pipe or FIFO by the path given
      // on the command line.
      const std::string shown = kind == TFedInput::kStandardInput ? "(standard input)" : fed.path;
      std::vector<std::string> args{"-q"};
      // Such inputs need -o. The prefix added is the one r.csv would have given by itself, so the
      // case whose output r.items would collide with a names file still collides; a case with its
      // own -o keeps it.
      if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end())
        args.insert(args.end(), {"-o", folder.File("r")});
      for (const std::string& arg : c.args)
        args.push_back(arg == "@/r.csv" ? fed.path : Expand(arg, folder.Path().string()));
      std::string message = c.message;
      // Must run before Expand, which would turn the "@" into the folder and leave no "@/r.csv" to
      // find. The 7 is the length of "@/r.csv".
      for (std::size_t at; (at = message.find("@/r.csv")) != std::string::npos;) message.replace(at, 7, shown);
      const TRunResult run = RunPrepare(args);
      EXPECT_EQ(run.status, 2) << c.shows << " via " << shown;
      EXPECT_EQ(run.err, "nodeloom-prepare: error: " + Expand(message, folder.Path().string()) + "\n")
          << c.shows << " via " << shown;
      EXPECT_EQ(FileSet(folder), inputs) << c.shows << " via " << shown;
    }
  }
}

// Write calls allowed before the injected failure; -1 lets all through.
int gWritesLeft = -1;

// Stands in for write(2) with the same signature and the same way of failing, -1 with errno set.
// At 0 the counter stays at 0, so once one call has failed every later one fails as well, like a
// disk that stays full. With 2 left, two calls pass and the third fails.
ssize_t FailingWrite(int descriptor, const void* data, std::size_t size) {
  if (gWritesLeft == 0) {
    errno = ENOSPC;
    return -1;
  }
  if (gWritesLeft > 0) --gWritesLeft;
  return ::write(descriptor, data, size);
}

// Repeats one run with 0, 1, 2 and so on writes allowed until a run gets through, so the failure
// falls on each write in turn, whichever file it belongs to.
TEST(PrepareCommandTest, AFailedWriteLeavesNoTemporaryAndNoFileHalfWritten) {
  TScratchDir folder("prepare");
  // Large enough that each file takes several writes.
  std::string text;
  // Gives 31,200 ratings: each user rates every ninth item starting from u % 7, which makes 44 or
  // 45 items a user.
  for (int u = 0; u < 700; ++u) {
    for (int i = u % 7; i < 400; i += 9) {
      text += std::to_string(u) + "," + std::to_string(i) + "," + std::to_string(u % 5 + 1) + "\n";
    }
  }
  const std::string ratings = folder.Write("r.csv", text);
  const char* kOutputs[] = {"r-matrix.csv", "r-users.csv", "r-items.csv", "r-items-data.csv"};
  // This undisturbed run supplies the bytes that the last, successful run of the loop is compared
  // with.
  ASSERT_EQ(RunPrepare({"-q", ratings}).status, 0);
  std::map<std::string, std::string> complete;
  for (const char* name : kOutputs) complete[name] = ReadFile(folder.File(name));
  const std::string earlier = "earlier version\r\n";
  // Replaces the complete outputs by a short marker text, so that any output put in place by a
  // failed run can be told from the earlier version.
  for (const char* name : kOutputs) folder.Write(name, earlier);

  // Every write call in turn fails: all four files reach the disk before
  // any is put in place, so each failure leaves all four earlier versions.
  SetWriteFunctionForTesting(FailingWrite);
  int failures = 0;
  for (int allowed = 0;; ++allowed) {
    // Ends the test if the runs never succeed; without this bound the loop has no other exit.
    ASSERT_LT(allowed, 1000);
    // Set anew for every run, because the run before has used its allowance up.
    gWritesLeft = allowed;
    const TRunResult run = RunPrepare({"-q", "-j", "3", ratings});
    if (run.status == 0) break;
    EXPECT_EQ(run.status, 2);
    // rfind with position 0 tests whether the message starts with this text. It stops at "/r-"
    // because the file that fails changes as more writes are allowed.
    EXPECT_EQ(run.err.rfind("nodeloom-prepare: error: Cannot write file \"" + folder.Path().string() + "/r-", 0), 0U)
        << run.err;
    EXPECT_NE(run.err.find("\": No space left on device\n"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Entries(),
              (std::vector<std::string>{"r-items-data.csv", "r-items.csv", "r-matrix.csv", "r-users.csv", "r.csv"}))
        << "after " << allowed << " writes";
    for (const char* name : kOutputs) {
      EXPECT_EQ(ReadFile(folder.File(name)), earlier) << name << " after " << allowed << " writes";
    }
    ++failures;
  }
  // Both the counter and the write function are global to the process, so they are put back for
  // the tests that follow.
  gWritesLeft = -1;
  SetWriteFunctionForTesting(nullptr);
  // Guards the test itself: had the data fitted in a few writes, the loop would have ended early
  // and shown little.
  EXPECT_GT(failures, 3);
  for (const char* name : kOutputs) EXPECT_EQ(ReadFile(folder.File(name)), complete[name]) << name;
}

// Runs the built nodeloom in folder with args; returns its exit status.
int RunNodeloom(const std::string& folder, const std::vector<std::string>& args) {
  // The child leaves only through execv or _exit, so it never runs the parent's exit handlers or
  // flushes output buffers copied from the test program. Status 126 means that its setup failed,
  // 127 that the program could not be started.
  const pid_t child = ::fork();
  if (child == 0) {
    // The arguments are bare file names, and nodeloom's result is looked for in the same folder,
    // so the child has to work from there.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    // execv takes pointers to non-const char but does not change the strings, hence the casts. The
    // pointers lead into args, which outlives the call, and the list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(NODELOOM_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::setenv("LC_ALL", "C", 1);
    ::execv(NODELOOM_PROGRAM, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit status; -1 keeps a crash from being taken for any
  // status that a program can return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Follows names from the name file through the three prepared files to the labels that nodeloom
// writes.
TEST(PrepareCommandTest, NodeloomDrawsTheGraphOfTheFilesWithTheNamesGiven) {
  TScratchDir folder("prepare");
  folder.Write("club.csv", kWorkedExample);
  // Holds a comma, doubled quotes and two titles equal but for case, the three things that could
  // cut a name apart or make two nodes look the same.
  folder.Write("books.csv", "id,title\n1,\"Smoke, Mirrors\"\n2,\"The \"\"Quiet\"\" Harbour\"\n3,Drift\n4,drift\n");
  const TRunResult run =
      RunPrepare({"-q", "-m", "cosine", "--item-names", folder.File("books.csv"), folder.File("club.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(
      RunNodeloom(folder.Path().string(), {"club-matrix.csv", "club-users.csv", "club-items.csv", "0.6", "0", "show"}),
      0);
  // The graph is named after the matrix file, with xml in place of csv.
  const std::string xml = ReadFile(folder.File("club-matrix.xml"));
  for (const char* label :
       {"<label>alice</label>", "<label>bob</label>", "<label>carol</label>", "<label>Smoke, Mirrors</label>",
        "<label>The 'Quiet' Harbour</label>", "<label>Drift [3]</label>", "<label>drift [4]</label>"}) {
    EXPECT_NE(xml.find(label), std::string::npos) << label;
  }
  // Above 0.6 among the users only alice and bob (0.647098) are linked.
  std::size_t userEdges = 0;
  // Counts the row edges, the links between users. The search resumes one character after each
  // match, so no match is found twice and the loop moves on.
  for (std::size_t at = 0; (at = xml.find("<edge class=\"rowEdge\"", at)) != std::string::npos; ++at) ++userEdges;
  EXPECT_EQ(userEdges, 1U);
}

}  // namespace

namespace {

// A ratings file of some megabytes: several chunks to read, several blocks
// of rows to sort and to write.
std::string ManyRatings() {
  std::string text;
  for (int u = 0; u < 1200; ++u) {
    for (int i = 0; i < 90; ++i) {
      // Drops one pair in five: each user keeps 72 of the 90 items, which makes 86,400 ratings in
      // all.
      if ((u * 7 + i * 3) % 5 == 0) continue;
      text.append("u").append(std::to_string(u)).append(",i").append(std::to_string(i)).append(",");
      // The fourth field differs on every line and only adds length. The first line written is
      // "u0,i1,2,971".
      text.append(std::to_string((u + i) % 5 + 1)).append(",97").append(std::to_string(u * 90 + i)).append("\n");
    }
  }
  return text;
}

// Counts the starts refused by the hook in the test below. It is atomic so that the count holds
// whichever thread the hook runs on.
std::atomic<int> gRefusedStarts{0};

// A reading or writing thread that cannot start leaves its share to the
// others: the three files are those of a run whose threads all started.
TEST(PrepareCommandTest, AThreadThatCannotStartLeavesTheSameFiles) {
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("r.csv", ManyRatings());
  // The reference run, made before the hook is set, with the same thread count. Both runs read the
  // same ratings path, so the titles in the files agree and the files can be compared byte for
  // byte.
  ASSERT_EQ(RunPrepare({"-q", "-j", "4", "-o", folder.File("all"), ratings}).status, 0);
  // Throws what std::thread throws when the system has no thread to give. Only worker 1 is
  // refused, so in each pool the others have to take over its share.
  SetThreadStartHookForTesting([](int worker) {
    if (worker == 1) {
      ++gRefusedStarts;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  });
  const TRunResult run = RunPrepare({"-q", "-j", "4", "-o", folder.File("some"), ratings});
  // Removed before the assertion, which would leave the test at once on failure and pass the hook
  // on to later tests.
  SetThreadStartHookForTesting(nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  // The reading, the sorting and the users' similarities (13 MB) started a
  // pool each.
  EXPECT_EQ(gRefusedStarts.load(), 3);
  for (const char* suffix : {"-matrix.csv", "-users.csv", "-items.csv"}) {
    EXPECT_EQ(ReadFile(folder.File("some" + std::string(suffix))), ReadFile(folder.File("all" + std::string(suffix))))
        << suffix;
  }
}

TEST(PrepareCommandTest, TheDefaultThreadCountIsTheProcessorsTheRunMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  // The expected value is read from the process's own mask, so the check holds on any machine,
  // including one where the tests already run on a part of the processors.
  EXPECT_EQ(DefaultPrepareThreads(), std::min(CPU_COUNT(&saved), 1024));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor of the saved mask. Processor 0 cannot simply be assumed, because it
  // may lie outside the set this process is allowed to use.
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // Only recorded here and checked after the mask is restored, so the pinning lasts no longer than
  // this one call.
  const int pinned = DefaultPrepareThreads();
  ::sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(pinned, 1);
}

}  // namespace

namespace {

// Former bugs: faults once found, each with its cause.

// Without -o the outputs are named after the ratings path, and a pipe's
// (/dev/fd/63), /dev/stdin's or a FIFO's name put them among the system's
// devices or beside the FIFO: such a path needs -o.
TEST(PrepareCommandFormerBugsTest, RatingsThatAreNoRegularFileNeedAPrefix) {
  for (const auto kind : {TFedInput::kPipe, TFedInput::kFifo, TFedInput::kStandardInput}) {
    TScratchDir folder("prepare");
    // The ratings fed are valid, so the missing prefix is the only reason left for the run to
    // fail.
    const TFedInput fed(kind, folder.File("r.fifo"), "1,2,3\n");
    const TRunResult run = RunPrepare({"-q", fed.path});
    const std::string what = kind == TFedInput::kStandardInput
                                 ? "the ratings are read from the standard input"
                                 : "the ratings file \"" + fed.path + "\" is a pipe or FIFO";
    EXPECT_EQ(run.status, 2) << fed.path;
    EXPECT_EQ(run.err, "nodeloom-prepare: error: " + what +
                           ", so the outputs cannot be named after it: give their prefix with -o PREFIX\n");
    // Nothing is written beside a FIFO: the folder holds the FIFO alone, and for the other two
    // kinds it stays empty.
    EXPECT_EQ(FileSet(folder), kind == TFedInput::kFifo ? std::set<std::string>{"r.fifo"} : std::set<std::string>{});
  }
  {
    // /dev/stdin that leads to a regular file would still put the outputs
    // in /dev.
    TScratchDir folder("prepare");
    const std::string ratings = folder.Write("r.csv", "1,2,3\n");
    // Descriptor 0 is kept so that the test program gets its own standard input back. It is
    // restored right after the run, before the expectations.
    const int saved = ::dup(0);
    const int file = ::open(ratings.c_str(), O_RDONLY);
    ::dup2(file, 0);
    const TRunResult run = RunPrepare({"-q", "/dev/stdin"});
    ::dup2(saved, 0);
    ::close(saved);
    ::close(file);
    // The file behind descriptor 0 is regular and its rating is valid, so the refusal comes from
    // the path's place in /dev and not from the kind of file.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "nodeloom-prepare: error: the ratings file \"/dev/stdin\" is in /dev, so the outputs cannot be named "
              "after it: give their prefix with -o PREFIX\n");
  }
  // With -o, all three are written.
  TScratchDir folder("prepare");
  const TFedInput fed(TFedInput::kPipe, "", kWorkedExample);
  const TRunResult run = RunPrepare({"-q", "-o", folder.File("club"), fed.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileSet(folder),
            (std::set<std::string>{"club-matrix.csv", "club-users.csv", "club-items.csv", "club-items-data.csv"}));
  // The title names the path that was read, not the prefix given with -o. No measure was given, so
  // "centred" is the default.
  EXPECT_EQ(SplitLines(ReadFile(folder.File("club-users.csv")), "\r\n")[0],
            "# users' similarities: centred, shrink 0, min support 1, from " + fed.path);
}

// An output that is a folder was found only once every similarity was
// computed and the matrix replaced. Every output is checked before the
// ratings are read: the faulty line of these ratings is never reached.
TEST(PrepareCommandFormerBugsTest, AnOutputThatCannotBeWrittenIsRefusedBeforeReading) {
  for (const char* folderName : {"p-matrix.csv", "p-users.csv", "p-items.csv"}) {
    TScratchDir folder("prepare");
    folder.Write("r.csv", "1,2,3\n1,3,x\n");
    // A folder under the name of an output stands in the way. Each of the three names gets its
    // turn, so the check must cover all the outputs and not just the first one written.
    std::filesystem::create_directory(folder.File(folderName));
    const TRunResult run = RunPrepare({"-q", "-o", folder.File("p"), folder.File("r.csv")});
    EXPECT_EQ(run.status, 2) << folderName;
    EXPECT_EQ(run.err,
              "nodeloom-prepare: error: Cannot write file \"" + folder.File(folderName) + "\": Is a directory\n");
    // The folder is still there, and no other output and no temporary has been added to it.
    EXPECT_EQ(FileSet(folder), (std::set<std::string>{"r.csv", folderName}));
  }
  TScratchDir folder("prepare");
  folder.Write("r.csv", "1,2,3\n1,3,x\n");
  // A regular file used as a folder gives another reason, "Not a directory", and the message names
  // the matrix, the first output.
  folder.Write("file", "");
  const TRunResult run = RunPrepare({"-q", "-o", folder.File("file/p"), folder.File("r.csv")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "nodeloom-prepare: error: Cannot create file \"" + folder.File("file/p-matrix.csv") +
                         "\": Not a directory\n");
}

// Two runs on one prefix at once both ended 0 and could leave a mixed set
// (one run's users' file, the other's items' file). A run holds the
// prefix's lock from before it reads until its files are in place.
TEST(PrepareCommandFormerBugsTest, ASecondRunOnAPrefixWaitsOrFailsAtOnce) {
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("club.csv", kWorkedExample);
  const std::string prefix = folder.File("out");
  // The test itself plays the other run by holding the lock. The optional lets it give the lock up
  // at a chosen moment with reset instead of at the end of the scope.
  std::optional<TPrefixLock> other(std::in_place, prefix, true, nullptr);
  const TRunResult refused = RunPrepare({"-q", "--no-wait", "-o", prefix, ratings});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "nodeloom-prepare: error: another run is writing " + prefix + "-*.csv (it holds " + prefix +
                             ".lock); run again once it is done, or leave out --no-wait to wait for it\n");
  // While the lock is held its file can be seen beside the outputs, and the refused run must not
  // remove it, since it belongs to the holder.
  EXPECT_EQ(FileSet(folder), (std::set<std::string>{"club.csv", "out.lock"}));

  std::atomic<bool> released{false};
  std::atomic<bool> wroteAfterRelease{false};
  // Written by the second thread and read here only after join, so it needs no lock of its own.
  TRunResult waited;
  std::thread second([&] {
    waited = RunPrepare({"-o", prefix, ratings});
    // Read once the run has returned: a run that had not waited would find released still false.
    wroteAfterRelease = released.load();
  });
  // An expectation and not an assertion: an assertion would return while the thread can still be
  // joined, and destroying such a std::thread ends the program.
  EXPECT_TRUE(WaitUntilALockIsAwaited(TPrefixLock::PathOf(prefix)));
  // Taken while the second run waits and the lock is still held; it is compared after the join,
  // when no thread is left running.
  const std::set<std::string> whileHeld = FileSet(folder);
  // Set before the lock is given up. In the other order the second run could finish between the
  // two steps and record false although it had waited.
  released = true;
  other.reset();
  second.join();
  EXPECT_EQ(whileHeld, (std::set<std::string>{"club.csv", "out.lock"}));
  EXPECT_TRUE(wroteAfterRelease.load());
  EXPECT_EQ(waited.status, 0) << waited.err;
  // Without -q the summary lines follow, so only the first line, up to and including its line
  // break, is compared.
  EXPECT_EQ(waited.err.substr(0, waited.err.find('\n') + 1),
            "nodeloom-prepare: waiting for another run writing " + prefix + "-*.csv (" + prefix + ".lock)\n");
  // The lock's file is gone again after the last run, and only the outputs have joined the
  // ratings.
  EXPECT_EQ(FileSet(folder), (std::set<std::string>{"club.csv", "out-matrix.csv", "out-users.csv", "out-items.csv",
                                                    "out-items-data.csv"}));
}

// The node data files: the name file's further fields under the names of
// its header (or of their places), quoted where a CSV reader would cut them,
// empty where an item's line has fewer or it has none, then the counts and
// means; the users' file only when the users are named from a file.
TEST(PrepareCommandTest, NodeDataFilesCarryTheNameFilesFurtherFields) {
  // All cases use the ratings of the worked example, so the counts and means stay the same and
  // only the fields between change. In the last case "Ratings" matches the file's own column but
  // for case and the next header is empty, so they become "field 3" and "field 4", while "year" is
  // kept.
  const struct {
    const char* shows;
    std::string films;
    std::string itemsData;
  } cases[] = {
      {"a header names the fields; a comma and a quote are quoted",
       "movieId,title,genres\n1,Alien (1979),Horror|Sci-Fi\n2,\"Good, Bad\",\"Western \"\"spaghetti\"\"\"\n"
       "3,Brazil,Comedy\n4,Heat,Crime|Drama\n",
       "item,genres,ratings,mean rating\r\nAlien (1979),Horror|Sci-Fi,2,4.5\r\n\"Good, Bad\",\"Western "
       "\"\"spaghetti\"\"\",3,3.333\r\nBrazil,Comedy,2,2.5\r\nHeat,Crime|Drama,3,2.667\r\n"},
      {"no header: the fields are named by their places; a short line and an unnamed item leave them empty",
       "1::Alien::Horror::1979\n2::Bad::Western\n4::Heat::Crime::1995\n",
       "item,field 3,field 4,ratings,mean rating\r\nAlien,Horror,1979,2,4.5\r\nBad,Western,,3,3.333\r\n"
       "3,,,2,2.5\r\nHeat,Crime,1995,3,2.667\r\n"},
      {"a header field named as one of the file's own columns, or not at all, is named by its place",
       "id,title,Ratings,,year\n1,Alien,a,b,1979\n",
       "item,field 3,field 4,year,ratings,mean rating\r\nAlien,a,b,1979,2,4.5\r\n2,,,,3,3.333\r\n3,,,,2,2.5\r\n"
       "4,,,,3,2.667\r\n"},
  };
  for (const auto& c : cases) {
    TScratchDir folder("prepare");
    const std::string ratings = folder.Write("club.csv", kWorkedExample);
    const std::string films = folder.Write("films.csv", c.films);
    const TRunResult run = RunPrepare({"-q", "--item-names", films, ratings});
    ASSERT_EQ(run.status, 0) << c.shows << ": " << run.err;
    EXPECT_EQ(ReadFile(folder.File("club-items-data.csv")), c.itemsData) << c.shows;
    // No --user-names was given, so there must be no data file for the users.
    EXPECT_FALSE(std::filesystem::exists(folder.File("club-users-data.csv"))) << c.shows;
  }

  // A further field that cannot stand in a document fails the run, and
  // leaves nothing written.
  TScratchDir folder("prepare");
  const std::string ratings = folder.Write("club.csv", kWorkedExample);
  // The control byte is in the third field, behind a valid id and name, so it is found only if the
  // further fields are checked as well.
  const std::string films = folder.Write("films.csv", "1,Alien,Hor\x01ror\n");
  const TRunResult run = RunPrepare({"-q", "--item-names", films, ratings});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "nodeloom-prepare: error: " + films + ": line 1: a field after the name holds the control byte 0x01\n");
  // Neither the three tables nor the data file exists, so a fault in a field used only for the
  // node data stops the whole run.
  EXPECT_EQ(FileSet(folder), (std::set<std::string>{"club.csv", "films.csv"}));
}

// A name file that was UTF-8 but for one Latin-1 name was recoded whole:
// its UTF-8 names became mojibake and its UTF-8 ids named nobody.
TEST(PrepareCommandFormerBugsTest, OneLatin1NameLeavesTheOtherNamesAndIdsAlone) {
  TScratchDir folder("prepare");
  // The id of one user holds an é in UTF-8 (C3 A9). It finds its name only if the members' file
  // keeps the same bytes for it.
  const std::string ratings =
      folder.Write("r.csv", "caf\xC3\xA9,1,3\nbob,1,4\nbob,2,2\ncaf\xC3\xA9,2,5\nbob,3,1\ncaf\xC3\xA9,3,2\n");
  // Only the second title is in Latin-1, with the single byte E9 for é; the first and the third
  // are valid UTF-8 and must come out unchanged.
  const std::string films =
      folder.Write("films.csv", "id,title\n1,Am\xC3\xA9lie (2001)\n2,Caf\xE9 Society\n3,Na\xC3\xAFve\n");
  // The literal is split before the "e" because e is a hexadecimal digit and would otherwise be
  // read as part of the escape \xA9. The Latin-1 name stands on bob's line, while the other line
  // has UTF-8 in both its id and its name.
  const std::string members = folder.Write("members.csv",
                                           "caf\xC3\xA9,Ren\xC3\xA9"
                                           "e\nbob,Bj\xF6rn\n");
  // Fixes the character set that the run takes for the locale's, so the result does not depend on
  // the environment of the tests. It is reset before the first assertion can leave the test.
  SetCodesetForTesting("UTF-8");
  const TRunResult run =
      RunPrepare({"-o", folder.File("out"), "--item-names", films, "--user-names", members, ratings});
  SetCodesetForTesting(nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  // One notice for each name file, the users' before the items', and each counts only the names
  // that were recoded: 1, not the 2 or 3 names in the file.
  EXPECT_EQ(SizeAsN(run.err),
            "nodeloom-prepare: 6 ratings of 2 users and 3 items read from " + ratings + "\nnodeloom-prepare: " +
                members + ": 1 name is not UTF-8 and was read as Windows-1252 (Latin-1)\nnodeloom-prepare: " + films +
                ": 1 name is not UTF-8 and was read as Windows-1252 (Latin-1)\n"
                "nodeloom-prepare: the square files will hold 6, 4 and 9 cells (matrix, users, items), about N "
                "bytes\nnodeloom-prepare: wrote " +
                folder.File("out-matrix.csv") + ", " + folder.File("out-users.csv") + " and " +
                folder.File("out-items.csv") + "\nnodeloom-prepare: wrote " + folder.File("out-items-data.csv") +
                " and " + folder.File("out-users-data.csv") + " (node data for nodeloom-export --node-data)\n");
  // All names come out in UTF-8, the recoded ones included: E9 has become C3 A9 and F6 has become
  // C3 B6. The rows follow the ids, bob before café, although café is the first user in the
  // ratings.
  EXPECT_EQ(ReadFile(folder.File("out-matrix.csv")),
            ",\"Am\xC3\xA9lie (2001)\",\"Caf\xC3\xA9 Society\",Na\xC3\xAFve\r\n"
            "Bj\xC3\xB6rn,4,2,1\r\nRen\xC3\xA9"
            "e,3,5,2\r\n");
  // The node data name them as the three files do.
  EXPECT_EQ(ReadFile(folder.File("out-items-data.csv")),
            "item,ratings,mean rating\r\nAm\xC3\xA9lie (2001),2,3.5\r\nCaf\xC3\xA9 Society,2,3.5\r\n"
            "Na\xC3\xAFve,2,1.5\r\n");
  // Björn's mean is (4 + 2 + 1) / 3 = 2.333 and Renée's (3 + 5 + 2) / 3 = 3.333, so each name has
  // stayed with the ratings of its own id.
  EXPECT_EQ(ReadFile(folder.File("out-users-data.csv")),
            "user,ratings,mean rating\r\nBj\xC3\xB6rn,3,2.333\r\nRen\xC3\xA9"
            "e,3,3.333\r\n");
}

}  // namespace
