// TFont: the description of a text font.
//
// A plain value: nothing here renders text or asks the system about fonts.
// The toolkit's SameFont compares two of these property by property.
#pragma once

#include <cstdint>
#include <string>

// How wide the font's characters are.
enum class TFontPitch {
  kDefault,   // whatever the face itself defines
  kFixed,     // every character equally wide
  kVariable,  // proportional
};

// The style bits, combined with |.
enum TFontStyle : unsigned {
  kFontBold = 1u << 0,
  kFontItalic = 1u << 1,
  kFontUnderline = 1u << 2,
  kFontStrikeOut = 1u << 3,
};

class TFont {
 public:
  std::string faceName;      // e.g. "Arial"; bytes in the system's code page
  int size = 10;             // height in points
  int height = 13;           // height in pixels; kept as given, not derived from size
  std::uint32_t colour = 0;  // 0x00BBGGRR; 0 is black
  TFontPitch pitch = TFontPitch::kDefault;
  std::uint8_t charset = 1;  // character set number; 1 means the system default
  unsigned style = 0;        // TFontStyle bits
};
