// Fuzz target for nodeloom-export's GraphXML reader and its three writers.
//
// Each input is taken as a document in memory. The reader either refuses it
// with a message of the form "fuzz.xml: line N: ..." or yields a graph whose
// edges name nodes of the graph. The graph's analysis must keep its header's
// contract: one entry per node, communities numbered users' first with no
// number unused, a node without similarity edges alone in its community,
// degrees that count the edges, finite coordinates, and the weak weight a
// hundredth of the smallest positive similarity. The graph is then written as
// GraphML, GEXF and the viewer page, and each output is read back with an
// independent parser (expat for the XML formats; for the page's data, a
// plain JSON reading and a base64 and little-endian reading of its block of
// numbers as the JSON places and stores them): it must be well-formed, and
// must give back exactly the graph id, the node names, labels, kinds,
// communities, degrees and positions, the edges' ends, kinds and weights
// (bit for bit) and the colours. The JSON must hold no "<", so that it can
// never close the page's script element.
#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/gexf_writer.h"
#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/graphml_writer.h"
#include "export/graphxml_reader.h"
#include "export/output_sink.h"
#include "export/viewer_page.h"
#include "platform/exceptions.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash. Because the function never returns, callers
// go on to use an iterator or pointer right after the test that calls it, without an else branch.
[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// ---- XML read back ---------------------------------------------------------

// One element of a document read back: its name, its attributes and the
// character data directly inside it.
struct TElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

// The result of one parse, shared by the three handlers through expat's user data. The stack holds
// indexes and not pointers, because `elements` moves its content when it grows.
struct TXmlReading {
  std::vector<TElement> elements;  // in document order
  std::vector<std::size_t> open;   // indexes of the elements not yet closed
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* reading = static_cast<TXmlReading*>(data);
  TElement element;
  element.name = name;
  // Expat passes names and values in turn, ended by a null pointer: id="e0" source="a" arrives as
  // "id", "e0", "source", "a", null. Hence the step of two.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) element.attributes[a[0]] = a[1];
  // The size before the element is added is the index it is about to get, so this line has to come
  // before the push below.
  reading->open.push_back(reading->elements.size());
  reading->elements.push_back(std::move(element));
}

void OnEnd(void* data, const XML_Char*) {
  // Expat reports an end tag only for the innermost open element, so the top of the stack is the
  // one that closes.
  static_cast<TXmlReading*>(data)->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* reading = static_cast<TXmlReading*>(data);
  // Expat may deliver one run of text in several calls, for instance around an entity or a line
  // break, and without a terminating zero. The pieces are therefore appended by length to the
  // innermost open element; blanks between child elements go to their parent.
  if (!reading->open.empty()) {
    reading->elements[reading->open.back()].text.append(text, static_cast<std::size_t>(length));
  }
}

// The elements of `xml`; aborts when it is not well-formed.
std::vector<TElement> ReadXml(const std::string& xml, const char* format) {
  // This parser does no namespace processing, so names keep their prefix, as in "viz:color". The
  // unique_ptr frees the parser when the function returns.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                       &XML_ParserFree);
  TXmlReading reading;
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  // The whole text goes in as one final piece. The final flag is what turns a document that stops
  // early into an error.
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    Fail(format, std::string("not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(parser.get())) + "\n" + xml);
  }
  // `elements` is a member of a local and would be copied by a plain return.
  return std::move(reading.elements);
}

// A missing attribute aborts, so callers need no check of their own. The reference points into
// `element` and lasts only as long as it does.
const std::string& Attribute(const TElement& element, const char* name, const char* format) {
  auto found = element.attributes.find(name);
  if (found == element.attributes.end()) Fail(format, element.name + " without " + name);
  return found->second;
}

// A weight as the writers spell it: the shortest decimal, INF, -INF or NaN.
double ReadWeight(const std::string& text, const char* format) {
  if (text == "INF") return HUGE_VAL;
  if (text == "-INF") return -HUGE_VAL;
  if (text == "NaN") return std::nan("");
  double value = 0;
  // from_chars ignores the locale and rounds correctly, so the shortest decimal gives back the
  // very bits that were written. The pointer test refuses text that only begins with a number,
  // such as "0.5x".
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) Fail(format, "weight " + text);
  return value;
}

// Any two NaNs count as equal, whatever their bits. All other values are compared by their bytes,
// which tells 0.0 from -0.0 where == would not.
bool SameWeight(double first, double second) {
  if (std::isnan(first) || std::isnan(second)) return std::isnan(first) && std::isnan(second);
  return std::memcmp(&first, &second, sizeof first) == 0;
}

// The two similarity kinds. User-item edges and links fall outside: their own weight plays no part
// in the smallest similarity, and the exports give them the weak weight.
bool HasWeight(TEdgeKind kind) {
  return kind == TEdgeKind::kUserUser || kind == TEdgeKind::kItemItem;
}

// What one writer's output gives back, in a form both XML formats share.
struct TReadBack {
  std::string graphId;
  struct TNode {
    // Numbers such as the community and the degree stay text, so the comparison also covers their
    // spelling: "07" would not pass for 7.
    std::string name, label, kind, colour, community, degree;
    // Optional, so that a position the writer left out differs from one at 0.
    std::optional<double> x, y;
  };
  struct TEdge {
    std::string source, target, kind, colour;
    std::optional<double> weight;
  };
  std::vector<TNode> nodes;
  std::vector<TEdge> edges;
};

TReadBack ReadGraphMl(const std::string& xml) {
  const char* format = "GraphML";
  TReadBack back;
  // The elements come as one flat list in document order. A data element therefore belongs to the
  // node or edge read last, and the key names tell which: edges have their own "ekind" and
  // "ecolour".
  for (const TElement& element : ReadXml(xml, format)) {
    if (element.name == "graph") {
      back.graphId = Attribute(element, "id", format);
    } else if (element.name == "node") {
      // Only the name is an attribute of the node. The label and the other values are filled in by
      // the data elements that follow.
      back.nodes.push_back({Attribute(element, "id", format), "", "", "", "", "", {}, {}});
    } else if (element.name == "edge") {
      const std::string& id = Attribute(element, "id", format);
      // Edge ids must count up from e0 without a gap. For the third edge two are already stored,
      // so only "e2" passes; "e02" fails because "02" is not "2".
      if (id.empty() || id[0] != 'e' || id.substr(1) != std::to_string(back.edges.size())) Fail(format, "edge id");
      back.edges.push_back({Attribute(element, "source", format), Attribute(element, "target", format), "", "", {}});
    } else if (element.name == "data") {
      const std::string& key = Attribute(element, "key", format);
      // The empty tests guard back(), which is undefined on an empty vector; a data element ahead
      // of the first node is passed over.
      if (key == "kind" && !back.nodes.empty()) back.nodes.back().kind = element.text;
      if (key == "label" && !back.nodes.empty()) back.nodes.back().label = element.text;
      if (key == "colour" && !back.nodes.empty()) back.nodes.back().colour = element.text;
      if (key == "community" && !back.nodes.empty()) back.nodes.back().community = element.text;
      if (key == "degree" && !back.nodes.empty()) back.nodes.back().degree = element.text;
      if (key == "x" && !back.nodes.empty()) back.nodes.back().x = ReadWeight(element.text, format);
      if (key == "y" && !back.nodes.empty()) back.nodes.back().y = ReadWeight(element.text, format);
      if (key == "ekind" && !back.edges.empty()) back.edges.back().kind = element.text;
      if (key == "ecolour" && !back.edges.empty()) back.edges.back().colour = element.text;
      if (key == "weight" && !back.edges.empty()) back.edges.back().weight = ReadWeight(element.text, format);
    }
  }
  return back;
}

// GEXF gives a colour as three decimal attributes; they are joined into the form RgbToHex is
// compared in. 255, 128 and 0 give "#ff8000": seven characters and the terminator, which fill the
// buffer exactly.
std::string HexOf(const TElement& colour, const char* format) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", std::atoi(Attribute(colour, "r", format).c_str()),
                std::atoi(Attribute(colour, "g", format).c_str()), std::atoi(Attribute(colour, "b", format).c_str()));
  return hex;
}

TReadBack ReadGexf(const std::string& xml) {
  const char* format = "GEXF";
  TReadBack back;
  // Nodes and edges use the same "kind" key and the same colour element here, so the reader has to
  // know which section it is in. The flag is set at the edges element and never cleared, which
  // relies on the nodes coming first.
  bool inEdges = false;
  for (const TElement& element : ReadXml(xml, format)) {
    if (element.name == "description") {
      back.graphId = element.text;
    } else if (element.name == "edges") {
      inEdges = true;
    } else if (element.name == "node") {
      back.nodes.push_back(
          {Attribute(element, "id", format), Attribute(element, "label", format), "", "", "", "", {}, {}});
    } else if (element.name == "edge") {
      // Unlike in GraphML, the id is the bare position: "0", "1" and so on.
      if (Attribute(element, "id", format) != std::to_string(back.edges.size())) Fail(format, "edge id");
      TReadBack::TEdge edge{Attribute(element, "source", format), Attribute(element, "target", format), "", "", {}};
      auto weight = element.attributes.find("weight");
      // An edge without the attribute keeps an empty weight, which CheckReadBack then refuses, as
      // it expects a weight on each edge.
      if (weight != element.attributes.end()) edge.weight = ReadWeight(weight->second, format);
      back.edges.push_back(std::move(edge));
    } else if (element.name == "attvalue") {
      const std::string& key = Attribute(element, "for", format);
      const std::string& value = Attribute(element, "value", format);
      if (inEdges && !back.edges.empty() && key == "kind") back.edges.back().kind = value;
      if (!inEdges && !back.nodes.empty()) {
        if (key == "kind") back.nodes.back().kind = value;
        if (key == "community") back.nodes.back().community = value;
        if (key == "degree") back.nodes.back().degree = value;
      }
    } else if (element.name == "viz:position" && !inEdges && !back.nodes.empty()) {
      back.nodes.back().x = ReadWeight(Attribute(element, "x", format), format);
      back.nodes.back().y = ReadWeight(Attribute(element, "y", format), format);
    } else if (element.name == "viz:color") {
      if (inEdges && !back.edges.empty()) back.edges.back().colour = HexOf(element, format);
      if (!inEdges && !back.nodes.empty()) back.nodes.back().colour = HexOf(element, format);
    }
  }
  return back;
}

// A node's similarity and user-item edges, which the exports call its degree.
std::uint32_t DegreeOf(const TGraphAnalysis& analysis, std::size_t node) {
  // Links are left out: a node with two user-user edges, three user-item edges and one link has
  // degree 5.
  const auto& degree = analysis.degree[node];
  return degree[static_cast<int>(TEdgeKind::kUserUser)] + degree[static_cast<int>(TEdgeKind::kItemItem)] +
         degree[static_cast<int>(TEdgeKind::kUserItem)];
}

// The analysis against its header's contract, computed here the plain way.
void CheckAnalysis(const TGraphDocument& doc, const TGraphAnalysis& analysis) {
  const std::size_t n = doc.nodes.size();
  // The sizes are settled first because the loops below index all four arrays by node number.
  if (analysis.community.size() != n || analysis.degree.size() != n || analysis.x.size() != n ||
      analysis.y.size() != n) {
    Fail("analysis", "one entry per node");
  }
  std::vector<std::array<std::uint32_t, kEdgeKindCount>> degree(n, {0, 0, 0, 0});
  double smallest = HUGE_VAL;
  for (const TDocEdge& edge : doc.edges) {
    const auto kind = static_cast<std::size_t>(edge.kind);
    ++degree[edge.source][kind];
    // An edge from a node to itself counts once for that node, not twice.
    if (edge.target != edge.source) ++degree[edge.target][kind];
    // NaN fails the comparison with 0, and infinity is not below the starting value, so neither
    // becomes the smallest. Weights 0.5, -1, 0 and 0.2 leave 0.2.
    if (HasWeight(edge.kind) && edge.weight > 0 && edge.weight < smallest) smallest = edge.weight;
  }
  const std::uint32_t communities = analysis.userCommunities + analysis.itemCommunities;
  std::vector<std::uint32_t> members(communities, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (analysis.degree[i] != degree[i]) Fail("analysis", "degree of " + doc.nodes[i].name);
    const std::uint32_t community = analysis.community[i];
    const bool user = doc.nodes[i].kind == TNodeKind::kUser;
    // With three user and two item communities, users may have 0 to 2 and items 3 to 4. The test
    // has to precede the count below, which uses the number as an index.
    if (user ? community >= analysis.userCommunities
             : community < analysis.userCommunities || community >= communities) {
      Fail("analysis", "community of " + doc.nodes[i].name + " outside its kind's numbers");
    }
    ++members[community];
    if (!std::isfinite(analysis.x[i]) || !std::isfinite(analysis.y[i]))
      Fail("analysis", "position of " + doc.nodes[i].name);
  }
  for (std::uint32_t c = 0; c < communities; ++c) {
    // Combined with the range test, this shows that the numbers are used without a gap.
    if (members[c] == 0) Fail("analysis", "community " + std::to_string(c) + " has no member");
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A similarity edge counts here whatever its weight, including zero, negative and NaN ones.
    const bool similar = degree[i][static_cast<std::size_t>(TEdgeKind::kUserUser)] +
                             degree[i][static_cast<std::size_t>(TEdgeKind::kItemItem)] >
                         0;
    if (!similar && members[analysis.community[i]] != 1)
      Fail("analysis", doc.nodes[i].name + " without similarity edges not alone");
  }
  // An infinite similarity is no smallest one: it leaves the weight of 1.
  const double expectedWeak = kWeakTieShare * (std::isfinite(smallest) ? smallest : 1.0);
  // The comparison is by bits, so the analysis must reach the value by the same multiplication;
  // dividing by a hundred could round differently. A smallest similarity of 0.2 gives about 0.002.
  if (!SameWeight(analysis.weakWeight, expectedWeak)) Fail("analysis", "weak weight");
}

// GEXF colours a node by its community: the twelve largest of each kind (by
// rank within the kind) have the palette's colours in order, both kinds the
// same; the others, and those of one member, are grey.
std::string CommunityColour(const TGraphAnalysis& analysis, std::size_t node) {
  // The rank is taken from the community's number alone, with no sorting here, so this relies on
  // the analysis numbering each kind's communities from the largest down. With three user
  // communities, item community 4 has rank 1 and gets the second palette colour, the same as user
  // community 1.
  const std::uint32_t community = analysis.community[node];
  std::size_t members = 0;
  for (const std::uint32_t c : analysis.community) members += c == community ? 1 : 0;
  const bool users = community < analysis.userCommunities;
  const std::uint32_t rank = users ? community : community - analysis.userCommunities;
  if (members == 1 || rank >= kColouredPerKind) return RgbToHex(kOtherCommunityColour);
  return RgbToHex(kCommunityPalette[rank]);
}

// The two XML formats colour nodes differently: GraphML by user or item, with the document's own
// colours, and GEXF by community. Edge colours follow the document in both.
enum class TNodeColouring { kByKind, kByCommunity };

// Compares by position: the i-th node or edge read must be the i-th of the document, so a writer
// that reorders them fails. Counts are compared before the loops, which index both sides with one
// counter.
void CheckReadBack(const TGraphDocument& doc, const TGraphAnalysis& analysis, const TReadBack& back, const char* format,
                   TNodeColouring colouring) {
  if (back.graphId != doc.graphId) Fail(format, "graph id " + back.graphId + " for " + doc.graphId);
  if (back.nodes.size() != doc.nodes.size()) Fail(format, "node count");
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const TDocNode& node = doc.nodes[i];
    const TReadBack::TNode& read = back.nodes[i];
    if (read.name != node.name) Fail(format, "node name " + read.name + " for " + node.name);
    if (read.label != node.label) Fail(format, "node label " + read.label + " for " + node.label);
    if (read.kind != NodeKindName(node.kind)) Fail(format, "node kind " + read.kind);
    const std::string colour = colouring == TNodeColouring::kByKind ? RgbToHex(doc.colours.NodeColour(node.kind))
                                                                    : CommunityColour(analysis, i);
    if (read.colour != colour) Fail(format, "node colour " + read.colour + " for " + colour);
    if (read.community != std::to_string(analysis.community[i])) Fail(format, "node community " + read.community);
    if (read.degree != std::to_string(DegreeOf(analysis, i))) Fail(format, "node degree " + read.degree);
    // The presence tests come first, since reading an empty optional is undefined. Positions must
    // match bit for bit, so a writer that rounds its coordinates fails.
    if (!read.x || !read.y || !SameWeight(*read.x, analysis.x[i]) || !SameWeight(*read.y, analysis.y[i])) {
      Fail(format, "node position of " + node.name);
    }
  }
  if (back.edges.size() != doc.edges.size()) Fail(format, "edge count");
  for (std::size_t i = 0; i < doc.edges.size(); ++i) {
    const TDocEdge& edge = doc.edges[i];
    const TReadBack::TEdge& read = back.edges[i];
    // Both formats refer to nodes by name, while the document's edges hold node numbers, so the
    // numbers are turned into names here.
    if (read.source != doc.nodes[edge.source].name || read.target != doc.nodes[edge.target].name) {
      Fail(format, "edge ends " + read.source + " " + read.target);
    }
    if (read.kind != EdgeKindName(edge.kind)) Fail(format, "edge kind " + read.kind);
    if (read.colour != RgbToHex(doc.colours.EdgeColour(edge.kind))) Fail(format, "edge colour " + read.colour);
    // A similarity edge weighs its similarity; the others the weak weight.
    const double weight = HasWeight(edge.kind) ? edge.weight : analysis.weakWeight;
    if (!read.weight || !SameWeight(*read.weight, weight)) Fail(format, "edge weight of edge " + std::to_string(i));
  }
}

// ---- JSON read back --------------------------------------------------------

struct TJson {
  enum class EType { kNull, kNumber, kString, kArray, kObject } type = EType::kNull;
  double number = 0;
  std::string text;
  // The vector holds the type being defined, which is still incomplete at this point; std::vector
  // has allowed that since C++17.
  std::vector<TJson> items;       // of an array; of an object, the values
  std::vector<std::string> keys;  // of an object, in order, one per item

  const TJson* Member(std::string_view key) const;
};

// Gives the first member of that name, or nullptr. A value that is not an object has no keys and
// so gives nullptr too. The pointer leads into this value and must not outlive it.
const TJson* TJson::Member(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

// A plain reading of JSON (RFC 8259) that aborts on anything else.
class TJsonReader {
 public:
  // Keeps a view, not a copy, so the text must live until the document has been read. The strings
  // in the result are copies.
  explicit TJsonReader(std::string_view json) : input(json) {}

  TJson ReadDocument() {
    TJson value = ReadValue();
    SkipBlanks();
    // Only blanks may follow the value; without this test "{} x" would be accepted.
    if (at != input.size()) Fail("JSON", "text after the value");
    return value;
  }

 private:
  void SkipBlanks() {
    while (at < input.size() && (input[at] == ' ' || input[at] == '\n' || input[at] == '\r' || input[at] == '\t')) ++at;
  }
  // Reading past the end aborts here, so the string and escape code needs no end tests of its own.
  char Next() {
    if (at >= input.size()) Fail("JSON", "unexpected end");
    return input[at++];
  }
  void Expect(char wanted) {
    // Next has already moved on, so the position in the message is one past the character that did
    // not fit.
    if (Next() != wanted) Fail("JSON", std::string("expected ") + wanted + " at " + std::to_string(at));
  }

  // Chooses by the first character that is not blank and calls itself for nested values, so its
  // depth follows the nesting of the text.
  TJson ReadValue() {
    SkipBlanks();
    if (at >= input.size()) Fail("JSON", "unexpected end");
    TJson value;
    const char first = input[at];
    if (first == '{') {
      value.type = TJson::EType::kObject;
      ++at;
      SkipBlanks();
      // The empty object is handled apart because the loop below begins by reading a member.
      if (at < input.size() && input[at] == '}') {
        ++at;
        return value;
      }
      do {
        SkipBlanks();
        std::string key = ReadString();
        SkipBlanks();
        Expect(':');
        value.keys.push_back(std::move(key));
        value.items.push_back(ReadValue());
        // A comma is stepped over inside the loop condition, where ++at is never zero. The loop
        // then demands another member, so a trailing comma as in {"a":1,} fails in ReadString.
        SkipBlanks();
      } while (at < input.size() && input[at] == ',' && ++at);
      Expect('}');
    } else if (first == '[') {
      value.type = TJson::EType::kArray;
      ++at;
      SkipBlanks();
      // As with objects, an empty array has to leave before the loop, which reads a value first.
      // In "[1,]" the value after the comma would begin with "]", which ends as a bad number.
      if (at < input.size() && input[at] == ']') {
        ++at;
        return value;
      }
      do {
        value.items.push_back(ReadValue());
        SkipBlanks();
      } while (at < input.size() && input[at] == ',' && ++at);
      Expect(']');
    } else if (first == '"') {
      value.type = TJson::EType::kString;
      value.text = ReadString();
    } else if (input.substr(at, 4) == "null") {
      // The value already has the null type from its default, so only the position moves.
      at += 4;
    } else {
      value.type = TJson::EType::kNumber;
      // Whatever is left must be a number. The words true and false also end up here and are
      // refused for want of a digit, so this reader takes no booleans.
      value.number = ReadNumber();
    }
    return value;
  }

  // Walks JSON's number grammar first and converts afterwards, because from_chars alone is laxer:
  // it would take "01" or ".5", which JSON does not allow.
  double ReadNumber() {
    const std::size_t start = at;
    if (at < input.size() && input[at] == '-') ++at;
    // Steps over a run of digits and returns how many there were, so that callers can refuse an
    // empty run.
    auto digits = [&] {
      const std::size_t from = at;
      while (at < input.size() && input[at] >= '0' && input[at] <= '9') ++at;
      return at - from;
    };
    const std::size_t integerStart = at;
    const std::size_t integerDigits = digits();
    // "0" has one digit and passes; "01" has two and begins with 0, so it fails, as does a lone
    // "-".
    if (integerDigits == 0 || (integerDigits > 1 && input[integerStart] == '0')) Fail("JSON", "number");
    if (at < input.size() && input[at] == '.') {
      ++at;
      if (digits() == 0) Fail("JSON", "number fraction");
    }
    if (at < input.size() && (input[at] == 'e' || input[at] == 'E')) {
      ++at;
      if (at < input.size() && (input[at] == '+' || input[at] == '-')) ++at;
      if (digits() == 0) Fail("JSON", "number exponent");
    }
    double value = 0;
    auto result = std::from_chars(input.data() + start, input.data() + at, value);
    // The conversion must stop exactly where the grammar did. A number too large for a double,
    // such as 1e999, is reported as out of range and fails too.
    if (result.ec != std::errc() || result.ptr != input.data() + at) Fail("JSON", "number range");
    return value;
  }

  // The lead byte tells the length and each following byte carries six bits. U+20AC takes the
  // third branch: 0xE2, 0x82, 0xAC. ReadString lets no surrogate through to here, and a pair
  // reaches at most 0x10FFFF, so four bytes suffice.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Reads exactly four digits in either case, four bits each: "20ac" grows as 0x2, 0x20, 0x20a,
  // 0x20ac.
  std::uint32_t ReadHex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Next();
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Fail("JSON", "\\u escape");
      }
    }
    return code;
  }

  std::string ReadString() {
    Expect('"');
    std::string out;
    for (;;) {
      const char c = Next();
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there
      // and be taken for control bytes. They are copied unchanged below.
      if (static_cast<unsigned char>(c) < 0x20) Fail("JSON", "control byte in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char escape = Next();
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = ReadHex4();
          // Characters above U+FFFF are escaped as two surrogates, high then low, with ten bits in
          // each. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (code >= 0xD800 && code < 0xDC00) {
            Expect('\\');
            Expect('u');
            const std::uint32_t low = ReadHex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("JSON", "unpaired surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            Fail("JSON", "unpaired surrogate");
          }
          AppendUtf8(out, code);
          break;
        }
        default: Fail("JSON", "escape");
      }
    }
  }

  std::string_view input;
  std::size_t at = 0;
};

// Combines the lookup with a type check, so callers can use the text, number or items straight
// away. Optional members go through TJson::Member instead, since their absence is no failure.
const TJson& Member(const TJson& object, const char* key, TJson::EType type) {
  const TJson* member = object.Member(key);
  if (member == nullptr || member->type != type) Fail("viewer data", std::string("member ") + key);
  return *member;
}

// The typed arrays the page makes of its base64 block, as the JSON's
// "arrays" entries place and store them (integers over a scale divided
// back), widened to double; Float32 values are compared as the floats they
// are.
struct TPageArray {
  std::string type;
  std::vector<double> values;
};

// Works in two steps: the base64 text becomes one block of bytes, then each "arrays" entry cuts
// its values out of that block by offset, length and stored type.
std::map<std::string, TPageArray> ReadPageArrays(const TJson& root, std::string_view base64) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (base64.size() % 4 != 0) Fail("viewer arrays", "base64 length");
  std::string block;
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < base64.size(); ++i) {
    if (base64[i] == '=') {
      // Padding may begin only in the last two places. In a text of eight characters, "=" at index
      // 6 or 7 passes and at index 5 fails.
      if (i + 2 < base64.size()) Fail("viewer arrays", "padding inside");
      break;
    }
    const std::size_t digit = kDigits.find(base64[i]);
    if (digit == std::string_view::npos) Fail("viewer arrays", "not base64");
    // Six bits come in per digit and a byte leaves once eight are held. Over four digits `held`
    // goes 6, 12 to 4, 10 to 2, 8 to 0, which gives three bytes. Old bits shifted off the top of
    // the unsigned value have already been written out.
    bits = bits << 6 | static_cast<std::uint32_t>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      block += static_cast<char>((bits >> held) & 0xff);
    }
  }
  std::map<std::string, TPageArray> arrays;
  for (const TJson& entry : Member(root, "arrays", TJson::EType::kArray).items) {
    if (entry.type != TJson::EType::kObject) Fail("viewer arrays", "entry");
    const std::string& key = Member(entry, "key", TJson::EType::kString).text;
    TPageArray& array = arrays[key];
    array.type = Member(entry, "type", TJson::EType::kString).text;
    const TJson* storedMember = entry.Member("stored");
    // "type" is what the page's script works with and "stored" the possibly narrower form in the
    // block; without "stored" the two are the same. A "stored" that is not a string has empty text
    // here and fails at the size test below.
    const std::string stored = storedMember != nullptr ? storedMember->text : array.type;
    const TJson* scaleMember = entry.Member("scale");
    const double scale = scaleMember != nullptr ? scaleMember->number : 0;
    // The stored integers are divided by the scale, so a given one must be above zero. The 0 set
    // above only stands for "no scale".
    if (scaleMember != nullptr && (scaleMember->type != TJson::EType::kNumber || !(scale > 0))) {
      Fail("viewer arrays", key + " scale");
    }
    const double offset = Member(entry, "offset", TJson::EType::kNumber).number;
    const double length = Member(entry, "length", TJson::EType::kNumber).number;
    const bool isSigned = stored.starts_with("Int");
    // Bytes per stored value; 0 marks a name that is not known and is refused next.
    const std::size_t size = stored == "Float64"                                              ? 8
                             : stored == "Uint32" || stored == "Int32" || stored == "Float32" ? 4
                             : stored == "Uint16" || stored == "Int16"                        ? 2
                             : stored == "Uint8" || stored == "Int8"                          ? 1
                                                                                              : 0;
    if (size == 0) Fail("viewer arrays", "stored as " + stored);
    const bool floating = stored.starts_with("Float");
    if (array.type != "Uint32" && array.type != "Float32" && array.type != "Float64") {
      Fail("viewer arrays", "type " + array.type);
    }
    if (floating && stored != array.type) Fail("viewer arrays", key + " stored as another float");
    // A scale turns stored integers into fractions, so it makes sense only for integers that
    // become Float64: a stored 1250 with scale 1000 means 1.25.
    if (scaleMember != nullptr && (floating || array.type != "Float64")) Fail("viewer arrays", key + " scaled");
    // A typed array view in JavaScript must start at a multiple of its element size, and 8 suits
    // the widest, Float64. The end is computed in double, so a huge length cannot wrap round:
    // offset 16 with three Uint16 values ends at 22, which must lie within the block.
    if (std::fmod(offset, 8) != 0 || offset + length * static_cast<double>(size) > static_cast<double>(block.size())) {
      Fail("viewer arrays", key + " outside the block");
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
      std::uint64_t value = 0;
      for (std::size_t b = 0; b < size; ++b) {
        const std::size_t at = static_cast<std::size_t>(offset) + i * size + b;
        // Builds the value from its lowest byte up, whatever the byte order of the machine: the
        // bytes 34 12 make 0x1234. The cast to unsigned char keeps a high byte from filling the
        // upper bits with its sign.
        value |= std::uint64_t{static_cast<unsigned char>(block[at])} << (8 * b);
      }
      if (!floating) {
        double integer = static_cast<double>(value);
        // Undoes two's complement when the top bit is set: a stored Int16 of 0xFFFE is 65534,
        // minus 65536 gives -2. Signed forms have at most four bytes, so a double holds the result
        // exactly.
        if (isSigned && (value >> (8 * size - 1)) != 0) integer -= std::ldexp(1.0, static_cast<int>(8 * size));
        array.values.push_back(scaleMember != nullptr ? integer / scale : integer);
      } else if (stored == "Float32") {
        // The four bytes are copied into a float as they are; widening a float to double
        // afterwards loses nothing.
        const auto narrow = static_cast<std::uint32_t>(value);
        float single;
        std::memcpy(&single, &narrow, sizeof single);
        array.values.push_back(single);
      } else {
        double wide;
        std::memcpy(&wide, &value, sizeof wide);
        array.values.push_back(wide);
      }
    }
  }
  return arrays;
}

// Checks the type the page will see, not how the numbers were stored, so the writer may choose a
// narrower form without failing here. The reference lasts as long as the map.
const std::vector<double>& ArrayOf(const std::map<std::string, TPageArray>& arrays, const char* key, const char* type) {
  const auto found = arrays.find(key);
  if (found == arrays.end() || found->second.type != type) Fail("viewer arrays", std::string("array ") + key);
  return found->second.values;
}

// The content of the page's element whose start tag is `element`.
std::string_view ElementText(std::string_view page, std::string_view element) {
  // The start tag must match to the letter, attributes and their order included.
  const std::size_t start = page.find(element);
  if (start == std::string_view::npos) Fail("viewer page", std::string(element) + " missing");
  const std::size_t from = start + element.size();
  // Stops at the first closing tag, as a browser does, so data holding that tag would come back
  // cut short and fail to parse. The result is a view into `page`.
  const std::size_t end = page.find("</script>", from);
  if (end == std::string_view::npos) Fail("viewer page", std::string(element) + " not closed");
  return page.substr(from, end - from);
}

// Checks the data of `page` (the whole viewer page) against the document.
void CheckViewerData(const TGraphDocument& doc, const TGraphAnalysis& analysis, std::string_view page) {
  const std::string_view json = ElementText(page, "<script type=\"application/json\" id=\"nodeloom-data\">");
  // The cut above already ends at a closing tag, so this catches the other cases, such as "<!--"
  // or "<script", which change how a browser looks for the end of a script element.
  if (json.find('<') != std::string_view::npos) Fail("viewer data", "holds a \"<\"");
  const TJson root = TJsonReader(json).ReadDocument();
  if (root.type != TJson::EType::kObject) Fail("viewer data", "not an object");
  const std::map<std::string, TPageArray> arrays =
      ReadPageArrays(root, ElementText(page, "<script type=\"application/octet-stream\" id=\"nodeloom-arrays\">"));
  if (Member(root, "id", TJson::EType::kString).text != doc.graphId) Fail("viewer data", "graph id");

  const TJson& colours = Member(root, "colours", TJson::EType::kObject);
  // Links have no entry, as the page's data carries only their count.
  const std::pair<const char*, TRgb> expectedColours[] = {{"user", doc.colours.userFill},
                                                          {"item", doc.colours.itemFill},
                                                          {"userUser", doc.colours.EdgeColour(TEdgeKind::kUserUser)},
                                                          {"itemItem", doc.colours.EdgeColour(TEdgeKind::kItemItem)},
                                                          {"userItem", doc.colours.EdgeColour(TEdgeKind::kUserItem)}};
  for (const auto& [key, colour] : expectedColours) {
    if (Member(colours, key, TJson::EType::kString).text != RgbToHex(colour)) Fail("viewer data colour", key);
  }

  // Users and items numbered apart, each from 0 in document order.
  std::vector<std::uint32_t> kindIndex(doc.nodes.size());
  std::vector<std::string> labels[2];
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    // The kind's numeric value picks the list: users are 0 and items 1, in step with labelKeys
    // below. Nodes user, item, user get the indexes 0, 0 and 1.
    auto& list = labels[static_cast<int>(doc.nodes[i].kind)];
    kindIndex[i] = static_cast<std::uint32_t>(list.size());
    list.push_back(doc.nodes[i].label);
  }
  const char* labelKeys[2] = {"users", "items"};
  for (int kind = 0; kind < 2; ++kind) {
    const TJson& list = Member(root, labelKeys[kind], TJson::EType::kArray);
    if (list.items.size() != labels[kind].size()) Fail("viewer data", std::string(labelKeys[kind]) + " count");
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      if (list.items[i].type != TJson::EType::kString || list.items[i].text != labels[kind][i]) {
        Fail("viewer data label", labels[kind][i]);
      }
    }
  }

  struct TEdgeList {
    TEdgeKind kind;
    const char* ends;
    const char* weights;         // nullptr for edges without a similarity
    int sourceKind, targetKind;  // which of the node lists the ends index
  };
  const TEdgeList lists[] = {{TEdgeKind::kUserUser, "userUser", "userUserWeights", 0, 0},
                             {TEdgeKind::kItemItem, "itemItem", "itemItemWeights", 1, 1},
                             {TEdgeKind::kUserItem, "userItem", nullptr, 0, 1}};
  std::size_t links = 0;
  for (const TDocEdge& edge : doc.edges) links += edge.kind == TEdgeKind::kLink ? 1 : 0;
  for (const TEdgeList& list : lists) {
    std::vector<double> expectedEnds, expectedWeights;
    for (const TDocEdge& edge : doc.edges) {
      if (edge.kind != list.kind) continue;
      // The page's arrays are flat, two numbers per edge: the source, then the target, each
      // counted within its own kind and not among all nodes.
      expectedEnds.push_back(kindIndex[edge.source]);
      expectedEnds.push_back(kindIndex[edge.target]);
      expectedWeights.push_back(edge.weight);
    }
    // A document small enough to fuzz has every user-item edge in the page.
    const std::vector<double>& ends = ArrayOf(arrays, list.ends, "Uint32");
    if (ends.size() != expectedEnds.size()) Fail("viewer data", std::string(list.ends) + " count");
    for (std::size_t i = 0; i < ends.size(); ++i) {
      // Even places hold sources and odd ones targets. For user-item edges this means that place 4
      // must lie within the users and place 5 within the items.
      const std::size_t listed = labels[i % 2 == 0 ? list.sourceKind : list.targetKind].size();
      if (ends[i] != expectedEnds[i] || ends[i] >= static_cast<double>(listed)) {
        Fail("viewer data", std::string(list.ends) + " index " + std::to_string(i));
      }
    }
    // User-item edges have no similarity, so the page holds no weights to compare for them.
    if (list.weights == nullptr) continue;
    // Similarities travel exactly, infinities and NaN included.
    const std::vector<double>& weights = ArrayOf(arrays, list.weights, "Float64");
    if (weights.size() != expectedWeights.size()) Fail("viewer data", std::string(list.weights) + " count");
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (!SameWeight(weights[i], expectedWeights[i])) {
        Fail("viewer data", std::string(list.weights) + " value " + std::to_string(i));
      }
    }
  }
  const TJson& linkCount = Member(root, "links", TJson::EType::kNumber);
  if (linkCount.number != static_cast<double>(links)) Fail("viewer data", "link count");
  std::size_t userItem = 0;
  for (const TDocEdge& edge : doc.edges) userItem += edge.kind == TEdgeKind::kUserItem ? 1 : 0;
  // The document's total is stated apart from the list of ends, so both are checked, each against
  // its own count.
  if (Member(root, "userItemInDocument", TJson::EType::kNumber).number != static_cast<double>(userItem)) {
    Fail("viewer data", "user-item count");
  }

  // Per kind, in document order: the positions as x, y pairs and the
  // communities.
  const char* positionKeys[2] = {"userXY", "itemXY"};
  const char* communityKeys[2] = {"userCommunity", "itemCommunity"};
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<double> positions, communities;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
      if (static_cast<int>(doc.nodes[i].kind) != kind) continue;
      // Two positions but one community go in per node, so the expected lists differ in length.
      // Communities are 32-bit numbers, which a double holds exactly.
      positions.push_back(analysis.x[i]);
      positions.push_back(analysis.y[i]);
      communities.push_back(analysis.community[i]);
    }
    struct TPerNode {
      const char* key;
      const char* type;
      const std::vector<double>* expected;
    };
    const TPerNode perNode[] = {{positionKeys[kind], "Float64", &positions},
                                {communityKeys[kind], "Uint32", &communities}};
    for (const auto& [key, type, expected] : perNode) {
      const std::vector<double>& list = ArrayOf(arrays, key, type);
      if (list.size() != expected->size()) Fail("viewer data", std::string(key) + " count");
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Going through SameWeight checks coordinates bit for bit; for the whole numbers of the
        // communities it amounts to plain equality.
        if (!SameWeight(list[i], (*expected)[i])) {
          Fail("viewer data", std::string(key) + " value " + std::to_string(i));
        }
      }
    }
  }
  const TJson& counts = Member(root, "communities", TJson::EType::kArray);
  // The size is tested first, because the two subscripts rely on it.
  if (counts.items.size() != 2 || counts.items[0].number != analysis.userCommunities ||
      counts.items[1].number != analysis.itemCommunities) {
    Fail("viewer data", "communities");
  }
}

// Whether message at `at` goes on with `word` and a number; moves `at` past
// them.
bool TakeNumbered(std::string_view message, std::size_t& at, std::string_view word) {
  // `at` must not lie beyond the end of the message, or substr throws. If the word is there but no
  // digit follows, `at` has still moved past the word; the caller below gives up in that case.
  if (message.substr(at, word.size()) != word) return false;
  at += word.size();
  const std::size_t digitsFrom = at;
  while (at < message.size() && message[at] >= '0' && message[at] <= '9') ++at;
  return at > digitsFrom;
}

// "fuzz.xml: line N: ", or "fuzz.xml: line N, column C: ", then the text.
bool IsPlacedMessage(std::string_view message) {
  std::size_t at = 0;
  if (!TakeNumbered(message, at, "fuzz.xml: line ")) return false;
  if (message.substr(at, 2) != ": " && !TakeNumbered(message, at, ", column ")) return false;
  return message.substr(at, 2) == ": ";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes end with no terminating zero and may contain zeros, so they are passed on with their
  // length.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TGraphDocument doc;
  try {
    doc = ParseGraphXml(bytes, "fuzz.xml");
  } catch (const Exception& error) {
    // A refusal is a normal end for most inputs, provided that its message is placed. Only the
    // project's Exception is caught; anything else thrown by the reader ends the process and so
    // counts as a finding.
    if (!IsPlacedMessage(error.what())) Fail("reader message names the file and line", error.what());
    return 0;
  }
  for (const TDocEdge& edge : doc.edges) {
    // Has to come before the analysis, the writers and the checks, all of which take the ends for
    // valid node numbers.
    if (edge.source >= doc.nodes.size() || edge.target >= doc.nodes.size()) Fail("edge ends are nodes", "");
  }

  const TGraphAnalysis analysis = AnalyseGraph(doc);
  // The read-back checks below take the analysis as their reference, so its own contract is
  // settled first; otherwise a wrong analysis written out faithfully would pass.
  CheckAnalysis(doc, analysis);

  TStringSink graphMl;
  WriteGraphMl(doc, analysis, graphMl);
  CheckReadBack(doc, analysis, ReadGraphMl(graphMl.Text()), "GraphML", TNodeColouring::kByKind);

  TStringSink gexf;
  WriteGexf(doc, analysis, gexf);
  CheckReadBack(doc, analysis, ReadGexf(gexf.Text()), "GEXF", TNodeColouring::kByCommunity);

  TStringSink page;
  WriteViewerPage(doc, analysis, page);
  // The page gets its own check because its data is JSON and a block of numbers, not elements, and
  // lists nodes and edges by kind instead of in one sequence.
  CheckViewerData(doc, analysis, page.Text());
  return 0;
}
