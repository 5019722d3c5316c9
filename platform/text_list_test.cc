#include "platform/text_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "testing/test_files.h"

namespace {

std::vector<std::string> LinesOf(std::string_view text) {
  TTextList list;
  list.SetText(text);
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

TEST(TextListTest, SplitsAtEveryKindOfLineEnd) {
  struct TCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\r\n", {"a", ""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", std::string("b\0c", 3), "d"}},
      {std::string("\0a", 2), {std::string("\0a", 2)}},
      {std::string("a\n\0", 3), {"a", std::string(1, '\0')}},
  };
  for (const TCase& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

// The splitting rules byte by byte, as an oracle for the list's fast scan.
std::vector<std::string> SplitPlainly(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t stop = begin;
    while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') ++stop;
    lines.emplace_back(text.substr(begin, stop - begin));
    if (stop + 1 < text.size() && text[stop] == '\r' && text[stop + 1] == '\n') ++stop;
    begin = stop + 1;
  }
  return lines;
}

std::vector<std::string> LinesOf(const TTextList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.emplace_back(list[i]);
  return lines;
}

std::string WriteTemporary(const std::string& name, const std::string& text) {
  std::string path = ProcessScratchDir().File(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Line ends and NULs at every offset of the scan's 16-byte steps, and random
// mixes, split alike from memory and from a file.
TEST(TextListTest, SplitsLongAndRandomTextsLikeThePlainRules) {
  std::vector<std::string> texts;
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (const std::string& end : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string(1, '\0'),
                                   std::string("\r\r"), std::string("\n\r")}) {
      texts.push_back(std::string(offset, 'x') + end + std::string(offset % 19, 'y') + end + "z");
    }
  }
  std::mt19937 random(7);
  const char alphabet[] = {'a', ',', '\r', '\n', '"', ' '};
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 200, 'a');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    if (i % 10 == 0 && !text.empty()) text[random() % text.size()] = '\0';
    texts.push_back(text);
  }
  const std::string path = WriteTemporary("text_list_split.txt", "");
  for (const std::string& text : texts) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    TTextList loaded;
    const std::vector<std::string> expected = SplitPlainly(text);
    EXPECT_EQ(LinesOf(text), expected) << testing::PrintToString(text);
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) {
      loaded.LoadFromFile(path);
      EXPECT_EQ(LinesOf(loaded), expected) << testing::PrintToString(text);
      continue;
    }
    // The line of the first NUL: every line before it ends before it.
    std::size_t line = 1;
    for (std::size_t before = 0, at = 0; before < expected.size(); ++before) {
      if (at + expected[before].size() >= nul) break;
      at += expected[before].size();
      at += text.compare(at, 2, "\r\n") == 0 ? 2U : 1U;
      ++line;
    }
    EXPECT_THAT(
        [&] { loaded.LoadFromFile(path); },
        testing::ThrowsMessage<EFileError>(path + ": line " + std::to_string(line) + ": The line holds a NUL byte."))
        << testing::PrintToString(text);
  }
  std::filesystem::remove(path);
}

// The line ends found a piece at a time on all cores give the lines of the
// search in one pass: a CR LF pair split by a piece's edge, a piece that
// starts or ends on a line end or a NUL, a last line without an end, a text
// of only line ends, for texts from memory (a NUL kept) and from files, read
// and mapped (the first NUL refused with its line).
TEST(TextListTest, SplitsInPiecesOnAllCoresLikeInOnePass) {
  std::vector<std::string> texts = {
      "",
      "a",
      "\r",
      "\n",
      "\r\n",
      "\r\r\n\n",
      "ab\r\ncd",
      "abc\r\ndef\r",
      "a\nb\rc",
      "\n\n\n\n\n",
      "xyz\r\n\r\n",
      "abcdefgh",
      "\n\rx\r\n",
      std::string("ab\0\r\ncd", 7),
      std::string("\0\0\n\0", 4),
      std::string("abc\r\0\nd", 8),
  };
  std::mt19937 random(23);
  const char alphabet[] = {'a', ',', '\r', '\n', '\r', '5'};
  for (int i = 0; i < 120; ++i) {
    std::string text(random() % 100, 'a');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    if (i % 8 == 0 && !text.empty()) text[random() % text.size()] = '\0';
    texts.push_back(text);
  }
  const std::string path = WriteTemporary("text_list_pieces.txt", "");
  auto outcome = [&](auto&& load) {
    TTextList list;
    try {
      load(list);
    } catch (const EFileError& error) {
      return std::vector<std::string>{std::string("error: ") + error.what()};
    }
    return LinesOf(list);
  };
  for (const std::string& text : texts) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // In one pass: these texts are far below the size that goes to all cores.
    const std::vector<std::string> fromMemory = LinesOf(text);
    const std::vector<std::string> read = outcome([&](TTextList& list) { list.LoadFromFile(path); });
    const std::vector<std::string> mapped = outcome([&](TTextList& list) { list.MapFromFile(path); });
    EXPECT_EQ(fromMemory, SplitPlainly(text)) << testing::PrintToString(text);
    for (const std::size_t piece : {1U, 2U, 3U, 5U, 16U}) {
      TTextList::SetSplitPieceForTesting(piece);
      EXPECT_EQ(LinesOf(text), fromMemory) << testing::PrintToString(text) << " in pieces of " << piece;
      EXPECT_EQ(outcome([&](TTextList& list) { list.LoadFromFile(path); }), read)
          << testing::PrintToString(text) << " in pieces of " << piece;
      EXPECT_EQ(outcome([&](TTextList& list) { list.MapFromFile(path); }), mapped)
          << testing::PrintToString(text) << " in pieces of " << piece;
    }
    TTextList::SetSplitPieceForTesting(0);
  }
  std::filesystem::remove(path);
}

// A text large enough to be searched on all cores without the testing
// setting: its lines, and a NUL in a late piece named by its line.
TEST(TextListTest, ALargeTextIsSplitOnAllCoresLikeInOnePass) {
  std::mt19937 random(5);
  std::string text;
  while (text.size() < (std::size_t{20} << 20)) {
    text += std::string(random() % 3000, 'a' + static_cast<char>(random() % 26));
    text += random() % 3 == 0 ? "\r\n" : (random() % 2 == 0 ? "\n" : "\r");
  }
  const std::vector<std::string> expected = SplitPlainly(text);
  EXPECT_EQ(LinesOf(text), expected);
  const std::string path = WriteTemporary("text_list_large.txt", text);
  TTextList mapped;
  mapped.MapFromFile(path);
  EXPECT_EQ(LinesOf(mapped), expected);
  TTextList loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(LinesOf(loaded), expected);
  // The NUL goes at the start of a line some way into the text.
  std::size_t at = 0;
  const std::size_t nulLine = expected.size() * 4 / 5;
  for (std::size_t line = 0; line < nulLine; ++line) {
    at += expected[line].size();
    at += text.compare(at, 2, "\r\n") == 0 ? 2U : 1U;
  }
  text[at] = '\0';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const std::string error = path + ": line " + std::to_string(nulLine + 1) + ": The line holds a NUL byte.";
  EXPECT_THAT([&] { loaded.LoadFromFile(path); }, testing::ThrowsMessage<EFileError>(error));
  EXPECT_THAT([&] { mapped.MapFromFile(path); }, testing::ThrowsMessage<EFileError>(error));
  std::filesystem::remove(path);
}

// A loaded file's pages are never written: changing the list afterwards must
// move the lines, and leave the file as it was.
TEST(TextListTest, ChangesAfterLoadingKeepTheLinesAndTheFile) {
  const std::string path = WriteTemporary("text_list_change.txt", "one\r\ntwo\nthree");
  TTextList list;
  list.LoadFromFile(path);
  list.Append("four");
  list.AppendJoined({"fi", "ve"});
  list.Delete(0);
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"two", "three", "four", "five"}));
  list.LoadFromFile(path);
  list.Clear();
  list.Append("six");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"six"}));
  list.LoadFromFile(path);
  list.SetText("seven\reight");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"seven", "eight"}));
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\nthree");
  std::filesystem::remove(path);
}

TEST(TextListTest, DeleteOutsideTheListRaisesAndKeepsTheList) {
  TTextList list;
  list.SetText("a\nb");
  EXPECT_THAT([&] { list.Delete(2); },
              testing::ThrowsMessage<EListError>("List index out of bounds (2); the list holds 2 items."));
  list.Delete(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "b");
  list.Delete(0);
  EXPECT_THAT([&] { list.Delete(0); },
              testing::ThrowsMessage<EListError>("List index out of bounds (0); the list holds 0 items."));
}

TEST(TextListTest, SavesEveryLineWithCrLfAndReadsItBack) {
  std::filesystem::path path = ProcessScratchDir().Path() / "text_list_save.txt";
  TTextList list;
  list.Append("first");
  list.Append("");
  list.AppendJoined({"a", "", "bc", "d"});
  list.SaveToFile(path.string());
  EXPECT_EQ(ReadFile(path), "first\r\n\r\nabcd\r\n");

  TTextList loaded;
  loaded.LoadFromFile(path.string());
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded[2], "abcd");
  std::filesystem::remove(path);
}

TEST(TextListTest, ReplaceSwapsOneLineAndChecksItsIndex) {
  const std::string path = WriteTemporary("text_list_replace.txt", "one\ntwo\nthree\n");
  TTextList list;
  list.LoadFromFile(path);
  list.Replace(0, "first, and longer than before");
  list.Replace(2, "");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"first, and longer than before", "two", ""}));
  EXPECT_THAT([&] { list.Replace(3, "x"); },
              testing::ThrowsMessage<EListError>("List index out of bounds (3); the list holds 3 items."));
  TFileBytes file = ReadWholeFile(path);
  EXPECT_EQ(std::string(file.data.get(), file.size), "one\ntwo\nthree\n");
  std::filesystem::remove(path);
}

TEST(TextListTest, ManyLinesSurviveBufferGrowth) {
  TTextList list;
  for (int i = 0; i < 100000; ++i) list.Append(std::to_string(i));
  ASSERT_EQ(list.Count(), 100000);
  EXPECT_EQ(list[0], "0");
  EXPECT_EQ(list[99999], "99999");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.Append("x");
  EXPECT_EQ(list.Line(0), "x");
}

// A mapped file's lines are found a window at a time, the pages behind
// handed back: lines and line ends that straddle a window's edge, and lines
// longer than a window, come out as the whole file's, also when read again
// from the pages handed back; a NUL in a later window keeps its line number.
TEST(TextListTest, MappedFilesSplitInWindowsLikeTheWholeText) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::mt19937 random(11);
  std::string text;
  while (text.size() < 9 * page) {
    text += std::string(random() % (page / 3), 'a' + static_cast<char>(random() % 26));
    text += random() % 4 == 0 ? "\r\n" : (random() % 2 == 0 ? "\n" : "\r");
    if (random() % 12 == 0) text += std::string(page + random() % page, 'L') + "\r\n";
  }
  const std::vector<std::string> expected = LinesOf(text);
  const std::string path = WriteTemporary("text_list_windows.txt", text);
  for (const std::size_t window : {page, 2 * page, 3 * page, 5 * page - 1}) {
    TTextList::SetSplitWindowForTesting(window);
    TTextList mapped;
    mapped.MapFromFile(path);
    std::vector<std::string> lines;
    for (int i = 0; i < mapped.Count(); ++i) lines.emplace_back(mapped[i]);
    EXPECT_EQ(lines, expected) << window << " bytes a window";
    EXPECT_NO_THROW(mapped.RequireFileUnchanged());
  }
  std::string withNul = text;
  withNul[7 * page] = '\0';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << withNul;
  // The file read whole, unwindowed, names the line.
  TTextList::SetSplitWindowForTesting(2 * page);
  TTextList mapped;
  TTextList loaded;
  std::string loadedError;
  try {
    loaded.LoadFromFile(path);
  } catch (const EFileError& error) {
    loadedError = error.what();
  }
  EXPECT_THAT(loadedError, testing::HasSubstr("The line holds a NUL byte."));
  EXPECT_THAT([&] { mapped.MapFromFile(path); }, testing::ThrowsMessage<EFileError>(loadedError));
  TTextList::SetSplitWindowForTesting(0);
  std::filesystem::remove(path);
}

// Former bugs: faults once found, each with its cause.

// Cause: the line scan took a NUL byte for the end of the text, so the rows
// after it vanished and the run went on.
TEST(TextListFormerBugsTest, ANulByteIsRefusedWithItsLineNotTheEndOfTheFile) {
  const std::string path =
      WriteTemporary("text_list_nul.csv", std::string(",x,y\r\nann,4,3\nbob\0,5,2\ncat,1,2\n", 32));
  TTextList list;
  EXPECT_THAT([&] { list.LoadFromFile(path); },
              testing::ThrowsMessage<EFileError>(path + ": line 3: The line holds a NUL byte."));
  // A mapped file that holds a NUL of its own gives the same error.
  EXPECT_THAT([&] { list.MapFromFile(path); },
              testing::ThrowsMessage<EFileError>(path + ": line 3: The line holds a NUL byte."));
  std::filesystem::remove(path);
}

// Lines appended into reserved room leave the buffer where the reservation
// put it: the lines already there are not moved again (their views stay
// valid), and the text is the same as without the reservation.
TEST(TextListTest, ReservedRoomTakesTheLinesWithoutMovingTheBuffer) {
  TTextList lines;
  lines.Append("first");
  std::vector<std::string> added;
  std::size_t bytes = 0;
  for (int k = 0; k < 10000; ++k) {
    added.push_back("line " + std::to_string(k));
    bytes += added.back().size();
  }
  lines.ReserveMore(added.size(), bytes);
  const std::string_view first = lines[0];
  for (const std::string& line : added) lines.Append(line);
  EXPECT_EQ(lines[0].data(), first.data());
  ASSERT_EQ(lines.Count(), 10001);
  for (int k = 0; k < 10000; ++k) EXPECT_EQ(lines[k + 1], added[static_cast<std::size_t>(k)]);
  // Beyond the room, the list grows as before.
  lines.Append("one more");
  EXPECT_EQ(lines[10001], "one more");
  EXPECT_EQ(lines[0], "first");
}

// Lines appended unwritten and then filled in, several times over and
// between ordinary appends (empty lines and an empty call among them): the
// list reads as if each line had been appended whole.
TEST(TextListTest, UnwrittenLinesReadAsWrittenOnceFilledIn) {
  TTextList lines;
  std::vector<std::string> expected;
  std::mt19937 random(3);
  for (int call = 0; call < 300; ++call) {
    if (call % 7 == 0) {
      lines.Append("plain " + std::to_string(call));
      expected.push_back("plain " + std::to_string(call));
    }
    std::vector<std::string> batch(random() % 40);
    for (std::string& line : batch) line = std::string(random() % 5, static_cast<char>('a' + random() % 26));
    std::vector<std::size_t> ends;
    std::string text;
    for (const std::string& line : batch) {
      text += line;
      ends.push_back(text.size());
    }
    char* area = lines.AppendUnwritten(ends);
    std::copy(text.begin(), text.end(), area);
    expected.insert(expected.end(), batch.begin(), batch.end());
  }
  ASSERT_EQ(lines.Count(), static_cast<int>(expected.size()));
  for (int k = 0; k < lines.Count(); ++k) EXPECT_EQ(lines[k], expected[static_cast<std::size_t>(k)]) << k;
}

}  // namespace
