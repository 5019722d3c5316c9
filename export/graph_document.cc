#include "graph_document.h"

namespace exporter {

std::string_view NodeKindName(ENodeKind kind) {
  return kind == ENodeKind::kUser ? "user" : "item";
}

std::string_view EdgeKindName(EEdgeKind kind) {
  switch (kind) {
    case EEdgeKind::kUserUser: return "user-user";
    case EEdgeKind::kItemItem: return "item-item";
    case EEdgeKind::kUserItem: return "user-item";
    case EEdgeKind::kLink: return "link";
  }
  return "link";
}

std::string RgbToHex(TRgb colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (std::uint8_t component : {colour.red, colour.green, colour.blue}) {
    hex += kDigits[component >> 4];
    hex += kDigits[component & 0x0f];
  }
  return hex;
}

}  // namespace exporter
