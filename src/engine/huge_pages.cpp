// Huge pages: 2 MB-aligned anonymous mappings with the kernel's huge-page
// advice on Linux; plain calloc and free elsewhere.
#include "engine/huge_pages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cyclomat {

void adviseHugePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) / kHugePageBytes * kHugePageBytes;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// A buffer takes its last 2 MB page whole when at most this much of it would
// go unused: up to 512 small-page faults saved for at most 256 kB held for
// nothing. On the largest grid a plane, the neighbour sums and the period map
// take it (32 or 64 kB unused); the 14 planes of P = 120 there do not (447 kB).
constexpr size_t kMostRoundedUp = kHugePageBytes / 8;

bool roundedUp(size_t bytes) {
  const size_t unused = (kHugePageBytes - bytes % kHugePageBytes) % kHugePageBytes;
  return bytes >= kHugePageBytes && unused <= kMostRoundedUp;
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

}  // namespace cyclomat
