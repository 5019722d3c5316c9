#include "export/node_data.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/text_list.h"
#include "platform/xml_text.h"
#include "prepare/delimited_text.h"
#include "table/TZelkPrimitiveTable.h"
#include "table/list_table.h"

namespace {

// A column's title as the id columns of ratings and names files are
// compared: "userId", "user_id" and "User ID" alike, lower case without '_'
// or blanks.
std::string IdColumnName(std::string_view title) {
  std::string name;
  for (const char c : AsciiLowercase(title)) {
    if (c != '_' && c != ' ') name += c;
  }
  return name;
}

// The first line of lines that is not blank, without a byte-order mark.
std::string_view FirstLine(const TTextList& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    std::string_view text = lines[i];
    if (i == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!IsBlankLine(text)) return text;
  }
  return {};
}

// "::" or "\t" when firstLine is cut at it into 3 or 4 fields, none empty,
// as the lines of MovieLens' ratings.dat, movies.dat and u.data are; else
// empty.
std::string_view DatSeparator(std::string_view firstLine) {
  const std::string_view separator = firstLine.find("::") != std::string_view::npos   ? "::"
                                     : firstLine.find('\t') != std::string_view::npos ? "\t"
                                                                                      : "";
  if (separator.empty()) return {};
  std::size_t fields = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = firstLine.find(separator, start);
    if (firstLine.substr(start, end == std::string_view::npos ? end : end - start).empty()) return {};
    ++fields;
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
  return fields >= 3 && fields <= 4 ? separator : std::string_view();
}

// When firstLine is the header of a file of one rating a line as users save
// it ("userId,movieId,rating,timestamp": a user column, then an item or
// movie column, then one or two more), or a line cut at "::" or tabs into 3
// or 4 fields (MovieLens' .dat files, u.data), what `option` wants instead
// and where it comes from: nodeloom-prepare turns such a file into
// nodeloom's inputs and the node data. Empty for any other line.
std::string RawRatingsHint(std::string_view firstLine, const std::string& path, std::string_view option) {
  const std::string prefix = std::filesystem::path(path).replace_extension().string();
  if (const std::string_view separator = DatSeparator(firstLine); !separator.empty()) {
    const std::string cut = separator == "::" ? "\"::\"" : "tabs";
    if (option == "--ratings") {
      return path + " is cut at " + cut + " (its first line is " + QuotedForMessage(firstLine) +
             "), as a ratings file of one rating a line may be: --ratings reads the file nodeloom read, such as the " +
             prefix + "-matrix.csv that nodeloom-prepare " + path + " writes.";
    }
    return path + " is cut at " + cut + " (its first line is " + QuotedForMessage(firstLine) +
           "), while --node-data reads a CSV file cut at commas, such as the PREFIX-items-data.csv that "
           "nodeloom-prepare writes when given it as the ratings or as --item-names.";
  }
  std::vector<std::string> fields;
  TFieldCutter cutter(firstLine, TSeparator::kComma);
  TField field;
  while (cutter.Next(field)) fields.push_back(IdColumnName(field.Text()));
  if (!cutter.Problem().empty() || fields.size() < 3 || fields.size() > 4) return "";
  if (fields[0] != "user" && fields[0] != "userid") return "";
  if (fields[1] != "item" && fields[1] != "itemid" && fields[1] != "movie" && fields[1] != "movieid") return "";
  std::string hint = path + " looks like a ratings file of one rating a line (its header is " +
                     QuotedForMessage(firstLine) + "): " + std::string(option);
  if (option == "--ratings") {
    hint += " reads the file nodeloom read, such as the " + prefix + "-matrix.csv that nodeloom-prepare ";
  } else {
    hint += " reads a file of one line a node, such as the " + prefix + "-items-data.csv that nodeloom-prepare ";
  }
  return hint + path + " writes.";
}

// The rated cells of a source file, looked up by user and item name.
class TRatingSource {
 public:
  explicit TRatingSource(const std::string& path) {
    lines.MapFromFile(path);
    // A file cut short while mapped reads as zeros: the cut is what is
    // reported, whatever the table or its error came to.
    lines.ReadCheckingFile([&] {
      if (FileHasTableHeader(path, 0, kRatingListHeader, 0)) {
        list = TListTable::ReadRatings(lines, path);
      } else {
        try {
          table = std::make_unique<TZelkPrimitiveTable>(lines, TTextSource{path, 1});
        } catch (const Exception&) {
          RethrowWithHint(std::current_exception(), RawRatingsHint(FirstLine(lines), path, "--ratings"));
        }
      }
    });
    // A rating list is nodeloom's own input, never a raw ratings file.
    if (!list) hint = RawRatingsHint(FirstLine(lines), path, "--ratings");
  }

  // What to say when the file names none of the document's ratings: empty,
  // or that the file is a ratings file nodeloom-prepare has not yet turned
  // into nodeloom's input.
  const std::string& Hint() const { return hint; }

  // The rating of user for item, or NaN when the file has none.
  double Find(std::string_view user, std::string_view item) const {
    if (list) {
      const int row = list->RowNames().IndexOf(user);
      const int column = list->ColumnNames().IndexOf(item);
      if (row < 0 || column < 0) return std::nan("");
      const std::int64_t cell = list->FindCell(row, column);
      return cell < 0 ? std::nan("") : list->Values(row)[static_cast<std::size_t>(cell) - list->FirstCell(row)];
    }
    const int row = table->RowNames().IndexOf(user);
    const int column = table->ColumnNames().IndexOf(item);
    if (row < 0 || column < 0 || !table->IsAvailable(row, column)) return std::nan("");
    return table->GetValue(row, column);
  }

 private:
  TTextList lines;
  std::unique_ptr<TListTable> list;
  std::unique_ptr<TZelkPrimitiveTable> table;
  std::string hint;
};

constexpr std::array<std::string_view, 9> kBuiltInNodeAttributes = {
    "kind", "label", "colour", "community", "degree", "similarity_degree", "user_item_degree", "x", "y"};

// What a header that reads as a node's line is told.
constexpr const char* kHeaderFirst =
    "the first line must be the header (the name column's title, then each field's name)";

// One line of a data file cut into its fields' texts.
struct TDataLine {
  int number = 0;
  std::vector<std::string> fields;
};

class TNodeDataReader {
 public:
  explicit TNodeDataReader(TGraphDocument& document) : doc(document) {
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
      nodesByName[AsciiLowercase(doc.nodes[i].label)].push_back(static_cast<std::uint32_t>(i));
    }
  }

  TJoinCount Read(const std::string& file) {
    path = file;
    paths.push_back(file);
    TTextList lines;
    lines.LoadFromFile(path);
    hint = RawRatingsHint(FirstLine(lines), path, "--node-data");
    bool haveHeader = false;
    std::vector<std::size_t> fieldOf;  // the document's field of each data column
    std::optional<TNodeKind> onlyKind;
    std::unordered_map<std::string, int> firstLineOf;  // lower-case name: its line
    TJoinCount count;
    for (int i = 0; i < lines.Count(); ++i) {
      std::string_view text = lines[i];
      if (i == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      if (IsBlankLine(text)) continue;
      const TDataLine line = Cut(text, i + 1);
      if (!haveHeader) {
        haveHeader = true;
        onlyKind = ReadHeader(line, fieldOf);
        continue;
      }
      ++count.total;
      if (line.fields.size() != fieldOf.size() + 1) {
        Fail(line.number, "the line has " + std::to_string(line.fields.size()) +
                              (line.fields.size() == 1 ? " field" : " fields") + "; the header names " +
                              std::to_string(fieldOf.size() + 1));
      }
      const std::string& name = line.fields[0];
      if (name.empty()) Fail(line.number, "the line has no name");
      const std::string key = AsciiLowercase(name);
      const auto [first, fresh] = firstLineOf.emplace(key, line.number);
      if (!fresh) {
        Fail(line.number, QuotedForMessage(name) + " is named again; first on line " + std::to_string(first->second));
      }
      for (std::size_t k = 1; k < line.fields.size(); ++k) RequireXmlText(line.number, "the value", line.fields[k]);
      const auto found = nodesByName.find(key);
      if (found == nodesByName.end()) continue;
      bool joined = false;
      for (const std::uint32_t node : found->second) {
        if (onlyKind && doc.nodes[node].kind != *onlyKind) continue;
        joined = true;
        for (std::size_t k = 1; k < line.fields.size(); ++k) {
          if (line.fields[k].empty()) continue;
          const std::size_t f = fieldOf[k - 1];
          TNodeField& field = doc.fields[f];
          std::string& value = field.values[node];
          if (!value.empty()) {
            Fail(line.number, QuotedForMessage(name) + " has a value of " + QuotedForMessage(field.name) + " from " +
                                  paths[sourceOf[f][node]] + " already");
          }
          value = line.fields[k];
          if (value.find('|') != std::string::npos) field.list = true;
          sourceOf[f][node] = static_cast<std::uint32_t>(paths.size() - 1);
        }
      }
      if (joined) ++count.joined;
    }
    if (!haveHeader) Fail(1, "the header needs a name column and at least one field");
    return count;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& message) const {
    if (hint.empty()) throw Exception(path + ": line " + std::to_string(line) + ": " + message);
    throw Exception(path + ": line " + std::to_string(line) + ": " + message + ". " + hint);
  }

  void RequireXmlText(int line, std::string_view what, std::string_view text) const {
    if (const std::optional<std::string> fault = FindXmlTextFault(text)) {
      Fail(line, std::string(what) + " " + QuotedForMessage(text) + ": " + *fault);
    }
  }

  TDataLine Cut(std::string_view text, int number) const {
    TDataLine line{number, {}};
    TFieldCutter cutter(text, TSeparator::kComma);
    TField field;
    while (cutter.Next(field)) line.fields.push_back(field.Text());
    if (!cutter.Problem().empty()) Fail(number, std::string(cutter.Problem()));
    return line;
  }

  // Takes the header's fields into doc.fields (a field already there from
  // another file is the same one) and returns the kind its name column
  // limits the join to, if any.
  std::optional<TNodeKind> ReadHeader(const TDataLine& line, std::vector<std::size_t>& fieldOf) {
    if (line.fields.size() < 2) Fail(line.number, "the header needs a name column and at least one field");
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t k = 1; k < line.fields.size(); ++k) {
      const std::string& name = line.fields[k];
      if (name.empty()) Fail(line.number, "the header's field " + std::to_string(k + 1) + " has no name");
      RequireXmlText(line.number, "the field name", name);
      double number = 0;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
      if (error == std::errc() && end == name.data() + name.size()) {
        Fail(line.number, "the header's field " + std::to_string(k + 1) + " is named " + QuotedForMessage(name) +
                              ", a number: " + kHeaderFirst);
      }
      const std::string lower = AsciiLowercase(name);
      if (!seen.emplace(lower, k).second) {
        Fail(line.number, "the header names the field " + QuotedForMessage(name) + " twice");
      }
      if (IsBuiltInNodeAttribute(lower)) {
        Fail(line.number, "the field " + QuotedForMessage(name) + " is one every export gives a node already");
      }
      std::size_t index = 0;
      while (index < doc.fields.size() && AsciiLowercase(doc.fields[index].name) != lower) ++index;
      if (index == doc.fields.size()) {
        doc.fields.push_back({name, false, std::vector<std::string>(doc.nodes.size())});
        sourceOf.emplace_back(doc.nodes.size());
      }
      fieldOf.push_back(index);
    }
    const std::string nameColumn = AsciiLowercase(line.fields[0]);
    // A file without its header: its first node's line would be taken for
    // the header, and its values for the fields' names.
    if (nodesByName.contains(nameColumn)) {
      Fail(line.number,
           "the header's name column " + QuotedForMessage(line.fields[0]) + " is a node's name: " + kHeaderFirst);
    }
    const std::string idColumn = IdColumnName(line.fields[0]);
    if (idColumn == "user" || idColumn == "userid") return TNodeKind::kUser;
    if (idColumn == "item" || idColumn == "itemid" || idColumn == "movie" || idColumn == "movieid") {
      return TNodeKind::kItem;
    }
    return std::nullopt;
  }

  TGraphDocument& doc;
  std::string path;                // the file being read
  std::string hint;                // what a fault of this file adds to its message, if anything
  std::vector<std::string> paths;  // every file read, in order
  std::unordered_map<std::string, std::vector<std::uint32_t>> nodesByName;  // lower-case label: its nodes
  // Per field of doc.fields, per node: the file (in paths) its value came from.
  std::vector<std::vector<std::uint32_t>> sourceOf;
};

}  // namespace

bool IsNumericField(const TNodeField& field) {
  bool any = false;
  for (const std::string& value : field.values) {
    if (value.empty()) continue;
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return false;
    any = true;
  }
  return any;
}

bool IsBuiltInNodeAttribute(std::string_view name) {
  for (const std::string_view builtIn : kBuiltInNodeAttributes) {
    if (name == builtIn) return true;
  }
  return false;
}

TJoinCount JoinRatings(TGraphDocument& doc, const std::string& path) {
  const TRatingSource source(path);
  TJoinCount count;
  for (TDocEdge& edge : doc.edges) {
    if (edge.kind != TEdgeKind::kUserItem) continue;
    ++count.total;
    edge.weight = source.Find(doc.nodes[edge.source].label, doc.nodes[edge.target].label);
    if (!std::isnan(edge.weight)) ++count.joined;
  }
  if (count.total > 0 && count.joined == 0) {
    std::string message =
        path + ": none of the document's " + std::to_string(count.total) + " user-item edges is a rating of this file";
    if (!source.Hint().empty()) message += ". " + source.Hint();
    throw Exception(message);
  }
  doc.hasRatings = true;
  return count;
}

std::vector<TJoinCount> JoinNodeData(TGraphDocument& doc, const std::vector<std::string>& paths) {
  TNodeDataReader reader(doc);
  std::vector<TJoinCount> counts;
  for (const std::string& path : paths) counts.push_back(reader.Read(path));
  return counts;
}
