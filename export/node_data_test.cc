/*
 * Runs JoinNodeData and JoinRatings on small CSV files written to a scratch folder, then checks
 * the field values, edge weights, counts or error text they leave. Documents start as the
 * five-node graph of Films, and the node and edge numbers in the expectations are positions in its
 * two lists, so reordering either list changes what the tests check. ErrorOf turns a thrown
 * Exception into text, which lets a fault be compared as a whole message.
 */
#include "export/node_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/exceptions.h"
#include "testing/test_files.h"

namespace {

// Two users and three items; user "1" and item "1" share a name, as the ids
// of a ratings file without names do.
TGraphDocument Films() {
  TGraphDocument doc;
  // Users are nodes 0 and 1, items 2 to 4. The comma in the last label means a CSV file can name
  // that item only within quotes.
  doc.nodes = {
      {"row_0", "1", TNodeKind::kUser},
      {"row_1", "Ana", TNodeKind::kUser},
      {"column_0", "1", TNodeKind::kItem},
      {"column_1", "Toy Story (1995)", TNodeKind::kItem},
      {"column_2", "Heat, the film", TNodeKind::kItem},
  };
  // Edges 1 to 4 join users to items and give no weight, so they hold the default until ratings
  // are joined. Edges 0 and 5 carry similarities, which a ratings join must leave alone.
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.5}, {0, 2, TEdgeKind::kUserItem}, {0, 3, TEdgeKind::kUserItem},
      {1, 3, TEdgeKind::kUserItem},      {1, 4, TEdgeKind::kUserItem}, {2, 3, TEdgeKind::kItemItem, 0.25},
  };
  return doc;
}

// The value of the field named `field` at node `node`, or "(no field)".
std::string Value(const TGraphDocument& doc, const std::string& field, std::size_t node) {
  for (const TNodeField& f : doc.fields) {
    // The comparison is case-sensitive, so a lookup also checks which spelling of the name the
    // field kept.
    if (f.name == field) return f.values[node];
  }
  // Differs from "", so a field that was never made cannot pass for one without a value at this
  // node.
  return "(no field)";
}

// Returns "(no error)" when nothing is thrown, so a fault that goes unnoticed fails the
// comparison. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(NodeDataTest, FieldsJoinByNameIgnoringCaseWithQuotesAndListsAndEmptyValues) {
  TScratchDir folder("node-data");
  const std::string path = folder.Write("items.csv",
                                        "\xEF\xBB\xBFtitle , genres,year\r\n"
                                        "\r\n"
                                        "TOY STORY (1995),Animation|Children,1995\r\n"
                                        "\"heat, THE film\", \"Crime \"\"noir\"\"\" ,\r\n"
                                        "  \n"
                                        "Nobody's film,Drama,2001\r\n");
  TGraphDocument doc = Films();
  const std::vector<TJoinCount> counts = JoinNodeData(doc, {path});
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].joined, 2u);
  // Three data lines: the empty line and the one of blanks are not counted, while "Nobody's film"
  // counts here but not as joined.
  EXPECT_EQ(counts[0].total, 3u);
  ASSERT_EQ(doc.fields.size(), 2u);
  EXPECT_EQ(doc.fields[0].name, "genres");
  // One value with a bar, "Animation|Children", makes the whole field a list, though the other
  // film has a single genre.
  EXPECT_TRUE(doc.fields[0].list);
  EXPECT_EQ(doc.fields[1].name, "year");
  EXPECT_FALSE(doc.fields[1].list);
  EXPECT_EQ(Value(doc, "genres", 3), "Animation|Children");
  EXPECT_EQ(Value(doc, "year", 3), "1995");
  EXPECT_EQ(Value(doc, "genres", 4), "Crime \"noir\"");
  EXPECT_EQ(Value(doc, "year", 4), "");
  for (std::size_t node : {0u, 1u, 2u}) EXPECT_EQ(Value(doc, "genres", node), "") << node;
  // Only film 3 has a year; the empty values of the other nodes do not stop the field from being
  // numeric.
  EXPECT_TRUE(IsNumericField(doc.fields[1]));
  EXPECT_FALSE(IsNumericField(doc.fields[0]));
}

TEST(NodeDataTest, ANameColumnHeadedUserOrItemJoinsThatKindOnly) {
  TScratchDir folder("node-data");
  const struct {
    const char* header;
    std::vector<std::size_t> joined;  // the nodes given the value
  } cases[] = {
      {"item,age", {2}},
      {"User,age", {0}},
      {"name,age", {0, 2}},
  };
  for (const auto& c : cases) {
    TGraphDocument doc = Films();
    const std::string path = folder.Write("data.csv", std::string(c.header) + "\n1,42\n");
    // Counts data lines, not nodes: under the header "name" the single line reaches nodes 0 and 2
    // and still counts once.
    EXPECT_EQ(JoinNodeData(doc, {path})[0].joined, 1u) << c.header;
    for (std::size_t node = 0; node < doc.nodes.size(); ++node) {
      const bool wanted = std::find(c.joined.begin(), c.joined.end(), node) != c.joined.end();
      EXPECT_EQ(Value(doc, "age", node), wanted ? "42" : "") << c.header << " node " << node;
    }
  }
}

TEST(NodeDataTest, TwoFilesShareAFieldOnDifferentNodesButNeverGiveOneNodeItTwice) {
  TScratchDir folder("node-data");
  const std::string users = folder.Write("users.csv", "user,ratings\nana,2\n");
  const std::string items = folder.Write("items.csv", "item,Ratings,genres\nNobody,1,Crime\n\"1\",7,Drama\n");
  TGraphDocument doc = Films();
  JoinNodeData(doc, {users, items});
  // Two fields, not three: "Ratings" of the second file falls into "ratings" of the first, whose
  // spelling stays.
  ASSERT_EQ(doc.fields.size(), 2u);
  EXPECT_EQ(Value(doc, "ratings", 1), "2");
  EXPECT_EQ(Value(doc, "ratings", 2), "7");
  EXPECT_EQ(Value(doc, "genres", 2), "Drama");
  // User "1" gets nothing, because the 7 came from a file whose name column is headed "item".
  EXPECT_EQ(Value(doc, "ratings", 0), "");

  // The message quotes the node's name as this file writes it, but the field as the first file
  // spelled it.
  const std::string again = folder.Write("again.csv", "name,RATINGS\nAna,3\n");
  TGraphDocument twice = Films();
  EXPECT_EQ(ErrorOf([&] {
              JoinNodeData(twice, {users, again});
            }),
            again + ": line 2: \"Ana\" has a value of \"ratings\" from " + users + " already");
}

TEST(NodeDataTest, FaultsNameTheFileAndLine) {
  TScratchDir folder("node-data");
  const struct {
    std::string text;
    std::string message;  // after "<path>: "
  } cases[] = {
      {"", "line 1: the header needs a name column and at least one field"},
      {"\n\n", "line 1: the header needs a name column and at least one field"},
      {"name\nToy Story (1995)\n", "line 1: the header needs a name column and at least one field"},
      {"name,genres,\n", "line 1: the header's field 3 has no name"},
      {"name,genres,Genres\n", "line 1: the header names the field \"Genres\" twice"},
      {"name,Label\n", "line 1: the field \"Label\" is one every export gives a node already"},
      {"name,x\n", "line 1: the field \"x\" is one every export gives a node already"},
      {"name,genres\nAna,Drama,1995\n", "line 2: the line has 3 fields; the header names 2"},
      {"name,genres,year\n\nAna,Drama\n", "line 3: the line has 2 fields; the header names 3"},
      {"name,genres\n,Drama\n", "line 2: the line has no name"},
      {"name,genres\nAna,Drama\nheat\nANA,Comedy\n", "line 3: the line has 1 field; the header names 2"},
      {"name,genres\nAna,Drama\nx,y\nANA,Comedy\n", "line 4: \"ANA\" is named again; first on line 2"},
      {"name,genres\nAna,\"Drama\n", "line 2: a quoted field has no closing quote"},
      {"name,genres\nAna,\"Drama\" x\n", "line 2: text follows a closing quote"},
      {"name,genres\nAna,Dr\x01ma\n", "line 2: the value \"Dr\\x01ma\": it holds the control byte 0x01"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("bad.csv", c.text);
    TGraphDocument doc = Films();
    EXPECT_EQ(ErrorOf([&] { JoinNodeData(doc, {path}); }), path + ": " + c.message) << c.text;
  }
  TGraphDocument doc = Films();
  EXPECT_NE(ErrorOf([&] { JoinNodeData(doc, {folder.File("missing.csv")}); }).find("missing.csv"), std::string::npos);
}

TEST(NodeDataTest, RatingsComeFromTheMatrixOrARatingListByNameIgnoringCase) {
  TScratchDir folder("node-data");
  // Both forms hold the same four ratings. The matrix leaves empty the two cells that have no
  // edge, and the list adds a user, Bob, whom the document lacks.
  const struct {
    const char* form;
    std::string text;
  } cases[] = {
      {"matrix", ",1,\"toy story (1995)\",\"Heat, the film\"\n1,4,3.5,\nANA,,2,5\n"},
      {"list",
       "user,item,value\n1,1,4\n1,\"TOY STORY (1995)\",3.5\nana,\"TOY STORY (1995)\",2\n"
       "ana,\"heat, the film\",5\nBob,1,1\n"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write(std::string(c.form) + ".csv", c.text);
    TGraphDocument doc = Films();
    const TJoinCount count = JoinRatings(doc, path);
    EXPECT_EQ(count.joined, 4u) << c.form;
    EXPECT_EQ(count.total, 4u) << c.form;
    EXPECT_TRUE(doc.hasRatings);
    // In edge order, with the similarities 0.5 and 0.25 unchanged at either end. NaN equals
    // nothing, so an edge left without a rating would fail here too.
    const double expected[] = {0.5, 4, 3.5, 2, 5, 0.25};
    for (std::size_t e = 0; e < doc.edges.size(); ++e) EXPECT_EQ(doc.edges[e].weight, expected[e]) << c.form << e;
  }
}

TEST(NodeDataTest, RatingsMissingFromTheSourceStayUnknownAndAWrongFileFails) {
  TScratchDir folder("node-data");
  TGraphDocument doc = Films();
  // A single match out of four edges is enough for the join to succeed.
  JoinRatings(doc, folder.Write("some.csv", "user,item,value\n1,1,4\n"));
  EXPECT_EQ(doc.edges[1].weight, 4);
  for (std::size_t e : {2u, 3u, 4u}) EXPECT_TRUE(std::isnan(doc.edges[e].weight)) << e;

  // Item "1" exists but user "zed" does not; an edge needs both of its names in the file.
  const std::string other = folder.Write("other.csv", "user,item,value\nzed,1,4\n");
  TGraphDocument wrong = Films();
  EXPECT_EQ(ErrorOf([&] { JoinRatings(wrong, other); }),
            other + ": none of the document's 4 user-item edges is a rating of this file");
  const std::string bad = folder.Write("bad.csv", "user,item,value\n1,1,four\n");
  EXPECT_EQ(ErrorOf([&] { JoinRatings(wrong, bad); }), bad + ": line 2: The value \"four\" is not a number.");
}

}  // namespace
