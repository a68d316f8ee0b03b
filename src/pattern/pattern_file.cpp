// Pattern file loader: one status query, one allocation, one read.
#include "pattern/pattern_file.h"

#include <sys/stat.h>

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
  if (file == nullptr) {
    releasePatternText(bytes);
    printf("Can't read file.\n");
    return nullptr;
  }
  size_t got = fread(bytes, 1, size, file);
  // A directory opens but fails to read; a file that shrank reads short, and
  // only the bytes that were read are handed on.
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    releasePatternText(bytes);
    printf("Can't read file.\n");
    return nullptr;
  }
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
