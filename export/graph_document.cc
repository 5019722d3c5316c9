/*
 * Gives the spellings that writers put out for the document's enums and colours.
 */
#include "export/graph_document.h"

std::string_view NodeKindName(TNodeKind kind) {
  return kind == TNodeKind::kUser ? "user" : "item";
}

std::string_view EdgeKindName(TEdgeKind kind) {
  switch (kind) {
    case TEdgeKind::kUserUser: return "user-user";
    case TEdgeKind::kItemItem: return "item-item";
    case TEdgeKind::kUserItem: return "user-item";
    case TEdgeKind::kLink: return "link";
  }
  // Reached only by a value outside the four enumerators.
  return "link";
}

std::string RgbToHex(TRgb colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (std::uint8_t component : {colour.red, colour.green, colour.blue}) {
    // The high half comes first: 0xdd gives 13 and 13, so "dd".
    hex += kDigits[component >> 4];
    hex += kDigits[component & 0x0f];
  }
  return hex;
}
