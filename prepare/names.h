// Names: the row and column names that the three written tables give users
// and items, from their ids and optional name files.
//
// A name file holds one id and its name a line, id first (MovieLens
// movies.csv: movieId,title,genres; movies.dat: MovieID::Title::Genres);
// the fields after the name are kept as they are (read by the same rules
// as the name, recoding included) for the node data files
// (prepare/node_data_file.h), and play no part in the names. Its separator is detected from its
// first line that is not blank, by the rules of ratings files
// (prepare/delimited_text.h), quoted fields included; in the blanks form the
// name is the rest of the line after the id. A UTF-8 byte-order mark and
// blank lines are skipped. A line whose id is none of the ids named (a
// header such as movieId,title) is ignored, so a header needs no marking.
//
// Ids are taken as the bytes they are, never recoded, and match the ratings'
// ids byte for byte. Where nodeloom's documents need UTF-8 (a UTF-8 or ASCII
// locale, platform/xml_text.h), each name is read on its own: one that is
// UTF-8 stays as it is, and one that is not (in a file without a byte-order
// mark) is read as Windows-1252, of which Latin-1 is a part (MovieLens
// 100k's u.item is Latin-1); every name must then be text the documents can
// hold. In another locale the bytes are taken as the locale's text, as
// nodeloom takes them.
//
//   TNameFile names = ReadNameFile("movies.csv");
//   std::vector<std::string> shown = MakeDisplayNames(ratings.itemIds, &names);
//   file.Write(NameField(shown[0]));
//
// Errors of ReadNameFile (Exception): "<path>: line <n>: expected an id and a
// name", "<path>: line <n>: the name holds the control byte 0x<HH>",
// "<path>: line <n>: the name <fault>" (a fault of platform/xml_text.h, such as
// "holds bytes that are not UTF-8 (0xE9)"), "<path>: line <n>: the name is not
// UTF-8, and the byte 0x<HH> is no character of Windows-1252 either", the
// quote problems of prepare/delimited_text.h, and "<path>: line <n>: id
// \"<id>\" is named again; first named on line <first>"; EFileError when
// the file cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The names of a name file, by id.
struct TNameFile {
  std::unordered_map<std::string, std::string> names;  // name of each id listed
  // The fields after the name on each id's line (none in the blanks form).
  std::unordered_map<std::string, std::vector<std::string>> further;
  std::string firstId;             // the id of the first line, for messages
  int namesReadAsWindows1252 = 0;  // names that were not UTF-8 (see above)
};

// Reads a name file as described above.
TNameFile ReadNameFile(const std::string& path);

// The names shown for ids, in their order. Each id takes its name from the
// file when one is given and names it with a non-empty name, else the id
// itself. Each double quote becomes an apostrophe (nodeloom's table reader
// drops every double quote, so none can be part of a name). Names equal
// ignoring ASCII letter case (which nodeloom's tables refuse) get " [<id>]"
// appended, every one of the group; names still equal after that (ids that
// differ only in case) get " [#<position>]" appended, position counted
// from 1. ids must be unique.
std::vector<std::string> MakeDisplayNames(const std::vector<std::string>& ids, const TNameFile* file);

// The field that nodeloom's table reader reads back as name: name quoted
// when it holds a space, a tab or a comma (which the reader would drop or
// cut at), as it stands otherwise. name holds no double quote.
std::string NameField(std::string_view name);

// True when name holds a byte that no written name may hold: a control byte
// (below 0x20 except the tab, or 0x7F); its value goes to *byte.
bool HoldsControlByte(std::string_view name, unsigned char* byte);
