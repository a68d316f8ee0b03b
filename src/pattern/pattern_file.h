// Pattern file loader: brings the whole pattern file into memory, after checking its size.
#pragma once

namespace cyclomat {

constexpr int kMaxFileSize = 524288;
// The largest text the line reader can walk (its positions are int), less
// the loader's spare byte.
constexpr int kLargestFileSize = 2147483646;

// Loads the file named `fileName` into a new buffer that the caller releases
// with releasePatternText. `length` is set to 0 first, then to the number of
// bytes actually read.
// Returns null after printing one of "File not found.", "File too large.",
// "Out of memory." or "Can't read file.". An empty file gives a valid buffer
// and length 0. The bytes are not terminated. A pipe, a FIFO or a device is
// read to its end, whatever size it reports; for a FIFO that waits until a
// writer has come and gone.
char* readPatternFile(const char* fileName, int* length);

// The same with a size limit of the caller's, up to kLargestFileSize.
char* readPatternFileUpTo(const char* fileName, int maxSize, int* length);

// Frees a buffer of the loader; null is ignored.
void releasePatternText(char* bytes);

}  // namespace cyclomat
