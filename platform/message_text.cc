#include "platform/message_text.h"

std::string AtLine(std::string_view file, std::uint64_t line) {
  std::string place(file);
  place += ": line ";
  place += std::to_string(line);
  place += ": ";
  return place;
}

std::string AtLineAndColumn(std::string_view file, std::uint64_t line, std::uint64_t column) {
  std::string place(file);
  place += ": line ";
  place += std::to_string(line);
  place += ", column ";
  place += std::to_string(column);
  place += ": ";
  return place;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

std::string Hex(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text.push_back(kDigits[byte >> 4]);
  text.push_back(kDigits[byte & 15]);
  return text;
}
