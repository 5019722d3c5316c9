#include "driver/error_hints.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/text_list.h"
#include "table/TZelkNameList.h"
#include "table/TZelkPrimitiveTable.h"

namespace {

// How a similarity file's names stand against the source data matrix.
struct TNamesCheck {
  int otherKind = -1;  // index of the first name of the other kind only, -1 for none
  int neither = -1;    // index of the first name of neither kind, -1 for none
};

// own: the matrix's names of the kind the file is for; other: those of the
// other kind. Names are matched as the tables match them, ignoring case.
TNamesCheck CheckNames(const TZelkNameList& names, const TZelkNameList& own, const TZelkNameList& other) {
  TNamesCheck check;
  for (int k = 0; k < names.Count(); ++k) {
    if (own.IndexOf(names[k]) >= 0) continue;
    if (other.IndexOf(names[k]) < 0) {
      check.neither = k;
      break;
    }
    if (check.otherKind < 0) check.otherKind = k;
  }
  return check;
}

// One similarity file as the command line gave it, and the words for it.
struct TSimilarityFile {
  const std::string& path;
  std::string_view place;      // its place on the command line: "second"
  std::string_view kinds;      // the kind it is for: "users"
  std::string_view ownOne;     // one of that kind: "a user"
  std::string_view ownAxis;    // where that kind stands in the matrix: "rows"
  std::string_view otherOne;   // one of the other kind: "an item"
  std::string_view otherAxis;  // where the other kind stands: "columns"
  const TZelkNameList& names;  // its names, in row order
  TNamesCheck check;

  std::string Given() const {
    return path + ", given " + std::string(place) + " for the " + std::string(kinds) + "' similarities,";
  }
  std::string Name(int index) const {
    std::string quoted = "\"";
    quoted += names[index];
    quoted += '"';
    return quoted;
  }
};

std::string OneFileHint(const TSimilarityFile& file, const std::string& sourcePath) {
  if (file.check.neither >= 0) {
    return file.Given() + " names " + file.Name(file.check.neither) + ", which is neither a user nor an item of " +
           sourcePath + ": the " + std::string(file.kinds) + "' similarities must name the " + std::string(file.kinds) +
           " of " + sourcePath + ", its " + std::string(file.ownAxis) + ".";
  }
  return file.Given() + " names " + file.Name(file.check.otherKind) + ", " + std::string(file.otherOne) + " of " +
         sourcePath + " (one of its " + std::string(file.otherAxis) + "), where " + std::string(file.ownOne) +
         " was expected: the users' similarities come second, the items' third.";
}

}  // namespace

std::string SimilarityNamesHint(const TRunArguments& run, const TZelkPrimitiveTable& source,
                                const TZelkPrimitiveTable& users, const TZelkPrimitiveTable& items) {
  return SimilarityNamesHint(run, source.RowNames(), source.ColumnNames(), users.RowNames(), items.RowNames());
}

std::string SimilarityNamesHint(const TRunArguments& run, const TZelkNameList& sourceUsers,
                                const TZelkNameList& sourceItems, const TZelkNameList& users,
                                const TZelkNameList& items) {
  const TSimilarityFile usersFile{.path = run.usersSimsPath,
                                  .place = "second",
                                  .kinds = "users",
                                  .ownOne = "a user",
                                  .ownAxis = "rows",
                                  .otherOne = "an item",
                                  .otherAxis = "columns",
                                  .names = users,
                                  .check = CheckNames(users, sourceUsers, sourceItems)};
  const TSimilarityFile itemsFile{.path = run.itemsSimsPath,
                                  .place = "third",
                                  .kinds = "items",
                                  .ownOne = "an item",
                                  .ownAxis = "columns",
                                  .otherOne = "a user",
                                  .otherAxis = "rows",
                                  .names = items,
                                  .check = CheckNames(items, sourceItems, sourceUsers)};
  const auto namesOtherKind = [](const TSimilarityFile& file) {
    return file.check.neither < 0 && file.check.otherKind >= 0;
  };
  if (namesOtherKind(usersFile) && namesOtherKind(itemsFile)) {
    return usersFile.Given() + " names items of " + run.sourceDataPath + " (" +
           usersFile.Name(usersFile.check.otherKind) + " is one of its columns), and " + itemsFile.Given() +
           " names its users (" + itemsFile.Name(itemsFile.check.otherKind) +
           " is one of its rows): the two similarity files seem to be in swapped order; give the users' similarities "
           "second and the items' third.";
  }
  std::string hint;
  for (const TSimilarityFile* file : {&usersFile, &itemsFile}) {
    if (file->check.neither < 0 && file->check.otherKind < 0) continue;
    if (!hint.empty()) hint += " ";
    hint += OneFileHint(*file, run.sourceDataPath);
  }
  return hint;
}

std::string RatingListHint(const TTextList& lines, const std::string& path, const std::string& message) {
  // Only the reader's duplicate error at a row line is looked at further,
  // and then only the lines up to it, so other failures cost nothing here.
  const std::string place = path + ": line ";
  if (!message.starts_with(place)) return "";
  int lineNumber = 0;
  const char* digits = message.data() + place.size();
  const auto [end, failure] = std::from_chars(digits, message.data() + message.size(), lineNumber);
  if (failure != std::errc() || lineNumber < 3 || lineNumber > lines.Count()) return "";

  const TZelkPrimitiveTable splitter;
  std::vector<std::string> fields;
  const auto firstField = [&](int index) -> const std::string& {
    fields.clear();
    splitter.SplitLine(lines[index], fields);
    return fields.front();
  };
  const std::string name = firstField(lineNumber - 1);
  if (message != place + std::to_string(lineNumber) + ": The row named \"" + name + "\" was already existing.") {
    return "";
  }
  // The earlier row is the first whose name is this one ignoring case, as
  // the table matches names.
  TZelkNameList repeated;
  repeated.Append(name);
  for (int index = 1; index < lineNumber - 1; ++index) {
    const std::string& earlier = firstField(index);
    if (repeated.IndexOf(earlier) < 0) continue;
    if (earlier != name) return "";
    return "The first column names \"" + name + "\" on lines " + std::to_string(index + 1) + " and " +
           std::to_string(lineNumber) +
           ", as a file of one rating a line (user, item, value) does, while nodeloom reads a matrix of one line per "
           "user: run nodeloom-prepare " +
           path + " first, which writes that matrix and the two similarity files.";
  }
  return "";
}
