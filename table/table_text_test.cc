// Reading a table from its comma-separated text: SplitLine and the
// constructor from lines.
#include "table/TZelkPrimitiveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/decimal_separator.h"
#include "platform/exceptions.h"
#include "platform/parallel.h"
#include "platform/text_list.h"
#include "platform/xml_text.h"
#include "table/number_text.h"
#include "table/table_test_util.h"
#include "testing/test_files.h"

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
      {"x\"y z\"w", {"xy zw"}},  // a quote may open and close inside a field
      {"\"\"\"\"", {""}},        // quotes never reach a field
      {"a\"b,c", {"ab,c"}},      // an unbalanced quote runs to the end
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
  EXPECT_EQ(Read(",u,v,w\na,,1,0.5\nb,2,x,3e-1\nc,5\nd,1,2,3,,\n"), "|u|v|w\na|-|1|0.5\nb|2|-|0.3\nc|5|-|-\nd|1|2|3\n");
}

TEST(TableTextTest, ReadsValueFieldsByTheNumberSyntax) {
  struct TCase {
    const char* field;
    const char* cell;
  };
  const TCase cases[] = {
      {"1e", "1"},        {"1e+", "1"},
      {"1.", "1"},        {".", "0"},
      {"-", "-"},         {"+", "-"},
      {"2.5E-1", "0.25"}, {"1e5000", "-"},
      {"1e309", "-"},     {"1e-400", "0"},
      {"-7", "-7"},       {"x", "-"},
      {"\" 4 \"", "4"},  // spaces around a quoted number are skipped
      {"\"\t4\"", "-"},  // a tab inside quotes is no blank of the number syntax
      {" 4\t", "4"},     // outside quotes every blank is dropped first
      {"4 4", "44"},      {"\"4 4\"", "-"},
      {"1\",\"5", "-"},   {"\"\"", "-"},
      {"00.50", "0.5"},   {"0.1234567", "0.1234567"},
      {"1e-1e", "-"},     {"12345678901234567890123", "1.2345678901234568e+22"},
  };
  for (const TCase& c : cases) {
    std::string text = ",u\nr,";
    text += c.field;
    EXPECT_EQ(Read(text), std::string("|u\nr|") + c.cell + "\n") << c.field;
  }
}

TEST(TableTextTest, TakesTheFullStopAndTheSeparatorOfTheLocale) {
  SetDecimalSeparator(',');
  // The comma still splits fields; only a quoted comma can be a separator.
  // Former bug: the full stop of 2.5 made the cell unavailable.
  EXPECT_EQ(Read(",u,v,w,x\nr,\"1,5\",2.5,\" ,\",\"-0.75\"\ns,12.5e-1,.5,\"1.5,2\",3\n"),
            "|u|v|w|x\nr|1.5|2.5|0|-0.75\ns|1.25|0.5|-|3\n");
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
      {",u,v", "|u|v\n"},                            // a header alone
      {"corner", "\n"},                              // a header without a comma: no columns
      {"corner\nr\ns,,,", "\nr\ns\n"},               // ... and empty fields are still fine
      {",u\n\nb,1", "|u\n|-\nb|1\n"},                // an empty line is a row named ""
      {",u\na,1\n\n", "|u\na|1\n|-\n"},              // a text ending in two line ends
      {",u\na b,1", "|u\nab|1\n"},                   // blanks vanish inside names too
      {",\" u \"\n\" a b \",1", "| u \n a b |1\n"},  // quoted names keep them
      {",u,v\na,1,", "|u|v\na|1|-\n"},               // a trailing comma
      {",u\na,1, ,\t,\"\",", "|u\na|1\n"},           // fields that are empty once split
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
  const char pieces[][8] = {"0",  "1",  "9", ".",  ",",   "-",   "+",  "e",    "E",  " ",
                            "\t", "\"", "x", "12", "0.5", "1e3", "e-", "\xE9", ",,", "7"};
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

// Everything a table holds: the names, every stored value bit for bit
// (unavailable cells included) and every availability bit.
std::string DumpStorage(const TZelkPrimitiveTable& table) {
  std::string out = DumpTable(table);
  std::vector<double> values(static_cast<std::size_t>(table.ColumnCount()));
  std::vector<std::uint8_t> available(values.size());
  for (int row = 0; row < table.RowCount(); ++row) {
    table.ReadRow(row, values.data(), available.data());
    for (std::size_t column = 0; column < values.size(); ++column) {
      std::uint64_t bits;
      std::memcpy(&bits, &values[column], sizeof bits);
      char cell[24];
      std::snprintf(cell, sizeof cell, " %llx/%d", static_cast<unsigned long long>(bits), available[column]);
      out += cell;
    }
    out += "\n";
  }
  return out;
}

// The storage a read leaves, or the kind and message of the error it raises.
template <typename TBuild>
std::string Outcome(TBuild build) {
  try {
    return build();
  } catch (const EListError& error) {
    return std::string("EListError: ") + error.what();
  } catch (const Exception& error) {
    return std::string("Exception: ") + error.what();
  }
}

// Each case is read on one thread and on several (the threads share the rows
// out), from a loaded text and from a list of strings: all of them leave what
// the plain reading of the rules leaves, and the same storage size.
void ExpectSameOnEveryThreadCount(const std::string& text) {
  TTextList lines;
  lines.SetText(text);
  std::vector<std::string> strings;
  for (int i = 0; i < lines.Count(); ++i) strings.emplace_back(lines[i]);
  const std::string expected = Outcome([&] { return DumpStorage(*BuildByTheRules(strings)); });
  const std::string sequentialBytes =
      Outcome([&] { return std::to_string(TZelkPrimitiveTable(lines, 1).CellStorageBytes()); });
  for (int threads : {1, 2, 3, 8}) {
    EXPECT_EQ(Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, threads)); }), expected)
        << threads << " threads: " << testing::PrintToString(text);
    EXPECT_EQ(Outcome([&] { return DumpStorage(TZelkPrimitiveTable(strings, threads)); }), expected)
        << threads << " threads: " << testing::PrintToString(text);
    EXPECT_EQ(Outcome([&] { return std::to_string(TZelkPrimitiveTable(lines, threads).CellStorageBytes()); }),
              sequentialBytes);
  }
}

// Many rows, each "name,1,2,...": a row's line can be replaced to put a fault
// at any line.
std::string ManyRows(int rows, int columns, const std::vector<std::pair<int, std::string>>& replaced) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    text += ",c";
    text += std::to_string(column);
  }
  for (int row = 0; row < rows; ++row) {
    std::string line = "r";
    line += std::to_string(row);
    for (int column = 0; column < columns; ++column) {
      line += ',';
      line += std::to_string((row * 7 + column) % 11);
      line += ".25";
    }
    for (const auto& [at, replacement] : replaced) {
      if (at == row) line = replacement;
    }
    text += "\r\n";
    text += line;
  }
  return text;
}

TEST(TableTextThreadsTest, ReadsAndFailsAsOneThreadDoes) {
  const std::string cases[] = {
      "",
      ",u,v",
      ",u,U",  // a duplicate column
      ",u,v\na,,1,0.5\nb,2,x,3e-1\nc,5\nd,1,2,,\n\n",
      ",\" u \",v\n\" a b \",\" 4 \",\"\t4\"\r\nb,\"1,5\",-0\rc,1e5000,1e-400",
      std::string(",u,v\na,1,2\nb,3,4\0c,5,6\nd,7", 27),  // a NUL inside a row
      ",u\r\n\r\n\r\n",                                   // two empty names
      ManyRows(60, 5, {}),
      ManyRows(60, 5, {{0, "r0,1,2,3,4,5,6"}}),                               // a stray field on the first row
      ManyRows(60, 5, {{59, "r59,1,2,3,4,5,x"}}),                             // ... on the last
      ManyRows(60, 5, {{17, "r17,1,2,3,4,5,,,9"}, {40, "r40,1,2,3,4,5,6"}}),  // the first one counts
      ManyRows(60, 5, {{33, "R3,1"}}),                                        // a duplicate name
      ManyRows(60, 5, {{33, "R3,1"}, {34, "r34,1,2,3,4,5,6"}}),               // a duplicate before a stray field
      ManyRows(60, 5, {{20, "r20,1,2,3,4,5,6"}, {33, "R3,1"}}),               // a stray field before a duplicate
      ManyRows(60, 5, {{33, "R3,1,2,3,4,5,6"}}),                              // both on one line: the name first
      ManyRows(60, 5, {{12, "\"r 12\",\"1\",\"x\",\" 3 \",,"}, {13, ""}, {14, ""}}),
      ManyRows(60, 70, {{5, "r5,,,,"}, {6, "r6"}}),  // rows past one bitmap word
      // Full rows of decimals with one scale keep their digits; other rows
      // their doubles: the values are the same either way.
      ",a,b,c\nr,0.25,-0.50,1.75\ns,0.25,0.5,1.75\nt,-0.0,1,2\nu,0,-0,1",
      ",a,b\nr,2147.483647,-2147.483647\ns,2147.483648,1.000000\nt,1e-3,0.001",
      ",a,b\nr,\"0.5\",0.5\ns, 0.5,0.5\nt,9007199254740992,1",
  };
  for (const std::string& text : cases) ExpectSameOnEveryThreadCount(text);
}

// Random texts of many short rows, made of the bytes that matter, with
// duplicate names and stray fields now and then.
TEST(TableTextThreadsTest, ReadsRandomTextsAsOneThreadDoes) {
  const char pieces[][8] = {"0",  "1", ".",   ",",   ",",  ",",  "-",    "e",  " ", "\t",
                            "\"", "x", "0.5", "1e3", "\r", "\n", "\r\n", ",,", "7", "\xE9"};
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string text = ",a,b,c,d,e,f";
    const int rows = 1 + static_cast<int>(random() % 80);
    for (int row = 0; row < rows; ++row) {
      // Names repeat now and then, ignoring case.
      text += random() % 40 == 0 ? "\nR" : "\nr";
      text += std::to_string(random() % 60 == 0 ? 1 : row);
      const int count = static_cast<int>(random() % 16);
      for (int k = 0; k < count; ++k) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    if (round % 7 == 0) text.insert(random() % text.size(), 1, '\0');
    ExpectSameOnEveryThreadCount(text);
  }
}

// With the count left to the reader, a text of some megabytes is read on
// several threads where the machine has them.
TEST(TableTextThreadsTest, ChosenThreadCountReadsLargeTextsAsOneThreadDoes) {
  for (const auto& replaced : {std::vector<std::pair<int, std::string>>{},
                               {{1500, "r1500,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"}},
                               {{2900, "R7"}}}) {
    TTextList lines;
    lines.SetText(ManyRows(3000, 20, replaced));
    EXPECT_EQ(Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, 0)); }),
              Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, 1)); }));
  }
}

// A reading thread that the system cannot start leaves its rows to the
// others: the table and the error are those of one thread.
TEST(TableTextThreadsTest, AThreadThatCannotStartLeavesTheSameTableAndError) {
  static std::atomic<int> refused{0};
  SetThreadStartHookForTesting([](int worker) {
    if (worker == 1) {
      ++refused;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
  });
  for (const auto& replaced :
       {std::vector<std::pair<int, std::string>>{}, {{1500, "r1500,1,2,3,4,5,6,7,8,9,10"}}, {{2900, "R7"}}}) {
    TTextList lines;
    lines.SetText(ManyRows(3000, 20, replaced));
    EXPECT_EQ(Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, 4)); }),
              Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, 1)); }));
  }
  SetThreadStartHookForTesting(nullptr);
  EXPECT_EQ(refused.load(), 3);
}

// An owner that drops its lines after the reading lets the reader hand back
// the pages of the lines it has read: the table is the same as without, on
// any thread count and for texts that fail, and the pages are gone.
TEST(TableTextThreadsTest, ReleasingTheLinesReadLeavesTheSameTable) {
  for (const auto& replaced : {std::vector<std::pair<int, std::string>>{},
                               {{1500, "r1500,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"}},
                               {{2900, "R7"}}}) {
    const std::string text = ManyRows(3000, 200, replaced);
    TTextList kept;
    kept.SetText(text);
    const std::string expected = Outcome([&] { return DumpStorage(TZelkPrimitiveTable(kept, 1)); });
    for (int threads : {1, 2, 8}) {
      TTextList released;
      released.SetText(text);
      released.AllowReleaseWhileRead();
      EXPECT_EQ(Outcome([&] { return DumpStorage(TZelkPrimitiveTable(released, threads)); }), expected)
          << threads << " threads";
      if (replaced.empty()) {
        // The text lies in pages of its own: the lines on pages handed back
        // read as zeros, all but those on the pages that runs of rows share.
        int zeroed = 0;
        for (int line = 1; line < released.Count(); ++line) {
          zeroed += released[line] == std::string(released[line].size(), '\0');
        }
        EXPECT_GT(zeroed, released.Count() / 3) << threads << " threads";
      }
    }
  }
}

// The same from a mapped file whose lines were found a few pages at a time
// (the pages handed back behind the search): rows straddle the windows, are
// read from the file's pages again, and those go back as the rows are read.
TEST(TableTextThreadsTest, AMappedFileReadInWindowsLeavesTheSameTable) {
  const std::string text = ManyRows(3000, 200, {});
  TTextList kept;
  kept.SetText(text);
  const std::string expected = DumpStorage(TZelkPrimitiveTable(kept, 1));
  const std::string path = ProcessScratchDir().Write("windows.csv", text);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const std::size_t window : {page, 3 * page + 5}) {
    TTextList::SetSplitWindowForTesting(window);
    for (int threads : {1, 2, 8}) {
      TTextList mapped;
      mapped.MapFromFile(path);
      mapped.AllowReleaseWhileRead();
      EXPECT_EQ(DumpStorage(TZelkPrimitiveTable(mapped, threads)), expected) << window << ", " << threads;
      EXPECT_NO_THROW(mapped.RequireFileUnchanged());
    }
  }
  TTextList::SetSplitWindowForTesting(0);
}

// Reads text as the table of a file whose first line is firstLine, and
// returns the table or the message it raised.
std::string ReadFileText(std::string_view text, int firstLine) {
  TTextList lines;
  lines.SetText(text);
  try {
    return DumpTable(TZelkPrimitiveTable(lines, TTextSource{"in/sims.csv", firstLine}));
  } catch (const Exception& error) {
    return error.what();
  }
}

// Chooses UTF-8 as the locale's character set for one test.
class TUtf8Locale {
 public:
  TUtf8Locale() { SetCodesetForTesting("UTF-8"); }
  ~TUtf8Locale() { SetCodesetForTesting(nullptr); }
};

TEST(TableTextTest, AFilesTextRaisesTheFirstErrorInLineOrderWithItsLine) {
  TUtf8Locale utf8;
  const struct {
    std::string text;
    int firstLine;
    std::string outcome;
  } cases[] = {
      {",u,v\na,1,2\nb,3,4", 3, "|u|v\na|1|2\nb|3|4\n"},
      {",caf\xC3\xA9\n\xE2\x82\xAC,1", 1, "|caf\xC3\xA9\n\xE2\x82\xAC|1\n"},
      {",u,U", 3, "in/sims.csv: line 3: The column named \"U\" was already existing."},
      {",u\na,1\nA,1", 1, "in/sims.csv: line 3: The row named \"A\" was already existing."},
      {",u\r\na,1\r\n\r\n\r\n", 1, "in/sims.csv: line 4: The row named \"\" was already existing."},
      {",u,v\na,1,2\nb,1,2,3", 3, "in/sims.csv: line 5: List index out of bounds (2); the list holds 2 items."},
      {",u,\"v\x01\"", 3,
       "in/sims.csv: line 3: The column name \"v\\x01\" cannot stand in an XML document: it holds the control "
       "byte 0x01."},
      {",u\na,1\n\"caf\xE9\",2", 1,
       "in/sims.csv: line 3: The row name \"caf\\xE9\" cannot stand in an XML document: it holds bytes that are "
       "not UTF-8 (0xE9)."},
      {",u\na,1\n\xEF\xBF\xBF,2", 1,
       "in/sims.csv: line 3: The row name \"\\xEF\\xBF\\xBF\" cannot stand in an XML document: it holds U+FFFF, "
       "which XML does not allow."},
      // A tab inside quotes is well-formed text.
      {",\"a\tb\"\nc,1", 1, "|a\tb\nc|1\n"},
      // A stray field on an earlier line comes first, a refused name first on
      // its own line.
      {",u\na,1,2\nb\x01,1", 1, "in/sims.csv: line 2: List index out of bounds (1); the list holds 1 items."},
      {",u\na\x02,1,2\nb,1", 1,
       "in/sims.csv: line 2: The row name \"a\\x02\" cannot stand in an XML document: it holds the control byte "
       "0x02."},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadFileText(c.text, c.firstLine), c.outcome) << testing::PrintToString(c.text);
}

TEST(TableTextTest, NamesAreCheckedForXmlOnlyInTheTextOfAFile) {
  TUtf8Locale utf8;
  EXPECT_EQ(Read(",caf\xE9\nx\x01,1"), "|caf\xE9\nx\x01|1\n");
  SetCodesetForTesting("ISO-8859-1");
  EXPECT_EQ(ReadFileText(",caf\xE9\nx,1", 1), "|caf\xE9\nx|1\n");
  EXPECT_EQ(ReadFileText(",u\nx\x01,1", 1),
            "in/sims.csv: line 2: The row name \"x\\x01\" cannot stand in an XML document: it holds the control "
            "byte 0x01.");
}

TEST(TableTextTest, CellsReadLaterNameTheFileRowAndColumn) {
  TTextList lines;
  lines.SetText(",u,v\na,1,\nb,,2");
  const TZelkPrimitiveTable table(lines, TTextSource{"ratings.csv", 1});
  EXPECT_EQ(table.GetValue(0, 0), 1.0);
  EXPECT_THAT(
      [&] { table.GetValue(0, 1); },
      ThrowsMessage<EInvalidArgument>("ratings.csv: row \"a\", column \"v\": The cell's value is unavailable."));
  EXPECT_THAT(
      [&] { table.GetValueByName("B", "U"); },
      ThrowsMessage<EInvalidArgument>("ratings.csv: row \"b\", column \"u\": The cell's value is unavailable."));
  EXPECT_THAT([&] { table.IsAvailable(-1, 0); },
              ThrowsMessage<EListError>("ratings.csv: List index out of bounds (-1); the list holds 2 items."));
  // A name the table lacks is the place of its index error; the row first.
  EXPECT_THAT(
      [&] { table.GetValueByName("a", "w"); },
      ThrowsMessage<EListError>("ratings.csv: column \"w\": List index out of bounds (-1); the list holds 2 items."));
  EXPECT_THAT(
      [&] { table.IsAvailableByName("zed", "w"); },
      ThrowsMessage<EListError>("ratings.csv: row \"zed\": List index out of bounds (-1); the list holds 2 items."));
  // A table of no file keeps the bare messages.
  const TZelkPrimitiveTable plain(lines);
  EXPECT_THAT([&] { plain.GetValue(0, 1); }, ThrowsMessage<EInvalidArgument>("The cell's value is unavailable."));
  EXPECT_THAT([&] { plain.IsAvailableByName("zed", "w"); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
}

// Reads text as a file's table whose owner overwrites the cells left of the
// diagonal (lowerValuesUnused says yes), and returns its storage or error.
std::string ReadSkippingLowerValues(const TTextList& lines) {
  return Outcome([&] {
    return DumpStorage(
        TZelkPrimitiveTable(lines, TTextSource{"in/sims.csv", 3}, [](int columnCount) { return columnCount > 0; }));
  });
}

// What the full reading of text gives, with every cell left of the diagonal
// whose field the line holds (found by SplitLine) made an available 0.0:
// what the reading that skips those values must leave, or the full reading's
// error.
std::string FullReadingWithLowerZeros(const TTextList& lines) {
  return Outcome([&] {
    TZelkPrimitiveTable table(lines, TTextSource{"in/sims.csv", 3});
    std::vector<std::string> fields;
    for (int row = 0; row < table.RowCount(); ++row) {
      fields.clear();
      table.SplitLine(lines[row + 1], fields);
      const int present = static_cast<int>(fields.size()) - 1;
      for (int column = 0; column < std::min({row, present, table.ColumnCount()}); ++column) {
        table.SetValue(row, column, 0.0);
      }
    }
    return DumpStorage(table);
  });
}

TEST(TableTextTest, FieldsLeftOfTheDiagonalAreFoundButNotConverted) {
  const std::string header = ",a,b,c,d,e";
  // Row 2 (the third) of each case is the crafted one; the others are plain.
  const std::string rows[] = {
      "x,,1.5,2.5,3.5,4.5",                        // an empty field left of the diagonal
      "x,text,\"9\",1,2,3",                        // text and a quoted number
      "x,\" 1 , 2 \",\"\",1,2,3",                  // a quoted comma and an empty quote
      "x, 1 ,\t2\t,1,2,3",                         // blanks around numbers
      "x,1e999999,-1e-999999,1,2,3",               // numbers beyond a double's range
      "x,123456789012345678901234567890,0,1,2,3",  // more digits than the fast path takes
      "x,1,2,text,0.5,0.25",                       // a diagonal of text: unavailable
      "x,1,2,,0.5,0.25",                           // an empty diagonal
      "x,1,2",                                     // the line ends at the diagonal
      "x,1",                                       // ... before it: a cell left of it absent
      "x",                                         // no field at all
      "x,1,\"2,3,4,5",                             // an open quote runs to the end of the line
      "x,\"1\"\"2\",3,1,2,3",                      // quotes that open and close in one field
      "x,1,2,3,4,\"5,6\"",                         // a comma inside quotes is no stray field
  };
  for (const std::string& row : rows) {
    TTextList lines;
    lines.SetText(header + "\nr0,1,2,3,4,5\nr1,1,2,3,4,5\n" + row + "\nr3,1,2,3,4,5\nr4,0.5,,x,4,5");
    EXPECT_EQ(ReadSkippingLowerValues(lines), FullReadingWithLowerZeros(lines)) << row;
  }
  // A stray field is reported with its line, as by the full reading.
  TTextList stray;
  stray.SetText(header + "\nr0,1,2,3,4,5\nr1,1,2,3,4,5\nr2,\"1,\",,1,2,3,9");
  EXPECT_EQ(ReadSkippingLowerValues(stray),
            "EListError: in/sims.csv: line 6: List index out of bounds (5); the list holds 5 items.");
}

// Long rows put the fields that are skipped across the 16-byte blocks the
// commas are counted in, with quotes, blanks and empty fields anywhere.
TEST(TableTextTest, SkippedFieldsMatchTheSplittingRulesOnRandomRows) {
  std::mt19937 random(17);
  const char alphabet[] = "0123456789,,,,.-e \"x";
  for (int round = 0; round < 200; ++round) {
    const int columns = 1 + static_cast<int>(random() % 60);
    std::string text;
    for (int column = 0; column < columns; ++column) text += ",c" + std::to_string(column);
    const int rows = 1 + static_cast<int>(random() % 70);
    const bool noisy = round % 2 == 0;
    for (int row = 0; row < rows; ++row) {
      text += "\nr" + std::to_string(row);
      for (int column = 0; column < columns; ++column) {
        text += ',';
        if (noisy && random() % 8 == 0) {
          for (int k = static_cast<int>(random() % 12); k > 0; --k) text += alphabet[random() % (sizeof alphabet - 1)];
        } else if (random() % 10 != 0) {
          text += std::to_string(random() % 1000) + "." + std::to_string(random() % 1000000);
        }
      }
    }
    TTextList lines;
    lines.SetText(text);
    ASSERT_EQ(ReadSkippingLowerValues(lines), FullReadingWithLowerZeros(lines)) << "round " << round << "\n" << text;
  }
}

// Without the owner's word every field is converted, whatever the column
// count.
TEST(TableTextTest, LowerValuesAreConvertedUnlessTheOwnerSaysTheyAreUnused) {
  TTextList lines;
  lines.SetText(",a,b\nr0,1,2\nr1,7.5,x");
  const std::string full = Outcome([&] { return DumpStorage(TZelkPrimitiveTable(lines, TTextSource{"s.csv", 1})); });
  EXPECT_EQ(Outcome([&] {
              return DumpStorage(
                  TZelkPrimitiveTable(lines, TTextSource{"s.csv", 1}, [](int columnCount) { return columnCount > 2; }));
            }),
            full);
  EXPECT_EQ(Outcome([&] {
              return DumpStorage(TZelkPrimitiveTable(lines, TTextSource{"s.csv", 1}, std::function<bool(int)>()));
            }),
            full);
  EXPECT_THAT(full, testing::HasSubstr("r1|7.5|-"));
}

// Former bugs: faults once found, each with its cause.

// Cause: names went into the document as bytes, unchecked, so a Latin-1
// name ("caf\xE9") or a control byte gave a document that is not
// well-formed XML, and the run ended with status 0.
TEST(TableTextFormerBugsTest, NamesThatXmlCannotHoldAreRefusedWhenRead) {
  TUtf8Locale utf8;
  EXPECT_EQ(ReadFileText(",book,\"caf\xE9\"\nbook,1,0.8\n\"caf\xE9\",0.8,1", 3),
            "in/sims.csv: line 3: The column name \"caf\\xE9\" cannot stand in an XML document: it holds bytes that "
            "are not UTF-8 (0xE9).");
}

// Cause: the reader's errors carried no place, so a stray field gave a bare
// "List index out of bounds (3)" with no file or line to look at.
TEST(TableTextFormerBugsTest, ReadingErrorsSayWhere) {
  EXPECT_EQ(ReadFileText(",x,y\nann,4,3,5\nbob,5,", 1),
            "in/sims.csv: line 2: List index out of bounds (2); the list holds 2 items.");
}

}  // namespace

// A sink is handed, of every row from the diagonal on, exactly the cells of
// the full reading whose value is not below the floor, with those values,
// and every cell's availability; the row is unsafe exactly when a value
// from the diagonal on is a NaN or beyond 1e6 in magnitude. The texts are
// every shape of number and non-number, around a few floors.
TEST(TableTextTest, ASinkIsHandedTheCellsNotBelowItsFloorAsTheFullReadingReadsThem) {
  const char* texts[] = {"0.61",       "0.6",     "0.59995",    "0.59991",    "0.5999",
                         "0.59989999", "-0.2",    "-0",         ".61",        "61e-2",
                         "+0.61",      " 0.61",   "\"0.61\"",   "1",          "1.",
                         "999999.99",  "1000000", "1000000.01", "-1000000.5", "0.6100000000000000001",
                         "x",          "",        "nan",        "inf",        "-",
                         ".",          "25.125",  "25.12",      "-0.0001",    "0.00009",
                         "123456.7",   "1234567"};
  const double floors[] = {0.5999, 0.0, -0.0001, 25.1249, -1.0001, 0.9999};
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const int size = 1 + static_cast<int>(random() % 70);
    const double floor = floors[random() % std::size(floors)];
    TTextList lines;
    std::string header;
    for (int j = 0; j < size; ++j) header.append(",c").append(std::to_string(j));
    lines.Append(header);
    for (int i = 0; i < size; ++i) {
      std::string line = "r";
      line.append(std::to_string(i));
      for (int j = 0; j < size; ++j) line.append(",").append(texts[random() % std::size(texts)]);
      lines.Append(line);
    }
    const std::function<bool(int)> lowerUnused = [](int) { return true; };
    TRecordingSink sink(floor);
    const TZelkPrimitiveTable kept(lines, TTextSource{"s.csv", 1}, lowerUnused, sink);
    const TZelkPrimitiveTable full(lines, TTextSource{"s.csv", 1});
    for (int i = 0; i < size; ++i) {
      std::string expected;
      std::string cells;
      bool unsafe = false;
      for (int j = 0; j < size; ++j) {
        const bool available = full.IsAvailable(i, j);
        expected += available || j < i ? "+" : "-";
        if (j < i || !available) continue;
        const double value = full.GetValue(i, j);
        unsafe = unsafe || !(std::fabs(value) <= 1e6);
        if (!(value < floor)) cells.append(" ").append(std::to_string(j)).append("=").append(ShortestText(value));
      }
      // Left of the diagonal only the fields the line holds count, and
      // every line here holds them all.
      expected.insert(0, unsafe ? "unsafe" : "safe");
      expected.append(cells);
      ASSERT_EQ(sink.DumpRow(i), expected) << "round " << round << ", row " << i;
    }
  }
}

// A sink that stops the reading at one row: the table is then read again
// without it, and is the table of the reading without a sink, or raises its
// error; the error of a row below the stop comes first.
TEST(TableTextTest, ASinkThatStopsTheReadingLeavesTheFullTable) {
  const std::function<bool(int)> lowerUnused = [](int) { return true; };
  std::mt19937 random(9);
  for (int round = 0; round < 60; ++round) {
    const int size = 2 + static_cast<int>(random() % 300);
    TTextList lines;
    std::string header;
    for (int j = 0; j < size; ++j) header.append(",c").append(std::to_string(j));
    lines.Append(header);
    const int strayRow = random() % 3 == 0 ? static_cast<int>(random() % static_cast<unsigned>(size)) : -1;
    for (int i = 0; i < size; ++i) {
      std::string line = "r";
      line.append(std::to_string(i));
      for (int j = 0; j < size; ++j) {
        line.append(",");
        if (random() % 7 != 0) line.append(std::to_string(static_cast<int>(random() % 1000) - 300)).append(".5");
      }
      if (i == strayRow) line.append(",9");
      lines.Append(line);
    }
    const std::string full = Outcome([&] {
      return DumpStorage(TZelkPrimitiveTable(lines, TTextSource{"s.csv", 1}, lowerUnused));
    });
    TRecordingSink sink(0.5, static_cast<int>(random() % static_cast<unsigned>(size)));
    const std::string stopped = Outcome([&] {
      return DumpStorage(TZelkPrimitiveTable(lines, TTextSource{"s.csv", 1}, lowerUnused, sink));
    });
    ASSERT_EQ(stopped, full) << "round " << round << ", stop at row " << sink.stopAt << ", stray field in row "
                             << strayRow;
  }
}
