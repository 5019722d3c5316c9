// Reading the version text out of a file's version information.
//
// A version-information block (VS_VERSIONINFO, laid out as described in
// platform/version_block.h) is found in two kinds of files:
//   - a Windows PE executable: the data of its RT_VERSION resource (type 16;
//     the first name and the first language under it);
//   - an ELF executable: the contents of its section kVersionSectionName,
//     which our own build embeds.
// The file is read through its headers only (never loaded or executed), and
// every offset in it is checked against the file's size and the enclosing
// structure, since these files are untrusted input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of "\StringFileInfo\041103A4\FileVersion" in the version
// information of the file at path: the string table for language 0x0411 and
// code page 0x03A4 (932), and nothing else (no other table, no translation
// list, no fixed numeric version). Empty text for a missing or unreadable
// file, a file of another kind, a file without version information, a
// truncated or malformed block, or a block without that value; never throws.
std::string GetFileVersion(const std::string& path);

// Looks up subBlock in a version-information block, as VerQueryValue does for
// a text value: subBlock is a path of keys, each preceded by a backslash
// ("\StringFileInfo\041103A4\FileVersion"), matched against the node keys
// without regard to ASCII letter case. Returns the node's value read as
// UTF-16LE text up to its terminating NUL; a value that claims more than its
// node holds is cut at the node's end. UTF-16 units outside ASCII become '?',
// since the text has no code page of its own to be converted into. Returns
// nullopt when a key is missing, when subBlock names no key (the root holds
// no text), and when the block is malformed along the path: a node that
// overruns its parent or the block, shorter than its header, or whose key
// lacks its NUL. Bytes after the root's wLength are ignored.
std::optional<std::string> QueryVersionText(std::string_view block, std::string_view subBlock);
