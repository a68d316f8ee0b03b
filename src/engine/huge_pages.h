// Huge pages: large buffers backed by 2 MB pages where the system offers them,
// so that a buffer written end to end costs one page fault per 2 MB, not 512.
#pragma once

#include <cstddef>

namespace cyclomat {

constexpr size_t kHugePageBytes = static_cast<size_t>(2) << 20;

// Asks for 2 MB pages for the whole 2 MB stretches of a buffer that nothing
// has touched yet. The ends stay in small pages, so that nothing past the
// buffer becomes resident. Only advice: where it is not taken, nothing changes.
void adviseHugePages(void* buffer, size_t bytes);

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

// The bytes that a buffer of allocateHugeBuffer(bytes) may use: `bytes`, or
// up to its next 2 MB boundary when the buffer takes its last 2 MB page whole
// (it does so when at most an eighth of the page would go unused, which saves
// the small-page faults of its end for a little more resident memory).
size_t hugeBufferCapacity(size_t bytes);

}  // namespace cyclomat
