#include "platform/multibyte.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <optional>

namespace {

std::optional<TLeadByteRule> chosenRule;
std::optional<TLeadByteRule> localeRule;

TLeadByteRule RuleOfUserLocale() {
  locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return TLeadByteRule::kNone;
  TLeadByteRule rule = LeadByteRuleForCodeset(nl_langinfo_l(CODESET, userLocale));
  freelocale(userLocale);
  return rule;
}

}  // namespace

TLeadByteRule LeadByteRuleForCodeset(const char* codeset) {
  if (codeset == nullptr) return TLeadByteRule::kNone;
  for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
    if (strcasecmp(codeset, name) == 0) return TLeadByteRule::kShiftJis;
  }
  for (const char* name : {"GBK", "CP936", "GB2312", "EUC-CN", "BIG5", "BIG5-HKSCS", "CP950", "EUC-KR", "CP949", "UHC",
                           "EUC-JP", "EUC-TW"}) {
    if (strcasecmp(codeset, name) == 0) return TLeadByteRule::kDoubleByte;
  }
  return TLeadByteRule::kNone;
}

TLeadByteRule CurrentLeadByteRule() {
  if (chosenRule) return *chosenRule;
  if (!localeRule) localeRule = RuleOfUserLocale();
  return *localeRule;
}

void SetLeadByteRule(TLeadByteRule rule) {
  chosenRule = rule;
}

void ResetLeadByteRule() {
  chosenRule.reset();
}

bool IsLeadByte(unsigned char byte) {
  switch (CurrentLeadByteRule()) {
    case TLeadByteRule::kNone: return false;
    case TLeadByteRule::kShiftJis: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case TLeadByteRule::kDoubleByte: return byte >= 0x81 && byte <= 0xFE;
  }
  return false;
}
