#include "export/graphxml_reader.h"

#include <expat.h>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/message_text.h"

namespace {

// What an open element is, by where it stands in nodeloom's shape.
enum class EElement : std::uint8_t {
  kGraphXml,
  kGraph,
  kStyle,
  kStyleEntry,  // <line> or <fill> of the style block
  kNode,
  kNodeLabel,
  kDataref,  // a node's data reference; its contents are not read
  kEdge,
  kEdgeLabel,
  kEdgeStyle,
  kEdgeStyleLine,
};

// Together with std::equal_to<>, is_transparent lets the node map be searched by a string_view
// without building a std::string key. Stored keys and searched text go through the same hash, so
// equal text gives equal values.
struct TStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct TNodeEntry {
  std::uint32_t index;  // position in TGraphDocument::nodes
  unsigned long line;   // where the node element starts, for duplicate reports
};

// Expat passes names and values in turn, ended by a null pointer, hence the step of 2. The
// returned value belongs to expat and lasts only for the current callback, so whatever is needed
// later must be copied. Returns null if the attribute is absent.
const char* FindAttribute(const XML_Char** attributes, const char* name) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  }
  return nullptr;
}

// The number N of a name "row_N" or "column_N" as nodeloom writes them
// (decimal, no sign, no leading zero), with the kind the prefix stands for;
// nothing for any other name.
std::optional<std::pair<TNodeKind, std::uint32_t>> NumberedName(std::string_view name) {
  TNodeKind kind;
  if (name.starts_with("row_")) {
    kind = TNodeKind::kUser;
    name.remove_prefix(4);
  } else if (name.starts_with("column_")) {
    kind = TNodeKind::kItem;
    name.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // "row_07" must not pass as 7: it is a different name from "row_7", and the two would share one
  // slot in the table of numbered nodes.
  if (name.empty() || (name[0] == '0' && name.size() > 1)) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // Fails on a number too large for 32 bits, such as "row_4294967296", and on anything after the
  // digits, such as "row_1a". Such names are still valid node names; they are just not numbered.
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return std::make_pair(kind, number);
}

// "#rrggbb" or one of the few colour names a GraphXML style uses.
std::optional<TRgb> ParseColour(std::string_view text) {
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() == 7 && text[0] == '#') {
    int components[3];
    for (std::size_t i = 0; i < 3; ++i) {
      // For "#ffdddd" and i = 1 this reads characters 3 and 4, both "d", and gives 13 * 16 + 13 =
      // 221.
      const int high = hexDigit(text[1 + 2 * i]);
      const int low = hexDigit(text[2 + 2 * i]);
      if (high < 0 || low < 0) return std::nullopt;
      components[i] = high * 16 + low;
    }
    return TRgb{static_cast<std::uint8_t>(components[0]), static_cast<std::uint8_t>(components[1]),
                static_cast<std::uint8_t>(components[2])};
  }
  static constexpr std::pair<std::string_view, TRgb> kNames[] = {
      {"white", {255, 255, 255}}, {"black", {0, 0, 0}},      {"red", {255, 0, 0}},      {"green", {0, 128, 0}},
      {"blue", {0, 0, 255}},      {"gray", {128, 128, 128}}, {"grey", {128, 128, 128}}, {"yellow", {255, 255, 0}},
  };
  // Names match in lower case only, while hex digits are taken in either case.
  for (const auto& [name, rgb] : kNames) {
    if (text == name) return rgb;
  }
  return std::nullopt;
}

// nodeloom writes a similarity with the decimal separator of its user's
// locale, so "0,85" is as valid as "0.85". It writes 15 significant digits,
// so the largest double comes out as "1.79769313486232E308", just above it:
// a label beyond the range of a double reads as the largest double of its
// sign, and one too small for a double as the nearest subnormal or zero.
// "nan", "inf" and "infinity" (any case) read as what they say, for the
// caller to refuse. nullopt for anything else that is no number.
std::optional<double> ParseSimilarity(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  char buffer[65];
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == ',' ? '.' : text[i];
  buffer[text.size()] = '\0';
  double value = 0;
  const auto [end, error] = std::from_chars(buffer, buffer + text.size(), value);
  if (end != buffer + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars took the whole text as a number but leaves value alone;
    // strtod in the "C" locale gives the overflow's sign (as +-HUGE_VAL) or
    // the underflow's value.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    value = ::strtod_l(buffer, nullptr, cLocale);
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
    return value;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// The character set that a document's XML declaration names, or empty when
// it names none (or there is no declaration).
std::string DeclaredEncoding(std::string_view start) {
  if (start.substr(0, 5) != "<?xml") return "";
  const std::string_view declaration = start.substr(0, start.find("?>"));
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "";
  std::size_t i = at + 8;
  auto skipBlanks = [&] {
    while (i < declaration.size() &&
           (declaration[i] == ' ' || declaration[i] == '\t' || declaration[i] == '\r' || declaration[i] == '\n')) {
      ++i;
    }
  };
  skipBlanks();
  if (i >= declaration.size() || declaration[i] != '=') return "";
  ++i;
  skipBlanks();
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return "";
  const char quote = declaration[i++];
  const std::size_t close = declaration.find(quote, i);
  if (close == std::string_view::npos) return "";
  return std::string(declaration.substr(i, close - i));
}

// Whether expat reads the character set itself.
bool ExpatReads(const std::string& encoding) {
  if (encoding.empty()) return true;
  for (const char* known : {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"}) {
    if (::strcasecmp(encoding.c_str(), known) == 0) return true;
  }
  return false;
}

// Converts the bytes of a document in a character set that expat does not
// read (Shift_JIS, EUC-JP, GBK, ISO-8859-15, ... as nodeloom declares them in
// other locales) to UTF-8 as they come, for a parser told to read UTF-8.
// Line ends are single bytes in every such set and no trail byte is one, so
// the lines of the converted text are those of the document.
class TToUtf8 {
 public:
  // Throws Exception "NAME: line 1: the document's encoding "X" is not one
  // this system can convert" when iconv does not know the set.
  TToUtf8(std::string encodingName, const std::string& fileName) : encoding(std::move(encodingName)), name(fileName) {
    converter = ::iconv_open("UTF-8", encoding.c_str());
    if (converter == kNoConverter) {
      throw Exception(AtLine(name, 1) + "the document's encoding " + Quoted(encoding) +
                      " is not one this system can convert");
    }
  }
  ~TToUtf8() { ::iconv_close(converter); }
  TToUtf8(const TToUtf8&) = delete;
  TToUtf8& operator=(const TToUtf8&) = delete;

  // Converts input, after what a character cut off at the end of the last
  // call left, into out (replacing it). last says no more input follows.
  // Throws Exception "NAME: line N: bytes that are not text in X (0xHH)" at the
  // first byte that does not convert, or that starts a character cut off by
  // the end of the document.
  void Convert(std::string_view input, bool last, std::string& out) {
    pending.append(input);
    out.clear();
    char* in = pending.data();
    std::size_t inLeft = pending.size();
    char* const begin = in;
    while (inLeft > 0) {
      const std::size_t written = out.size();
      out.resize(written + inLeft * 3 + 16);
      char* to = out.data() + written;
      std::size_t outLeft = out.size() - written;
      const std::size_t result = ::iconv(converter, &in, &inLeft, &to, &outLeft);
      out.resize(out.size() - outLeft);
      if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      if (errno == EINVAL && !last) break;  // a character cut off: its bytes wait for the next call
      const std::string_view before(begin, static_cast<std::size_t>(in - begin));
      const unsigned long at = line + static_cast<unsigned long>(std::count(before.begin(), before.end(), '\n'));
      throw Exception(AtLine(name, at) + "bytes that are not text in " + encoding + " (" +
                      Hex(static_cast<unsigned char>(*in)) + ")");
    }
    const std::string_view consumed(begin, static_cast<std::size_t>(in - begin));
    line += static_cast<unsigned long>(std::count(consumed.begin(), consumed.end(), '\n'));
    pending.erase(0, consumed.size());
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
  std::string encoding;    // the declared set
  std::string name;        // the document's name, for messages
  iconv_t converter;       // from encoding to UTF-8
  std::string pending;     // bytes of a character cut off at the end of the last input
  unsigned long line = 1;  // the line at which pending starts
};

// Turns expat's events into a TGraphDocument, checking the shape on the way.
// Expat is C: a handler must not throw, so the first fault is recorded, the
// parser stopped, and Feed throws it.
class TGraphXmlParser {
 public:
  // Both arguments are kept as references, so the file name and the document must outlive the
  // parser.
  TGraphXmlParser(const std::string& fileName, TGraphDocument& target) : name(fileName), doc(target) {
    parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) throw Exception(name + ": cannot create an XML parser");
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    // Expat may skip an undeclared entity instead of failing, for example when the document names
    // an external DTD. Without this handler the reference would silently vanish from a label.
    XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
  }
  ~TGraphXmlParser() { XML_ParserFree(parser); }
  TGraphXmlParser(const TGraphXmlParser&) = delete;
  TGraphXmlParser& operator=(const TGraphXmlParser&) = delete;

  // Parses the `size` bytes that expat's own buffer holds; `last` marks the
  // end of the document.
  void ParseBuffer(int size, bool last) {
    // Check comes first, so that a fault in the XML or the shape is reported rather than a missing
    // <graph>.
    Check(XML_ParseBuffer(parser, size, last ? XML_TRUE : XML_FALSE));
    if (last) Finish();
  }

  void Parse(std::string_view bytes) { Feed(bytes, true); }

  // Parses bytes, the next part of the document; `last` marks its end.
  void Feed(std::string_view bytes, bool last) {
    // XML_Parse takes an int length; feed large parts in pieces.
    constexpr std::size_t kPiece = 1 << 30;
    do {
      const std::size_t size = std::min(bytes.size(), kPiece);
      const bool end = last && size == bytes.size();
      Check(XML_Parse(parser, bytes.data(), static_cast<int>(size), end ? XML_TRUE : XML_FALSE));
      bytes.remove_prefix(size);
    } while (!bytes.empty());
    if (last) Finish();
  }

  // Reads the document as UTF-8 whatever its declaration says (for text
  // that TToUtf8 converted). Only before the first bytes are parsed.
  void ReadAsUtf8() { XML_SetEncoding(parser, "UTF-8"); }

  void* Buffer(int size) {
    // Memory owned by expat, to be filled by the caller and then handed back through ParseBuffer.
    // Reading straight into it spares a copy of each chunk.
    void* buffer = XML_GetBuffer(parser, size);
    if (buffer == nullptr) throw Exception(name + ": out of memory while reading");
    return buffer;
  }

  unsigned long Line() const { return XML_GetCurrentLineNumber(parser); }

 private:
  static void XMLCALL OnStart(void* self, const XML_Char* element, const XML_Char** attributes) {
    static_cast<TGraphXmlParser*>(self)->Guarded([&](TGraphXmlParser& p) { p.Start(element, attributes); });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) {
    static_cast<TGraphXmlParser*>(self)->Guarded([](TGraphXmlParser& p) { p.End(); });
  }
  static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
    static_cast<TGraphXmlParser*>(self)->Guarded(
        [&](TGraphXmlParser& p) { p.Text(std::string_view(text, static_cast<std::size_t>(length))); });
  }
  static void XMLCALL OnSkippedEntity(void* self, const XML_Char* entity, int) {
    static_cast<TGraphXmlParser*>(self)->Guarded(
        [&](TGraphXmlParser& p) { p.Fail(std::string("reference to undefined entity &") + entity + ";"); });
  }

  template <typename F>
  void Guarded(F&& handle) {
    // This also protects the stack of open elements: a refused element was not pushed, so handling
    // its end event would pop its parent.
    if (!error.empty()) return;  // expat may still report events after a stop
    try {
      handle(*this);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  void Check(XML_Status status) {
    if (status == XML_STATUS_OK) return;
    if (!error.empty()) throw Exception(error);
    throw Exception(AtLineAndColumn(name, XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1) +
                    XML_ErrorString(XML_GetErrorCode(parser)));
  }

  void Finish() {
    if (!sawGraph) throw Exception(AtLine(name, Line()) + "no <graph> element");
  }

  void Fail(const std::string& message, unsigned long line = 0) {
    if (!error.empty()) return;
    error = AtLine(name, line != 0 ? line : Line()) + message;
    XML_StopParser(parser, XML_FALSE);
  }

  void Start(std::string_view element, const XML_Char** attributes) {
    // Inside a <dataref> only the depth is counted. For <dataref><a/></dataref> it goes 1, 2, 1,
    // 0, and the elements inside never reach the stack.
    if (ignoredDepth > 0) {
      ++ignoredDepth;
      return;
    }
    if (open.empty()) {
      if (element != "GraphXML") {
        return Fail("root element is <" + std::string(element) + ">; a nodeloom document starts with <GraphXML>");
      }
      open.push_back(EElement::kGraphXml);
      return;
    }
    const EElement parent = open.back();
    std::optional<EElement> child;
    // Parents not listed here, such as a label or a style entry, may hold no elements, so the
    // child stays unset and is refused below.
    switch (parent) {
      case EElement::kGraphXml:
        if (element == "graph") child = EElement::kGraph;
        break;
      case EElement::kGraph:
        if (element == "node") child = EElement::kNode;
        if (element == "edge") child = EElement::kEdge;
        if (element == "style") child = EElement::kStyle;
        break;
      case EElement::kStyle:
        if (element == "line" || element == "fill") child = EElement::kStyleEntry;
        break;
      case EElement::kNode:
        if (element == "label") child = EElement::kNodeLabel;
        if (element == "dataref") child = EElement::kDataref;
        break;
      case EElement::kEdge:
        if (element == "label") child = EElement::kEdgeLabel;
        if (element == "style") child = EElement::kEdgeStyle;
        break;
      case EElement::kEdgeStyle:
        if (element == "line") child = EElement::kEdgeStyleLine;
        break;
      default: break;
    }
    if (!child) {
      return Fail("unexpected <" + std::string(element) + "> inside <" + std::string(ElementName(parent)) + ">");
    }
    open.push_back(*child);
    switch (*child) {
      case EElement::kGraph: StartGraph(attributes); break;
      case EElement::kStyleEntry: ReadStyleEntry(element, attributes); break;
      case EElement::kNode: StartNode(attributes); break;
      case EElement::kNodeLabel:
      case EElement::kEdgeLabel:
        // Cleared at the start tag because the text arrives later, perhaps in several pieces. If
        // an element has two labels, the second replaces the first.
        label.clear();
        hasLabel = true;
        break;
      case EElement::kDataref: ignoredDepth = 1; break;
      case EElement::kEdge: StartEdge(attributes); break;
      case EElement::kEdgeStyleLine: ReadEdgeStyleLine(attributes); break;
      default: break;
    }
  }

  void End() {
    if (ignoredDepth > 0) {
      // At 0 the end tag is that of the <dataref> itself, which was pushed, so it goes on to be
      // popped like any other element.
      if (--ignoredDepth > 0) return;
    }
    const EElement closed = open.back();
    open.pop_back();
    if (closed == EElement::kGraphXml && !sawGraph) Fail("no <graph> element");
    // Nodes and edges are finished only now, because their labels and styles are children that
    // come after the start tag.
    if (closed == EElement::kNode) EndNode();
    if (closed == EElement::kEdge) EndEdge();
  }

  void Text(std::string_view text) {
    if (ignoredDepth > 0) return;
    if (!open.empty() && (open.back() == EElement::kNodeLabel || open.back() == EElement::kEdgeLabel)) {
      // Expat may split one run of text over several calls, for instance at an entity or at the
      // end of a chunk, so the pieces are joined.
      label.append(text);
      return;
    }
    // Indentation and line breaks between elements also arrive as text and are let through.
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      std::string where = "the document";
      if (!open.empty()) where.assign("<").append(ElementName(open.back())).append(">");
      Fail("unexpected text " + Quoted(text) + " inside " + where);
    }
  }

  static std::string_view ElementName(EElement element) {
    switch (element) {
      case EElement::kGraphXml: return "GraphXML";
      case EElement::kGraph: return "graph";
      case EElement::kStyle:
      case EElement::kEdgeStyle: return "style";
      case EElement::kStyleEntry:
      case EElement::kEdgeStyleLine: return "line";
      case EElement::kNode: return "node";
      case EElement::kNodeLabel:
      case EElement::kEdgeLabel: return "label";
      case EElement::kDataref: return "dataref";
      case EElement::kEdge: return "edge";
    }
    return "?";
  }

  void StartGraph(const XML_Char** attributes) {
    if (sawGraph) return Fail("a second <graph>; a nodeloom document holds one graph");
    sawGraph = true;
    const char* id = FindAttribute(attributes, "id");
    doc.graphId = id != nullptr ? id : "";
  }

  // Gives nothing both when there is no colour attribute, which is allowed, and when the colour
  // can't be read, which is recorded as a fault. Callers can treat the two alike and leave the
  // default colour in place.
  std::optional<TRgb> ReadColour(const XML_Char** attributes) {
    const char* colour = FindAttribute(attributes, "colour");
    if (colour == nullptr) return std::nullopt;
    std::optional<TRgb> rgb = ParseColour(colour);
    if (!rgb) Fail("colour " + Quoted(colour) + " is neither #rrggbb nor a colour name");
    return rgb;
  }

  void ReadStyleEntry(std::string_view element, const XML_Char** attributes) {
    const char* tag = FindAttribute(attributes, "tag");
    const char* styled = FindAttribute(attributes, "class");
    std::optional<TRgb> colour = ReadColour(attributes);
    // An entry that lacks one of the three is passed over, and so is one with another tag or class
    // below. An unreadable colour is a fault whatever the entry styles, as it is read first.
    if (!colour || tag == nullptr || styled == nullptr) return;
    const std::string_view tagName = tag;
    const std::string_view className = styled;
    if (tagName == "node" && element == "fill") {
      if (className == "rowNode") doc.colours.userFill = *colour;
      if (className == "columnNode") doc.colours.itemFill = *colour;
    } else if (tagName == "edge" && element == "line") {
      if (className == "rowEdge") doc.colours.edge[static_cast<int>(TEdgeKind::kUserUser)] = *colour;
      if (className == "columnEdge") doc.colours.edge[static_cast<int>(TEdgeKind::kItemItem)] = *colour;
      if (className == "refEdge") doc.colours.edge[static_cast<int>(TEdgeKind::kUserItem)] = *colour;
    }
  }

  void StartNode(const XML_Char** attributes) {
    // Most node faults are found at the end tag, which may be on a later line, so the line of the
    // start tag is kept for messages.
    elementLine = Line();
    const char* nodeName = FindAttribute(attributes, "name");
    const char* nodeClass = FindAttribute(attributes, "class");
    if (nodeName == nullptr) return Fail("<node> without a name");
    current.name = nodeName;
    if (nodeClass == nullptr)
      return Fail("node " + Quoted(current.name) + " has no class; expected rowNode or columnNode");
    const std::string_view className = nodeClass;
    if (className == "rowNode") {
      current.kind = TNodeKind::kUser;
    } else if (className == "columnNode") {
      current.kind = TNodeKind::kItem;
    } else {
      return Fail("node " + Quoted(current.name) + " has class " + Quoted(className) +
                  "; expected rowNode or columnNode");
    }
    hasLabel = false;
  }

  void EndNode() {
    if (!hasLabel) return Fail("node " + Quoted(current.name) + " has no <label>", elementLine);
    // The position the node will have once it is pushed below; edges store this number.
    const auto index = static_cast<std::uint32_t>(doc.nodes.size());
    // The map decides whether a name is new. This must come before the numbered table is written,
    // or a duplicate would overwrite the first node's slot.
    const auto [entry, added] = nodeIndex.try_emplace(current.name, TNodeEntry{index, elementLine});
    if (!added) {
      return Fail("node name " + Quoted(current.name) + " is used twice (first on line " +
                      std::to_string(entry->second.line) + ")",
                  elementLine);
    }
    if (const auto numbered = NumberedName(current.name); numbered && numbered->second < kMaxNumbered) {
      std::vector<std::uint32_t>& byNumber = numberedNodes[static_cast<int>(numbered->first)];
      // The table grows to the highest number seen, with gaps marked kNoNode. The limit keeps one
      // odd name from taking much memory: "row_16777215", the highest that is let in, needs
      // 16777216 entries of 4 bytes, 64 MiB.
      if (byNumber.size() <= numbered->second) byNumber.resize(numbered->second + 1, kNoNode);
      byNumber[numbered->second] = index;
    }
    current.label = std::move(label);
    // A string that was moved from has an unspecified value, so it is emptied explicitly before
    // reuse; the node gets a fresh value below for the same reason.
    label.clear();
    doc.nodes.push_back(std::move(current));
    current = TDocNode{};
  }

  // Only copies the attributes and resets what the previous edge left behind. edgeClass and label
  // may keep old text, so they count only when hasEdgeClass and hasLabel are true.
  void StartEdge(const XML_Char** attributes) {
    elementLine = Line();
    const char* source = FindAttribute(attributes, "source");
    const char* target = FindAttribute(attributes, "target");
    const char* className = FindAttribute(attributes, "class");
    if (source == nullptr) return Fail("<edge> without a source");
    if (target == nullptr) return Fail("<edge> without a target");
    edgeSource = source;
    edgeTarget = target;
    hasEdgeClass = className != nullptr;
    if (hasEdgeClass) edgeClass = className;
    hasEdgeStyle = false;
    hasLabel = false;
  }

  void ReadEdgeStyleLine(const XML_Char** attributes) {
    // Set by the <line>, whether or not it has a colour; an empty <style/> does not make a linking
    // edge.
    hasEdgeStyle = true;
    const std::optional<TRgb> colour = ReadColour(attributes);
    if (colour && !linkColourRead) {
      doc.colours.edge[static_cast<int>(TEdgeKind::kLink)] = *colour;
      linkColourRead = true;
    }
  }

  // Gives the index of the node that an edge names, or records a fault and gives nothing. The
  // role, "source" or "target", is used only in the message.
  std::optional<std::uint32_t> FindEnd(const char* role, const std::string& nodeName) {
    // Fast path for nodeloom's own names, which number the nodes of a kind;
    // it finds exactly what the map would.
    if (const auto numbered = NumberedName(nodeName)) {
      const std::vector<std::uint32_t>& byNumber = numberedNodes[static_cast<int>(numbered->first)];
      // A number beyond the table or a gap in it is not yet a fault: names from kMaxNumbered on
      // are only in the map, so the search goes on there.
      if (numbered->second < byNumber.size() && byNumber[numbered->second] != kNoNode) {
        return byNumber[numbered->second];
      }
    }
    const auto found = nodeIndex.find(std::string_view(nodeName));
    if (found == nodeIndex.end()) {
      Fail(std::string("edge ") + role + " " + Quoted(nodeName) + " is not a node declared before it", elementLine);
      return std::nullopt;
    }
    return found->second.index;
  }

  void EndEdge() {
    // Messages are built only on a fault: this runs for every edge.
    auto between = [this] { return " from " + Quoted(edgeSource) + " to " + Quoted(edgeTarget); };
    std::optional<std::uint32_t> source = FindEnd("source", edgeSource);
    if (!source) return;
    std::optional<std::uint32_t> target = FindEnd("target", edgeTarget);
    if (!target) return;
    const TNodeKind sourceKind = doc.nodes[*source].kind;
    const TNodeKind targetKind = doc.nodes[*target].kind;
    TDocEdge edge{*source, *target, TEdgeKind::kLink};
    if (!hasEdgeClass) {
      if (!hasEdgeStyle) {
        return Fail("edge" + between() + " has neither a class nor the own style of a linking edge", elementLine);
      }
      if (sourceKind != targetKind) {
        return Fail("linking edge" + between() + " must join two users or two items", elementLine);
      }
    } else if (edgeClass == "rowEdge" || edgeClass == "columnEdge") {
      const bool users = edgeClass == "rowEdge";
      const TNodeKind kind = users ? TNodeKind::kUser : TNodeKind::kItem;
      if (sourceKind != kind || targetKind != kind) {
        return Fail(edgeClass + between() + " must join two " + (users ? "users" : "items"), elementLine);
      }
      if (!hasLabel) return Fail(edgeClass + between() + " has no <label> with its similarity", elementLine);
      const std::optional<double> weight = ParseSimilarity(label);
      if (!weight) {
        return Fail(edgeClass + between() + " has label " + Quoted(label) + ", which is not a number", elementLine);
      }
      if (!std::isfinite(*weight)) {
        return Fail(edgeClass + between() + " has label " + Quoted(label) + ", which is not a finite number",
                    elementLine);
      }
      edge.kind = users ? TEdgeKind::kUserUser : TEdgeKind::kItemItem;
      edge.weight = *weight;
    } else if (edgeClass == "refEdge") {
      if (sourceKind != TNodeKind::kUser || targetKind != TNodeKind::kItem) {
        return Fail("refEdge" + between() + " must join a user to an item", elementLine);
      }
      edge.kind = TEdgeKind::kUserItem;
    } else {
      return Fail("edge" + between() + " has class " + Quoted(edgeClass) + "; expected rowEdge, columnEdge or refEdge",
                  elementLine);
    }
    doc.edges.push_back(edge);
  }

  const std::string& name;  // the file, as messages name it
  TGraphDocument& doc;      // what is read goes here
  XML_Parser parser = nullptr;
  std::string error;  // the first fault, "FILE: line N: message"; empty while none

  std::vector<EElement> open;  // the open elements, innermost last
  int ignoredDepth = 0;        // > 0 inside a <dataref>, whose contents are skipped
  bool sawGraph = false;
  bool linkColourRead = false;  // the first linking edge's colour stands for all

  unsigned long elementLine = 0;  // where the current node or edge starts
  TDocNode current;               // the node being read
  std::string label;              // text of the current <label>
  bool hasLabel = false;          // the current node or edge has a <label>
  std::string edgeSource;
  std::string edgeTarget;
  std::string edgeClass;
  bool hasEdgeClass = false;
  bool hasEdgeStyle = false;  // the current edge has a <style> of its own

  // Holds each stored node by name. It is the full record; numberedNodes is only a shortcut to
  // part of it.
  std::unordered_map<std::string, TNodeEntry, TStringHash, std::equal_to<>> nodeIndex;
  // Node indexes by the N of "row_N" (users) and "column_N" (items); kNoNode
  // where no such node was read. Numbers from kMaxNumbered on use the map only.
  static constexpr std::uint32_t kNoNode = 0xffffffff;
  static constexpr std::uint32_t kMaxNumbered = 1 << 24;
  // Indexed by TNodeKind: 0 for users, 1 for items.
  std::vector<std::uint32_t> numberedNodes[2];
};

std::string SystemError() {
  return std::strerror(errno);
}

}  // namespace

TGraphDocument ParseGraphXml(std::string_view bytes, const std::string& name) {
  TGraphDocument doc;
  TGraphXmlParser parser(name, doc);
  const std::string encoding = DeclaredEncoding(bytes);
  if (ExpatReads(encoding)) {
    parser.Parse(bytes);
  } else {
    TToUtf8 converter(encoding, name);
    std::string text;
    converter.Convert(bytes, true, text);
    parser.ReadAsUtf8();
    parser.Parse(text);
  }
  return doc;
}

TGraphDocument ReadGraphXml(const std::string& path, TProgressLine* progress) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw EFileError("Cannot open file \"" + path + "\": " + SystemError());
  // A folder opens, and reads as an error only later; its size is no size.
  struct stat status {};
  if (::fstat(::fileno(file.get()), &status) != 0) {
    throw EFileError("Cannot open file \"" + path + "\": " + SystemError());
  }
  if (S_ISDIR(status.st_mode)) throw EFileError("Cannot open file \"" + path + "\": " + std::strerror(EISDIR));
  const long size = S_ISREG(status.st_mode) ? static_cast<long>(status.st_size) : 0;

  TGraphDocument doc;
  // An edge line takes 70 to 90 bytes; reserving for the shortest spares the
  // copies of a growing edge list of a million entries.
  if (size > 0) doc.edges.reserve(static_cast<std::size_t>(size) / 70);
  TGraphXmlParser parser(path, doc);
  constexpr int kChunk = 1 << 20;
  long done = 0;
  bool showing = false;
  auto advance = [&](std::size_t got) {
    done += static_cast<long>(got);
    if (progress != nullptr && !showing && parser.Line() > kProgressFromLine) {
      progress->Start("reading " + path);
      showing = true;
    }
    if (showing && size > 0) progress->Update(static_cast<int>(done * 100 / size));
  };
  auto read = [&](void* buffer) {
    const std::size_t got = std::fread(buffer, 1, kChunk, file.get());
    if (std::ferror(file.get())) throw EFileError("Cannot read file \"" + path + "\": " + SystemError());
    return got;
  };

  // The first chunk tells the character set. One that expat reads goes
  // straight into its buffer; any other is converted to UTF-8 on the way.
  std::string raw(kChunk, '\0');
  std::size_t got = read(raw.data());
  bool last = got < static_cast<std::size_t>(kChunk);
  const std::string encoding = DeclaredEncoding(std::string_view(raw.data(), got));
  if (ExpatReads(encoding)) {
    std::memcpy(parser.Buffer(kChunk), raw.data(), got);
    std::string().swap(raw);
    while (true) {
      parser.ParseBuffer(static_cast<int>(got), last);
      advance(got);
      if (last) break;
      void* buffer = parser.Buffer(kChunk);
      got = read(buffer);
      last = got < static_cast<std::size_t>(kChunk);
    }
  } else {
    TToUtf8 converter(encoding, path);
    parser.ReadAsUtf8();
    std::string text;
    while (true) {
      converter.Convert(std::string_view(raw.data(), got), last, text);
      parser.Feed(text, last);
      advance(got);
      if (last) break;
      got = read(raw.data());
      last = got < static_cast<std::size_t>(kChunk);
    }
  }
  if (showing) progress->Finish();
  return doc;
}
