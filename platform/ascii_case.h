// Case folding of ASCII letters only. Names, headers and keywords that
// Nodeloom matches "ignoring case" fold A to Z and nothing else, as its name
// lists do, so a match never depends on the locale of the machine it runs on.
#pragma once

#include <string>
#include <string_view>

// text with A to Z made a to z; every other byte as it is.
inline std::string AsciiLowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}
