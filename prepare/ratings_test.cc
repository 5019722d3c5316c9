// Reading ratings files: the forms of the text, the order of ids, implicit
// mode, the dropping of sparse users and items, and every error with its
// whole message.
#include "prepare/ratings.h"

#include <gmock/gmock.h>

#include <functional>

#include "gtest/gtest.h"
#include "platform/exceptions.h"
#include "platform/xml_text.h"
#include "prepare/prepare_test_util.h"

namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// "u1:i1=v,i2=v;u2:..." in the sorted order of users and items, from the
// user rows; and checks the item rows are its transpose.
std::string Dump(const TRatings& ratings) {
  std::string text;
  char number[32];
  for (int u = 0; u < ratings.byUser.RowCount(); ++u) {
    if (u > 0) text += ";";
    text += ratings.userIds[static_cast<std::size_t>(u)] + ":";
    for (std::size_t k = 0; k < ratings.byUser.RowSize(u); ++k) {
      if (k > 0) text += ",";
      std::snprintf(number, sizeof number, "%.17g", ratings.byUser.Values(u)[k]);
      text += ratings.itemIds[ratings.byUser.Columns(u)[k]] + "=" + number;
    }
  }
  const TSparseRows again = TransposeRows(ratings.byItem, static_cast<int>(ratings.userIds.size()));
  EXPECT_EQ(again.starts, ratings.byUser.starts);
  EXPECT_EQ(again.columns, ratings.byUser.columns);
  EXPECT_EQ(again.values, ratings.byUser.values);
  return text;
}

struct TGoodCase {
  const char* shows;
  std::string text;
  std::string expected;
  std::vector<std::string> options;  // "implicit", "columns=2,1,4", "separator=..."
};

TRatingsOptions MakeOptions(const std::vector<std::string>& words, int threads) {
  TRatingsOptions options;
  options.threads = threads;
  for (const std::string& word : words) {
    if (word == "implicit") options.implicit = true;
    if (word.starts_with("separator=")) options.separator = ParseSeparatorName(word.substr(10));
    if (word.starts_with("columns=")) {
      options.userColumn = word[8] - '0';
      options.itemColumn = word[10] - '0';
      options.valueColumn = word.size() > 12 ? word[12] - '0' : 0;
    }
  }
  return options;
}

TEST(RatingsTest, ReadsEveryFormOfTheText) {
  const TGoodCase cases[] = {
      {"comma with header and timestamps, CR LF",
       "userId,movieId,rating,timestamp\r\n1,10,4,9\r\n2,10,3.5,9\r\n",
       "1:10=4;2:10=3.5",
       {}},
      {"double colons (ratings.dat)", "1::1193::5::978300760\n1::661::3::978302109\n", "1:661=3,1193=5", {}},
      {"tab without header (u.data)", "196\t242\t3\t881250949\n186\t302\t3\t891717742\n", "186:302=3;196:242=3", {}},
      {"semicolon", "a;x;1\nb;x;2\n", "a:x=1;b:x=2", {}},
      {"pipe", "a|x|1\nb|x|2\n", "a:x=1;b:x=2", {}},
      {"runs of blanks", "  7   3  2.5\n8 3\t\t1e1  \n", "7:3=2.5;8:3=10", {}},
      {"CR line ends and blank lines", "1,2,3\r\r  \r2,2,4\r", "1:2=3;2:2=4", {}},
      {"byte-order mark before a header", "\xEF\xBB\xBFuser,item,value\n1,1,1\n", "1:1=1", {}},
      {"quoted fields, doubled quotes, blanks around fields",
       "\"u 1\" , \"say \"\"hi\"\"\",\" 2 \"\nu2,x, +3.25 \n",
       "u 1:say \"hi\"=2;u2:x=3.25",
       {}},
      {"quoted comma inside an id", "\"a,b\",i,1\n", "a,b:i=1", {}},
      {"numeric order of integer ids, ties by bytes",
       "10,1,1\n9,1,1\n-3,1,1\n010,1,1\n",
       "-3:1=1;9:1=1;010:1=1;10:1=1",
       {}},
      {"byte order once one id is not an integer", "10,1,1\n9,1,1\nx,1,1\n", "10:1=1;9:1=1;x:1=1", {}},
      {"ids are text: 01 and 1 differ", "1,01,1\n1,1,2\n", "1:01=1,1=2", {}},
      {"implicit: the value is 1, repeats count once, no value field", "a,x\na,y\na,x\n", "a:x=1,y=1", {"implicit"}},
      {"implicit ignores a value that is no number", "u,i,event\na,x,click\nb,x,buy\n", "a:x=1;b:x=1", {"implicit"}},
      // Former bug: the first event of a log without a header was taken for one.
      {"implicit: a text value after two integer ids is data",
       "1,10,click\n2,10,view\n",
       "1:10=1;2:10=1",
       {"implicit"}},
      {"columns picked by number", "9,x,u1,5\n9,y,u1,4\n", "u1:x=5,y=4", {"columns=3,2,4"}},
      {"a header line whose value is text", "u,i,stars\n1,2,3\n", "1:2=3", {}},
      {"implicit pairs under a header of two names", "user_id,item_id\n\n17,4711\n", "17:4711=1", {"implicit"}},
      {"implicit pairs of names: the first line is data", "ann,tea\nbob,tea\n", "ann:tea=1;bob:tea=1", {"implicit"}},
      {"a first line with a numeric value is data", "1,2,3\n", "1:2=3", {}},
      {"the separator named rather than detected", "1;2,5;3\n", "1:2,5=3", {"separator=semicolon"}},
      // Former bug: "::" inside a quoted field made the line colon-separated.
      {"double colons inside a quoted id", "\"a::b\",x,1\n", "a::b:x=1", {}},
      {"double colons after a quoted field", "1::\"Q\" x::2\n", "1:\"Q\" x=2", {}},
      // Former bug: a comma or tab anywhere outside quotes outranked the
      // separator that came first.
      {"semicolons with a comma inside an item id", "x;a, b;1\nx;c;2\n", "x:a, b=1,c=2", {}},
      {"a first value that starts with a full stop is data", "1,2,.5\n", "1:2=0.5", {}},
      // Former bug: a value too small for a double was "not a finite
      // number"; it reads as the nearest double, 0 or a subnormal.
      {"values that underflow",
       "1,10,2\n2,10,1e-400\n3,10,-1e-999\n4,10,4e-324\n",
       "1:10=2;2:10=0;3:10=-0;4:10=4.9406564584124654e-324",
       {}},
      {"a first value that underflows is data", "1,10,1e-400\n", "1:10=0", {}},
  };
  for (const TGoodCase& c : cases) {
    for (int threads : {1, 4}) {
      TScratchDir folder("prepare");
      const std::string path = folder.Write("r.txt", c.text);
      try {
        EXPECT_EQ(Dump(ReadRatings(path, MakeOptions(c.options, threads))), c.expected) << c.shows;
      } catch (const Exception& e) {
        ADD_FAILURE() << c.shows << ": " << e.what();
      }
    }
  }
}

TEST(RatingsTest, ChunksOnManyThreadsReadAsOneThreadDoes) {
  // Several megabytes, so the file is cut into chunks; CR LF and CR ends
  // mixed, so a cut between CR and LF would show.
  std::string text = "user,item,rating\r\n";
  for (int k = 0; k < 200000; ++k) {
    text += std::to_string(k % 997) + "," + std::to_string(k / 997 * 7 + k % 5) + "," + std::to_string(k % 5 + 1) +
            (k % 3 == 0 ? "\r" : "\r\n");
  }
  TScratchDir folder("prepare");
  const std::string path = folder.Write("r.csv", text);
  const TRatings one = ReadRatings(path, MakeOptions({}, 1));
  const TRatings many = ReadRatings(path, MakeOptions({}, 8));
  EXPECT_EQ(one.byUser.EntryCount(), 200000U);
  EXPECT_EQ(Dump(one), Dump(many));
  // An error far into the file names the same line on any thread count.
  const std::string bad = folder.Write("bad.csv", text + "5,5,x\r\n" + text);
  for (int threads : {1, 8}) {
    EXPECT_THAT([&] { ReadRatings(bad, MakeOptions({}, threads)); },
                ThrowsMessage<Exception>(bad + ": line 200002: the value \"x\" is not a finite number"));
  }
  // A repeat found in the last chunk names the line of the first.
  const std::string repeated = folder.Write("repeat.csv", text + "0,0,2\r\n");
  for (int threads : {1, 8}) {
    EXPECT_THAT([&] { ReadRatings(repeated, MakeOptions({}, threads)); },
                ThrowsMessage<Exception>(repeated + ": line 200002: user \"0\" rated item \"0\" already on line 2"));
  }
}

struct TBadCase {
  const char* shows;
  std::string text;
  std::string message;  // after "<path>: line "
  std::vector<std::string> options;
};

TEST(RatingsTest, ErrorsNameTheFileTheLineAndTheProblem) {
  const TBadCase cases[] = {
      {"too few fields", "1,2,3\n\n1,2\n", "3: expected at least 3 fields, found 2", {}},
      {"too few fields in implicit mode", "a,x\nb\n", "2: expected at least 2 fields, found 1", {"implicit"}},
      {"a value that is no number after the first line",
       "1,2,3\n1,3,abc\n",
       "2: the value \"abc\" is not a finite number",
       {}},
      {"an infinite value", "1,2,3\n1,3,inf\n", "2: the value \"inf\" is not a finite number", {}},
      {"a NaN", "1,2,3\n1,3,nan\n", "2: the value \"nan\" is not a finite number", {}},
      {"beyond the range of a double", "1,2,3\n1,3,1e999\n", "2: the value \"1e999\" is not a finite number", {}},
      {"an empty value", "1,2,3\n1,3,\n", "2: the value \"\" is not a finite number", {}},
      {"a repeated pair names the earlier line",
       "u,i,r\n1,2,3\n1,3,3\n\n1,2,4\n",
       "5: user \"1\" rated item \"2\" already on line 2",
       {}},
      {"the first repeat in file order is told",
       "1,2,3\n5,6,1\n5,6,2\n1,2,4\n",
       "3: user \"5\" rated item \"6\" already on line 2",
       {}},
      {"an empty user id", "1,2,3\n,2,3\n", "2: the user id is empty", {}},
      {"an empty item id", "1,2,3\n1,\"\",3\n", "2: the item id is empty", {}},
      {"a control byte in an id", "1,2,3\n1,a\x01,3\n", "2: the item id holds the control byte 0x01", {}},
      {"DEL in a user id", "1,2,3\nu\x7F,2,3\n", "2: the user id holds the control byte 0x7F", {}},
      {"an unclosed quote", "1,2,3\n\"1,2,3\n", "2: a quoted field has no closing quote", {}},
      {"text after a closing quote", "1,2,3\n\"1\"x,2,3\n", "2: text follows a closing quote", {}},
      // Former bug: a first line whose value did not read as a finite
      // number was taken for a header, and its rating was lost without a
      // word. Only a value that is no attempt at a number makes a header.
      {"a first value beyond the range", "1,10,1e400\n2,10,3\n", "1: the value \"1e400\" is not a finite number", {}},
      {"a first value that is nan", "1,10,nan\n2,10,3\n", "1: the value \"nan\" is not a finite number", {}},
      {"a first value that is -Infinity", "1,10,-Infinity\n", "1: the value \"-Infinity\" is not a finite number", {}},
      {"a first value with a typo", "1,10,3x\n2,10,3\n", "1: the value \"3x\" is not a finite number", {}},
      {"a first value of a full stop and a digit", "1,10,.5.\n", "1: the value \".5.\" is not a finite number", {}},
      // Former bug: a NUL inside a value cut the message at the NUL.
      {"a NUL inside the first value",
       std::string("1,10,3\0\n", 8),
       "1: the value \"3\\x00\" is not a finite number",
       {}},
      {"a NUL inside a later value",
       std::string("1,10,2\n2,10,4\0\n", 15),
       "2: the value \"4\\x00\" is not a finite number",
       {}},
  };
  for (const TBadCase& c : cases) {
    TScratchDir folder("prepare");
    const std::string path = folder.Write("r.csv", c.text);
    EXPECT_THAT([&] { ReadRatings(path, MakeOptions(c.options, 2)); },
                ThrowsMessage<Exception>(path + ": line " + c.message))
        << c.shows;
  }
  TScratchDir folder("prepare");
  const std::string header = folder.Write("h.csv", "user,item,rating\n\n");
  EXPECT_THAT([&] { ReadRatings(header, MakeOptions({}, 1)); },
              ThrowsMessage<Exception>(header + ": holds no ratings"));
  EXPECT_THAT([&] { ReadRatings(folder.File("absent.csv"), MakeOptions({}, 1)); },
              ThrowsMessage<EFileError>(HasSubstr("absent.csv")));
}

TEST(RatingsTest, DropsSparseItemsFirstThenUsersInOnePass) {
  // Item c has one rating; without it user 3 has one rating left, which
  // drops it, and item b then has one rating: it stays (one pass).
  TScratchDir folder("prepare");
  const std::string path = folder.Write("r.csv", "1,a,1\n1,b,2\n2,a,3\n2,b,4\n3,b,5\n3,c,1\n4,a,2\n4,d,3\n5,d,2\n");
  const TRatings all = ReadRatings(path, MakeOptions({}, 1));
  EXPECT_EQ(Dump(DropSparseRatings(all, 2, 2)), "1:a=1,b=2;2:a=3,b=4;4:a=2,d=3");
  EXPECT_EQ(Dump(DropSparseRatings(all, 1, 1)), Dump(all));
  EXPECT_EQ(Dump(DropSparseRatings(all, 4, 1)), "");
}

// Former bugs: faults once found, each with its cause.

// The message of the Exception that run throws, or "(no error)".
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A repeated pair read the file a second time for its message: from a pipe
// or a FIFO that read is empty (status 0 with the two values run together,
// reading past the buffer beyond 64 KB, or blocked for ever on a FIFO).
// The lines now come from what was read, on any thread count.
TEST(RatingsFormerBugsTest, ARepeatThroughAPipeOrAFifoNamesBothLines) {
  std::string large;
  for (int k = 0; large.size() < (3 << 20); ++k) {
    large += "u" + std::to_string(k % 991) + ",i" + std::to_string(k / 991) + "," + std::to_string(k % 5 + 1) + "\n";
    if (k % 1000 == 0) large += "\n\r\n";  // blank lines, which hold no rating
  }
  const struct {
    std::string text;
    std::string message;  // after "<path>: line "
  } cases[] = {
      {"u1,1,3\nu2,1,4\nu2,2,2\nu1,1,5\n", "4: user \"u1\" rated item \"1\" already on line 1"},
      {"user,item,rating\n\nu1,1,3\n\n\nu1,1,5\n", "6: user \"u1\" rated item \"1\" already on line 3"},
      {large + "u7,i0,3\n", "2999: user \"u7\" rated item \"i0\" already on line 10"},
  };
  for (const auto& c : cases) {
    // The line of the repeat in the large text is counted from the text.
    std::string message = c.message;
    if (c.text.size() > large.size()) {
      std::size_t lines = 1;
      for (char ch : large) lines += ch == '\n';
      message = std::to_string(lines) + ": user \"u7\" rated item \"i0\" already on line 10";
    }
    for (const auto kind : {TFedInput::kPipe, TFedInput::kFifo}) {
      for (int threads : {1, 4}) {
        TScratchDir folder("prepare");
        const TFedInput fed(kind, folder.File("r.fifo"), c.text);
        // Read once only: a matcher that called again to explain a failure
        // would find the pipe empty, or wait for a FIFO's writer for ever.
        EXPECT_EQ(ErrorOf([&] { ReadRatings(fed.path, MakeOptions({}, threads)); }), fed.path + ": line " + message)
            << c.text.size() << " bytes on " << threads;
      }
    }
    TScratchDir folder("prepare");
    const std::string path = folder.Write("r.csv", c.text);
    EXPECT_THAT([&] { ReadRatings(path, MakeOptions({}, 4)); }, ThrowsMessage<Exception>(path + ": line " + message));
  }
  const TFedInput standardInput(TFedInput::kStandardInput, "", cases[0].text);
  EXPECT_EQ(ErrorOf([&] { ReadRatings("-", MakeOptions({}, 2)); }), "(standard input): line " + cases[0].message);
}

// Ids that nodeloom refuses as names were written with status 0, and
// nodeloom failed on the matrix after the similarities were computed. They
// are refused at their ratings line, by nodeloom's rule for the locale.
TEST(RatingsFormerBugsTest, IdsNodeloomWouldRefuseAreRefusedAtTheirLine) {
  const struct {
    const char* codeset;
    std::string id;
    std::string problem;  // empty: read
  } cases[] = {
      {"UTF-8", "caf\xE9", "the user id holds bytes that are not UTF-8 (0xE9)"},
      {"UTF-8", "a\xEF\xBF\xBE", "the user id holds U+FFFE, which XML does not allow"},
      {"UTF-8", "a\xED\xA0\x80", "the user id holds bytes that are not UTF-8 (0xED)"},
      {"UTF-8", "a\xC0\xAF", "the user id holds bytes that are not UTF-8 (0xC0)"},
      {"ANSI_X3.4-1968", "caf\xE9", "the user id holds bytes that are not UTF-8 (0xE9)"},
      {"UTF-8", "caf\xC3\xA9", ""},
      // Where the documents declare the locale's character set, its bytes
      // are text: the same rule as nodeloom's.
      {"ISO-8859-1", "caf\xE9", ""},
  };
  for (const auto& c : cases) {
    TScratchDir folder("prepare");
    const std::string path = folder.Write("r.csv", "bob,i1,4\n" + c.id + ",i1,3\n");
    SetCodesetForTesting(c.codeset);
    if (c.problem.empty()) {
      EXPECT_EQ(Dump(ReadRatings(path, MakeOptions({}, 1))), "bob:i1=4;" + c.id + ":i1=3") << c.codeset;
    } else {
      EXPECT_THAT([&] { ReadRatings(path, MakeOptions({}, 1)); },
                  ThrowsMessage<Exception>(path + ": line 2: " + c.problem))
          << c.codeset;
    }
    SetCodesetForTesting(nullptr);
  }
}

}  // namespace
