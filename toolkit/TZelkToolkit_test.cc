#include "toolkit/TZelkToolkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/executable_path.h"
#include "platform/file_io.h"
#include "platform/multibyte.h"
#include "testing/test_files.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// The array as "1 2 nan", so NaN and the sign of zero show in comparisons.
std::string Show(const TDoubleArray& values) {
  std::ostringstream text;
  for (int i = 0; i < values.Count(); ++i) text << (i > 0 ? " " : "") << values[i];
  return text.str();
}

std::vector<std::string> FieldsOf(TZelkToolkit& toolkit, std::string_view text) {
  TTextList list;
  list.Append("left over from before");
  toolkit.SplitFields(text, list);
  std::vector<std::string> fields;
  for (int i = 0; i < list.Count(); ++i) fields.emplace_back(list[i]);
  return fields;
}

const std::string kNotice =
    "Builds a browsable similarity graph of users and items.\n"
    "Input: a source data matrix and the users' and items' similarity matrices.\n"
    "Output: a GraphXML document, a viewer page and viewer properties.\n"
    "Free software under the MIT License; it comes with NO WARRANTY.\n";

TEST(ToolkitTest, GetToolkitAlwaysReturnsTheSameInstance) {
  TZelkToolkit* first = GetToolkit();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetToolkit(), first);
}

TEST(ToolkitTest, NearlyEqualAcceptsDifferencesUpToTheTolerance) {
  struct TCase {
    double x, y, tolerance;
    bool equal;
  };
  const TCase cases[] = {
      {1, 1.5, 0.5, true},  // a difference equal to the tolerance counts as equal
      {1.5, 1, 0.5, true},  // the difference is taken as an absolute value
      {1, 1.75, 0.5, false},
      {1.75, 1, 0.5, false},
      {2, 2, 0, true},
      {2, std::nextafter(2.0, 3.0), 0, false},
      {0.3, 0.3 + 5e-7, 1e-6, true},
      {0.3, 0.3 + 2e-6, 1e-6, false},
      {-1e-7, 1e-7, 1e-6, true},
      {1, 2, -1, false},     // a negative tolerance admits nothing
      {kNaN, 1, 0.5, true},  // NaN never compares greater, so it counts as equal
      {1, kNaN, 0.5, true},
      {1, 100, kNaN, true},
      {kInfinity, kInfinity, 0, true},  // inf - inf is NaN
      {kInfinity, 1, 1e300, false},
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) {
    EXPECT_EQ(toolkit.NearlyEqual(c.x, c.y, c.tolerance), c.equal) << c.x << " vs " << c.y << " within " << c.tolerance;
  }
}

// One test for the whole debug.txt rule: its file lies in the executable's
// directory, shared by every case of this binary, so separate cases running in
// parallel would race on it.
TEST(ToolkitTest, TheDebugLogIsSavedBesideTheExecutableWhenSavedOrDestroyed) {
  const std::filesystem::path debugFile = std::filesystem::path(ExecutablePath()).parent_path() / "debug.txt";

  SaveFileAtomically(debugFile, "earlier run\r\n");
  {
    TZelkToolkit toolkit;
    toolkit.SaveDebugLog();
  }
  EXPECT_EQ(ReadFile(debugFile), "earlier run\r\n") << "an empty log must leave the file alone";

  std::filesystem::remove(debugFile);
  { TZelkToolkit toolkit; }
  EXPECT_FALSE(std::filesystem::exists(debugFile)) << "an empty log must create no file";

  SaveFileAtomically(debugFile, "earlier run with a longer text\r\n");
  {
    TZelkToolkit toolkit;
    toolkit.AddDebugLine("first");
    toolkit.AddDebugLine("");
    toolkit.AddDebugLine("third line");
    EXPECT_EQ(ReadFile(debugFile), "earlier run with a longer text\r\n") << "adding lines must not write yet";
  }
  EXPECT_EQ(ReadFile(debugFile), "first\r\n\r\nthird line\r\n");

  // An explicit save writes at once and keeps the log, so a later save
  // writes the lines added since as well, and so does the destructor.
  {
    TZelkToolkit toolkit;
    toolkit.AddDebugLine("saved early");
    toolkit.SaveDebugLog();
    EXPECT_EQ(ReadFile(debugFile), "saved early\r\n");
    toolkit.AddDebugLine("and later");
    toolkit.SaveDebugLog();
    EXPECT_EQ(ReadFile(debugFile), "saved early\r\nand later\r\n");
    std::filesystem::remove(debugFile);
  }
  EXPECT_EQ(ReadFile(debugFile), "saved early\r\nand later\r\n") << "the destructor saves again";

  // A save that fails is told on the console and throws nothing.
  std::filesystem::remove(debugFile);
  std::filesystem::create_directory(debugFile);
  std::string console;
  Console().CaptureInto(&console);
  {
    TZelkToolkit toolkit;
    toolkit.AddDebugLine("lost");
    EXPECT_NO_THROW(toolkit.SaveDebugLog());
    toolkit.debugLog.Clear();
  }
  Console().CaptureInto(nullptr);
  EXPECT_THAT(console, testing::StartsWith("The debug log was not saved: ")) << console;
  EXPECT_EQ(console.back(), '\n') << console;
  std::filesystem::remove(debugFile);
}

TEST(ToolkitTest, AddDebugLineAppendsInOrder) {
  TZelkToolkit toolkit;
  toolkit.AddDebugLine("one");
  toolkit.AddDebugLine("two");
  ASSERT_EQ(toolkit.debugLog.Count(), 2);
  EXPECT_EQ(toolkit.debugLog[0], "one");
  EXPECT_EQ(toolkit.debugLog[1], "two");
  toolkit.debugLog.Clear();  // keeps this case from writing debug.txt
}

TEST(ToolkitTest, TheBannerCarriesTheVersionOfThisExecutable) {
  // This test program links the version information as the program does.
  TZelkToolkit toolkit;
  EXPECT_EQ(toolkit.GetFileVersion(ExecutablePath()), "1.0.3.15");
  EXPECT_EQ(toolkit.GetBanner("Nodeloom"), "Nodeloom 1.0.3.15\n" + kNotice);
}

class TToolkitWithVersion : public TZelkToolkit {
 public:
  explicit TToolkitWithVersion(std::string text) : version(std::move(text)) {}
  std::string GetFileVersion(const std::string& path) override {
    askedFor = path;
    return version;
  }
  std::string version;   // what GetFileVersion answers
  std::string askedFor;  // the path it was last asked about
};

TEST(ToolkitTest, TheBannerTakesTheVersionThroughTheReplaceableLookup) {
  TToolkitWithVersion other("2.0 beta");
  EXPECT_EQ(other.GetBanner("Nodeloom"), "Nodeloom 2.0 beta\n" + kNotice);
  EXPECT_EQ(other.askedFor, ExecutablePath());

  TToolkitWithVersion none("");
  EXPECT_EQ(none.GetBanner("Tool"), "Tool \n" + kNotice);
}

TEST(ToolkitTest, FilesWithoutTheVersionGiveEmptyText) {
  TZelkToolkit toolkit;
  EXPECT_EQ(toolkit.GetFileVersion("/nonexistent/nodeloom.exe"), "");
  EXPECT_EQ(toolkit.GetFileVersion(""), "");
}

TEST(ToolkitTest, SortValuesExchangesPairsInPlace) {
  struct TCase {
    TDoubleArray input;
    bool descending;
    std::string sorted;
  };
  const TCase cases[] = {
      {{3, 1, 2}, false, "1 2 3"},
      {{3, 1, 2}, true, "3 2 1"},
      {{}, false, ""},
      {{5}, true, "5"},
      {{2, 2, 1, 2}, false, "1 2 2 2"},
      {{-1, 4, 0, 4, -7}, true, "4 4 0 -1 -7"},
      // Equal values are never exchanged: 0 and -0 keep their places.
      {{0.0, -0.0}, false, "0 -0"},
      {{-0.0, 0.0}, true, "-0 0"},
      // Ascending, a NaN compares false and stays; the rest sort around it.
      {{kNaN, 2, 1}, false, "nan 1 2"},
      {{2, kNaN, 1}, false, "1 nan 2"},
      // Descending, every pair with a NaN is exchanged.
      {{1, kNaN, 2}, true, "2 nan 1"},
      {{kNaN, 3, 1}, true, "3 1 nan"},
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) {
    TDoubleArray values = c.input;
    toolkit.SortValues(values, c.descending);
    EXPECT_EQ(Show(values), c.sorted) << Show(c.input) << (c.descending ? " descending" : " ascending");
  }
}

TEST(ToolkitTest, MeanAndMedian) {
  struct TCase {
    TDoubleArray values;
    double mean;
    double median;
  };
  const TCase cases[] = {
      {{}, 0.0, 0.0},
      {{1, 2, 3, 4}, 2.5, 2.5},
      {{1, 2, 3}, 2.0, 2.0},
      {{7}, 7.0, 7.0},
      {{3, 1, 2}, 2.0, 1.0},                 // the median does not sort
      {{10, 1, 2, 30}, 10.75, 1.5},          // the middle two as given
      {{1e16, 1, -1e16, 1}, 0.25, -5e15},    // summed from index 0 upwards
      {{kMax, kMax}, kInfinity, kInfinity},  // (a + b) * 0.5 overflows
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) {
    EXPECT_EQ(toolkit.Mean(c.values), c.mean) << Show(c.values);
    EXPECT_EQ(toolkit.Median(c.values), c.median) << Show(c.values);
  }
}

TEST(ToolkitTest, SwapValuesChecksBothIndexesBeforeChanging) {
  TZelkToolkit toolkit;
  TDoubleArray values{1, 2, 3};
  toolkit.SwapValues(values, 0, 2);
  EXPECT_EQ(Show(values), "3 2 1");
  toolkit.SwapValues(values, 1, 1);
  EXPECT_EQ(Show(values), "3 2 1");

  using testing::ThrowsMessage;
  EXPECT_THAT([&] { toolkit.SwapValues(values, 0, 3); },
              ThrowsMessage<EListError>("List index out of bounds (3); the list holds 3 items."));
  EXPECT_THAT([&] { toolkit.SwapValues(values, -1, 0); },
              ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 3 items."));
  EXPECT_THAT([&] { toolkit.SwapValues(values, 5, -2); },
              ThrowsMessage<EListError>("List index out of bounds (5); the list holds 3 items."));
  EXPECT_EQ(Show(values), "3 2 1");
}

TEST(ToolkitTest, SplitFieldsHonoursQuotesAndTrims) {
  struct TCase {
    std::string text;
    std::vector<std::string> fields;
  };
  const TCase cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b,", {"a", "b", ""}},
      {",", {"", ""}},
      {" a \t,\x01"
       "b\x1F , c",
       {"a", "b", "c"}},
      {"\xA0x\xFF", {"\xA0x\xFF"}},  // bytes from 128 up are kept
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\" padded \"", {"padded"}},  // trimmed after the quotes go
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"", {"\""}},  // a pair, not an empty field
      {"\"\"\"\"", {"\"\""}},
      {"'x'", {"x"}},
      {"'a''b'", {"a\"b"}},        // a pair of single quotes gives a double quote
      {"\"'", {"\""}},             // so does a mixed pair
      {"'a,b\",c", {"a,b", "c"}},  // the quotes share one flag
      {"ab\"c,d\"e", {"abc,de"}},
      {"\"open,ended", {"open,ended"}},
      {"a\"b", {"ab"}},
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) EXPECT_EQ(FieldsOf(toolkit, c.text), c.fields) << c.text;
}

TEST(ToolkitTest, SplitFieldsKeepsDoubleByteCharactersWhole) {
  struct TCase {
    std::string text;
    std::vector<std::string> fields;
  };
  // Under Shift_JIS, 0x81 and 0x95 are lead bytes; the byte after one is part
  // of the character even where it reads as a comma or a quote.
  const TCase cases[] = {
      {"\x95\x5C,b", {"\x95\x5C", "b"}}, {"a\x81,b", {"a\x81,b"}},
      {"\x81\"x", {"\x81\"x"}},          {"\"\x81\",\"", {"\x81\","}},  // inside quotes too
      {"a,\x81", {"a", "\x81"}},                                        // a lead byte at the end
  };
  TZelkToolkit toolkit;
  SetLeadByteRule(TLeadByteRule::kShiftJis);
  for (const TCase& c : cases) EXPECT_EQ(FieldsOf(toolkit, c.text), c.fields) << c.text;
  SetLeadByteRule(TLeadByteRule::kNone);
  EXPECT_EQ(FieldsOf(toolkit, "a\x81,b"), (std::vector<std::string>{"a\x81", "b"}));
  ResetLeadByteRule();
}

class TSemicolonToolkit : public TZelkToolkit {
 public:
  bool IsQuoteChar(char ch) override { return ch == '|'; }
  bool IsDelimiterChar(char ch) override { return ch == ';'; }
};

TEST(ToolkitTest, SplitFieldsAsksTheReplaceableCharacterTests) {
  TSemicolonToolkit toolkit;
  EXPECT_EQ(FieldsOf(toolkit, "a;|b;c|;\"d,e\""), (std::vector<std::string>{"a", "b;c", "\"d,e\""}));
  EXPECT_EQ(FieldsOf(toolkit, "||"), (std::vector<std::string>{"\""}));
}

TEST(ToolkitTest, QuoteAndDelimiterCharacters) {
  TZelkToolkit toolkit;
  for (int ch = -128; ch < 128; ++ch) {
    char c = static_cast<char>(ch);
    EXPECT_EQ(toolkit.IsQuoteChar(c), c == '"' || c == '\'') << ch;
    EXPECT_EQ(toolkit.IsDelimiterChar(c), c == ',') << ch;
  }
}

TEST(ToolkitTest, SameFontComparesEverythingButTheStyle) {
  TFont base;
  base.faceName = "Arial";
  base.size = 10;
  base.height = 13;
  base.colour = 0x00FF0000;
  base.pitch = TFontPitch::kVariable;
  base.charset = 128;
  base.style = kFontBold;

  struct TCase {
    const char* change;
    void (*apply)(TFont&);
    bool same;
  };
  const TCase cases[] = {
      {"nothing", [](TFont&) {}, true},
      {"style", [](TFont& f) { f.style = kFontItalic | kFontUnderline; }, true},
      {"face name case", [](TFont& f) { f.faceName = "arial"; }, false},
      {"face name", [](TFont& f) { f.faceName = "Arial "; }, false},
      {"size", [](TFont& f) { f.size = 11; }, false},
      {"height", [](TFont& f) { f.height = 14; }, false},
      {"colour", [](TFont& f) { f.colour = 0x00FF0001; }, false},
      {"pitch", [](TFont& f) { f.pitch = TFontPitch::kFixed; }, false},
      {"charset", [](TFont& f) { f.charset = 0; }, false},
  };
  TZelkToolkit toolkit;
  for (const TCase& c : cases) {
    TFont other = base;
    c.apply(other);
    EXPECT_EQ(toolkit.SameFont(base, other), c.same) << c.change;
    EXPECT_EQ(toolkit.SameFont(other, base), c.same) << c.change;
  }
}

TEST(ToolkitTest, CopyListLeavesExactlyTheSourceReferences) {
  int a = 0, b = 0, c = 0;
  TObjectList source;
  source.Add(&a);
  source.Add(&b);
  source.Add(&a);
  TObjectList destination;
  destination.Add(&c);
  destination.Add(&b);
  TZelkToolkit toolkit;
  toolkit.CopyList(source, destination);
  ASSERT_EQ(destination.Count(), 3);
  EXPECT_EQ(destination.Item(0), &a);
  EXPECT_EQ(destination.Item(1), &b);
  EXPECT_EQ(destination.Item(2), &a);
  EXPECT_EQ(source.Count(), 3);

  TObjectList empty;
  toolkit.CopyList(empty, destination);
  EXPECT_EQ(destination.Count(), 0);
}

TEST(ToolkitTest, PriorityLevelsOutsideTheTableChangeNothing) {
  TZelkToolkit toolkit;
  errno = 0;
  const int processBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  const int threadBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  toolkit.SetPriorityLevel(7);
  toolkit.SetPriorityLevel(-1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), processBefore);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), threadBefore);
}

}  // namespace
