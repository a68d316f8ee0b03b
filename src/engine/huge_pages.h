// Huge pages: asking the system to back large buffers with 2 MB pages.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cyclomat {

// A run writes nearly every page of its planes. Where the system offers 2 MB
// pages on request, the whole 2 MB stretches of a buffer that nothing has
// touched yet ask for them: one page fault instead of 512.
// The ends stay in small pages, so that nothing past the buffer becomes
// resident. Only advice: where it is not taken, nothing changes.
inline void adviseHugePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = static_cast<uintptr_t>(2) << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + huge - 1) / huge * huge;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) / huge * huge;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

}  // namespace cyclomat
