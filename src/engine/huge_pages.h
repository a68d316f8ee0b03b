// Huge pages: large buffers backed by 2 MB pages where the system offers them,
// so that a buffer written end to end costs one page fault per 2 MB, not 512.
#pragma once

#include <cstddef>

namespace cyclomat {

constexpr size_t kHugePageBytes = static_cast<size_t>(2) << 20;

// A zero-filled buffer of `bytes`, starting on a 2 MB boundary, with 2 MB pages
// requested for it; null when it cannot be had. Its pages are made resident
// by the first write, not here. Free it with releaseHugeBuffer and the same size.
void* allocateHugeBuffer(size_t bytes);

// As allocateHugeBuffer; with lazyTail, a last 2 MB page taken whole gets no
// huge-page advice yet, so that writes there land in small pages (and pages
// left untouched stay out of memory) until adviseHugeTail, for when the
// caller knows that the page will be mostly written.
void* allocateHugeBufferLazyTail(size_t bytes, bool lazyTail);
void adviseHugeTail(void* buffer, size_t bytes);

void releaseHugeBuffer(void* buffer, size_t bytes);

// Makes the pages of a zero-filled buffer that is to be written whole
// resident at once, 2 MB by each of the loop threads (work_parts.h): the
// system's zeroing of fresh pages then runs on all of them, and no two
// threads fault on the same page. Nothing without such threads.
void touchPagesTogether(void* buffer, size_t bytes);

// The bytes that a buffer of allocateHugeBuffer(bytes) may use: `bytes`, or
// up to its next 2 MB boundary when the buffer takes its last 2 MB page whole
// (it does so when at most a 64th of the buffer would go unused, which saves
// the small-page faults of its end for a little more resident memory).
size_t hugeBufferCapacity(size_t bytes);

// Heap blocks in 2 MB pages, for a stretch of work that takes much fresh
// memory from the C library's heap in small blocks of a library's (gd's rows
// of a picture, zlib's tables). Moves the heap's top to the next 2 MB
// boundary, keeping the part below it in a block that is never written, and
// asks for 2 MB pages for the next `bytes` past it, so that the blocks
// allocated there cost a fault per 2 MB, not per 4 kB. It follows glibc's
// malloc, which carves fresh blocks out of the top in address order once
// the blocks freed earlier are used up; it does nothing where a block does
// not fall as expected (under other allocators), or for more than 8 MB.
// Blocks allocated meanwhile are freed as usual, before or after endHugeHeap,
// which gives back the filler and glibc's usual thresholds for mappings and
// trimming (beginHugeHeap changes them).
struct HugeHeap {
  void* filler;  // the block below the boundary, or null
};

HugeHeap beginHugeHeap(size_t bytes);
void endHugeHeap(HugeHeap heap);

}  // namespace cyclomat
