// Huge pages: 2 MB-aligned anonymous mappings with the kernel's huge-page
// advice on Linux; plain calloc and free elsewhere.
#include "engine/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#include "engine/work_parts.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cyclomat {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// Asks for 2 MB pages for the whole 2 MB stretches of a buffer that nothing
// has touched yet. Only advice: where it is not taken, nothing changes.
void adviseHugePages(void* buffer, size_t bytes) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) / kHugePageBytes * kHugePageBytes;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A buffer takes its last 2 MB page whole when at most a 64th of the buffer
// would go unused there: up to 511 small-page faults saved for at most 1.6%
// more resident memory. On the largest grid a plane, the neighbour sums, the
// period map and the 14 planes of P = 120 all take it (32 kB, 64 kB and
// 447 kB unused); the period map of a 1040 x 1040 grid does not (2 MB).
bool roundedUp(size_t bytes) {
  const size_t unused = (kHugePageBytes - bytes % kHugePageBytes) % kHugePageBytes;
  return bytes >= kHugePageBytes && unused <= bytes / 64;
}

// The mapping of a buffer: whole 2 MB pages when rounded up, else whole small pages.
size_t mappedBytes(size_t bytes) {
  const size_t page = roundedUp(bytes) ? kHugePageBytes : 4096;
  return (bytes + page - 1) / page * page;
}

}  // namespace

size_t hugeBufferCapacity(size_t bytes) { return roundedUp(bytes) ? mappedBytes(bytes) : bytes; }

void* allocateHugeBuffer(size_t bytes) { return allocateHugeBufferLazyTail(bytes, false); }

void* allocateHugeBufferLazyTail(size_t bytes, bool lazyTail) {
  // A buffer smaller than one huge page gains nothing from a mapping of its own.
  if (bytes < kHugePageBytes) return bytes == 0 ? nullptr : calloc(bytes, 1);
  // Map 2 MB more than needed, then return the parts before the first 2 MB
  // boundary and after the buffer, so that the buffer starts on a boundary.
  const size_t length = mappedBytes(bytes);
  const size_t reserved = length + kHugePageBytes;
  void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const uintptr_t from = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t begin = (from + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (begin > from) munmap(mapping, begin - from);
  const uintptr_t tail = begin + length;
  if (from + reserved > tail) munmap(reinterpret_cast<void*>(tail), from + reserved - tail);
  // A last, partial 2 MB stretch that is not rounded up stays in small
  // pages: nothing past the buffer becomes resident.
  adviseHugePages(reinterpret_cast<void*>(begin), lazyTail && roundedUp(bytes) ? length - kHugePageBytes : length);
  return reinterpret_cast<void*>(begin);
}

void adviseHugeTail(void* buffer, size_t bytes) {
  if (bytes < kHugePageBytes || buffer == nullptr || !roundedUp(bytes)) return;
  adviseHugePages(static_cast<uint8_t*>(buffer) + mappedBytes(bytes) - kHugePageBytes, kHugePageBytes);
}

void releaseHugeBuffer(void* buffer, size_t bytes) {
  if (bytes < kHugePageBytes) {
    free(buffer);
  } else if (buffer != nullptr) {
    munmap(buffer, mappedBytes(bytes));
  }
}

#else

size_t hugeBufferCapacity(size_t bytes) { return bytes; }

void* allocateHugeBuffer(size_t bytes) { return bytes == 0 ? nullptr : calloc(bytes, 1); }

void* allocateHugeBufferLazyTail(size_t bytes, bool lazyTail) {
  (void)lazyTail;
  return allocateHugeBuffer(bytes);
}

void adviseHugeTail(void* buffer, size_t bytes) {
  (void)buffer;
  (void)bytes;
}

void releaseHugeBuffer(void* buffer, size_t bytes) {
  (void)bytes;
  free(buffer);
}

#endif

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)

namespace {

constexpr size_t kSmallPageBytes = 4096;
// glibc's defaults for both, restored afterwards.
constexpr int kDefaultMallocThreshold = 128 * 1024;
// A glibc block is a chunk whose 16-byte header precedes it, and whose
// size is the request plus one 8-byte size field, rounded up to 16.
constexpr size_t kChunkHeader = 2 * sizeof(size_t);
// Above this, blocks are better left to mappings of their own.
constexpr size_t kMostHeapBytes = static_cast<size_t>(8) << 20;

size_t wholeHugePages(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

void restoreMallocThresholds() {
  mallopt(M_MMAP_THRESHOLD, kDefaultMallocThreshold);
  mallopt(M_TRIM_THRESHOLD, kDefaultMallocThreshold);
}

}  // namespace

HugeHeap beginHugeHeap(size_t bytes) {
  HugeHeap heap = {nullptr};
  if (bytes == 0 || bytes > kMostHeapBytes) return heap;
  const size_t length = wholeHugePages(bytes);
  const size_t probeBytes = length + kHugePageBytes + kSmallPageBytes;
  // Blocks this large from the heap's top, not mappings of their own, and
  // the top kept whole while its pages are wanted.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(probeBytes + kHugePageBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * probeBytes + kHugePageBytes));
  // A block reaching well past the next boundary, cut back in place to end
  // on it: the rest returns to the top, which then starts on the boundary.
  // The advice comes first: cutting writes the rest's header on the
  // boundary, and a 2 MB page is had only where no small page is yet.
  char* probe = static_cast<char*>(malloc(probeBytes));
  if (probe == nullptr) {
    restoreMallocThresholds();
    return heap;
  }
  const uintptr_t chunk = reinterpret_cast<uintptr_t>(probe) - kChunkHeader;
  const uintptr_t boundary = (chunk + kSmallPageBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  madvise(reinterpret_cast<void*>(boundary), length, MADV_HUGEPAGE);
  void* filler = realloc(probe, boundary - chunk - sizeof(size_t));
  if (filler != probe) {
    free(filler);
    restoreMallocThresholds();
    return heap;
  }
  heap.filler = filler;
  return heap;
}

void endHugeHeap(HugeHeap heap) {
  if (heap.filler == nullptr) return;
  free(heap.filler);
  restoreMallocThresholds();
}

#else

HugeHeap beginHugeHeap(size_t bytes) {
  (void)bytes;
  return HugeHeap{nullptr};
}

void endHugeHeap(HugeHeap heap) { (void)heap; }

#endif

void touchPagesTogether(void* buffer, size_t bytes) {
  if (partWorkers() < 2) return;
  constexpr size_t kSmallPage = 4096;
  volatile uint8_t* const bytesOf = static_cast<uint8_t*>(buffer);
  // A 0 written to a zero-filled buffer changes nothing.
  auto touch = [&](int part, int) {
    const size_t from = static_cast<size_t>(part) * kHugePageBytes;
    const size_t to = from + kHugePageBytes < bytes ? from + kHugePageBytes : bytes;
    for (size_t i = from; i < to; i += kSmallPage) bytesOf[i] = 0;
  };
  forEachPart(static_cast<int>((bytes + kHugePageBytes - 1) / kHugePageBytes), touch);
}

}  // namespace cyclomat
