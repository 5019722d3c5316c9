#include "table/number_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>

#include "platform/decimal_separator.h"

namespace {

std::string Describe(std::optional<double> value) {
  if (!value) return "no number";
  char text[64];
  std::snprintf(text, sizeof text, "%a", *value);
  return text;
}

// Bitwise equality, so that -0.0 and 0.0 differ.
bool SameDouble(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(NumberTextTest, ReadsTheNumberSyntax) {
  struct TCase {
    const char* text;
    double value;
  };
  const TCase cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"42", 42.0},
      {"+42", 42.0},
      {"-42", -42.0},
      {"0.5", 0.5},
      {"0.123456", 0.123456},
      {"1.", 1.0},
      {".5", 0.5},
      {".", 0.0},  // a lone separator is the number 0
      {"-.", -0.0},
      {"1e", 1.0},  // an E without digits is the exponent 0
      {"1e+", 1.0},
      {"1E-", 1.0},
      {"2.5E-1", 0.25},
      {"3e-1", 0.3},
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"  7", 7.0},  // leading and trailing spaces are skipped
      {"7  ", 7.0},
      {"  -7.25e1  ", -72.5},
      {"00000000000000000000000000001", 1.0},
      {"0.000000000000000000000000001", 1e-27},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1 rounds to even
      {"1e00000000000000000001", 10.0},          // leading zeros keep the exponent below 500
  };
  for (const TCase& c : cases) {
    std::optional<double> value = ParseNumberText(c.text, '.');
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_TRUE(SameDouble(*value, c.value)) << c.text << " gave " << Describe(value);
  }
}

TEST(NumberTextTest, RejectsWhatIsNoNumber) {
  const char* cases[] = {
      "",       " ",
      "+",      "-",
      "+-1",    "--1",
      "e5",     "1e5x",
      "\t1",    "1\t",
      "1 2",    "1.2.3",
      "1,5",    "0x10",
      "inf",    "nan",
      "1e5000",  // the exponent stops at 500 and the last digit is left over
      "1e4999", "1e500",
      "1e309",  // beyond the range of a double
      "-1e309", "1.7976931348623159e308",
      "1ee5",   "1e+-5",
      "١",
  };
  for (const char* text : cases) {
    EXPECT_EQ(Describe(ParseNumberText(text, '.')), "no number") << '"' << text << '"';
  }
}

TEST(NumberTextTest, WalksTheEdgesOfTheDoubleRange) {
  struct TCase {
    const char* text;
    double value;
  };
  const TCase cases[] = {
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},  // still below the halfway point to 2^1024
      {"-1.7976931348623158e308", -DBL_MAX},
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"4.9e-324", 4.9406564584124654e-324},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},  // just above half the smallest
      {"2.4703282292062327e-324", 0.0},                      // just below: rounds to zero
      {"-2.4703282292062327e-324", -0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-4999", 0.0},
      {"0e4999", 0.0},
      {"0.0000e-999", 0.0},
  };
  for (const TCase& c : cases) {
    std::optional<double> value = ParseNumberText(c.text, '.');
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_TRUE(SameDouble(*value, c.value)) << c.text << " gave " << Describe(value);
  }
}

// The full stop is a separator in every locale; the locale's own is one too.
TEST(NumberTextTest, TakesTheFullStopAndTheSeparatorOfTheLocale) {
  SetDecimalSeparator(',');
  EXPECT_EQ(Describe(ParseNumberText("1,5")), Describe(1.5));
  EXPECT_EQ(Describe(ParseNumberText(",")), Describe(0.0));
  // Former bug: in a comma locale, "1.5" was no number.
  EXPECT_EQ(Describe(ParseNumberText("1.5")), Describe(1.5));
  EXPECT_EQ(Describe(ParseNumberText("-.25e1")), Describe(-2.5));
  // One separator only, whichever it is.
  EXPECT_EQ(Describe(ParseNumberText("1.5,2")), "no number");
  EXPECT_EQ(Describe(ParseNumberText("1,5.2")), "no number");
  SetDecimalSeparator('.');
  EXPECT_EQ(Describe(ParseNumberText("1.5")), Describe(1.5));
  EXPECT_EQ(Describe(ParseNumberText("1,5")), "no number");
  ResetDecimalSeparator();
}

// The C library's conversion in the "C" locale is the oracle for rounding:
// every input below is in a form both accept the same way.
class StrtodOracle {
 public:
  StrtodOracle() : cLocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
  ~StrtodOracle() { freelocale(cLocale); }
  StrtodOracle(const StrtodOracle&) = delete;
  StrtodOracle& operator=(const StrtodOracle&) = delete;

  // What ParseNumberText must give: strtod's value, or no number when
  // strtod overflows.
  std::string Expected(const std::string& text) const {
    errno = 0;
    double value = strtod_l(text.c_str(), nullptr, cLocale);
    if (errno == ERANGE && std::isinf(value)) return "no number";
    return Describe(value);
  }

 private:
  locale_t cLocale;
};

TEST(NumberTextTest, RoundsLikeTheCLibraryOverManyInputs) {
  StrtodOracle oracle;
  std::mt19937_64 random(20261222);
  auto digits = [&random](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    return text;
  };
  for (int round = 0; round < 60000; ++round) {
    std::string text;
    switch (round % 4) {
      case 0: {  // short decimals, the common case of similarity files
        text = digits(1 + static_cast<int>(random() % 3)) + "." + digits(static_cast<int>(random() % 10));
        break;
      }
      case 1: {  // any length and exponent, both ends of the range included
        text = digits(1 + static_cast<int>(random() % 30));
        std::size_t point = random() % (text.size() + 1);
        text = text.substr(0, point) + "." + text.substr(point);
        text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        break;
      }
      case 2: {  // halfway points between neighbouring doubles, and a hair either side
        double below;
        do {
          std::uint64_t bits = random() >> 1;
          std::memcpy(&below, &bits, sizeof below);
        } while (!std::isfinite(below) || below == DBL_MAX);
        long double halfway =
            (static_cast<long double>(below) + static_cast<long double>(std::nextafter(below, INFINITY))) / 2;
        char exact[128];
        std::snprintf(exact, sizeof exact, "%.70Le", halfway);
        text = exact;
        std::size_t e = text.find('e');
        int nudge = static_cast<int>(random() % 3);
        if (nudge == 1) text.insert(e, "1");  // a hair above halfway
        if (nudge == 2) {                     // a hair below: the last digits ...9999
          std::string mantissa = text.substr(0, e);
          std::size_t last = mantissa.find_last_not_of('0');
          if (last != std::string::npos && mantissa[last] != '.' && mantissa[last] > '0') {
            mantissa[last] = static_cast<char>(mantissa[last] - 1);
            text = mantissa + "99999" + text.substr(e);
          }
        }
        break;
      }
      default: {  // long mantissas: several hundred digits
        text = "0." + digits(300 + static_cast<int>(random() % 500)) + "e" +
               std::to_string(static_cast<int>(random() % 40) - 20);
        break;
      }
    }
    if (random() % 5 == 0) text = "-" + text;
    ASSERT_EQ(Describe(ParseNumberText(text, '.')), oracle.Expected(text)) << text;
  }
  for (const char* text :
       {"1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "4.9e-324",
        "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "2.2250738585072011e-308",
        "2.2250738585072012e-308", "1e-310", "9007199254740993", "9007199254740992.5", "1e23", "8.589973e9"}) {
    EXPECT_EQ(Describe(ParseNumberText(text, '.')), oracle.Expected(text)) << text;
  }
}

}  // namespace
