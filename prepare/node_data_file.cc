/*
 * Builds a comma-separated table of what is known about each node beside its ratings: name,
 * further name-file fields, rating count and mean. The number of further fields is settled first,
 * over the whole name file, so that the header and every line get the same number of columns.
 * Position ties the inputs together: ids[i], names[i] and row i of rows must be the same node.
 */
#include "prepare/node_data_file.h"

#include <charconv>
#include <unordered_set>

#include "platform/ascii_case.h"

namespace {

// The mean with at most three decimals, trailing zeros dropped.
std::string MeanText(double mean) {
  char text[64];
  // The fixed format pads to three decimals, so 4 comes as "4.000" and is cut to "4." and then
  // "4", while 3.8716 becomes "3.872".
  const auto result = std::to_chars(text, text + sizeof text, mean, std::chars_format::fixed, 3);
  std::string_view shown(text, static_cast<std::size_t>(result.ptr - text));
  while (shown.ends_with('0')) shown.remove_suffix(1);
  if (shown.ends_with('.')) shown.remove_suffix(1);
  // A small negative mean such as -0.0004 is rounded to "-0.000" and trimmed to "-0".
  if (shown == "-0") shown = "0";
  return std::string(shown);
}

}  // namespace

std::string DataField(std::string_view text) {
  const bool blankEnd =
      !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' || text.back() == '\t');
  if (!blankEnd && text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void WriteNodeData(TAtomicFile& file, std::string_view kind, const std::vector<std::string>& ids,
                   const std::vector<std::string>& names, const TSparseRows& rows, const TNameFile* nameFile) {
  // The further fields' names: the first line's, when it is a header.
  std::size_t furtherCount = 0;
  const std::vector<std::string>* header = nullptr;
  if (nameFile != nullptr) {
    for (const auto& [id, fields] : nameFile->further) furtherCount = std::max(furtherCount, fields.size());
    const std::unordered_set<std::string_view> known(ids.begin(), ids.end());
    const auto first = nameFile->further.find(nameFile->firstId);
    if (first != nameFile->further.end() && !known.contains(nameFile->firstId)) header = &first->second;
  }
  std::unordered_set<std::string> taken{AsciiLowercase(kind), "ratings", "mean rating"};
  std::string text(kind);
  for (std::size_t k = 0; k < furtherCount; ++k) {
    std::string name = header != nullptr && k < header->size() ? (*header)[k] : "";
    // The id is field 1 and the name field 2 of a line, so k = 0 is "field 3".
    if (name.empty() || taken.contains(AsciiLowercase(name))) name = "field " + std::to_string(k + 3);
    taken.insert(AsciiLowercase(name));
    text += ',';
    text += DataField(name);
  }
  text += ",ratings,mean rating\r\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += DataField(names[i]);
    const std::vector<std::string>* further = nullptr;
    if (nameFile != nullptr) {
      const auto found = nameFile->further.find(ids[i]);
      if (found != nameFile->further.end()) further = &found->second;
    }
    for (std::size_t k = 0; k < furtherCount; ++k) {
      text += ',';
      if (further != nullptr && k < further->size()) text += DataField((*further)[k]);
    }
    const std::span<const double> values = rows.Values(static_cast<int>(i));
    double sum = 0;
    for (const double value : values) sum += value;
    text += ',';
    text += std::to_string(values.size());
    text += ',';
    text += values.empty() ? std::string() : MeanText(sum / static_cast<double>(values.size()));
    text += "\r\n";
    // Handing the text over from 64 KiB on keeps memory bounded however many ids there are; the
    // last piece goes after the loop.
    if (text.size() >= (1 << 16)) {
      file.Write(text);
      text.clear();
    }
  }
  file.Write(text);
}
