#include "graph/graph_elements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graph/graph_test_util.h"
#include "graph/graphxml.h"
#include "graph/node_selection.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "testing/console_capture.h"

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// The console text of a phase whose units report the given percentages.
std::string Progress(const std::vector<std::string>& percentages) {
  std::string text;
  for (const std::string& percentage : percentages) text += "\b\b\b\b\b\b" + percentage + "%";
  return text + "\b\b\b\b\b\b100.00%\n\n";
}

TEST(GraphElementsTest, NodeElementsOnePerRowWithProgress) {
  const auto table = MakeTable({",u001,B&B,c", "u001,1,0,0", "B&B,0,1,0", "c,0,0,1"});
  TTextList lines;
  TConsoleCapture console;
  AddNodeElements(lines, *table, "rowNode", "row_", "");
  EXPECT_EQ(LinesOf(lines), (std::vector<std::string>{
                                "    <node class=\"rowNode\" name=\"row_0\"><label>u001</label></node>",
                                "    <node class=\"rowNode\" name=\"row_1\"><label>B&amp;B</label></node>",
                                "    <node class=\"rowNode\" name=\"row_2\"><label>c</label></node>",
                                "",
                            }));
  EXPECT_EQ(console.Text(), Progress({" 0.00", "33.33", "66.67"}));
}

TEST(GraphElementsTest, NodeElementsCarryTheDataReferenceOfALinkBase) {
  const auto table = MakeTable({",i", "i,1"});
  TTextList lines;
  TConsoleCapture console;
  AddNodeElements(lines, *table, "columnNode", "column_", "http://h/");
  EXPECT_EQ(LinesOf(lines), (std::vector<std::string>{
                                "    <node class=\"columnNode\" name=\"column_0\"><label>i</label>"
                                "<dataref><ref xlink:show=\"new\" xlink:href=\"http://h/i/\" /></dataref></node>",
                                "",
                            }));
}

TEST(GraphElementsTest, ProgressIsTheIndexDividedByTheCountTimesHundred) {
  // 23 / 160 * 100 falls just below 14.375, while 23 * 100 / 160 is 14.375
  // exactly and would show 14.38.
  std::vector<std::string> lines = {""};
  for (int k = 0; k < 160; ++k) lines.push_back(NumberedName("n", k));
  const auto table = MakeTable(lines);
  TTextList document;
  TConsoleCapture console;
  AddNodeElements(document, *table, "rowNode", "row_", "");
  EXPECT_THAT(console.Text(), HasSubstr("\b\b\b\b\b\b14.37%\b\b\b\b\b\b15.00%"));
}

TEST(GraphElementsTest, EmptyTablesGiveOnlyThePhaseEnd) {
  const auto empty = MakeTable({""});
  struct TCase {
    std::string title;
    void (*run)(TTextList&, const TZelkPrimitiveTable&);
  };
  const TCase cases[] = {
      {"nodes", [](TTextList& l, const TZelkPrimitiveTable& t) { AddNodeElements(l, t, "rowNode", "row_", ""); }},
      {"similarity edges",
       [](TTextList& l, const TZelkPrimitiveTable& t) { AddSimilarityEdges(l, t, 0.5, "rowEdge", "row_", true); }},
      {"reference edges",
       [](TTextList& l, const TZelkPrimitiveTable& t) { AddReferenceEdges(l, t, t, t, "refEdge", "row_", "column_"); }},
  };
  for (const TCase& c : cases) {
    TTextList lines;
    TConsoleCapture console;
    c.run(lines, *empty);
    EXPECT_EQ(LinesOf(lines), std::vector<std::string>{""}) << c.title;
    EXPECT_EQ(console.Text(), "\b\b\b\b\b\b100.00%\n\n") << c.title;
  }
}

TEST(GraphElementsTest, SimilarityEdgesThenInvisibleEdgesThenTheEmptyLine) {
  // The linking's worked example: 0-3 at 0.9, 1-2 at 0.7, 0.1 elsewhere.
  const auto table =
      MakeTable({",a,b,c,d", "a,1,0.1,0.1,0.9", "b,0.1,1,0.7,0.1", "c,0.1,0.7,1,0.1", "d,0.9,0.1,0.1,1"});
  TTextList lines;
  TConsoleCapture console;
  AddSimilarityEdges(lines, *table, 0.5, "rowEdge", "row_", false);
  EXPECT_EQ(LinesOf(lines),
            (std::vector<std::string>{
                "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_3\"><label>0.90</label></edge>",
                "    <edge class=\"rowEdge\" source=\"row_1\" target =\"row_2\"><label>0.70</label></edge>",
                "    <edge source=\"row_3\" target=\"row_1\"><label></label><style><line linewidth=\"0\" "
                "linestyle=\"dotted\" colour=\"white\" /></style></edge>",
                "",
            }));
  EXPECT_EQ(console.Text(), Progress({" 0.00", "25.00", "50.00", "75.00"}));
}

TEST(GraphElementsTest, SimilarityEdgesComeFromValuesAboveTheDiagonalOnly) {
  struct TCase {
    std::string title;
    std::vector<std::string> table;
    double threshold;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {"equal to the threshold: no edge",
       {",a,b", "a,1,0.5", "b,0.5,1"},
       0.5,
       {"    <edge source=\"column_0\" target=\"column_1\"><label></label><style><line linewidth=\"0\" "
        "linestyle=\"dotted\" colour=\"white\" /></style></edge>",
        ""}},
      // The walk leaves node 0 through row 0 only, so it needs an invisible edge.
      {"asymmetric: (0, 1) below, (1, 0) above",
       {",a,b", "a,1,0.2", "b,0.9,1"},
       0.5,
       {"    <edge source=\"column_0\" target=\"column_1\"><label></label><style><line linewidth=\"0\" "
        "linestyle=\"dotted\" colour=\"white\" /></style></edge>",
        ""}},
      {"asymmetric: (0, 1) above, (1, 0) below",
       {",a,b", "a,1,0.9", "b,0.2,1"},
       0.5,
       {"    <edge class=\"columnEdge\" source=\"column_0\" target =\"column_1\"><label>0.90</label></edge>", ""}},
      {"999 thousandths above 0.99",
       {",a,b", "a,1,0.999", "b,0.999,1"},
       0.99,
       {"    <edge class=\"columnEdge\" source=\"column_0\" target =\"column_1\"><label>1.00</label></edge>", ""}},
      {"cut values count only below -1",
       {",a,b", "a,1,-1", "b,-1,1"},
       -1.5,
       {"    <edge class=\"columnEdge\" source=\"column_0\" target =\"column_1\"><label>-1.00</label></edge>", ""}},
  };
  for (const TCase& c : cases) {
    const auto table = MakeTable(c.table);
    TTextList lines;
    TConsoleCapture console;
    AddSimilarityEdges(lines, *table, c.threshold, "columnEdge", "column_", false);
    EXPECT_EQ(LinesOf(lines), c.lines) << c.title;
  }
}

TEST(GraphElementsTest, SimilarityEdgesFailOnAMissingValueAboveTheDiagonal) {
  const auto table = MakeTable({",a,b,c", "a,1,0.9,0.1", "b,0.9,1,", "c,0.1,0.1,1"});
  TTextList lines;
  TConsoleCapture console;
  EXPECT_THAT([&] { AddSimilarityEdges(lines, *table, 0.5, "rowEdge", "row_", false); },
              ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."));
  // Row 0 was written and reported before row 1 failed.
  EXPECT_EQ(LinesOf(lines),
            std::vector<std::string>{
                "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>0.90</label></edge>"});
  EXPECT_EQ(console.Text(), "\b\b\b\b\b\b 0.00%");
}

TEST(GraphElementsTest, SimilarityEdgesRefuseATableThatIsNotSquare) {
  const auto table = MakeTable({",a,b,c", "a,1,0.9,0.1", "b,0.9,1,0.1"});
  TTextList lines;
  TConsoleCapture console;
  EXPECT_THAT([&] { AddSimilarityEdges(lines, *table, 0.5, "rowEdge", "row_", false); },
              ThrowsMessage<Exception>(
                  "Cannot link the components of a table with 2 rows and 3 columns; the table must be square."));
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(console.Text(), "");
}

TEST(GraphElementsTest, ReferenceEdgesJoinTheUsersAndItemsThatRemain) {
  // Source rows u1, U3, x; columns i2, I1, y; users' nodes u1, u3; items'
  // nodes i1, i2.
  const auto source = MakeTable({",i2,I1,y", "u1,0,,5", "U3,1,2,3", "x,1,1,1"});
  const auto users = MakeTable({",u1,u3", "u1,1,0", "u3,0,1"});
  const auto items = MakeTable({",i1,i2", "i1,1,0", "i2,0,1"});
  TTextList lines;
  TConsoleCapture console;
  AddReferenceEdges(lines, *source, *users, *items, "refEdge", "row_", "column_");
  EXPECT_EQ(LinesOf(lines), (std::vector<std::string>{
                                "    <edge class=\"refEdge\" source=\"row_0\" target =\"column_1\"></edge>",
                                "    <edge class=\"refEdge\" source=\"row_1\" target =\"column_1\"></edge>",
                                "    <edge class=\"refEdge\" source=\"row_1\" target =\"column_0\"></edge>",
                                "",
                            }));
  EXPECT_EQ(console.Text(), Progress({" 0.00", "33.33", "66.67"}));
}

TEST(GraphElementsTest, NodesAreNumberedByTheirRowsAfterSelection) {
  const auto users = MakeTable({",A,B,C", "A,1,0.1,0.9", "B,0.1,1,0.1", "C,0.9,0.1,1"});
  const auto items = MakeTable({",i,j", "i,1,0.8", "j,0.8,1"});
  const auto source = MakeTable({",i,j", "A,,1", "B,1,1", "C,1,"});
  SelectNodes(*users, *items, *source, 0.5, false);
  TTextList lines;
  TConsoleCapture console;
  AddNodeElements(lines, *users, "rowNode", "row_", "");
  AddSimilarityEdges(lines, *users, 0.5, "rowEdge", "row_", false);
  AddReferenceEdges(lines, *source, *users, *items, "refEdge", "row_", "column_");
  EXPECT_EQ(LinesOf(lines),
            (std::vector<std::string>{
                "    <node class=\"rowNode\" name=\"row_0\"><label>A</label></node>",
                "    <node class=\"rowNode\" name=\"row_1\"><label>C</label></node>",
                "",
                "    <edge class=\"rowEdge\" source=\"row_0\" target =\"row_1\"><label>0.90</label></edge>",
                "",
                "    <edge class=\"refEdge\" source=\"row_0\" target =\"column_1\"></edge>",
                "    <edge class=\"refEdge\" source=\"row_1\" target =\"column_0\"></edge>",
                "",
            }));
}

// Source matrices wider than a word of columns, with gaps, with names that
// the similarity tables lack or spell in other letter case, and similarity
// tables in another order: every available cell whose user and item remain
// gives its edge, in source row and column order, as a lookup per cell
// finds it. Every tenth round has thousands of users, whose rows are formed
// in many blocks on the threads, and checks each row's progress update too.
TEST(GraphElementsTest, ReferenceEdgesMatchALookupPerCell) {
  std::mt19937 random(31337);
  for (int round = 0; round < 200; ++round) {
    const bool manyUsers = round % 10 == 0;
    const int userCount = manyUsers ? 1000 + static_cast<int>(random() % 4000) : 1 + static_cast<int>(random() % 6);
    const int itemCount = 1 + static_cast<int>(random() % 40);
    const unsigned density = 1 + static_cast<unsigned>(random() % 6);
    std::string header;
    for (int j = 0; j < itemCount; ++j) header += NumberedName(random() % 4 == 0 ? ",I" : ",i", j);
    std::vector<std::string> sourceLines = {header};
    for (int i = 0; i < userCount; ++i) {
      std::string line = NumberedName("u", i);
      for (int j = 0; j < itemCount; ++j) line += random() % density == 0 ? ",3" : ",";
      sourceLines.push_back(line);
    }
    // The similarity tables hold a random subset of the names, last first.
    auto similarityTable = [&](const char* prefix, int count) {
      std::vector<std::string> names;
      for (int k = count - 1; k >= 0; --k) {
        if (random() % 3 != 0) names.push_back(NumberedName(prefix, k));
      }
      return std::make_unique<TZelkPrimitiveTable>(names, names);
    };
    const auto source = MakeTable(sourceLines);
    const auto users = similarityTable("u", userCount);
    const auto items = similarityTable("i", itemCount);

    TTextList expected;
    for (int i = 0; i < source->RowCount(); ++i) {
      for (int j = 0; j < source->ColumnCount(); ++j) {
        if (!source->IsAvailable(i, j)) continue;
        const int user = users->RowNames().IndexOf(source->RowNames()[i]);
        const int item = items->RowNames().IndexOf(source->ColumnNames()[j]);
        if (user >= 0 && item >= 0) AppendReferenceEdge(expected, "refEdge", "row_", user, "column_", item);
      }
    }
    expected.Append("");
    TTextList lines;
    TConsoleCapture console;
    AddReferenceEdges(lines, *source, *users, *items, "refEdge", "row_", "column_");
    ASSERT_EQ(LinesOf(lines), LinesOf(expected)) << "round " << round;
    if (manyUsers) {
      std::vector<std::string> percentages;
      for (int i = 0; i < userCount; ++i)
        percentages.push_back(FormatPercent(static_cast<double>(i) / userCount * 100.0));
      EXPECT_EQ(console.Text(), Progress(percentages)) << "round " << round;
    }
  }
}

}  // namespace
