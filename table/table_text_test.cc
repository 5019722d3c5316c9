// Reading a table from its comma-separated text: SplitLine and the
// constructor from lines.
#include "table/TZelkPrimitiveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/text_list.h"
#include "table/number_text.h"
#include "table/table_test_util.h"

namespace {

using testing::ThrowsMessage;

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields;
  TZelkPrimitiveTable().SplitLine(line, fields);
  return fields;
}

// The table read from text, through a TTextList that holds it whole.
std::string Read(std::string_view text) {
  TTextList lines;
  lines.SetText(text);
  return DumpTable(TZelkPrimitiveTable(lines));
}

TEST(SplitLineTest, CutsAtCommasOutsideQuotesAndDropsBlanks) {
  struct TCase {
    std::string line;
    std::vector<std::string> fields;
  };
  const TCase cases[] = {
      {"", {""}},
      {",", {"", ""}},
      {"a,b,,c,", {"a", "b", "", "c", ""}},
      {" a b ,\tc\x0B\x0C\r\n", {"ab", "c"}},
      {"\"a, b\",c", {"a, b", "c"}},
      {"x\"y z\"w", {"xy zw"}},       // a quote may open and close inside a field
      {"\"\"\"\"", {""}},             // quotes never reach a field
      {"a\"b,c", {"ab,c"}},           // an unbalanced quote runs to the end
      {"1\",\"5", {"1,5"}},
      {"\xE9t\xE9 \xA0,x", {"\xE9t\xE9\xA0", "x"}},  // bytes from 0x80 up are never blanks
      {std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Split(c.line), c.fields) << '"' << c.line << '"';

  std::vector<std::string> fields = {"kept"};
  TZelkPrimitiveTable().SplitLine("a,b", fields);
  EXPECT_EQ(fields, (std::vector<std::string>{"kept", "a", "b"}));
}

TEST(TableTextTest, ReadsTheExample) {
  EXPECT_EQ(Read(",u,v,w\na,,1,0.5\nb,2,x,3e-1\nc,5\nd,1,2,3,,\n"),
            "|u|v|w\na|-|1|0.5\nb|2|-|0.3\nc|5|-|-\nd|1|2|3\n");
}

TEST(TableTextTest, ReadsValueFieldsByTheNumberSyntax) {
  struct TCase {
    const char* field;
    const char* cell;
  };
  const TCase cases[] = {
      {"1e", "1"},        {"1e+", "1"},       {"1.", "1"},         {".", "0"},
      {"-", "-"},         {"+", "-"},         {"2.5E-1", "0.25"},  {"1e5000", "-"},
      {"1e309", "-"},     {"1e-400", "0"},    {"-7", "-7"},        {"x", "-"},
      {"\" 4 \"", "4"},   // spaces around a quoted number are skipped
      {"\"\t4\"", "-"},   // a tab inside quotes is no blank of the number syntax
      {" 4\t", "4"},      // outside quotes every blank is dropped first
      {"4 4", "44"},      {"\"4 4\"", "-"},   {"1\",\"5", "-"},    {"\"\"", "-"},
      {"00.50", "0.5"},   {"0.1234567", "0.1234567"},              {"1e-1e", "-"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
  };
  for (const TCase& c : cases) {
    std::string text = ",u\nr,";
    text += c.field;
    EXPECT_EQ(Read(text), std::string("|u\nr|") + c.cell + "\n") << c.field;
  }
}

TEST(TableTextTest, UsesTheDecimalSeparatorOfTheLocale) {
  SetDecimalSeparator(',');
  // The comma still splits fields; only a quoted comma can be a separator.
  EXPECT_EQ(Read(",u,v,w\nr,\"1,5\",2.5,\" ,\""), "|u|v|w\nr|1.5|-|0\n");
  ResetDecimalSeparator();
  SetDecimalSeparator('.');
  EXPECT_EQ(Read(",u,v\nr,\"1,5\",2.5"), "|u|v\nr|-|2.5\n");
  ResetDecimalSeparator();
}

TEST(TableTextTest, ReadsTheEdgesOfTheForm) {
  struct TCase {
    const char* text;
    const char* table;
  };
  const TCase cases[] = {
      {"", "\n"},
      {",u,v", "|u|v\n"},                          // a header alone
      {"corner", "\n"},                            // a header without a comma: no columns
      {"corner\nr\ns,,,", "\nr\ns\n"},             // ... and empty fields are still fine
      {",u\n\nb,1", "|u\n|-\nb|1\n"},              // an empty line is a row named ""
      {",u\na,1\n\n", "|u\na|1\n|-\n"},            // a text ending in two line ends
      {",u\na b,1", "|u\nab|1\n"},                 // blanks vanish inside names too
      {",\" u \"\n\" a b \",1", "| u \n a b |1\n"},  // quoted names keep them
      {",u,v\na,1,", "|u|v\na|1|-\n"},             // a trailing comma
      {",u\na,1, ,\t,\"\",", "|u\na|1\n"},         // fields that are empty once split
      {",u\r\na,1\rb,2", "|u\na|1\nb|2\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(c.text), c.table) << c.text;

  std::string longName(5000, 'n');
  EXPECT_EQ(Read(",u\n" + longName + ",3"), "|u\n" + longName + "|3\n");
  std::string longNumber = "1." + std::string(4000, '0') + "1";
  EXPECT_EQ(Read(",u\na," + longNumber), "|u\na|1\n");
}

TEST(TableTextTest, RaisesForDuplicatesAndStrayFields) {
  struct TCase {
    const char* text;
    const char* message;
  };
  const TCase exceptions[] = {
      {",u,U", "The column named \"U\" was already existing."},
      {",,", "The column named \"\" was already existing."},
      {",u\nAlice,1\nalice,2", "The row named \"alice\" was already existing."},
      {",u\n\n\n", "The row named \"\" was already existing."},
      // The row's name is added before its fields are looked at.
      {",u\na,1\nA,1,2", "The row named \"A\" was already existing."},
  };
  for (const TCase& c : exceptions) {
    TTextList lines;
    lines.SetText(c.text);
    EXPECT_THAT([&] { TZelkPrimitiveTable table(lines); }, ThrowsMessage<Exception>(c.message)) << c.text;
  }
  const TCase listErrors[] = {
      {",u,v\na,1,2,3", "List index out of bounds (2); the list holds 2 items."},
      {",u,v\na,1,2,x", "List index out of bounds (2); the list holds 2 items."},  // no number either
      {",u,v\na,1,2,,\"x\"", "List index out of bounds (3); the list holds 2 items."},
      {"corner\na,1", "List index out of bounds (0); the list holds 0 items."},
  };
  for (const TCase& c : listErrors) {
    TTextList lines;
    lines.SetText(c.text);
    EXPECT_THAT([&] { TZelkPrimitiveTable table(lines); }, ThrowsMessage<EListError>(c.message)) << c.text;
  }
}

TEST(TableTextTest, ReadsAListOfStringsLikeALoadedText) {
  const std::vector<std::string> lines = {",u,v", "a,1,\"2\"", "b, 3 ,x"};
  EXPECT_EQ(DumpTable(TZelkPrimitiveTable(lines)), "|u|v\na|1|2\nb|3|-\n");
}

// The reader converts the common fields in place and hands the rest to the
// general rules; ReadByTheRules (table/table_test_util.h) is the plain
// reading of the rules, the reference over random lines made of the bytes
// that matter.
TEST(TableTextTest, ReadsRandomLinesAsTheRulesDo) {
  const char pieces[][8] = {"0", "1", "9", ".", ",", "-", "+", "e", "E", " ", "\t", "\"",
                            "x", "12", "0.5", "1e3", "e-", "\xE9", ",,", "7"};
  std::mt19937 random(5);
  for (char separator : {'.', ','}) {
    SetDecimalSeparator(separator);
    for (int round = 0; round < 3000; ++round) {
      std::vector<std::string> lines = {",a,b,c,d,e,f"};
      int rows = 1 + static_cast<int>(random() % 3);
      for (int row = 0; row < rows; ++row) {
        std::string line = "r";
        line += std::to_string(row);
        int count = static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) line += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        lines.push_back(line);
      }
      std::string expected;
      try {
        expected = ReadByTheRules(lines);
      } catch (const Exception& error) {
        expected = std::string("error: ") + error.what();
      }
      std::string actual;
      try {
        actual = DumpTable(TZelkPrimitiveTable(lines));
      } catch (const Exception& error) {
        actual = std::string("error: ") + error.what();
      }
      ASSERT_EQ(actual, expected) << lines[1] << (rows > 1 ? "\n" + lines[2] : "");
    }
  }
  ResetDecimalSeparator();
}

}  // namespace
