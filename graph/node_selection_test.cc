#include "graph/node_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_test_util.h"
#include "platform/exceptions.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

using testing::ThrowsMessage;

std::vector<std::string> NamesOf(const TZelkNameList& list) {
  std::vector<std::string> names;
  for (int k = 0; k < list.Count(); ++k) names.emplace_back(list[k]);
  return names;
}

std::vector<std::string> ColumnNamesOf(const TZelkPrimitiveTable& table) {
  return NamesOf(table.ColumnNames());
}

TEST(NodeSelectionTest, CollectsRowsWithAValueAboveTheThresholdOffTheDiagonal) {
  struct TCase {
    std::vector<std::string> lines;
    double threshold;
    std::vector<std::string> connected;
  };
  const TCase cases[] = {
      // Equal to the threshold does not count; the diagonal never counts.
      {{",A,B,C", "A,9,0.5,0.4", "B,0.5,9,0.6", "C,0.4,0.6,9"}, 0.5, {"B", "C"}},
      // A cut value of -1.0 counts only below it.
      {{",A,B", "A,1,-1", "B,-1,1"}, -1.0, {}},
      {{",A,B", "A,1,-1", "B,-1,1"}, -1.5, {"A", "B"}},
      // One row: never connected.
      {{",A", "A,1"}, 0.0, {}},
      {{""}, 0.0, {}},
      // Asymmetric: only the row's own value decides.
      {{",A,B", "A,1,0.9", "B,0.1,1"}, 0.5, {"A"}},
      // The row count bounds the columns: column C is never read.
      {{",A,B,C", "A,1,0,0.9", "B,0,1,0.9"}, 0.5, {}},
      // Reading stops at the first value above: the gap after it is not read.
      {{",A,B,C", "A,1,0.9,", "B,0.9,1,0", "C,0.9,0,1"}, 0.5, {"A", "B", "C"}},
  };
  for (const TCase& c : cases) {
    const auto table = MakeTable(c.lines);
    TZelkNameList connected;
    CollectConnectedNames(*table, connected, c.threshold);
    EXPECT_EQ(NamesOf(connected), c.connected) << c.lines[0] << " threshold " << c.threshold;
  }
}

TEST(NodeSelectionTest, CollectingFailsOnAMissingValueThatIsRead) {
  const std::vector<std::vector<std::string>> tables = {
      {",A,B,C", "A,1,,0.9", "B,0,1,0", "C,0.9,0,1"},
      {",A,B,C", "A,1,0.9,0", "B,0.9,1,0", "C,0,,1"},
  };
  for (const auto& lines : tables) {
    const auto table = MakeTable(lines);
    TZelkNameList connected;
    EXPECT_THAT([&] { CollectConnectedNames(*table, connected, 0.5); },
                ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."))
        << lines[1];
  }
  // More rows than columns: a row without a value above the threshold reads
  // on past the last column.
  {
    const auto table = MakeTable({",A,B", "A,1,0.9", "B,0.1,1", "C,0.9,0"});
    TZelkNameList connected;
    EXPECT_THAT([&] { CollectConnectedNames(*table, connected, 0.5); },
                ThrowsMessage<EListError>("List index out of bounds (2); the list holds 2 items."));
    EXPECT_EQ(NamesOf(connected), (std::vector<std::string>{"A"}));
  }
  // A gap on the diagonal is never read.
  const auto table = MakeTable({",A,B", "A,,0.9", "B,0.9,"});
  TZelkNameList connected;
  CollectConnectedNames(*table, connected, 0.5);
  EXPECT_EQ(NamesOf(connected), (std::vector<std::string>{"A", "B"}));
}

// Rows longer than the part read cell by cell: what lies past it is found
// as well, the first gap before any value above the threshold fails, and the
// diagonal never counts.
TEST(NodeSelectionTest, CollectsAndFailsAlikeFarAlongLongRows) {
  const int size = 1100;
  const double gap = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    std::string title;
    int row;
    std::vector<std::pair<int, double>> cells;  // (column, value) set in the row
    bool connected;
    bool fails;
  };
  const TCase cases[] = {
      {"above the threshold far along", 3, {{1090, 0.9}}, true, false},
      {"in the last column", 3, {{1099, 0.9}}, true, false},
      {"only on a far diagonal", 1050, {{1050, 0.9}}, false, false},
      {"nothing above the threshold", 3, {}, false, false},
      {"a gap before the value", 3, {{1060, gap}, {1070, 0.9}}, false, true},
      {"a gap after the value", 3, {{1070, 0.9}, {1080, gap}}, true, false},
      {"a gap on a far diagonal", 1050, {{1050, gap}, {1070, 0.9}}, true, false},
      {"a gap early, the value far along", 3, {{10, gap}, {1070, 0.9}}, false, true},
  };
  for (const TCase& c : cases) {
    std::vector<std::vector<double>> values(size, std::vector<double>(size, -1.0));
    for (const auto& [column, value] : c.cells) {
      values[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(column)] = value;
    }
    const auto table = MakeSquareTable(values);
    TZelkNameList connected;
    if (c.fails) {
      EXPECT_THAT([&] { CollectConnectedNames(*table, connected, 0.5); },
                  ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."))
          << c.title;
      continue;
    }
    CollectConnectedNames(*table, connected, 0.5);
    EXPECT_EQ(NamesOf(connected),
              c.connected ? std::vector<std::string>{NumberedName("n", c.row)} : std::vector<std::string>{})
        << c.title;
  }
}

// Rows answered in blocks on the threads: the names come in row order, and
// of several failing rows the first one's error stops the collection, with
// the names of the rows before it appended.
TEST(NodeSelectionTest, CollectsInRowOrderAndStopsAtTheFirstFailingRow) {
  const int size = 900;
  const double gap = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<int> failingRows;
    int firstFailing;  // -1: none fails
  } cases[] = {{{}, -1}, {{450}, 450}, {{700, 130, 131}, 130}, {{899}, 899}, {{0, 898}, 0}};
  for (const auto& c : cases) {
    std::vector<std::vector<double>> values(size, std::vector<double>(size, -1.0));
    std::vector<std::string> expected;
    for (int i = 0; i < size; ++i) {
      if (i % 7 == 3) values[static_cast<std::size_t>(i)][static_cast<std::size_t>((i * 31) % size)] = 0.9;
    }
    for (const int row : c.failingRows) values[static_cast<std::size_t>(row)].assign(size, gap);
    for (int i = 0; i < (c.firstFailing < 0 ? size : c.firstFailing); ++i) {
      if (i % 7 == 3 && (i * 31) % size != i) expected.push_back(NumberedName("n", i));
    }
    for (const bool rewritten : {false, true}) {
      const auto table = MakeSquareTable(values);
      // Written back as the pruning writes rows, the complete ones take
      // the filled form and are answered from their listed cells.
      if (rewritten) RewriteCompleteRows(*table);
      TZelkNameList connected;
      if (c.firstFailing < 0) {
        CollectConnectedNames(*table, connected, 0.5);
      } else {
        EXPECT_THAT([&] { CollectConnectedNames(*table, connected, 0.5); },
                    ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."))
            << c.firstFailing;
      }
      EXPECT_EQ(NamesOf(connected), expected) << c.firstFailing << (rewritten ? ", rewritten" : "");
    }
  }
}

struct TSelectionCase {
  std::string title;
  std::vector<std::string> users;
  std::vector<std::string> items;
  std::vector<std::string> source;
  double threshold;
  bool show;
  std::vector<std::string> keptUsers;
  std::vector<std::string> keptItems;
};

TEST(NodeSelectionTest, KeepsConnectedNodesAndWithShowTheTiedOnes) {
  // Users u1..u3: u1-u2 above 0.5, u3 not connected. Items i1..i3: i1-i2
  // above 0.5, i3 not connected.
  const std::vector<std::string> users = {",u1,u2,u3", "u1,1,0.8,0.1", "u2,0.8,1,0.1", "u3,0.1,0.1,1"};
  const std::vector<std::string> items = {",i1,i2,i3", "i1,1,0.7,0.2", "i2,0.7,1,0.2", "i3,0.2,0.2,1"};
  const TSelectionCase cases[] = {
      {"show clear: exactly the connected ones",
       users,
       items,
       {",i1,i2,i3", "u1,1,,", "u2,,,", "u3,1,1,1"},
       0.5,
       false,
       {"u1", "u2"},
       {"i1", "i2"}},
      {"show set: tied to a connected node of the other kind",
       users,
       items,
       {",i1,i2,i3", "u1,,,5", "u2,,,", "u3,,0,"},
       0.5,
       true,
       {"u1", "u2", "u3"},
       {"i1", "i2", "i3"}},
      {"show set: tied only to unconnected nodes",
       users,
       items,
       {",i1,i2,i3", "u1,,,", "u2,,,", "u3,,,4"},
       0.5,
       true,
       {"u1", "u2"},
       {"i1", "i2"}},
      {"show set: names are looked up ignoring case",
       users,
       items,
       {",I1,I2,i3", "U3,,1,", "u1,,,1", "U2,,,"},
       0.5,
       true,
       {"u1", "u2", "u3"},
       {"i1", "i2", "i3"}},
      // u3 has no connected item to be tied to; the items are tied to u1.
      {"show set: the other kind has no connected node",
       users,
       {",i1,i2", "i1,1,0.1", "i2,0.1,1"},
       {",i1,i2", "u1,1,1", "u2,1,1", "u3,1,1"},
       0.5,
       true,
       {"u1", "u2"},
       {"i1", "i2"}},
      {"show clear: nothing above the threshold removes everything", users, items, {",i1", "u1,1"}, 0.9, false, {}, {}},
      {"show clear: an asymmetric partner is removed, its connected row stays",
       {",A,B", "A,1,0.9", "B,0.1,1"},
       {",i", "i,1"},
       {",i", "A,1", "B,1"},
       0.5,
       false,
       {"A"},
       {}},
      {"empty tables", {""}, {""}, {""}, 0.5, true, {}, {}},
      {"a table with one row", {",A", "A,1"}, {",i", "i,1"}, {",i", "A,1"}, 0.5, false, {}, {}},
  };
  for (const TSelectionCase& c : cases) {
    const auto usersTable = MakeTable(c.users);
    const auto itemsTable = MakeTable(c.items);
    const auto source = MakeTable(c.source);
    SelectNodes(*usersTable, *itemsTable, *source, c.threshold, c.show);
    EXPECT_EQ(RowNamesOf(*usersTable), c.keptUsers) << c.title;
    EXPECT_EQ(ColumnNamesOf(*usersTable), c.keptUsers) << c.title;
    EXPECT_EQ(RowNamesOf(*itemsTable), c.keptItems) << c.title;
    EXPECT_EQ(ColumnNamesOf(*itemsTable), c.keptItems) << c.title;
  }
}

TEST(NodeSelectionTest, RemainingRowsCloseUpWithTheirCells) {
  const auto users = MakeTable({",A,B,C", "A,1,0.1,0.9", "B,0.1,1,0.1", "C,0.9,0.1,1"});
  const auto items = MakeTable({""});
  const auto source = MakeTable({""});
  SelectNodes(*users, *items, *source, 0.5, false);
  EXPECT_EQ(DumpTable(*users), "|A|C\nA|1|0.9\nC|0.9|1\n");
}

TEST(NodeSelectionTest, DecidesEachNodeByItsOwnAndTheOtherConnectedList) {
  const auto source = MakeTable({",i1,i2,i3", "u1,,7,", "u2,,,", "u3,0,,"});
  TZelkNameList connectedUsers;
  connectedUsers.Append("u1");
  TZelkNameList connectedItems;
  connectedItems.Append("i3");
  connectedItems.Append("I1");
  struct TCase {
    std::string name;
    bool isUser;
    bool show;
    bool removed;
  };
  const TCase cases[] = {
      {"U1", true, false, false},                              // in its own list, ignoring case
      {"u3", true, false, true},  {"u3", true, true, false},   // tied to I1 by a 0
      {"u2", true, true, true},   {"i2", false, true, false},  // tied to u1
      {"i2", false, false, true}, {"i3", false, true, false},  // its own list
  };
  for (const TCase& c : cases) {
    const TZelkNameList& own = c.isUser ? connectedUsers : connectedItems;
    const TZelkNameList& other = c.isUser ? connectedItems : connectedUsers;
    EXPECT_EQ(IsNodeToBeRemoved(c.name, *source, own, other, c.isUser, c.show), c.removed) << c.name;
  }
}

TEST(NodeSelectionTest, NamesMissingFromTheSourceFailOnlyWhenLookedUp) {
  const auto source = MakeTable({",i1,i2", "u1,,1", "u2,1,"});
  TZelkNameList none;
  TZelkNameList connectedItems;
  connectedItems.Append("i2");
  connectedItems.Append("gone");
  TZelkNameList connectedUsers;
  connectedUsers.Append("nobody");
  // The user's own name is missing: the first cell fails on its row index.
  EXPECT_THAT([&] { IsNodeToBeRemoved("stranger", *source, none, connectedItems, true, true); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
  // u1 is tied to i2 before the missing item is reached; u2 is not.
  EXPECT_FALSE(IsNodeToBeRemoved("u1", *source, none, connectedItems, true, true));
  EXPECT_THAT([&] { IsNodeToBeRemoved("u2", *source, none, connectedItems, true, true); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
  // A connected user missing from the source's rows.
  EXPECT_THAT([&] { IsNodeToBeRemoved("i1", *source, none, connectedUsers, false, true); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
  // Nothing is looked up with the flag clear, for a connected node, or when
  // the other list is empty.
  EXPECT_TRUE(IsNodeToBeRemoved("stranger", *source, none, connectedItems, true, false));
  TZelkNameList strangers;
  strangers.Append("STRANGER");
  EXPECT_FALSE(IsNodeToBeRemoved("stranger", *source, strangers, connectedItems, true, true));
  EXPECT_TRUE(IsNodeToBeRemoved("stranger", *source, none, none, true, true));
}

TEST(NodeSelectionTest, SelectionFailsOnAnUnconnectedUserMissingFromTheSource) {
  const auto users = MakeTable({",A,B,X", "A,1,0.9,0", "B,0.9,1,0", "X,0,0,1"});
  const auto items = MakeTable({",i,j", "i,1,0.9", "j,0.9,1"});
  const auto source = MakeTable({",i,j", "A,1,", "B,,1"});
  EXPECT_THAT([&] { SelectNodes(*users, *items, *source, 0.5, true); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
}

TEST(NodeSelectionTest, DeletesRowAndColumnOfEachName) {
  const auto table = MakeTable({",A,B,C", "A,1,2,3", "B,4,5,6", "C,7,8,9"});
  TZelkNameList names;
  names.Append("c");
  names.Append("A");
  DeleteNamedNodes(*table, names);
  EXPECT_EQ(DumpTable(*table), "|B\nB|5\n");

  // Column names that differ from the row names: the row goes first.
  const auto odd = MakeTable({",X,Y", "A,1,2", "B,3,4"});
  TZelkNameList rowA;
  rowA.Append("A");
  EXPECT_THAT([&] { DeleteNamedNodes(*odd, rowA); },
              ThrowsMessage<Exception>("The column named \"A\" was not existing."));
  EXPECT_EQ(RowNamesOf(*odd), (std::vector<std::string>{"B"}));
}

}  // namespace
