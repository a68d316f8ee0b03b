// Pattern file loader: one status query, one allocation, one read.
#include "pattern/pattern_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace cyclomat {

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
  // malloc(0) may return null; one spare byte keeps an empty file a valid buffer.
  char* bytes = static_cast<char*>(malloc(size + 1));
  if (bytes == nullptr) {
    printf("Out of memory.\n");
    return nullptr;
  }
  // Some file systems give a directory the size 0, which would read as empty.
  FILE* file = S_ISDIR(status.st_mode) ? nullptr : fopen(fileName, "rb");
  if (file == nullptr) {
    free(bytes);
    printf("Can't read file.\n");
    return nullptr;
  }
  size_t got = fread(bytes, 1, size, file);
  // A directory opens but fails to read; a file that shrank reads short, and
  // only the bytes that were read are handed on.
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    free(bytes);
    printf("Can't read file.\n");
    return nullptr;
  }
  *length = static_cast<int>(got);
  return bytes;
}

}  // namespace cyclomat
