#include "driver/arguments.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/xml_text.h"

namespace {

using testing::ThrowsMessage;

TEST(ConvertNeighbourSize, AcceptsTheWholeNumberForms) {
  struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"10", 10},
      {"0", 0},
      {"-3", -3},
      {"+7", 7},
      {"   12", 12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"00000000000000000000000042", 42},
      {"$10", 16},
      {"x10", 16},
      {"X1f", 31},
      {"0x10", 16},
      {"0XfF", 255},
      {"  -$10", -16},
      {"+0x7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"-$FFFFFFFF", 1},
      {"$000000000000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertNeighbourSize(c.text), c.expected) << c.text;
  }
}

TEST(ConvertNeighbourSize, RefusesOtherTextWithAMessageQuotingIt) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1.5", "The neighbour size \"1.5\" is not a whole number."},
      {"10 ", "The neighbour size \"10 \" is not a whole number."},
      {"", "The neighbour size \"\" is not a whole number."},
      {"   ", "The neighbour size \"   \" is not a whole number."},
      {"-", "The neighbour size \"-\" is not a whole number."},
      {"+-3", "The neighbour size \"+-3\" is not a whole number."},
      {"- 3", "The neighbour size \"- 3\" is not a whole number."},
      {"\t3", "The neighbour size \"\t3\" is not a whole number."},
      {"1e3", "The neighbour size \"1e3\" is not a whole number."},
      {"$", "The neighbour size \"$\" is not a whole number."},
      {"0x", "The neighbour size \"0x\" is not a whole number."},
      {"$-10", "The neighbour size \"$-10\" is not a whole number."},
      {"$1G", "The neighbour size \"$1G\" is not a whole number."},
      {"0x0x1", "The neighbour size \"0x0x1\" is not a whole number."},
      {"abc", "The neighbour size \"abc\" is not a whole number."},
      {"2147483648", "The neighbour size \"2147483648\" is outside the range -2147483648 to 2147483647."},
      {"-2147483649", "The neighbour size \"-2147483649\" is outside the range -2147483648 to 2147483647."},
      {"99999999999999999999999",
       "The neighbour size \"99999999999999999999999\" is outside the range -2147483648 to "
       "2147483647."},
      {"$100000000", "The neighbour size \"$100000000\" has more than 32 bits."},
      {"-0xFFFFFFFFFFFFFFFFFF", "The neighbour size \"-0xFFFFFFFFFFFFFFFFFF\" has more than 32 bits."},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ConvertNeighbourSize(c.text); }, ThrowsMessage<EConvertError>(c.message)) << c.text;
  }
}

TEST(ConvertThreshold, ReadsTheTableNumberSyntax) {
  struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0.5", 0.5}, {"  0.5  ", 0.5}, {"5e-1", 0.5}, {"-1", -1.0}, {".25", 0.25}, {"1.", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertThreshold(c.text), c.expected) << c.text;
  }
}

TEST(ConvertThreshold, RefusesTextThatIsNoNumber) {
  for (const char* text : {"abc", "", "0,5", "0.5x", "\t0.5", "1e5000"}) {
    EXPECT_THAT([&] { ConvertThreshold(text); },
                ThrowsMessage<EConvertError>("The threshold \"" + std::string(text) + "\" is not a real number."))
        << text;
  }
}

// The full stop in every locale, and the locale's own separator beside it.
// Former bug: in a comma locale, the threshold 0.5 was "not a real number".
TEST(ConvertThreshold, TakesTheFullStopAndTheLocaleDecimalSeparator) {
  SetDecimalSeparator(',');
  EXPECT_EQ(ConvertThreshold("0,5"), 0.5);
  EXPECT_EQ(ConvertThreshold("0.5"), 0.5);
  EXPECT_THAT([] { ConvertThreshold("0.5,1"); },
              ThrowsMessage<EConvertError>("The threshold \"0.5,1\" is not a real number."));
  ResetDecimalSeparator();
  SetDecimalSeparator('.');
  EXPECT_THAT([] { ConvertThreshold("0,5"); },
              ThrowsMessage<EConvertError>("The threshold \"0,5\" is not a real number."));
  ResetDecimalSeparator();
}

TEST(IsShowFlag, IsTrueForExactlyShow) {
  EXPECT_TRUE(IsShowFlag("show"));
  for (const char* text : {"Show", "SHOW", "shows", "show ", " show", "", "sho"}) {
    EXPECT_FALSE(IsShowFlag(text)) << '"' << text << '"';
  }
}

TEST(ConvertArguments, DerivesTheGraphIdAndTheOutputPathsFromTheSourceData) {
  struct {
    const char* sourceData;
    const char* graphId;
    const char* stem;  // the output paths are stem + ".xml", ".html", ".prop"
  } cases[] = {
      {"ratings.csv", "ratings", "ratings"},
      {"data/ratings.csv", "ratings", "data/ratings"},
      {"/home/u/data/ratings.csv", "ratings", "/home/u/data/ratings"},
      {"club:2024.csv", "club:2024", "club:2024"},
      {"data\\ratings.csv", "data\\ratings", "data\\ratings"},
      {"ratings", "ratings", "ratings"},
      {"old.set/ratings", "ratings", "old.set/ratings"},
      {"old.set\\ratings", "old", "old"},
      {"a.b.csv", "a.b", "a.b"},
      {".csv", "", ""},
      {"dir/.csv", "", "dir/"},
      {"ratings.", "ratings", "ratings"},
  };
  for (const auto& c : cases) {
    const char* arguments[] = {c.sourceData, "users.csv", "items.csv", "0.5", "3", "show"};
    TRunArguments run = ConvertArguments(arguments);
    EXPECT_EQ(run.graphId, c.graphId) << c.sourceData;
    EXPECT_EQ(run.xmlPath, std::string(c.stem) + ".xml") << c.sourceData;
    EXPECT_EQ(run.pagePath, std::string(c.stem) + ".html") << c.sourceData;
    EXPECT_EQ(run.propertiesPath, std::string(c.stem) + ".prop") << c.sourceData;
  }
}

TEST(ConvertArguments, KeepsTheInputPathsAndConvertsTheNumbers) {
  const char* arguments[] = {"r.csv", "u.csv", "i.csv", " 0.25", "$a", "show"};
  TRunArguments run = ConvertArguments(arguments);
  EXPECT_EQ(run.sourceDataPath, "r.csv");
  EXPECT_EQ(run.usersSimsPath, "u.csv");
  EXPECT_EQ(run.itemsSimsPath, "i.csv");
  EXPECT_EQ(run.threshold, 0.25);
  EXPECT_EQ(run.neighbourSize, 10);
  EXPECT_TRUE(run.showIsolatedNodes);
}

TEST(ConvertArguments, ConvertsTheThresholdBeforeTheNeighbourSize) {
  const char* arguments[] = {"r.csv", "u.csv", "i.csv", "abc", "1.5", "show"};
  EXPECT_THAT([&] { ConvertArguments(arguments); },
              ThrowsMessage<EConvertError>("The threshold \"abc\" is not a real number."));
}

}  // namespace

namespace {

TRunArguments ArgumentsFor(const char* sourceData) {
  const char* arguments[] = {sourceData, "users.csv", "items.csv", "0.5", "0", "show"};
  return ConvertArguments(arguments);
}

// Former bug, cause: the graph id and the file names in the page came from
// the source data path unchecked, so a Latin-1 or control byte there gave a
// document that is not well-formed XML.
TEST(RequireXmlTextInPaths, RefusesFileNamesThatXmlCannotHold) {
  SetCodesetForTesting("UTF-8");
  for (const char* accepted : {"ratings.csv", "caf\xC3\xA9.csv", "d\xE9j\xE0/ratings.csv", "R&D\"<v1>'.csv", "",
                               "tab\there.csv", "ratings.\x1B" /* the extension goes nowhere */}) {
    EXPECT_NO_THROW(RequireXmlTextInPaths(ArgumentsFor(accepted))) << accepted;
  }
  const struct {
    const char* path;
    const char* message;
  } refused[] = {
      {"caf\xE9.csv",
       "The source data path \"caf\\xE9.csv\" cannot name the graph and its files: it holds bytes that are "
       "not UTF-8 (0xE9)."},
      {"in/ctl\x01.csv",
       "The source data path \"in/ctl\\x01.csv\" cannot name the graph and its files: it holds the control "
       "byte 0x01."},
  };
  for (const auto& c : refused) {
    EXPECT_THAT([&] { RequireXmlTextInPaths(ArgumentsFor(c.path)); }, ThrowsMessage<Exception>(c.message)) << c.path;
  }
  // In another character set the path must be text in that set.
  SetCodesetForTesting("ISO-8859-1");
  EXPECT_NO_THROW(RequireXmlTextInPaths(ArgumentsFor("caf\xE9.csv")));
  SetCodesetForTesting("EUC-JP");
  EXPECT_NO_THROW(RequireXmlTextInPaths(ArgumentsFor("\xA5\xC6.csv")));
  EXPECT_THAT([&] { RequireXmlTextInPaths(ArgumentsFor("caf\xE9.csv")); },
              ThrowsMessage<Exception>("The source data path \"caf\\xE9.csv\" cannot name the graph and its files: it "
                                       "holds bytes that are not text in EUC-JP (0xE9)."));
  SetCodesetForTesting(nullptr);
}

}  // namespace
