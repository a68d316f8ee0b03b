// Pattern file loader: one status query, one allocation, one read; a pipe,
// a FIFO or a device read to its end instead.
#include "pattern/pattern_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/huge_pages.h"

namespace cyclomat {

namespace {

// The text held in 2 MB pages and the size of its buffer, while it is not
// released; one at a time, later ones come from malloc while it is held.
char* gHugeText = nullptr;
size_t gHugeTextBytes = 0;

// A buffer for `size` bytes and one spare (malloc(0) may return null; the
// spare byte keeps an empty file a valid buffer). A large file gets 2 MB
// pages of its own: a page fault or two for all of it, not one per 4 kB.
char* allocateText(size_t size) {
  if (size < kHugePageBytes / 8 || gHugeText != nullptr) return static_cast<char*>(malloc(size + 1));
  const size_t bytes = size + 1 > kHugePageBytes ? size + 1 : kHugePageBytes;
  gHugeText = static_cast<char*>(allocateHugeBuffer(bytes));
  gHugeTextBytes = bytes;
  return gHugeText;
}

char* failRead(char* bytes, const char* message) {
  releasePatternText(bytes);
  printf("%s", message);
  return nullptr;
}

// A pipe, a FIFO or a device has no size to go by, so it is read until its
// end, the buffer growing as the bytes come. The open does not wait for a
// writer (a FIFO's would, with no way out); the reads wait for one, as any
// reader of a FIFO does, and for its data up to the end.
char* readStream(const char* fileName, int maxSize, int* length) {
  int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failRead(nullptr, "Can't read file.\n");
  // One byte past the limit tells a stream that is too large.
  const size_t limit = static_cast<size_t>(maxSize) + 1;
  size_t capacity = limit < 65536 ? limit : 65536;
  size_t size = 0;
  char* bytes = static_cast<char*>(malloc(capacity + 1));
  const char* failure = nullptr;
  while (failure == nullptr) {
    if (bytes == nullptr) {
      failure = "Out of memory.\n";
    } else if (size == limit) {
      failure = "File too large.\n";
    } else if (size == capacity) {
      capacity = capacity > limit / 2 ? limit : capacity * 2;
      char* grown = static_cast<char*>(realloc(bytes, capacity + 1));
      if (grown == nullptr) free(bytes);
      bytes = grown;
    } else {
      // An empty FIFO that no writer has opened yet reads as its end: poll
      // waits until a writer has written or gone.
      pollfd ready = {fd, POLLIN, 0};
      ssize_t got = poll(&ready, 1, -1) < 0 && errno != EINTR ? -1 : read(fd, bytes + size, capacity - size);
      if (got == 0) break;
      if (got > 0) {
        size += static_cast<size_t>(got);
      } else if (errno != EAGAIN && errno != EINTR) {
        failure = "Can't read file.\n";
      }
    }
  }
  close(fd);
  if (failure != nullptr) return failRead(bytes, failure);
  *length = static_cast<int>(size);
  return bytes;
}

}  // namespace

char* readPatternFile(const char* fileName, int* length) {
  return readPatternFileUpTo(fileName, kMaxFileSize, length);
}

char* readPatternFileUpTo(const char* fileName, int maxSize, int* length) {
  *length = 0;
  struct stat status;
  if (stat(fileName, &status) != 0) {
    printf("File not found.\n");
    return nullptr;
  }
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return readStream(fileName, maxSize, length);
  if (status.st_size < 0 || status.st_size > maxSize) {
    printf("File too large.\n");
    return nullptr;
  }
  size_t size = static_cast<size_t>(status.st_size);
  char* bytes = allocateText(size);
  if (bytes == nullptr) {
    printf("Out of memory.\n");
    return nullptr;
  }
  // Some file systems give a directory the size 0, which would read as empty.
  FILE* file = S_ISDIR(status.st_mode) ? nullptr : fopen(fileName, "rb");
  if (file == nullptr) return failRead(bytes, "Can't read file.\n");
  size_t got = fread(bytes, 1, size, file);
  // A directory opens but fails to read; a file that shrank reads short, and
  // only the bytes that were read are handed on.
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) return failRead(bytes, "Can't read file.\n");
  *length = static_cast<int>(got);
  return bytes;
}

void releasePatternText(char* bytes) {
  if (bytes == nullptr || bytes != gHugeText) {
    free(bytes);
    return;
  }
  releaseHugeBuffer(gHugeText, gHugeTextBytes);
  gHugeText = nullptr;
}

}  // namespace cyclomat
