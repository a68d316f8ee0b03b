// Huge page tests: which buffers take their last 2 MB page whole, and where
// heap blocks fall while a huge heap is begun.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>

#include "engine/huge_pages.h"

namespace cyclomat_test {
namespace {

using namespace cyclomat;

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kHugePagesHere = true;
#else
constexpr bool kHugePagesHere = false;
#endif

// A buffer is rounded up to whole 2 MB pages when at most a 64th of it
// would be left unused, and never below 2 MB.
TEST(HugePages, LastPageTakenWholeWhenAtMostA64thIsUnused) {
  if (!kHugePagesHere) GTEST_SKIP() << "no huge pages on this system";
  const size_t mb2 = kHugePageBytes;
  struct Case {
    const char* what;
    size_t bytes;
    size_t capacity;
  };
  const Case cases[] = {
      {"a plane of the largest grid (32 kB unused)", 4161600, 2 * mb2},
      {"its period map (64 kB unused)", 8323200, 4 * mb2},
      {"14 such planes (447 kB unused of 58 MB)", 14 * 4161600u, 28 * mb2},
      {"the period map of 1040 x 1040 (2 MB unused)", 2163200, 2163200},
      {"exactly 2 MB", mb2, mb2},
      {"under 2 MB", mb2 - 1, mb2 - 1},
      // 4 MB - 8259553 = 129055 = 8259553 / 64, rounded down; one byte less is too little.
      {"a 64th unused", 8259553, 4 * mb2},
      {"a 64th and a byte unused", 8259552, 8259552},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hugeBufferCapacity(c.bytes), c.capacity);
  }
}

// Whether, during a huge heap, glibc's next blocks come from the top, which
// then starts on a 2 MB boundary: the first block's 16-byte header sits on
// it, and the blocks after it follow within the 2 MB page. The exit status
// says which check failed first, 0 for none.
int blocksFollowTheBoundary() {
  const HugeHeap heap = beginHugeHeap(static_cast<size_t>(1) << 20);
  if (heap.filler == nullptr) return 1;
  void* text = malloc(300000);
  void* rows[64];
  for (void*& row : rows) row = malloc(4000);
  const uintptr_t first = reinterpret_cast<uintptr_t>(text);
  int failed = first % kHugePageBytes == 16 ? 0 : 2;
  for (void* row : rows) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(row);
    if (failed == 0 && (at < first || at >= first + kHugePageBytes)) failed = 3;
  }
  // Freed on both sides of the end, as the map's blocks and its PNG are.
  free(text);
  for (int i = 0; i < 32; ++i) free(rows[i]);
  endHugeHeap(heap);
  for (int i = 32; i < 64; ++i) free(rows[i]);
  return failed;
}

// Checked in a fresh process (the threadsafe style runs this test alone in
// a new one): in a process that has freed blocks of these sizes, glibc
// takes those first, and only the rest falls past the boundary. Under other
// allocators, the sanitizers' for one, nothing is arranged.
TEST(HugePages, HeapBlocksFollowTheBoundaryDuringAHugeHeap) {
  const HugeHeap probe = beginHugeHeap(kHugePageBytes);
  if (probe.filler == nullptr) GTEST_SKIP() << "the heap cannot be arranged here";
  endHugeHeap(probe);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(blocksFollowTheBoundary()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cyclomat_test
