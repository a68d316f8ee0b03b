// Cycle animation tests: the GIF is taken apart frame by frame, each frame
// decoded with gd and laid over the ones before it, and the picture of every
// generation compared with one worked out by hand. Also: the period map in
// memory is the file that renderPeriodMap writes.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cycle_stats.h"
#include "engine/period_search.h"
#include "periodmap/cycle_animation.h"
#include "periodmap/period_map.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {

struct GifFrame {
  int left;
  int top;
  int width;
  int height;
  int delay;      // hundredths of a second, from the frame's control extension
  size_t begin;   // the image descriptor ...
  size_t end;     // ... to the end of its data
};

struct GifFile {
  int width;
  int height;
  std::string globalColours;  // the logical screen's flags byte and its colour table
  std::vector<GifFrame> frames;
  bool complete;              // the trailer was reached with every block whole
};

int word16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Skips a chain of data sub-blocks starting at `at`; returns the offset after
// the terminator, or 0 when the chain runs past the end.
size_t skipSubBlocks(const std::vector<uint8_t>& b, size_t at) {
  while (at < b.size() && b[at] != 0) at += 1 + b[at];
  return at < b.size() ? at + 1 : 0;
}

size_t colourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

// Walks the block structure of a GIF file.
GifFile walkGif(const std::vector<uint8_t>& b) {
  GifFile gif = {0, 0, "", {}, false};
  if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") return gif;
  gif.width = word16(b, 6);
  gif.height = word16(b, 8);
  size_t at = 13 + colourTableBytes(b[10]);
  if (at > b.size()) return gif;
  gif.globalColours = std::string(1, static_cast<char>(b[10])) + std::string(b.begin() + 13, b.begin() + at);
  int delay = -1;
  while (at < b.size()) {
    if (b[at] == 0x3B) {
      gif.complete = at + 1 == b.size();
      return gif;
    }
    if (b[at] == 0x21 && at + 2 < b.size()) {
      if (b[at + 1] == 0xF9 && at + 6 < b.size()) delay = word16(b, at + 4);
      at = skipSubBlocks(b, at + 2);
    } else if (b[at] == 0x2C && at + 10 < b.size()) {
      GifFrame frame = {word16(b, at + 1), word16(b, at + 3), word16(b, at + 5), word16(b, at + 7), delay, at, 0};
      frame.end = skipSubBlocks(b, at + 10 + colourTableBytes(b[at + 9]) + 1);
      if (frame.end == 0) return gif;
      gif.frames.push_back(frame);
      at = frame.end;
      delay = -1;
    } else {
      return gif;
    }
    if (at == 0) return gif;
  }
  return gif;
}

using Canvas = std::vector<std::string>;  // rows of cell letters

// One letter per colour of the map's palette that the animation draws.
char letterOfColour(int red, int green, int blue) {
  if (red == 192 && green == 192 && blue == 192) return '.';  // dead
  if (red == 96 && green == 96 && blue == 96) return 's';     // period 1
  if (red == 255 && green == 255 && blue == 255) return 'w';  // the full period
  if (red == 128 && green == 255 && blue == 128) return 'a';  // first other period
  if (red == 144 && green == 144 && blue == 255) return 'b';  // second
  return '?';
}

// Decodes one frame as a GIF file of its own (the screen cut to the frame)
// and paints it onto `canvas` at its offset.
bool paintFrame(const std::vector<uint8_t>& bytes, const GifFile& gif, const GifFrame& frame, Canvas* canvas) {
  std::string single = "GIF89a";
  single += static_cast<char>(frame.width & 0xFF);
  single += static_cast<char>(frame.width >> 8);
  single += static_cast<char>(frame.height & 0xFF);
  single += static_cast<char>(frame.height >> 8);
  single += gif.globalColours.substr(0, 1) + std::string(2, '\0') + gif.globalColours.substr(1);
  std::string descriptor(bytes.begin() + static_cast<long>(frame.begin), bytes.begin() + static_cast<long>(frame.end));
  for (int i = 1; i <= 4; ++i) descriptor[static_cast<size_t>(i)] = '\0';
  single += descriptor + "\x3B";
  gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(single.size()), &single[0]);
  if (image == nullptr) return false;
  bool fits = gdImageSX(image) == frame.width && gdImageSY(image) == frame.height &&
              frame.top + frame.height <= static_cast<int>(canvas->size()) &&
              frame.left + frame.width <= static_cast<int>((*canvas)[0].size());
  for (int y = 0; fits && y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      int c = gdImageGetPixel(image, x, y);
      (*canvas)[static_cast<size_t>(frame.top + y)][static_cast<size_t>(frame.left + x)] =
          letterOfColour(gdImageRed(image, c), gdImageGreen(image, c), gdImageBlue(image, c));
    }
  }
  gdImageDestroy(image);
  return fits;
}

// Every generation of the cycle as the GIF shows it, frame by frame.
std::vector<Canvas> playGif(const std::vector<uint8_t>& bytes) {
  GifFile gif = walkGif(bytes);
  EXPECT_TRUE(gif.complete);
  std::vector<Canvas> shown;
  Canvas canvas(static_cast<size_t>(gif.height), std::string(static_cast<size_t>(gif.width), '-'));
  for (const GifFrame& frame : gif.frames) {
    EXPECT_TRUE(paintFrame(bytes, gif, frame, &canvas));
    shown.push_back(canvas);
  }
  return shown;
}

std::vector<uint8_t> animate(const std::string& text) {
  std::vector<uint8_t> gif;
  EXPECT_TRUE(analysePattern(text));
  EXPECT_TRUE(cyclomat::encodeCycleAnimation(&gif));
  tearDownRun();
  return gif;
}

TEST(CycleAnimation, BlinkerFramesAndDelay) {
  std::vector<uint8_t> gif = animate(readFile(examplePath("blinker.rle")));
  GifFile walked = walkGif(gif);
  ASSERT_EQ(walked.frames.size(), 2u);
  // P = 2: 600 / 2 hundredths is over the quarter second that a frame may take.
  EXPECT_EQ(walked.frames[0].delay, 25);
  EXPECT_EQ(walked.frames[1].delay, 25);
  const std::vector<Canvas> expected = {
      {".....",
       ".....",
       ".wsw.",
       ".....",
       "....."},
      {".....",
       "..w..",
       "..s..",
       "..w..",
       "....."},
  };
  EXPECT_EQ(playGif(gif), expected);
}

// Under B35/S245 the five cells on the left are a period-3 oscillator whose
// two corner cells never die (worked out by hand); beside it a blinker. P is
// 6, no cell has it, period 3 takes the first table colour (a), 2 the second (b).
TEST(CycleAnimation, EachCellInItsOwnPeriodsColour) {
  std::vector<uint8_t> gif = animate(readFile(fixturePath("cycle_blinker_and_p3.rle")));
  const Canvas p3[3] = {
      {"......", "......", ".sas..", ".a.a..", "......", "......"},
      {"......", "..a...", ".sas..", ".aaa..", "......", "......"},
      {"......", ".a.a..", ".s.s..", "..a...", "..a...", "......"},
  };
  const Canvas blinker[2] = {
      {"......", "......", "..bsb.", "......", "......", "......"},
      {"......", "...b..", "...s..", "...b..", "......", "......"},
  };
  std::vector<Canvas> expected;
  for (int g = 0; g < 6; ++g) {
    Canvas frame;
    for (size_t row = 0; row < 6; ++row) frame.push_back(p3[g % 3][row] + blinker[g % 2][row]);
    expected.push_back(frame);
  }
  EXPECT_EQ(playGif(gif), expected);
}

// The limits: a box of 256 cells is animated, one more is not; nor is a
// period above 240.
TEST(CycleAnimation, LimitsOfBoxAndPeriod) {
  struct LimitCase {
    const char* what;
    const char* pattern;
    int period;  // forced after the analysis, or 0 to keep it
    bool made;
  };
  const LimitCase kCases[] = {
      {"box 256 wide", "x = 256, y = 2\n2o252b2o$2o252b2o!\n", 0, true},
      {"box 257 wide", "x = 257, y = 2\n2o253b2o$2o253b2o!\n", 0, false},
      {"box 257 high", "x = 2, y = 257\n2o$2o254$2o$2o!\n", 0, false},
      {"period 241", "x = 3, y = 1\n3o!\n", 241, false},
  };
  for (const LimitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(analysePattern(c.pattern));
    if (c.period > 0) cyclomat::gPeriod = c.period;
    std::vector<uint8_t> gif = {1, 2, 3};
    EXPECT_EQ(cyclomat::encodeCycleAnimation(&gif), c.made);
    tearDownRun();
    if (!c.made) {
      EXPECT_TRUE(gif.empty());
      continue;
    }
    GifFile walked = walkGif(gif);
    EXPECT_TRUE(walked.complete);
    EXPECT_EQ(walked.width, 258);
    EXPECT_EQ(walked.height, 4);
    EXPECT_EQ(walked.frames.size(), 1u);
  }
}

TEST(PeriodMapInMemory, SameBytesAsTheFile) {
  ASSERT_TRUE(analysePattern(readFile(fixturePath("cycle_blinker_and_p3.rle"))));
  TempDir dir;
  std::string file = dir.path("map.png");
  std::vector<uint8_t> png;
  EXPECT_TRUE(cyclomat::encodePeriodMap(&png));
  EXPECT_EQ(cyclomat::renderPeriodMap(file.c_str()), 1);
  tearDownRun();
  EXPECT_FALSE(png.empty());
  EXPECT_EQ(std::string(png.begin(), png.end()), readFile(file));
}

}  // namespace
}  // namespace cyclomat_test
