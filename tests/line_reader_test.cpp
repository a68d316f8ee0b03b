// Line reader tests: the lines that successive calls deliver for each kind of
// line ending, for lines at and beyond the buffer's limit, and across resets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pattern/line_reader.h"

namespace cyclomat_test {
namespace {

using cyclomat::kLineBufferSize;
using cyclomat::nextLine;
using cyclomat::resetLineReader;

// A line of n characters whose k-th character (from 1) is 'a' + k mod 26, so
// that a piece that starts or ends one character off is seen.
std::string lettered(int n) {
  std::string line;
  for (int k = 1; k <= n; ++k) line += static_cast<char>('a' + k % 26);
  return line;
}

// Characters first ... last (from 1, inclusive) of lettered(last).
std::string piece(int first, int last) { return lettered(last).substr(static_cast<size_t>(first - 1)); }

// In an expected sequence: call resetLineReader here instead of nextLine.
const char kReset[] = "<reset>";

struct LineCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;  // what each call delivers, in order
};

const LineCase kLineCases[] = {
    {"LF", "ab\ncd\n", {"ab", "cd", "", ""}},
    {"CR LF", "ab\r\ncd\r\n", {"ab", "cd", "", ""}},
    {"lone CR", "ab\rcd\r", {"ab", "cd", "", ""}},
    {"last line without ending", "ab\ncd", {"ab", "cd", "", ""}},
    // LF CR is two endings with an empty line between them; so is CR CR.
    {"LF CR", "ab\n\rcd\n", {"ab", "", "cd", ""}},
    {"CR CR", "ab\r\rcd", {"ab", "", "cd", ""}},
    // The reader goes on past an empty line; only its callers stop there.
    {"empty line in the middle", "ab\n\ncd\n", {"ab", "", "cd", ""}},
    {"empty text", "", {"", ""}},
    // Nothing is trimmed: blanks, tabs and zero bytes are delivered as they are.
    {"blanks, tab and zero byte kept", std::string(" a\t\0b \n", 7), {std::string(" a\t\0b ", 6), ""}},
    {"498 characters and CR LF", lettered(498) + "\r\nnext", {lettered(498), "next", ""}},
    // At 499 characters the byte after them is skipped: here the LF itself.
    {"499 characters and LF", lettered(499) + "\nnext\n", {lettered(499), "next", ""}},
    {"499 characters and lone CR", lettered(499) + "\rnext", {lettered(499), "next", ""}},
    // The skipped byte is the CR, so the LF then reads as an empty line.
    {"499 characters and CR LF", lettered(499) + "\r\nnext\r\n", {lettered(499), "", "next", ""}},
    {"499 characters at the end of the text", lettered(499), {lettered(499), "", ""}},
    // The 500th character is lost; the second piece ends at the line's own LF.
    {"600 characters and LF", lettered(600) + "\nnext\n", {piece(1, 499), piece(501, 600), "next", ""}},
    // The second piece fills the buffer again and the 1000th character is
    // lost, so the third call meets the LF.
    {"1000 characters and LF", lettered(1000) + "\nnext\n", {piece(1, 499), piece(501, 999), "", "next", ""}},
    {"reset starts again at the first line", "ab\ncd\nef\n", {"ab", "cd", kReset, "ab", "cd", "ef", ""}},
    {"reset at the end of the text", "ab\n", {"ab", "", kReset, "ab", ""}},
};

TEST(LineReader, DeliversTheLinesOfEachCase) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.what);
    // The text sits in a block of exactly its own size and the line buffer
    // is exactly kLineBufferSize bytes, so any access beyond either is seen
    // by AddressSanitizer.
    std::unique_ptr<char[]> text(new char[c.text.size() + 1]);
    c.text.copy(text.get(), c.text.size());
    std::unique_ptr<char[]> buffer(new char[kLineBufferSize]);
    int length = static_cast<int>(c.text.size());
    resetLineReader();
    for (size_t call = 0; call < c.lines.size(); ++call) {
      SCOPED_TRACE("call " + std::to_string(call));
      if (c.lines[call] == kReset) {
        resetLineReader();
        continue;
      }
      int count = nextLine(buffer.get(), kLineBufferSize, text.get(), length);
      ASSERT_EQ(count, static_cast<int>(c.lines[call].size()));
      EXPECT_EQ(std::string(buffer.get(), static_cast<size_t>(count)), c.lines[call]);
      EXPECT_EQ(buffer[static_cast<size_t>(count)], '\0');
    }
  }
}

// Each call's line number, as an editor counts the text's lines: the
// pieces of a long line, and the empty line that the LF of a skipped CR LF
// makes, are all of that line.
TEST(LineReader, NumbersTheTextsLines) {
  const struct {
    const char* what;
    std::string text;
    std::vector<int> lines;  // of each call that delivers a line
  } kCases[] = {
      {"LF, CR LF and lone CR", "ab\ncd\r\nef\rgh", {1, 2, 3, 4}},
      {"empty lines", "ab\n\n\rcd\n", {1, 2, 3, 4}},
      {"499 characters and LF", lettered(499) + "\nnext\n", {1, 2}},
      {"499 characters and lone CR", lettered(499) + "\rnext", {1, 2}},
      {"499 characters and CR LF", lettered(499) + "\r\nnext\r\n", {1, 1, 2}},
      {"1000 characters and LF", lettered(1000) + "\nnext\n", {1, 1, 1, 2}},
  };
  char buffer[kLineBufferSize];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    resetLineReader();
    std::vector<int> lines;
    for (size_t call = 0; call < c.lines.size(); ++call) {
      nextLine(buffer, kLineBufferSize, c.text.data(), static_cast<int>(c.text.size()));
      lines.push_back(cyclomat::lineReaderLine());
    }
    EXPECT_EQ(lines, c.lines);
  }
  resetLineReader();
}

// The reader follows one text at a time: a different text starts at its
// first byte, and a null text makes it forget where it was.
TEST(LineReader, FollowsOneTextAtATime) {
  const char first[] = "a1\na2\na3\n";
  const char second[] = "b1\nb2\n";
  const int firstLength = static_cast<int>(sizeof first - 1);
  const int secondLength = static_cast<int>(sizeof second - 1);
  char buffer[kLineBufferSize];
  resetLineReader();

  ASSERT_EQ(nextLine(buffer, kLineBufferSize, first, firstLength), 2);
  EXPECT_STREQ(buffer, "a1");
  ASSERT_EQ(nextLine(buffer, kLineBufferSize, second, secondLength), 2);
  EXPECT_STREQ(buffer, "b1");
  // Back to the first text: its old position is forgotten.
  ASSERT_EQ(nextLine(buffer, kLineBufferSize, first, firstLength), 2);
  EXPECT_STREQ(buffer, "a1");
  ASSERT_EQ(nextLine(buffer, kLineBufferSize, first, firstLength), 2);
  EXPECT_STREQ(buffer, "a2");

  // No text: 0, and the buffer keeps what it held.
  EXPECT_EQ(nextLine(buffer, kLineBufferSize, nullptr, 0), 0);
  EXPECT_STREQ(buffer, "a2");
  ASSERT_EQ(nextLine(buffer, kLineBufferSize, first, firstLength), 2);
  EXPECT_STREQ(buffer, "a1");
  resetLineReader();
}

}  // namespace
}  // namespace cyclomat_test
