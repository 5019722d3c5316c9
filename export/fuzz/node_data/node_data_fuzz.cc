// Fuzz target for nodeloom-export's node data reader (--node-data FILE).
//
// Each input is written to a file and joined onto a small fixed document
// whose users and items share some labels, differ in others only by letter
// case, and hold blanks, quotes and non-ASCII text. The reader either refuses
// the file with a message "<path>: line N: ..." whose N is a line the file
// has, or fills doc.fields so that: no field is named twice (ignoring case),
// by a number or by a built-in attribute's name, every field holds a value
// slot per node and every value is text XML can hold, a field is a list
// exactly when one of its values holds '|', and no more lines joined than
// were read.
//
// The same bytes are read again as the user's tools might have saved them:
// with a byte-order mark put in front, and with every line end made CRLF.
// Both must give the same fields or the same message. The file is then read
// as two files at once (a copy under a second name): that must fail, naming
// the first file, exactly when the first reading gave some node a value, and
// else give the same fields. Last, the joined document is written as GraphML
// and read back with expat: it must be well-formed and give back every value.
#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "export/graph_analysis.h"
#include "export/graph_document.h"
#include "export/graphml_writer.h"
#include "export/node_data.h"
#include "export/output_sink.h"
#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/xml_text.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// A letter and a number, as "n3": a node's name, or a field's GraphML key.
std::string Numbered(char letter, std::size_t number) {
  std::string text(1, letter);
  text += std::to_string(number);
  return text;
}

// Users and items; "1" and "Heat" are both a user's and an item's label, and
// "ann" and "ANN" differ only in case.
TGraphDocument FixedDocument() {
  TGraphDocument doc;
  doc.graphId = "fuzz";
  const std::vector<std::pair<std::string, TNodeKind>> labels = {
      {"1", TNodeKind::kUser},       {"2", TNodeKind::kUser},
      {"ann", TNodeKind::kUser},     {"Heat", TNodeKind::kUser},
      {"1", TNodeKind::kItem},       {"ANN", TNodeKind::kItem},
      {"Heat", TNodeKind::kItem},    {"Toy Story", TNodeKind::kItem},
      {"a \"b\"", TNodeKind::kItem}, {"Am\xC3\xA9lie", TNodeKind::kItem}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    doc.nodes.push_back({Numbered('n', i), labels[i].first, labels[i].second});
  }
  doc.edges.push_back({0, 1, TEdgeKind::kUserUser, 0.5});
  doc.edges.push_back({4, 5, TEdgeKind::kItemItem, 0.25});
  doc.edges.push_back({0, 4, TEdgeKind::kUserItem});
  return doc;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Fail("the input is written", path);
}

// What one reading came to: the fields, or the whole message.
struct TOutcome {
  std::vector<TNodeField> fields;
  std::vector<TJoinCount> counts;
  std::optional<std::string> error;
};

TOutcome Join(TGraphDocument& doc, const std::vector<std::string>& paths) {
  TOutcome outcome;
  try {
    outcome.counts = JoinNodeData(doc, paths);
    outcome.fields = doc.fields;
  } catch (const Exception& error) {
    outcome.error = error.what();
  }
  return outcome;
}

bool SameFields(const std::vector<TNodeField>& first, const std::vector<TNodeField>& second) {
  if (first.size() != second.size()) return false;
  for (std::size_t f = 0; f < first.size(); ++f) {
    if (first[f].name != second[f].name || first[f].list != second[f].list || first[f].values != second[f].values) {
      return false;
    }
  }
  return true;
}

std::string Describe(const TOutcome& outcome) {
  if (outcome.error) return "error: " + *outcome.error;
  std::string text;
  for (const TNodeField& field : outcome.fields) {
    text += field.name + (field.list ? " (list):" : ":");
    for (const std::string& value : field.values) text += " [" + value + "]";
    text += "\n";
  }
  return text;
}

void RequireSame(const TOutcome& first, const TOutcome& second, const char* what) {
  if (first.error != second.error || (!first.error && !SameFields(first.fields, second.fields))) {
    Fail(what, Describe(first) + "\nagainst\n" + Describe(second));
  }
}

// Lines as the reader counts them: ended by CR, LF or CRLF; a last line
// without an end counts too.
int LineCount(std::string_view bytes) {
  int lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) ++lines;
  }
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') ++lines;
  return lines;
}

// The line a message "<path>: line N: ..." names, or 0 when it has no such form.
int PlacedLine(std::string_view message, const std::string& path) {
  const std::string lead = path + ": line ";
  if (!message.starts_with(lead)) return 0;
  std::size_t at = lead.size();
  int line = 0;
  while (at < message.size() && message[at] >= '0' && message[at] <= '9' && line < 100000000) {
    line = line * 10 + (message[at++] - '0');
  }
  return message.substr(at, 2) == ": " ? line : 0;
}

void CheckFields(const TGraphDocument& doc, const TOutcome& outcome) {
  const std::vector<TNodeField>& fields = outcome.fields;
  std::map<std::string, std::size_t> names;
  for (const TNodeField& field : fields) {
    const std::string lower = AsciiLowercase(field.name);
    if (field.name.empty()) Fail("a field has a name", Describe(outcome));
    if (!names.emplace(lower, 0).second) Fail("no field is named twice", Describe(outcome));
    if (IsBuiltInNodeAttribute(lower)) Fail("no field takes a built-in name", Describe(outcome));
    if (FindXmlTextFault(field.name)) Fail("a field's name is XML text", Describe(outcome));
    double number = 0;
    const auto [end, error] = std::from_chars(field.name.data(), field.name.data() + field.name.size(), number);
    if (error == std::errc() && end == field.name.data() + field.name.size()) {
      Fail("no field is named by a number", Describe(outcome));
    }
    if (field.values.size() != doc.nodes.size()) Fail("a field has a value slot per node", Describe(outcome));
    bool list = false;
    for (const std::string& value : field.values) {
      if (FindXmlTextFault(value)) Fail("a value is XML text", Describe(outcome));
      if (value.find('|') != std::string::npos) list = true;
    }
    if (list != field.list) Fail("a field is a list exactly when a value holds '|'", Describe(outcome));
  }
  for (const TJoinCount& count : outcome.counts) {
    if (count.joined > count.total) Fail("no more lines joined than read", Describe(outcome));
  }
}

bool AnyValue(const std::vector<TNodeField>& fields) {
  for (const TNodeField& field : fields) {
    for (const std::string& value : field.values) {
      if (!value.empty()) return true;
    }
  }
  return false;
}

// ---- GraphML read back -----------------------------------------------------

// The data of the nodes of a GraphML document: per node id, per key, the text.
struct TGraphMlReading {
  std::map<std::string, std::map<std::string, std::string>> data;
  std::string node;
  std::string key;
  bool inData = false;
};

void OnStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
  auto* reading = static_cast<TGraphMlReading*>(userData);
  std::map<std::string, std::string> named;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) named[a[0]] = a[1];
  const std::string_view element(name);
  if (element == "node") {
    reading->node = named["id"];
    reading->data[reading->node];
  } else if (element == "data" && !reading->node.empty()) {
    reading->key = named["key"];
    reading->inData = true;
    reading->data[reading->node][reading->key];
  }
}

void OnEnd(void* userData, const XML_Char* name) {
  auto* reading = static_cast<TGraphMlReading*>(userData);
  const std::string_view element(name);
  if (element == "node") reading->node.clear();
  if (element == "data") reading->inData = false;
}

void OnText(void* userData, const XML_Char* text, int length) {
  auto* reading = static_cast<TGraphMlReading*>(userData);
  if (reading->inData) reading->data[reading->node][reading->key].append(text, static_cast<std::size_t>(length));
}

void CheckGraphMl(const TGraphDocument& doc) {
  TStringSink sink;
  WriteGraphMl(doc, AnalyseGraph(doc), sink);
  const std::string& xml = sink.Text();
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                       &XML_ParserFree);
  TGraphMlReading reading;
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    Fail("GraphML is well-formed", std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + "\n" + xml);
  }
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    const std::map<std::string, std::string>& data = reading.data[doc.nodes[i].name];
    for (std::size_t f = 0; f < doc.fields.size(); ++f) {
      const std::string& value = doc.fields[f].values[i];
      const auto found = data.find(Numbered('f', f));
      const std::string readBack = found == data.end() ? std::string() : found->second;
      if (readBack != value) Fail("GraphML gives back each value", value + "\nagainst\n" + readBack + "\n" + xml);
    }
  }
}

// The two files inputs are written to, in the temporary folder: one pair
// per process, so that parallel fuzzing processes do not share them, removed
// when the process ends normally.
struct TInputFiles {
  std::string first = Named("");
  std::string second = Named("-2");

  static std::string Named(const std::string& tail) {
    return (std::filesystem::temp_directory_path() /
            ("nodeloom-node-data-fuzz-" + std::to_string(getpid()) + tail + ".csv"))
        .string();
  }
  ~TInputFiles() {
    std::error_code unused;
    std::filesystem::remove(first, unused);
    std::filesystem::remove(second, unused);
  }
};

const TInputFiles& InputFiles() {
  static const TInputFiles files;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& path = InputFiles().first;

  WriteFile(path, bytes);
  TGraphDocument doc = FixedDocument();
  const TOutcome plain = Join(doc, {path});
  if (plain.error) {
    const int line = PlacedLine(*plain.error, path);
    if (line < 1 || line > std::max(LineCount(bytes), 1))
      Fail("a message names the file and a line it has", *plain.error);
  } else {
    CheckFields(doc, plain);
  }

  // With a byte-order mark in front (when it has none).
  if (!bytes.starts_with("\xEF\xBB\xBF")) {
    std::string withMark = "\xEF\xBB\xBF";
    withMark.append(bytes);
    WriteFile(path, withMark);
    TGraphDocument marked = FixedDocument();
    RequireSame(plain, Join(marked, {path}), "a byte-order mark changes nothing");
  }

  // With CRLF line ends: an LF not after a CR gets one.
  std::string crlf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) crlf += '\r';
    crlf += bytes[i];
  }
  WriteFile(path, crlf);
  {
    TGraphDocument windows = FixedDocument();
    RequireSame(plain, Join(windows, {path}), "CRLF line ends change nothing");
  }

  // The file twice, under two names.
  WriteFile(path, bytes);
  WriteFile(InputFiles().second, bytes);
  if (!plain.error) {
    TGraphDocument twice = FixedDocument();
    const TOutcome both = Join(twice, {path, InputFiles().second});
    if (AnyValue(plain.fields)) {
      const bool namesFirst = both.error && both.error->starts_with(InputFiles().second + ": line ") &&
                              both.error->find(" from " + path + " already") != std::string::npos;
      if (!namesFirst) Fail("a second file giving the same values is refused, naming the first", Describe(both));
    } else {
      RequireSame(plain, both, "a second file giving no value changes nothing");
    }
    CheckGraphMl(doc);
  }
  return 0;
}
