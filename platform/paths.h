// File-name routines over paths held as bytes in the system's code page.
//
// Only the forward slash is a path delimiter: on this system the backslash
// and the colon are ordinary bytes of a file name ("club:2024.csv" is one
// name). The second byte of a double-byte character (platform/multibyte.h)
// is never taken for a delimiter or a full stop.
#pragma once

#include <string>
#include <string_view>

// True for '/' alone.
bool IsPathDelimiter(char byte);

// Everything after the last delimiter; a path without one is its own name.
std::string ExtractFileName(std::string_view path);

// Everything up to and including the last delimiter; empty without one.
std::string ExtractFilePath(std::string_view path);

// The path with its extension replaced by extension (which carries its own
// leading full stop, or is empty to strip the extension). The extension is
// what follows the last full stop, provided no delimiter follows that full
// stop; a path without one gets the new extension appended.
std::string ChangeFileExt(std::string_view path, std::string_view extension);

// The path without the extension of its file name: without what follows the
// name's last full stop, unless that full stop starts the name (".hidden"
// names a hidden file and has no extension). Unlike ChangeFileExt, it reads
// the path as UTF-8, where no byte of a character is a '/' or a '.', so it
// does not depend on the locale's code page.
std::string StripExtension(std::string_view path);
