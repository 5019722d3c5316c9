#include "table/number_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <random>
#include <string>

namespace {

std::string Hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// What ScanPlainDecimal made of a field: "no" when it declined, else the
// value in hexadecimal and how many bytes it took.
std::string ScanField(const std::string& text, int separator = '.') {
  // The field sits alone in an exactly sized buffer, so a read past its end
  // is a fault under the address sanitizer.
  std::unique_ptr<char[]> buffer(new char[text.size()]);
  std::memcpy(buffer.get(), text.data(), text.size());
  const char* p = buffer.get();
  double value = 0.0;
  if (!ScanPlainDecimal(p, buffer.get() + text.size(), separator, value)) return "no";
  return Hex(value) + " after " + std::to_string(p - buffer.get());
}

TEST(ScanPlainDecimalTest, TakesTheCommonFieldsAndDeclinesTheRest) {
  struct TCase {
    std::string text;
    std::string scanned;
  };
  const TCase cases[] = {
      {"0.123456", Hex(0.123456) + " after 8"},
      {"-0.054321", Hex(-0.054321) + " after 9"},
      {"1.000000,0.5", Hex(1.0) + " after 8"},  // stops at the comma
      {"3", Hex(3.0) + " after 1"},
      {"-0", Hex(-0.0) + " after 2"},
      {"1234567890123456", Hex(1234567890123456.0) + " after 16"},
      {"12345.1234567890", Hex(12345.1234567890) + " after 16"},
      {".5", Hex(0.5) + " after 2"},
      {"5.", Hex(5.0) + " after 2"},
      {"9007199254740992", Hex(9007199254740992.0) + " after 16"},  // 2^53: still exact
      {"9007199254740993", "no"},                                   // above 2^53
      {"12345678901234567890", "no"},                               // 20 digits
      {"0.0000000000000000001", "no"},                              // 20 digits
      {"", "no"},
      {"-", "no"},
      {".", "no"},
      {"+1", "no"},
      {"1e5", "no"},
      {"1 ", "no"},
      {"0.12345x,", "no"},
      {"12345678x", "no"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ScanField(c.text), c.scanned) << '"' << c.text << '"';
  EXPECT_EQ(ScanField("1,5", -1), Hex(1.0) + " after 1");  // no separator: the comma ends it
  EXPECT_EQ(ScanField("1;5", ';'), Hex(1.5) + " after 3");
}

// Every field the fast path takes must be the correctly rounded double, which
// strtod in the "C" locale gives; the fields cover each digit count on both
// sides of the separator, with and without text after them.
TEST(ScanPlainDecimalTest, AgreesWithStrtodBitForBit) {
  locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::mt19937_64 random(20261224);
  auto digits = [&random](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    return text;
  };
  int taken = 0;
  for (int round = 0; round < 200000; ++round) {
    const int integerDigits = static_cast<int>(random() % 12);
    const int fractionDigits = static_cast<int>(random() % 20);
    std::string number = digits(integerDigits);
    if (fractionDigits > 0 || random() % 2 == 0) number.append(".").append(digits(fractionDigits));
    if (random() % 3 == 0) number.insert(number.begin(), '-');
    std::string tail;
    if (random() % 2 == 0) tail.append(",").append(digits(static_cast<int>(random() % 9)));
    const std::string scanned = ScanField(number + tail);
    if (scanned == "no") continue;
    ++taken;
    errno = 0;
    const double expected = strtod_l(number.c_str(), nullptr, cLocale);
    ASSERT_EQ(scanned, Hex(expected) + " after " + std::to_string(number.size())) << number + tail;
  }
  freelocale(cLocale);
  // Most fields are short enough for the fast path; a scanner that declined
  // everything would pass the loop above.
  EXPECT_GT(taken, 80000);
}

}  // namespace
