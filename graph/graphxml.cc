#include "graph/graphxml.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/decimal_separator.h"
#include "platform/xml_text.h"

namespace {

// A node index in decimal, held in a small buffer so that writing millions of
// edges costs no allocation per number.
class TIndexText {
 public:
  explicit TIndexText(int index) {
    length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits);
  }
  std::string_view View() const { return std::string_view(digits, length); }

 private:
  char digits[16];     // room for any int with its sign
  std::size_t length;  // digits in use
};

bool NeedsEscaping(std::string_view text) {
  return text.find_first_of("&<>\"") != std::string_view::npos;
}

// A decimal of 18 significant digits: value = 0.d0 d1 ... d17 x 10^(exponent + 1),
// that is d0.d1...d17 x 10^exponent, with d0 != 0 unless the value is zero.
struct TDecimal18 {
  bool negative;
  char digits[18];
  int exponent;
};

TDecimal18 ToDecimal18(double value) {
  // Scientific with 17 fraction digits is the correctly rounded 18-digit
  // decimal, e.g. "-1.25000000000000000e-01".
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 17);
  std::string_view view(text, static_cast<std::size_t>(result.ptr - text));
  TDecimal18 decimal{};
  decimal.negative = view.front() == '-';
  if (decimal.negative) view.remove_prefix(1);
  decimal.digits[0] = view[0];
  for (int k = 1; k < 18; ++k) decimal.digits[k] = view[static_cast<std::size_t>(k + 1)];
  std::string_view exponentText = view.substr(view.find('e') + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), decimal.exponent);
  return decimal;
}

// The first count digits as an integer, plus one when the next digit is 5 or
// more: rounding half away from zero, since the sign is held apart.
std::uint64_t RoundedLeadingDigits(const TDecimal18& decimal, int count) {
  std::uint64_t number = 0;
  for (int k = 0; k < count; ++k) number = number * 10 + static_cast<std::uint64_t>(decimal.digits[k] - '0');
  if (count >= 0 && count < 18 && decimal.digits[count] >= '5') ++number;
  return number;
}

std::string FixedTwoDecimals(const TDecimal18& decimal) {
  // Digits before the hundredths: exponent + 1 integer digits and two
  // decimals. Below zero, even the first digit lies past the hundredths and
  // the value rounds to zero (0.005 has exponent -3 and keeps zero digits
  // but rounds up on its first one).
  const int kept = decimal.exponent + 3;
  const std::uint64_t hundredths = kept < 0 ? 0 : RoundedLeadingDigits(decimal, kept);
  std::string text;
  if (decimal.negative && hundredths != 0) text += '-';
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, hundredths / 100).ptr;
  text.append(digits, end);
  text += DecimalSeparator();
  const unsigned fraction = static_cast<unsigned>(hundredths % 100);
  text += static_cast<char>('0' + fraction / 10);
  text += static_cast<char>('0' + fraction % 10);
  return text;
}

std::string GeneralNotation(const TDecimal18& decimal) {
  constexpr int kSignificant = 15;
  std::uint64_t mantissa = RoundedLeadingDigits(decimal, kSignificant);
  int exponent = decimal.exponent;
  // 9.999999999999999E15 rounds up to a sixteenth digit: 1E16.
  if (mantissa == 1'000'000'000'000'000ULL) {
    mantissa /= 10;
    ++exponent;
  }
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, mantissa).ptr;
  std::string_view significant(digits, static_cast<std::size_t>(end - digits));
  while (significant.size() > 1 && significant.back() == '0') significant.remove_suffix(1);
  std::string text;
  if (decimal.negative) text += '-';
  text += significant.front();
  if (significant.size() > 1) {
    text += DecimalSeparator();
    text.append(significant.substr(1));
  }
  text += 'E';
  text += std::to_string(exponent);
  return text;
}

}  // namespace

void AppendHeaderBlock(TTextList& lines, std::string_view graphId) {
  lines.Append("<?xml version=\"1.0\"?>");
  lines.Append("");
  lines.Append("<!DOCTYPE GraphXML SYSTEM \"GraphXML.dtd\">");
  lines.Append("");
  lines.Append("<GraphXML xmlns:xlink=\"http://www.w3.org/1999/xlink\">");
  lines.AppendJoined({"  <graph id=\"", EscapeMarkup(graphId), "\">"});
  lines.Append("");
}

void DeclareDocumentEncoding(TTextList& lines) {
  const std::string& encoding = DocumentEncoding();
  if (encoding.empty() || lines.Count() == 0) return;
  for (int index = 0; index < lines.Count(); ++index) {
    for (char byte : lines[index]) {
      if (static_cast<unsigned char>(byte) >= 0x80) {
        lines.Replace(0, "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>");
        return;
      }
    }
  }
}

void AppendStyleBlock(TTextList& lines) {
  lines.Append("    <style>");
  lines.Append("      <line tag=\"node\" class=\"rowNode\" colour=\"#000000\" />");
  lines.Append("      <fill tag=\"node\" class=\"rowNode\" colour=\"#ffdddd\" xlink:href=\"row_image.png\" />");
  lines.Append("");
  lines.Append("      <line tag=\"node\" class=\"columnNode\" colour=\"#000000\" />");
  lines.Append("      <fill tag=\"node\" class=\"columnNode\" colour=\"#ddddff\" xlink:href=\"column_image.png\" />");
  lines.Append("");
  lines.Append("      <line tag=\"edge\" class=\"rowEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#ff0000\" />");
  lines.Append(
      "      <line tag=\"edge\" class=\"columnEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#0000ff\" />");
  lines.Append("      <line tag=\"edge\" class=\"refEdge\" linewidth=\"1\" linestyle=\"line\" colour=\"#bbbbbb\" />");
  lines.Append("    </style>");
  lines.Append("");
}

void AppendClosingLines(TTextList& lines) {
  lines.Append("  </graph>");
  lines.Append("</GraphXML>");
}

std::string EscapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string FormatEdgeValue(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  const TDecimal18 decimal = ToDecimal18(value);
  // The 18-digit decimal decides: its exponent is 15 or more exactly when
  // its magnitude is 1E15 or more.
  if (decimal.exponent >= 15) return GeneralNotation(decimal);
  return FixedTwoDecimals(decimal);
}

void AppendNodeElement(TTextList& lines, std::string_view className, std::string_view prefix, int index,
                       std::string_view label, std::string_view linkBase) {
  const TIndexText number(index);
  // Most labels need no escaping; they are then written straight from the
  // table's own text.
  std::string escapedLabel;
  std::string_view labelText = label;
  if (NeedsEscaping(label)) {
    escapedLabel = EscapeMarkup(label);
    labelText = escapedLabel;
  }
  if (linkBase.empty()) {
    lines.AppendJoined({"    <node class=\"", className, "\" name=\"", prefix, number.View(), "\">", "<label>",
                        labelText, "</label>", "</node>"});
    return;
  }
  lines.AppendJoined({"    <node class=\"", className, "\" name=\"", prefix, number.View(), "\">", "<label>", labelText,
                      "</label>", "<dataref><ref xlink:show=\"new\" xlink:href=\"", EscapeMarkup(linkBase), labelText,
                      "/\" /></dataref>", "</node>"});
}

void AppendSimilarityEdge(TTextList& lines, std::string_view className, std::string_view prefix, int sourceIndex,
                          int targetIndex, double value) {
  const TIndexText source(sourceIndex);
  const TIndexText target(targetIndex);
  lines.AppendJoined({"    <edge class=\"", className, "\" source=\"", prefix, source.View(), "\" target =\"", prefix,
                      target.View(), "\">", "<label>", FormatEdgeValue(value), "</label>", "</edge>"});
}

void AppendReferenceEdge(TTextList& lines, std::string_view className, std::string_view sourcePrefix, int sourceIndex,
                         std::string_view targetPrefix, int targetIndex) {
  lines.AppendJoined(
      {ReferenceEdgeHead(className, sourcePrefix, sourceIndex), ReferenceEdgeTail(targetPrefix, targetIndex)});
}

std::string ReferenceEdgeHead(std::string_view className, std::string_view sourcePrefix, int sourceIndex) {
  const TIndexText source(sourceIndex);
  std::string head = "    <edge class=\"";
  head.append(className);
  head.append("\" source=\"");
  head.append(sourcePrefix);
  head.append(source.View());
  head.append("\" target =\"");
  return head;
}

std::string ReferenceEdgeTail(std::string_view targetPrefix, int targetIndex) {
  const TIndexText target(targetIndex);
  std::string tail(targetPrefix);
  tail.append(target.View());
  tail.append("\"></edge>");
  return tail;
}

void AppendInvisibleEdge(TTextList& lines, std::string_view prefix, int sourceIndex, int targetIndex) {
  const TIndexText source(sourceIndex);
  const TIndexText target(targetIndex);
  lines.AppendJoined({"    <edge source=\"", prefix, source.View(), "\" target=\"", prefix, target.View(),
                      "\"><label></label><style><line linewidth=\"0\" linestyle=\"dotted\" colour=\"white\" />"
                      "</style></edge>"});
}
