#include "platform/page_release.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Eight pages of anonymous memory, every byte 'x'.
class PageReleaseTest : public testing::Test {
 protected:
  void SetUp() override {
    pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* area = ::mmap(nullptr, 8 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    bytes = static_cast<char*>(area);
    std::memset(bytes, 'x', 8 * pageSize);
  }
  void TearDown() override { ::munmap(bytes, 8 * pageSize); }

  // The eight pages' bytes as 'x' (kept) and '0' (released), run-length
  // coded: "x100 0200" is 100 kept bytes, then 200 released.
  std::string Runs() const {
    std::string runs;
    char current = 0;
    std::size_t length = 0;
    auto flush = [&] {
      if (length == 0) return;
      if (!runs.empty()) runs.push_back(' ');
      runs.push_back(current);
      runs.append(std::to_string(length));
    };
    for (std::size_t i = 0; i < 8 * pageSize; ++i) {
      const char kind = bytes[i] == 'x' ? 'x' : '0';
      if (kind != current) {
        flush();
        current = kind;
        length = 0;
      }
      ++length;
    }
    flush();
    return runs;
  }

  // The run code of pages whole pages of kind.
  std::string Pages(char kind, std::size_t pages) const {
    std::string run(1, kind);
    return run.append(std::to_string(pages * pageSize));
  }

  std::size_t pageSize = 0;
  char* bytes = nullptr;
};

TEST_F(PageReleaseTest, ReleasesOnlyTheWholePagesInside) {
  // From inside page 1 to inside page 5: pages 2, 3 and 4 go.
  const std::size_t released = ReleaseWholePages(bytes + pageSize + 10, bytes + 5 * pageSize + 10);
  EXPECT_EQ(released, 3 * pageSize);
  EXPECT_EQ(Runs(), Pages('x', 2).append(" ").append(Pages('0', 3)).append(" ").append(Pages('x', 3)));
}

TEST_F(PageReleaseTest, ExactPageBoundsAreReleasedWhole) {
  EXPECT_EQ(ReleaseWholePages(bytes, bytes + 2 * pageSize), 2 * pageSize);
  EXPECT_EQ(Runs(), Pages('0', 2).append(" ").append(Pages('x', 6)));
}

TEST_F(PageReleaseTest, RangesWithinOnePageOrEmptyReleaseNothing) {
  EXPECT_EQ(ReleaseWholePages(bytes + 1, bytes + pageSize + pageSize / 2), 0U);
  EXPECT_EQ(ReleaseWholePages(bytes + 3 * pageSize, bytes + 3 * pageSize), 0U);
  EXPECT_EQ(ReleaseWholePages(bytes + 4 * pageSize, bytes + 2 * pageSize), 0U);
  EXPECT_EQ(Runs(), Pages('x', 8));
}

// The VmFlags line of the mapping in /proc/self/smaps that holds address,
// or "" when none does.
std::string VmFlagsAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line + " ";
    }
  }
  return "";
}

// Filled in for writing on several threads, spans of 2 MB each: every page
// the range touches is resident afterwards, and no byte has changed, written
// or fresh.
TEST(PrefaultForWritingTest, MakesEveryPageResidentAndChangesNoByte) {
  const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = std::size_t{12} << 20;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* area = static_cast<char*>(mapped);
  // A written stretch across the first 2 MB boundary that the range meets.
  for (std::size_t i = 0; i < (std::size_t{3} << 20); i += 97) area[i] = static_cast<char>('a' + i % 26);
  PrefaultForWriting(area + 5, area + size - 7, 4);
#if defined(MADV_POPULATE_WRITE)
  std::vector<unsigned char> resident(size / pageSize);
  ASSERT_EQ(::mincore(area, size, resident.data()), 0);
  std::size_t missing = 0;
  for (const unsigned char page : resident) missing += (page & 1) == 0 ? 1 : 0;
  EXPECT_EQ(missing, 0U);
#endif
  std::size_t changed = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char expected = i < (std::size_t{3} << 20) && i % 97 == 0 ? static_cast<char>('a' + i % 26) : '\0';
    changed += area[i] != expected ? 1 : 0;
  }
  EXPECT_EQ(changed, 0U);
  ::munmap(mapped, size);
}

TEST(HugePagesTest, OnlyArraysOf32MegabytesOrMoreAreAdvised) {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(setting, modes) || modes.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "this system gives no huge pages";
  }
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  const struct {
    std::size_t bytes;
    bool advised;
  } cases[] = {{16 * kMegabyte, false}, {32 * kMegabyte - 1, false}, {32 * kMegabyte, true}, {96 * kMegabyte, true}};
  for (const auto& c : cases) {
    void* area = ::mmap(nullptr, c.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    AdviseHugePages(area, c.bytes);
    // The middle of the array lies inside its whole huge pages.
    const std::string flags = VmFlagsAt(static_cast<char*>(area) + c.bytes / 2);
    EXPECT_NE(flags, "") << c.bytes;
    EXPECT_EQ(flags.find(" hg ") != std::string::npos, c.advised) << c.bytes << ": " << flags;
    ::munmap(area, c.bytes);
  }
}

}  // namespace
