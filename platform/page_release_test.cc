#include "platform/page_release.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace
