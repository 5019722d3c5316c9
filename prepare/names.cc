#include "prepare/names.h"

#include <cstring>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "prepare/delimited_text.h"

namespace {

std::string Hex(unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 15];
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

}  // namespace

bool HoldsControlByte(std::string_view name, unsigned char* byte) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      *byte = c;
      return true;
    }
  }
  return false;
}

TNameFile ReadNameFile(const std::string& path) {
  const TFileBytes file = ReadWholeFile(path);
  const char* data = file.data.get();
  std::size_t position = 0;
  if (file.size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) position = 3;
  TNameFile result;
  std::unordered_map<std::string, std::uint64_t> firstLine;
  bool detected = false;
  TSeparator separator = TSeparator::kComma;
  for (std::uint64_t lineNumber = 1; position < file.size; ++lineNumber) {
    std::size_t next = 0;
    const std::size_t length = LineLength(data + position, file.size - position, &next);
    const std::string_view line(data + position, length);
    position += next;
    if (IsBlankLine(line)) continue;
    if (!detected) {
      separator = DetectSeparator(line);
      detected = true;
    }
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    TFieldCutter cutter(line, separator);
    TField idField, nameField;
    const bool haveId = cutter.Next(idField);
    bool haveName = false;
    std::string name;
    if (haveId && separator == TSeparator::kBlanks) {
      const std::size_t rest = static_cast<std::size_t>(idField.raw.data() + idField.raw.size() - line.data());
      std::string_view tail = line.substr(rest);
      while (!tail.empty() && (tail.front() == ' ' || tail.front() == '\t')) tail.remove_prefix(1);
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.remove_suffix(1);
      haveName = !tail.empty();
      name = std::string(tail);
    } else if (haveId) {
      haveName = cutter.Next(nameField);
      if (haveName) name = nameField.Text();
    }
    if (!cutter.Problem().empty()) throw Exception(where + std::string(cutter.Problem()));
    if (!haveName) throw Exception(where + "expected an id and a name");
    unsigned char byte = 0;
    if (HoldsControlByte(name, &byte)) throw Exception(where + "the name holds the control byte " + Hex(byte));
    std::string id = idField.Text();
    auto [it, added] = firstLine.try_emplace(id, lineNumber);
    if (!added) {
      throw Exception(where + "id \"" + id + "\" is named again; first named on line " + std::to_string(it->second));
    }
    result.names.emplace(std::move(id), std::move(name));
  }
  return result;
}

std::vector<std::string> MakeDisplayNames(const std::vector<std::string>& ids, const TNameFile* file) {
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (const std::string& id : ids) {
    std::string name = id;
    if (file != nullptr) {
      auto it = file->names.find(id);
      if (it != file->names.end() && !it->second.empty()) name = it->second;
    }
    for (char& c : name) {
      if (c == '"') c = '\'';
    }
    names.push_back(std::move(name));
  }
  // Rounds of disambiguation: the ids first, then positions, which are
  // unique whatever the letter case.
  for (int round = 0;; ++round) {
    std::unordered_map<std::string, int> count;
    for (const std::string& name : names) ++count[Folded(name)];
    std::vector<std::size_t> colliding;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (count[Folded(names[k])] > 1) colliding.push_back(k);
    }
    if (colliding.empty()) break;
    if (round >= 16) throw Exception("cannot make the names of " + ids[colliding[0]] + " unique");
    for (std::size_t k : colliding) {
      names[k] += " [";
      if (round == 0) {
        for (char c : ids[k]) names[k].push_back(c == '"' ? '\'' : c);
      } else {
        names[k] += '#';
        names[k] += std::to_string(k + 1);
      }
      names[k] += ']';
    }
  }
  return names;
}

std::string NameField(std::string_view name) {
  if (name.find_first_of(" \t,") == std::string_view::npos) return std::string(name);
  std::string field;
  field.reserve(name.size() + 2);
  field.push_back('"');
  field.append(name);
  field.push_back('"');
  return field;
}
