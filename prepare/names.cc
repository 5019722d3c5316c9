/*
 * Reads id and name lines into maps, turns ids and those maps into unique display names, and
 * quotes a name for a table where needed. ReadNameFile cuts each line into fields, tests and where
 * allowed recodes the name and the fields after it, and stores them under the id's unchanged
 * bytes. MakeDisplayNames looks ids up by those same bytes, so an id must match exactly to get its
 * name. Its results hold no double quote, which is what NameField expects of its input.
 */
#include "prepare/names.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/message_text.h"
#include "platform/xml_text.h"
#include "prepare/delimited_text.h"

namespace {

// Only a to z change; bytes of 0x80 and up pass through, so two names differing in the case of an
// accented letter do not count as equal.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// The characters of Windows-1252's bytes 0x80 to 0x9F (0: undefined); from
// 0xA0 up it is Latin-1, each byte its own code point.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A name read as Windows-1252, written as UTF-8. Throws for the bytes that
// Windows-1252 leaves undefined; where starts the message with the place.
std::string FromWindows1252(std::string_view text, const std::string& where) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 8);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      utf8.push_back(static_cast<char>(byte));
      continue;
    }
    // From 0xA0 up the byte is its own code point; below that the table decides, and its 0 marks
    // an undefined byte.
    const char32_t code = byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
    if (code == 0) {
      throw Exception(where + "the name is not UTF-8, and the byte " + Hex(byte) +
                      " is no character of Windows-1252 either");
    }
    // Each code here fits in 16 bits, so two or three bytes are enough. 0xE9 gives 0xC3 0xA9; byte
    // 0x80 becomes 0x20AC and gives 0xE2 0x82 0xAC.
    if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return utf8;
}

}  // namespace

bool HoldsControlByte(std::string_view name, unsigned char* byte) {
  for (char ch : name) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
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
  std::string_view text(file.data.get(), file.size);
  std::size_t position = 0;
  const bool marked = text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0;
  if (marked) position = 3;
  TNameFile result;
  // Each name on its own: one Latin-1 name among UTF-8 ones leaves the
  // others as they are, and ids are never recoded, so they match the
  // ratings' ids byte for byte.
  const bool recodeNames = !marked && DocumentEncoding().empty();
  const char* data = text.data();
  const std::size_t size = text.size();
  std::unordered_map<std::string, std::uint64_t> firstLine;
  bool detected = false;
  TSeparator separator = TSeparator::kComma;
  // The count rises for blank lines too, so the numbers in messages match the file's own lines.
  for (std::uint64_t lineNumber = 1; position < size; ++lineNumber) {
    std::size_t next = 0;
    const std::size_t length = LineLength(data + position, size - position, &next);
    const std::string_view line(data + position, length);
    position += next;
    if (IsBlankLine(line)) continue;
    // The first line that is not blank, even a header, settles the separator for the whole file.
    if (!detected) {
      separator = DetectSeparator(line);
      detected = true;
    }
    const std::string where = AtLine(path, lineNumber);
    TFieldCutter cutter(line, separator);
    TField idField, nameField;
    const bool haveId = cutter.Next(idField);
    bool haveName = false;
    std::string name;
    if (haveId && separator == TSeparator::kBlanks) {
      // The name is cut from the line itself, not by the cutter, so blanks inside it survive: "7
      // Seven  Samurai " gives "Seven  Samurai" with both inner spaces.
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
    std::vector<std::string> further;
    // Reading on to the last field also lets the cutter meet quote problems late in the line,
    // which the next test reports.
    if (haveName && separator != TSeparator::kBlanks) {
      TField field;
      while (cutter.Next(field)) further.push_back(field.Text());
    }
    // Tested before the missing name, so that a line such as 1,"open is reported for its unclosed
    // quote.
    if (!cutter.Problem().empty()) throw Exception(where + std::string(cutter.Problem()));
    if (!haveName) throw Exception(where + "expected an id and a name");
    bool recoded = false;  // the name was read as Windows-1252
    // The name and the fields after it go into UTF-8 documents alike.
    auto check = [&](std::string& value, const char* what) {
      unsigned char byte = 0;
      if (HoldsControlByte(value, &byte)) throw Exception(where + what + " holds the control byte " + Hex(byte));
      // Recoding comes before the document check, which would otherwise refuse the bytes that
      // recoding can turn into characters.
      if (recodeNames && !IsStrictUtf8(value)) {
        value = FromWindows1252(value, where);
        // Comparing addresses keeps recoded further fields out of the count, which is of names
        // only.
        recoded = recoded || &value == &name;
      }
      // "it holds ..." becomes "the name holds ...".
      if (const std::optional<std::string> fault = FindXmlTextFault(value)) {
        throw Exception(where + what + " " + fault->substr(3));
      }
    };
    check(name, "the name");
    for (std::string& field : further) check(field, "a field after the name");
    if (recoded) ++result.namesReadAsWindows1252;
    std::string id = idField.Text();
    if (result.firstId.empty()) result.firstId = id;
    // On a repeat try_emplace leaves the stored line number as it was, so the message can name the
    // first line.
    auto [it, added] = firstLine.try_emplace(id, lineNumber);
    if (!added) {
      throw Exception(where + "id " + QuotedForMessage(id) + " is named again; first named on line " +
                      std::to_string(it->second));
    }
    // The id is copied here and moved only in the statement after, so these two must keep their
    // order.
    if (!further.empty()) result.further.emplace(id, std::move(further));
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
      // An id that is not listed, or is listed with an empty name, keeps itself as its name.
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
    // Collisions are gathered before any name changes, so every member of a group gets a suffix.
    // With ids x, X and "x [X]", round 0 makes "x [x]" and "X [X]"; all three then fold alike, and
    // round 1 appends [#1], [#2] and [#3].
    std::vector<std::size_t> colliding;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (count[Folded(names[k])] > 1) colliding.push_back(k);
    }
    if (colliding.empty()) break;
    // A suffixed name can equal one that already looked like it, which calls for another round;
    // the limit ends the loop with an error.
    if (round >= 16) throw Exception("cannot make the names of " + ids[colliding[0]] + " unique");
    for (std::size_t k : colliding) {
      names[k] += " [";
      if (round == 0) {
        // The id's own double quotes are replaced too, or the suffix would bring back what was
        // removed from the name above.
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
  return Quoted(name);
}
