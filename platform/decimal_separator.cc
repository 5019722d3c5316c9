#include "platform/decimal_separator.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <optional>

namespace {

std::optional<char> chosenSeparator;
std::optional<char> localeSeparator;

char SeparatorOfUserLocale() {
  locale_t userLocale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, userLocale);
  char separator = (radix != nullptr && std::strlen(radix) == 1) ? radix[0] : '.';
  freelocale(userLocale);
  return separator;
}

}  // namespace

char DecimalSeparator() {
  if (chosenSeparator) return *chosenSeparator;
  if (!localeSeparator) localeSeparator = SeparatorOfUserLocale();
  return *localeSeparator;
}

void SetDecimalSeparator(char separator) {
  chosenSeparator = separator;
}

void ResetDecimalSeparator() {
  chosenSeparator.reset();
}
