// Files mapped by MapWholeFile and TTextList::MapFromFile that are cut short
// while mapped: the reader lives, reads zeros where the file went, and the
// owner's check reports the change; a SIGBUS that is not ours still ends the
// process.
//
// Each cut is made at a fixed point between mapping and reading (directly,
// or through the hook MapWholeFile calls once the file is mapped), never by
// racing a thread.

#include "platform/guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/file_io.h"
#include "platform/text_list.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

std::string ChangedMessage(const std::string& path) {
  return "Cannot read file \"" + path + "\": the file changed size while it was read";
}

std::string RewrittenMessage(const std::string& path) {
  return "Cannot read file \"" + path + "\": the file changed while it was read";
}

// Sets the file's modification time a day back, so that any write to it later
// moves the time whatever the granularity of the system's clock.
void AgeFile(const std::string& path) {
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24));
}

// Writes bytes over the file from offset 0 in place, keeping its size.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads every byte of [data, data + size) on `threads` threads, each a
// stripe of pages, and returns them as a string.
std::string Touch(const char* data, std::size_t size, int threads) {
  std::string seen(size, '?');
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      for (std::size_t page = static_cast<std::size_t>(t) * kPage; page < size;
           page += static_cast<std::size_t>(threads) * kPage) {
        for (std::size_t at = page; at < std::min(size, page + kPage); ++at) {
          seen[at] = static_cast<const volatile char*>(data)[at];
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  return seen;
}

struct TCut {
  const char* name;
  std::size_t fileSize;  // bytes of 'v' written
  std::size_t cutSize;   // size the file is cut to once mapped
  bool regrow;           // written whole again after the pages were read
  int threads;           // readers of the mapped bytes
};

void PrintTo(const TCut& cut, std::ostream* stream) {
  *stream << cut.name;
}

class MappedCutTest : public testing::TestWithParam<TCut> {
 protected:
  TScratchDir scratch{"guarded-mapping"};
};

TEST_P(MappedCutTest, ReadsZerosWhereTheFileWentAndReportsTheChange) {
  const TCut& cut = GetParam();
  const std::string path = scratch.File("cut.csv");
  WriteFile(path, std::string(cut.fileSize, 'v'));
  TFileBytes bytes = MapWholeFile(path);
  ASSERT_EQ(bytes.size, cut.fileSize);
  EXPECT_NO_THROW(RequireFileUnchanged(bytes.data, path));

  fs::resize_file(path, cut.cutSize);
  const std::string seen = Touch(bytes.data.get(), bytes.size, cut.threads);
  const std::string expected = std::string(cut.cutSize, 'v') + std::string(cut.fileSize - cut.cutSize, '\0');
  EXPECT_TRUE(seen == expected) << "the first difference is at byte "
                                << std::mismatch(seen.begin(), seen.end(), expected.begin()).first - seen.begin();
  // A file of the old size again: only the pages that read as zeros tell.
  if (cut.regrow) WriteFile(path, std::string(cut.fileSize, 'v'));
  EXPECT_THAT([&] { RequireFileUnchanged(bytes.data, path); },
              testing::ThrowsMessage<EFileError>(ChangedMessage(path)));
}

INSTANTIATE_TEST_SUITE_P(Cuts, MappedCutTest,
                         testing::Values(
                             // Within the last page: no fault, only the size tells.
                             TCut{"within_the_last_page", 3 * kPage + 100, 3 * kPage + 10, false, 1},
                             // Whole pages vanish: each read of them faults.
                             TCut{"at_a_page_boundary", 8 * kPage + 5, 2 * kPage, false, 1},
                             TCut{"to_nothing_read_by_four_threads", 64 * kPage, 0, false, 4},
                             TCut{"to_nothing_then_written_again", 6 * kPage, 0, true, 1}),
                         [](const testing::TestParamInfo<TCut>& param) { return std::string(param.param.name); });

TEST(MappedFileTest, AnUnchangedFileReadsAsItsBytesAndPassesTheCheck) {
  TScratchDir scratch{"guarded-mapping"};
  const std::string path = scratch.File("same.csv");
  std::string text;
  for (int i = 0; text.size() < 5 * kPage; ++i) text += "row" + std::to_string(i) + ",0.5\r\n";
  WriteFile(path, text);
  TFileBytes bytes = MapWholeFile(path);
  EXPECT_TRUE(Touch(bytes.data.get(), bytes.size, 2) == text);
  EXPECT_NO_THROW(RequireFileUnchanged(bytes.data, path));
  // Pages handed back read as the file again.
  ::madvise(bytes.data.get(), 2 * kPage, MADV_DONTNEED);
  EXPECT_TRUE(std::string(bytes.data.get(), bytes.size) == text);
}

// The file that the hook cuts, and the size it cuts it to.
std::string hookTarget;
std::size_t hookCutSize = 0;

void CutTarget(const std::string& path) {
  if (path == hookTarget) fs::resize_file(path, hookCutSize);
}

class MappedTextListTest : public testing::Test {
 protected:
  void TearDown() override { SetMappedFileHookForTesting(nullptr); }
  TScratchDir scratch{"guarded-mapping"};
};

// The split meets the zeros of the cut: the change is reported, not a NUL.
TEST_F(MappedTextListTest, AFileCutBeforeItsLinesAreSplitGivesTheChangeNotANul) {
  const std::string path = scratch.File("lines.csv");
  std::string text;
  for (int i = 0; text.size() < 6 * kPage; ++i) text += "row" + std::to_string(i) + ",0.5,0.25\r\n";
  WriteFile(path, text);
  for (const std::size_t cutSize : {std::size_t{0}, 2 * kPage, 2 * kPage + 7}) {
    WriteFile(path, text);
    hookTarget = path;
    hookCutSize = cutSize;
    SetMappedFileHookForTesting(CutTarget);
    TTextList lines;
    EXPECT_THAT([&] { lines.MapFromFile(path); }, testing::ThrowsMessage<EFileError>(ChangedMessage(path)))
        << "cut to " << cutSize;
  }
}

// A cut after the split, while the lines are read: the owner's check.
TEST_F(MappedTextListTest, AFileCutWhileItsLinesAreReadFailsTheCheck) {
  const std::string path = scratch.File("lines.csv");
  std::string text;
  for (int i = 0; text.size() < 6 * kPage; ++i) text += "row" + std::to_string(i) + "\r\n";
  WriteFile(path, text);
  TTextList lines;
  lines.MapFromFile(path);
  EXPECT_NO_THROW(lines.RequireFileUnchanged());
  fs::resize_file(path, kPage);
  std::size_t zeros = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    for (char c : lines[i]) zeros += c == '\0' ? 1 : 0;
  }
  EXPECT_GT(zeros, 0U);
  EXPECT_THAT([&] { lines.RequireFileUnchanged(); }, testing::ThrowsMessage<EFileError>(ChangedMessage(path)));
  // Once cleared, the list holds nothing of the file.
  lines.Clear();
  EXPECT_NO_THROW(lines.RequireFileUnchanged());
}

// Lines found a window at a time: a cut in a later window than the first,
// made before the split or after it (the pages the split handed back are
// read from the file again), is reported all the same.
TEST_F(MappedTextListTest, ACutFileIsReportedWhenItsLinesAreFoundInWindows) {
  const std::string path = scratch.File("lines.csv");
  std::string text;
  for (int i = 0; text.size() < 12 * kPage; ++i) text += "row" + std::to_string(i) + ",0.5,0.25\r\n";
  TTextList::SetSplitWindowForTesting(2 * kPage);
  WriteFile(path, text);
  hookTarget = path;
  hookCutSize = 5 * kPage + 100;
  SetMappedFileHookForTesting(CutTarget);
  TTextList cutBefore;
  EXPECT_THAT([&] { cutBefore.MapFromFile(path); }, testing::ThrowsMessage<EFileError>(ChangedMessage(path)));
  SetMappedFileHookForTesting(nullptr);

  WriteFile(path, text);
  TTextList cutAfter;
  cutAfter.MapFromFile(path);
  fs::resize_file(path, 5 * kPage + 100);
  std::size_t zeros = 0;
  for (int i = 0; i < cutAfter.Count(); ++i) {
    for (char c : cutAfter[i]) zeros += c == '\0' ? 1 : 0;
  }
  EXPECT_GT(zeros, 0U);
  EXPECT_THAT([&] { cutAfter.RequireFileUnchanged(); }, testing::ThrowsMessage<EFileError>(ChangedMessage(path)));
  TTextList::SetSplitWindowForTesting(0);
}

// Bytes written over in place at the same size: a private mapping shows them
// for every page it has not copied, so the owner may have read a mixture of
// both versions. Only the file's times tell.
TEST_F(MappedTextListTest, AFileWrittenOverInPlaceAtTheSameSizeFailsTheCheck) {
  const std::string path = scratch.File("lines.csv");
  std::string text;
  for (int i = 0; text.size() < 6 * kPage; ++i) text += "row" + std::to_string(i) + ",0.5\r\n";
  struct TRewrite {
    const char* name;
    std::size_t at;  // where the written bytes start
    std::string bytes;
  };
  const TRewrite rewrites[] = {
      {"the first bytes", 0, "ROW"},
      {"a whole middle page", 3 * kPage, std::string(kPage, '7')},
      {"the same bytes again", 0, text.substr(0, 10)},
  };
  for (const TRewrite& rewrite : rewrites) {
    WriteFile(path, text);
    AgeFile(path);
    TTextList lines;
    lines.MapFromFile(path);
    EXPECT_NO_THROW(lines.RequireFileUnchanged()) << rewrite.name;
    std::string changed = text;
    changed.replace(rewrite.at, rewrite.bytes.size(), rewrite.bytes);
    WriteInPlace(path, changed);
    ASSERT_EQ(fs::file_size(path), text.size());
    EXPECT_THAT([&] { lines.RequireFileUnchanged(); }, testing::ThrowsMessage<EFileError>(RewrittenMessage(path)))
        << rewrite.name;
  }
}

// A rewrite that comes between the mapping and the split is reported as well.
TEST_F(MappedTextListTest, AFileWrittenOverBeforeItsLinesAreSplitGivesTheChange) {
  const std::string path = scratch.File("lines.csv");
  WriteFile(path, std::string(3 * kPage, 'a'));
  AgeFile(path);
  hookTarget = path;
  SetMappedFileHookForTesting([](const std::string& mapped) {
    if (mapped == hookTarget) WriteInPlace(mapped, std::string(kPage, 'b'));
  });
  TTextList lines;
  EXPECT_THAT([&] { lines.MapFromFile(path); }, testing::ThrowsMessage<EFileError>(RewrittenMessage(path)));
}

// Faults that are not in a guarded mapping, each in a fresh process (the
// handler is installed once per process, over the disposition it finds).
class ForeignFaultTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Maps a file of our own (installing the handler), then touches a page of a
// plain mapping whose file was cut: a SIGBUS at an address we do not guard.
[[noreturn]] void FaultOutsideTheGuard(const std::string& folder) {
  const std::string guarded = folder + "/guarded.csv";
  const std::string plain = folder + "/plain.csv";
  WriteFile(guarded, std::string(2 * kPage, 'g'));
  WriteFile(plain, std::string(2 * kPage, 'p'));
  TFileBytes bytes = MapWholeFile(guarded);
  std::FILE* file = std::fopen(plain.c_str(), "r");
  void* area = ::mmap(nullptr, 2 * kPage, PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
  fs::resize_file(plain, 0);
  const char byte = static_cast<const volatile char*>(area)[kPage];
  std::_Exit(byte == 'p' ? 10 : 11);
}

void SetSigbusAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

extern "C" void ExitWith42(int) {
  ::_exit(42);
}

TEST_F(ForeignFaultTest, AFaultOutsideEveryMappingStillEndsTheProcessBySigbus) {
  TScratchDir scratch{"guarded-mapping"};
  const std::string folder = scratch.Path().string();
  // The default action, whatever a sanitizer put in place at start.
  EXPECT_EXIT(
      {
        SetSigbusAction(SIG_DFL);
        FaultOutsideTheGuard(folder);
      },
      testing::KilledBySignal(SIGBUS), "");
}

TEST_F(ForeignFaultTest, AFaultOutsideEveryMappingGoesToTheHandlerInstalledBefore) {
  TScratchDir scratch{"guarded-mapping"};
  const std::string folder = scratch.Path().string();
  EXPECT_EXIT(
      {
        SetSigbusAction(ExitWith42);
        FaultOutsideTheGuard(folder);
      },
      testing::ExitedWithCode(42), "");
}

TEST_F(ForeignFaultTest, ASigbusSentToTheProcessStillEndsIt) {
  TScratchDir scratch{"guarded-mapping"};
  const std::string path = scratch.File("guarded.csv");
  WriteFile(path, std::string(kPage, 'g'));
  EXPECT_EXIT(
      {
        SetSigbusAction(SIG_DFL);
        TFileBytes bytes = MapWholeFile(path);
        ::raise(SIGBUS);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
