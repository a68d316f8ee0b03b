// Line reader: cuts the pattern text into lines for the two reading passes.
#pragma once

namespace cyclomat {

constexpr int kLineBufferSize = 500;

// Copies the next line of `text` into `buffer` (at most size - 1 characters
// and a zero byte) and returns the number of characters stored. LF, CR LF and
// a lone CR end a line. 0 means an empty line or the end of the text.
// A line that fills the buffer loses the byte after it: the reader steps over
// that byte without delivering it. The reader remembers its position in one
// text only; a different text (by address) starts again at its first byte.
// A null text forgets the position and returns 0.
int nextLine(char* buffer, int size, const char* text, int length);

// True when the reader has delivered all of `text`: the last call returned
// its end, not an empty line. False for a text the reader is not in.
bool lineReaderAtEnd(const char* text, int length);

// The line of the text that the last call delivered, counted from 1 at the
// text's first byte: the pieces of a line that filled the buffer all have
// that line's number.
int lineReaderLine();

// Forgets the position, so the next call starts at the text's first byte.
void resetLineReader();

}  // namespace cyclomat
