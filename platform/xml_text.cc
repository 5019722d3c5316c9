#include "platform/xml_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/message_text.h"

namespace {

std::optional<std::string> chosenEncoding;
std::optional<std::string> localeEncoding;

std::string EncodingOfUserLocale() {
  locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) return "";
  std::string encoding = DocumentEncodingForCodeset(nl_langinfo_l(CODESET, userLocale));
  freelocale(userLocale);
  return encoding;
}

bool IsControl(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the strict UTF-8 sequence at text[at], 0 when it is not one. A
// sequence's second byte is bounded per lead byte, which excludes overlong
// forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and values above
// U+10FFFF (F4 90..BF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) return 0;
  }
  return length;
}

bool RequiresUtf8() {
  return DocumentEncoding().empty();
}

// A converter from the document's character set to UTF-8, one per thread
// (a converter keeps state between calls), opened again when the set
// changes; kNoConverter when the system does not know the set, and names are
// then held to the C0 rule alone.
class TDocumentConverter {
 public:
  ~TDocumentConverter() { Close(); }

  iconv_t For(const std::string& encoding) {
    if (encoding != name) {
      Close();
      name = encoding;
      converter = ::iconv_open("UTF-8", encoding.c_str());
    }
    return converter;
  }

 private:
  void Close() {
    if (converter != kNoConverter) ::iconv_close(converter);
    converter = kNoConverter;
  }

  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
  std::string name;                  // the set converter converts from
  iconv_t converter = kNoConverter;  // from name to UTF-8, or kNoConverter
};

// Where the bytes of text from `from` on stop being text in the document's
// character set: the offset of the first byte that does not convert (or that
// starts a character cut off by the end of text), or npos when the rest
// converts, or when the set is one the system cannot convert.
std::size_t FirstUnconvertible(std::string_view text, std::size_t from) {
  thread_local TDocumentConverter converters;
  iconv_t converter = converters.For(DocumentEncoding());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string_view::npos;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data()) + from;
  std::size_t inLeft = text.size() - from;
  char out[256];
  while (inLeft > 0) {
    char* to = out;
    std::size_t outLeft = sizeof out;
    if (::iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (a byte that is no character) or EINVAL (a character cut off):
    // in stops at the first byte of the offending sequence.
    return static_cast<std::size_t>(in - text.data());
  }
  return std::string_view::npos;
}

bool HasHighByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The fault of the character at text[at] and its length in bytes.
struct TCharacter {
  std::size_t length;                // bytes of the character, at least 1
  std::optional<std::string> fault;  // why it cannot stand in a document
};

TCharacter CharacterAt(std::string_view text, std::size_t at, bool utf8) {
  const unsigned char byte = static_cast<unsigned char>(text[at]);
  if (IsControl(byte)) return {1, "it holds the control byte " + Hex(byte)};
  if (byte < 0x80 || !utf8) return {1, std::nullopt};
  const std::size_t length = Utf8SequenceLength(text, at);
  if (length == 0) return {1, "it holds bytes that are not UTF-8 (" + Hex(byte) + ")"};
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
  if (length == 3 && byte == 0xEF && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      static_cast<unsigned char>(text[at + 2]) >= 0xBE) {
    return {3, std::string("it holds U+") + (text[at + 2] == '\xBE' ? "FFFE" : "FFFF") + ", which XML does not allow"};
  }
  return {length, std::nullopt};
}

}  // namespace

std::string DocumentEncodingForCodeset(const char* codeset) {
  if (codeset == nullptr) return "";
  for (const char* name : {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"}) {
    if (strcasecmp(codeset, name) == 0) return "";
  }
  struct TAlias {
    const char* codeset;
    const char* iana;
  };
  static constexpr TAlias kAliases[] = {
      {"SHIFT_JIS", "Shift_JIS"},
      {"SHIFT-JIS", "Shift_JIS"},
      {"SJIS", "Shift_JIS"},
      {"CP932", "Windows-31J"},
      {"WINDOWS-31J", "Windows-31J"},
      {"EUC-JP", "EUC-JP"},
      {"EUCJP", "EUC-JP"},
      {"GBK", "GBK"},
      {"CP936", "GBK"},
      {"GB2312", "GB2312"},
      {"EUC-CN", "GB2312"},
      {"GB18030", "GB18030"},
      {"BIG5", "Big5"},
      {"BIG5-HKSCS", "Big5-HKSCS"},
      {"EUC-KR", "EUC-KR"},
      {"KOI8-R", "KOI8-R"},
      {"KOI8-U", "KOI8-U"},
      {"TIS-620", "TIS-620"},
      {"CP1250", "windows-1250"},
      {"CP1251", "windows-1251"},
      {"CP1252", "windows-1252"},
      {"CP1255", "windows-1255"},
      {"CP1256", "windows-1256"},
  };
  for (const TAlias& alias : kAliases) {
    if (strcasecmp(codeset, alias.codeset) == 0) return alias.iana;
  }
  return codeset;
}

const std::string& DocumentEncoding() {
  if (chosenEncoding) return *chosenEncoding;
  if (!localeEncoding) localeEncoding = EncodingOfUserLocale();
  return *localeEncoding;
}

void SetCodesetForTesting(const char* codeset) {
  if (codeset == nullptr) {
    chosenEncoding.reset();
  } else {
    chosenEncoding = DocumentEncodingForCodeset(codeset);
  }
}

bool IsStrictUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::optional<std::string> FindXmlTextFault(std::string_view text) {
  const bool utf8 = RequiresUtf8();
  // In another set, the first byte that does not convert; a control byte
  // before it is named first.
  const std::size_t unconvertible = utf8 || !HasHighByte(text) ? std::string_view::npos : FirstUnconvertible(text, 0);
  for (std::size_t at = 0; at < text.size();) {
    if (at == unconvertible) {
      return "it holds bytes that are not text in " + DocumentEncoding() + " (" +
             Hex(static_cast<unsigned char>(text[at])) + ")";
    }
    TCharacter character = CharacterAt(text, at, utf8);
    if (character.fault) return character.fault;
    at += character.length;
  }
  return std::nullopt;
}

std::string QuotedForMessage(std::string_view text) {
  const bool utf8 = RequiresUtf8();
  // In another set, every byte where conversion stops is written escaped,
  // and conversion resumes after it.
  std::vector<bool> unconvertible;
  if (!utf8 && HasHighByte(text)) {
    unconvertible.assign(text.size(), false);
    for (std::size_t at = FirstUnconvertible(text, 0); at != std::string_view::npos;
         at = at + 1 < text.size() ? FirstUnconvertible(text, at + 1) : std::string_view::npos) {
      unconvertible[at] = true;
    }
  }
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    TCharacter character = CharacterAt(text, at, utf8);
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (character.fault || byte < 0x20 || byte == 0x7F || (!unconvertible.empty() && unconvertible[at])) {
      for (std::size_t k = 0; k < character.length; ++k) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + k]));
        quoted += escaped;
      }
    } else {
      quoted.append(text.substr(at, character.length));
    }
    at += character.length;
  }
  quoted += '"';
  return quoted;
}
