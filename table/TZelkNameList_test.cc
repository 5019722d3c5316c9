#include "table/TZelkNameList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/multibyte.h"

namespace {

TZelkNameList ListOf(const std::vector<std::string>& names) {
  TZelkNameList list;
  for (const std::string& name : names) list.Append(name);
  return list;
}

std::vector<std::string> NamesOf(const TZelkNameList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.emplace_back(list[i]);
  return names;
}

TEST(NameListTest, LooksNamesUpIgnoringAsciiCase) {
  TZelkNameList list = ListOf({"alice", "Bob", "", "caf\xC3\xA9", "x y"});
  struct TCase {
    std::string sought;
    int index;
  };
  const TCase cases[] = {
      {"alice", 0},        {"ALICE", 0}, {"aLiCe", 0},       {"alice ", -1},
      {"bob", 1},          {"", 2},      {"CAF\xC3\xA9", 3},  // bytes from 0x80 up compare as they are
      {"CAF\xC3\x89", -1}, {"X Y", 4},   {"xy", -1},         {"carol", -1},
  };
  for (const TCase& c : cases) EXPECT_EQ(list.IndexOf(c.sought), c.index) << '"' << c.sought << '"';
}

TEST(NameListTest, YieldsTheHighestMatchingPosition) {
  TZelkNameList list = ListOf({"a", "b", "A", "c"});
  EXPECT_EQ(list.IndexOf("a"), 2);
  list.Replace(3, "a");
  EXPECT_EQ(list.IndexOf("A"), 3);
  list.Delete(3);
  EXPECT_EQ(list.IndexOf("a"), 2);
  list.Delete(2);
  EXPECT_EQ(list.IndexOf("a"), 0);
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"a", "b"}));
}

TEST(NameListTest, DeleteAndReplaceKeepTheOthersInPlace) {
  TZelkNameList list = ListOf({"r0", "r1", "r2", "r3"});
  list.Delete(0);
  list.Replace(1, "R2new");
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"r1", "R2new", "r3"}));
  EXPECT_EQ(list.IndexOf("r2"), -1);
  EXPECT_EQ(list.IndexOf("r2NEW"), 1);
  EXPECT_EQ(list.IndexOf("R3"), 2);
  EXPECT_EQ(list.Append("r0"), 3);
  EXPECT_EQ(list.IndexOf("r0"), 3);
}

TEST(NameListTest, IndexOutsideTheListRaisesAndChangesNothing) {
  TZelkNameList list = ListOf({"a", "b"});
  const char* message = "List index out of bounds (2); the list holds 2 items.";
  EXPECT_THAT([&] { (void)list[2]; }, testing::ThrowsMessage<EListError>(message));
  EXPECT_THAT([&] { list.Delete(2); }, testing::ThrowsMessage<EListError>(message));
  EXPECT_THAT([&] { list.Replace(-1, "z"); },
              testing::ThrowsMessage<EListError>("List index out of bounds (-1); the list holds 2 items."));
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.IndexOf("z"), -1);
}

TEST(NameListTest, TakesANameFromItsOwnBytes) {
  TZelkNameList list;
  list.Append("first");
  // Each append may move the bytes that the view points into.
  for (int i = 0; i < 200; ++i) list.Append(list[list.Count() - 1]);
  EXPECT_EQ(list.Count(), 201);
  EXPECT_EQ(list[200], "first");
  list.Replace(0, list[200]);
  EXPECT_EQ(list[0], "first");
}

TEST(NameListTest, KeepsTheByteAfterALeadByteAsItIs) {
  // In Shift_JIS, 0x83 0x61 is one character whose second byte looks like
  // "a": it must not match 0x83 0x41.
  SetLeadByteRule(TLeadByteRule::kShiftJis);
  TZelkNameList list =
      ListOf({"\x83"
              "a",
              "\x83"
              "A"
              "b"});
  EXPECT_EQ(list.IndexOf("\x83"
                         "a"),
            0);
  EXPECT_EQ(list.IndexOf("\x83"
                         "A"),
            -1);
  EXPECT_EQ(list.IndexOf("\x83"
                         "AB"),
            1);  // the b after the character is upper-cased
  EXPECT_EQ(list.IndexOf("\x83"
                         "aB"),
            -1);
  // Under a single-byte code page the same bytes are a byte and a letter.
  SetLeadByteRule(TLeadByteRule::kNone);
  EXPECT_EQ(list.IndexOf("\x83"
                         "A"),
            0);
  EXPECT_EQ(list.IndexOf("\x83"
                         "aB"),
            1);
  ResetLeadByteRule();
}

TEST(NameListTest, AgreesWithALinearSearchThroughManyChanges) {
  // A plain vector searched from the end is the reference.
  std::mt19937 random(7);
  TZelkNameList list;
  std::vector<std::string> reference;
  auto upper = [](std::string name) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return name;
  };
  auto linearIndexOf = [&](const std::string& name) {
    for (int i = static_cast<int>(reference.size()) - 1; i >= 0; --i) {
      if (upper(reference[static_cast<std::size_t>(i)]) == upper(name)) return i;
    }
    return -1;
  };
  auto randomName = [&] {
    std::string name;
    int length = static_cast<int>(random() % 3);
    for (int i = 0; i < length; ++i) name.push_back("aAbB"[random() % 4]);
    return name + std::to_string(random() % 40);
  };
  for (int step = 0; step < 20000; ++step) {
    int action = static_cast<int>(random() % 10);
    if (action < 4 || reference.empty()) {
      std::string name = randomName();
      ASSERT_EQ(list.Append(name), static_cast<int>(reference.size()));
      reference.push_back(name);
    } else if (action < 7) {
      int index = static_cast<int>(random() % reference.size());
      list.Delete(index);
      reference.erase(reference.begin() + index);
    } else if (action < 8) {
      int index = static_cast<int>(random() % reference.size());
      std::string name = randomName();
      list.Replace(index, name);
      reference[static_cast<std::size_t>(index)] = name;
    } else {
      std::string name = randomName();
      ASSERT_EQ(list.IndexOf(name), linearIndexOf(name)) << "step " << step << " name " << name;
    }
  }
  EXPECT_EQ(NamesOf(list), reference);
}

}  // namespace
