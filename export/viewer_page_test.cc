#include "export/viewer_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "export/viewer_assets.h"
#include "export/writer_test_graph.h"

namespace {

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Page(const TGraphDocument& doc) {
  TStringSink sink;
  WriteViewerPage(doc, FixedAnalysis(doc), sink);
  return sink.Text();
}

// Standard base64 read by the test itself, so the encoder is checked against
// the alphabet and not against its own code.
std::string DecodeBase64(std::string_view text) {
  const std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = digits.find(c);
    if (value == std::string_view::npos) throw std::runtime_error("not base64");
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// The page's number lists as the page decodes them: each "arrays" entry of
// the JSON read from the block (little-endian), widened to double.
struct TDecodedArrays {
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, std::string> types;
};

std::string Field(std::string_view entry, std::string_view name) {
  const std::string start = "\"" + std::string(name) + "\":";
  std::size_t at = entry.find(start) + start.size();
  if (entry[at] == '"') return std::string(entry.substr(at + 1, entry.find('"', at + 1) - at - 1));
  return std::string(entry.substr(at, entry.find_first_of(",}", at) - at));
}

TDecodedArrays Decode(const TViewerData& data) {
  const std::string block = DecodeBase64(data.arrays);
  TDecodedArrays decoded;
  const std::size_t list = data.json.find("\"arrays\":[");
  for (std::size_t at = data.json.find('{', list); at != std::string::npos && at < data.json.size();
       at = data.json.find('{', at + 1)) {
    const std::string_view entry = std::string_view(data.json).substr(at, data.json.find('}', at) - at + 1);
    const std::string key = Field(entry, "key");
    const std::string type = Field(entry, "type");
    const std::size_t offset = std::stoul(Field(entry, "offset"));
    const std::size_t length = std::stoul(Field(entry, "length"));
    EXPECT_EQ(offset % 8, 0u) << key;
    decoded.types[key] = type;
    std::vector<double>& values = decoded.values[key];
    const std::size_t size = type == "Float64" ? 8 : 4;
    EXPECT_LE(offset + length * size, block.size()) << key;
    for (std::size_t i = 0; i < length; ++i) {
      std::uint64_t bits = 0;
      for (std::size_t b = 0; b < size; ++b) {
        bits |= std::uint64_t{static_cast<unsigned char>(block[offset + i * size + b])} << (8 * b);
      }
      if (type == "Uint32") {
        values.push_back(static_cast<double>(bits));
      } else if (type == "Float32") {
        const auto narrow = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &narrow, 4);
        values.push_back(value);
      } else {
        double value;
        std::memcpy(&value, &bits, 8);
        values.push_back(value);
      }
    }
  }
  return decoded;
}

using TValues = std::vector<double>;

TEST(ViewerPageTest, Base64MatchesTheStandardsVectorsAndAllByteValues) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(EncodeBase64(bytes), text) << text;
  std::string every(256, '\0');
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(DecodeBase64(EncodeBase64(every)), every);
}

TEST(ViewerPageTest, JsonHoldsLabelsCountsAndTheArraysEntries) {
  TGraphDocument doc = SmallGraph();
  doc.nodes.push_back({"column_1", "</script>", TNodeKind::kItem});
  doc.edges.push_back({2, 3, TEdgeKind::kItemItem, -0.25});
  doc.edges.push_back({1, 3, TEdgeKind::kUserItem});
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc));
  const std::string head =
      "{\"id\":\"R&D \\\"ratings\\\"\","
      "\"colours\":{\"user\":\"#ffdddd\",\"item\":\"#ddddff\",\"userUser\":\"#ff0000\","
      "\"itemItem\":\"#0000ff\",\"userItem\":\"#bbbbbb\"},"
      "\"users\":[\"Zoë \\u003cadmin> & co\",\"田中\"],"
      "\"items\":[\"a > \\\"b\\\"\",\"\\u003c/script>\"],"
      "\"links\":1,\"communities\":[1,2],\"userItemInDocument\":2,\"userItemPerNode\":0,"
      "\"arrays\":[{\"key\":\"userUser\",\"type\":\"Uint32\",\"offset\":0,\"length\":2},"
      "{\"key\":\"userUserWeights\",\"type\":\"Float64\",\"offset\":8,\"length\":1},";
  EXPECT_EQ(data.json.substr(0, head.size()), head);
  EXPECT_TRUE(data.json.ends_with("}]}"));
  EXPECT_EQ(data.arrays.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

TEST(ViewerPageTest, NumberListsRoundTripWithTheirTypes) {
  TGraphDocument doc = SmallGraph();
  doc.nodes.push_back({"column_1", "b", TNodeKind::kItem});
  doc.edges.push_back({2, 3, TEdgeKind::kItemItem, 0.1 + 0.2});  // not a short decimal
  doc.edges.push_back({3, 2, TEdgeKind::kItemItem, std::numeric_limits<double>::infinity()});
  doc.edges.push_back({1, 3, TEdgeKind::kUserItem});
  TGraphAnalysis analysis = FixedAnalysis(doc);
  analysis.x[1] = 1234.56;
  const TDecodedArrays decoded = Decode(WriteViewerData(doc, analysis));
  const std::map<std::string, std::pair<std::string, TValues>> want = {
      {"userUser", {"Uint32", {0, 1}}},
      {"userUserWeights", {"Float64", {0.85}}},
      {"itemItem", {"Uint32", {0, 1, 1, 0}}},
      {"itemItemWeights", {"Float64", {0.1 + 0.2, std::numeric_limits<double>::infinity()}}},
      {"userItem", {"Uint32", {0, 0, 1, 1}}},
      {"userXY", {"Float32", {0.5f, 1.0f, 1234.56f, 0.0f}}},
      {"itemXY", {"Float32", {20.5f, -1.0f, 30.5f, -2.0f}}},
      {"userCommunity", {"Uint32", {0, 0}}},
      {"itemCommunity", {"Uint32", {1, 2}}},
      {"userRatingsInDocument", {"Uint32", {1, 1}}},
      {"itemRatingsInDocument", {"Uint32", {1, 1}}},
  };
  for (const auto& [key, typed] : want) {
    ASSERT_TRUE(decoded.values.contains(key)) << key;
    EXPECT_EQ(decoded.types.at(key), typed.first) << key;
    EXPECT_EQ(decoded.values.at(key), typed.second) << key;
  }
}

// Users 0..2 and items 3..6. Item 3 is rated by all three users, item 4 by
// two, items 5 and 6 by one each (user 0 rates 3, 4, 5, 6 in that order).
TGraphDocument RatingsGraph() {
  TGraphDocument doc;
  for (int u = 0; u < 3; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "u", TNodeKind::kUser});
  for (int i = 0; i < 4; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "i", TNodeKind::kItem});
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.5}, {0, 6, TEdgeKind::kUserItem}, {0, 5, TEdgeKind::kUserItem},
      {0, 4, TEdgeKind::kUserItem},      {0, 3, TEdgeKind::kUserItem}, {1, 3, TEdgeKind::kUserItem},
      {1, 4, TEdgeKind::kUserItem},      {2, 3, TEdgeKind::kUserItem},
  };
  return doc;
}

TEST(ViewerPageTest, EmbeddedUserItemEdgesKeepEachNodesMostRatedPartners) {
  const TGraphDocument doc = RatingsGraph();
  // Ranks at (user, item): edge 1 (0-6) (3, 0); 2 (0-5) (2, 0); 3 (0-4) (1, 0);
  // 4 (0-3) (0, 0); 5 (1-3) (0, 1); 6 (1-4) (1, 1); 7 (2-3) (0, 2).
  struct TCase {
    std::size_t atMost;
    std::vector<std::uint32_t> edges;
    std::uint32_t perNode;
  };
  const TCase cases[] = {
      {7, {1, 2, 3, 4, 5, 6, 7}, 0},                                // all fit
      {100, {1, 2, 3, 4, 5, 6, 7}, 0}, {6, {1, 2, 3, 4, 5, 7}, 1},  // N = 2 would hold all 7
      {5, {1, 2, 3, 4, 5, 7}, 1},                                   // N = 1 is held even past the cap
      {0, {1, 2, 3, 4, 5, 7}, 1},
  };
  for (const TCase& c : cases) {
    const TEmbeddedUserItem chosen = ChooseEmbeddedUserItem(doc, c.atMost);
    EXPECT_EQ(chosen.edges, c.edges) << c.atMost;
    EXPECT_EQ(chosen.perNode, c.perNode) << c.atMost;
  }
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc), 6);
  EXPECT_NE(data.json.find("\"userItemInDocument\":7,\"userItemPerNode\":1,"), std::string::npos);
  const TDecodedArrays decoded = Decode(data);
  EXPECT_EQ(decoded.values.at("userItem"), (TValues{0, 3, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0}));
  EXPECT_EQ(decoded.values.at("userRatingsInDocument"), (TValues{4, 2, 1}));
  EXPECT_EQ(decoded.values.at("itemRatingsInDocument"), (TValues{3, 2, 1, 1}));
}

TEST(ViewerPageTest, RatingsAndNodeDataTravelWithTheEdgesAndNodesThePageHolds) {
  TGraphDocument doc = RatingsGraph();
  const TViewerData plain = WriteViewerData(doc, FixedAnalysis(doc), 6);
  EXPECT_EQ(Decode(plain).values.count("userItemWeights"), 0u);
  EXPECT_EQ(plain.json.find("\"fields\""), std::string::npos);

  // Edge e rates e; edge 3's rating is unknown. Edge 6 is not held.
  for (std::size_t e = 1; e < doc.edges.size(); ++e)
    doc.edges[e].weight = e == 3 ? std::nan("") : static_cast<double>(e);
  doc.hasRatings = true;
  doc.fields.push_back({"genres", true, {"", "", "", "Drama", "Crime|Drama", "", "Drama"}});
  doc.fields.push_back({"city", false, {"Oslo", "", "Lyon", "", "", "", ""}});
  const TViewerData data = WriteViewerData(doc, FixedAnalysis(doc), 6);
  const TDecodedArrays decoded = Decode(data);
  TValues weights = decoded.values.at("userItemWeights");
  EXPECT_EQ(decoded.types.at("userItemWeights"), "Float64");
  ASSERT_EQ(weights.size(), 6u);
  EXPECT_TRUE(std::isnan(weights[2]));
  weights[2] = -1;
  EXPECT_EQ(weights, (TValues{1, 2, -1, 4, 5, 7}));
  EXPECT_NE(
      data.json.find("\"fields\":[{\"name\":\"genres\",\"list\":true,\"values\":[\"\",\"Drama\",\"Crime|Drama\"]},"
                     "{\"name\":\"city\",\"list\":false,\"values\":[\"\",\"Oslo\",\"Lyon\"]}]"),
      std::string::npos)
      << data.json;
  EXPECT_EQ(decoded.values.at("userField0"), (TValues{0, 0, 0}));
  EXPECT_EQ(decoded.values.at("itemField0"), (TValues{1, 2, 0, 1}));
  EXPECT_EQ(decoded.values.at("userField1"), (TValues{1, 0, 2}));
  EXPECT_EQ(decoded.values.at("itemField1"), (TValues{0, 0, 0, 0}));
}

TEST(ViewerPageTest, CommunityMapSizesNamesAndLinkWeights) {
  // Users 0..4: community 0 = {0, 1, 2, 3}, community 1 = {4}. Items 5..8:
  // community 2 = {5, 6}, community 3 = {7}, community 4 = {8}.
  TGraphDocument doc;
  for (int u = 0; u < 5; ++u) doc.nodes.push_back({"row_" + std::to_string(u), "u", TNodeKind::kUser});
  for (int i = 0; i < 4; ++i) doc.nodes.push_back({"column_" + std::to_string(i), "i", TNodeKind::kItem});
  doc.edges = {
      {0, 1, TEdgeKind::kUserUser, 0.5},
      {2, 3, TEdgeKind::kUserUser, 0.9},
      {1, 4, TEdgeKind::kUserUser, 0.25},                                     // between 0 and 1
      {4, 3, TEdgeKind::kUserUser, 0.125},                                    // between 1 and 0 again
      {2, 4, TEdgeKind::kUserUser, std::numeric_limits<double>::infinity()},  // counted as a tie, adds nothing
      {5, 7, TEdgeKind::kItemItem, -0.5},                                     // between 2 and 3
      {6, 8, TEdgeKind::kItemItem, 0.75},                                     // between 2 and 4
      {0, 8, TEdgeKind::kLink},                                               // not a similarity
      // Ratings: user 3 rates two items, users 1 and 2 one each (a tie that
      // user 2's larger sum of similarities wins), user 0 none.
      {3, 5, TEdgeKind::kUserItem},
      {3, 6, TEdgeKind::kUserItem},
      {1, 5, TEdgeKind::kUserItem},
      {2, 6, TEdgeKind::kUserItem},
  };
  TGraphAnalysis analysis = FixedAnalysis(doc);
  analysis.community = {0, 0, 0, 0, 1, 2, 2, 3, 4};
  analysis.userCommunities = 2;
  analysis.itemCommunities = 3;
  const TDecodedArrays decoded = Decode(WriteViewerData(doc, analysis));
  const TValues& size = decoded.values.at("communitySize");
  EXPECT_EQ(size, (TValues{4, 1, 2, 1, 1}));
  EXPECT_EQ(std::accumulate(size.begin(), size.end(), 0.0), static_cast<double>(doc.nodes.size()));
  const double none = kNoMember;
  // Item indices: item 5 is 0, item 6 is 1 (tied at two ratings; 6's 0.75 wins).
  EXPECT_EQ(decoded.values.at("communityNamed"),
            (TValues{3, 2, 1, 4, none, none, 1, 0, none, 2, none, none, 3, none, none}));
  EXPECT_EQ(decoded.types.at("communityNamed"), "Uint32");
  EXPECT_EQ(decoded.values.at("communityLinks"), (TValues{0, 1, 2, 3, 2, 4}));
  EXPECT_EQ(decoded.types.at("communityLinkWeights"), "Float64");
  EXPECT_EQ(decoded.values.at("communityLinkWeights"), (TValues{0.25 + 0.125, -0.5, 0.75}));
  // Means of FixedAnalysis's positions (10 i + 0.5, 1 - i).
  EXPECT_EQ(decoded.values.at("communityXY"), (TValues{15.5, -0.5, 40.5, -3, 55.5, -4.5, 70.5, -6, 80.5, -7}));
}

TEST(ViewerPageTest, PageEmbedsTitleDataAndScriptWithNoMarkerLeft) {
  const std::string page = Page(SmallGraph());
  const TViewerData data = WriteViewerData(SmallGraph(), FixedAnalysis(SmallGraph()));
  EXPECT_NE(page.find("<title>R&amp;D &quot;ratings&quot;</title>"), std::string::npos);
  EXPECT_EQ(Count(page, "<!--nodeloom:"), 0u);
  EXPECT_EQ(Count(page, "<script type=\"application/json\" id=\"nodeloom-data\">" + data.json + "</script>"), 1u);
  EXPECT_EQ(
      Count(page, "<script type=\"application/octet-stream\" id=\"nodeloom-arrays\">" + data.arrays + "</script>"), 1u);
  EXPECT_EQ(Count(page, kViewerScript), 1u);
  // The page's only <script> elements are its data and its own code.
  EXPECT_EQ(Count(page, "<script"), 3u);
  EXPECT_EQ(Count(page, "</script>"), 3u);
  // Nothing that a browser would fetch.
  EXPECT_EQ(Count(page, " src="), 0u);
  EXPECT_EQ(Count(page, "<link"), 0u);
}

TEST(ViewerPageTest, AnEmptyGraphIdGivesADefaultTitle) {
  TGraphDocument doc;
  EXPECT_NE(Page(doc).find("<title>nodeloom graph</title>"), std::string::npos);
}

}  // namespace
