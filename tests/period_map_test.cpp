// Period map tests: each picture is read back with gd and compared with the
// expected cells pixel by pixel, together with its palette; the whole program
// is run for the blinker and for images that cannot be written.
#include <dirent.h>
#include <gd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/period_search.h"
#include "periodmap/period_map.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {


struct Rgb {
  int red;
  int green;
  int blue;
};

bool operator==(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

std::ostream& operator<<(std::ostream& out, Rgb c) {
  return out << "(" << c.red << "," << c.green << "," << c.blue << ")";
}

constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kGrey = {192, 192, 192};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kDarkGrey = {96, 96, 96};
constexpr Rgb kOrange = {255, 128, 0};

// The colours of a layout, one letter per cell. An upper-case letter is the
// same colour with the black generation-0 mark on it.
struct CellColour {
  char letter;
  Rgb rgb;
};

const CellColour kCellColours[] = {
    {'.', kGrey},             // never alive
    {'w', kWhite},            // the full period
    {'s', kDarkGrey},         // period 1
    {'a', {128, 255, 128}},   // first other period, the longest
    {'b', {144, 144, 255}},   // second
    {'c', {192, 192, 0}},     // third
    {'d', {128, 255, 255}},   // fourth
    {'e', {255, 192, 255}},   // fifth
    {'f', {255, 192, 192}},   // sixth
    {'g', {255, 255, 0}},     // seventh
    {'h', kOrange},           // eighth and every later one
};

// Black, grey, white and dark grey come first in every palette.
const std::vector<Rgb> kFixedPalette = {kBlack, kGrey, kWhite, kDarkGrey};

std::vector<Rgb> paletteWithTable(int tableColours) {
  std::vector<Rgb> palette = kFixedPalette;
  for (int i = 0; i < tableColours; ++i) palette.push_back(kCellColours[3 + i].rgb);
  return palette;
}

bool colourOfLetter(char letter, Rgb* rgb, bool* marked) {
  *marked = letter >= 'A' && letter <= 'Z';
  char lower = *marked ? static_cast<char>(letter - 'A' + 'a') : letter;
  for (const CellColour& c : kCellColours) {
    if (c.letter == lower) {
      *rgb = c.rgb;
      return true;
    }
  }
  return false;
}

using Image = std::unique_ptr<gdImage, void (*)(gdImagePtr)>;

Image readPng(const std::string& path) {
  std::string bytes = readFile(path);
  gdImagePtr image = bytes.empty() ? nullptr : gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), &bytes[0]);
  return Image(image, gdImageDestroy);
}

Rgb pixel(gdImagePtr image, int x, int y) {
  int c = gdImageGetPixel(image, x, y);
  return {gdImageRed(image, c), gdImageGreen(image, c), gdImageBlue(image, c)};
}

// Compares every pixel of `image` with `layout` (rows of cell letters) drawn
// at `scale` with marks `inset` pixels in from each side of a cell.
void expectPicture(gdImagePtr image, const std::vector<std::string>& layout, int scale, int inset) {
  const int rows = static_cast<int>(layout.size());
  const int columns = static_cast<int>(layout[0].size());
  ASSERT_EQ(gdImageSX(image), columns * scale);
  ASSERT_EQ(gdImageSY(image), rows * scale);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < rows * scale; ++y) {
    for (int x = 0; x < columns * scale; ++x) {
      Rgb cell;
      bool marked;
      ASSERT_TRUE(colourOfLetter(layout[y / scale][x / scale], &cell, &marked));
      int dx = x % scale;
      int dy = y % scale;
      bool inMark = marked && inset > 0 && dx >= inset && dx < scale - inset && dy >= inset && dy < scale - inset;
      Rgb expected = inMark ? kBlack : cell;
      Rgb got = pixel(image, x, y);
      if (got == expected) continue;
      if (wrong++ == 0) {
        std::ostringstream where;
        where << "pixel (" << x << ", " << y << ") is " << got << ", expected " << expected;
        first = where.str();
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "first: " << first;
}

void expectPalette(gdImagePtr image, const std::vector<Rgb>& palette) {
  ASSERT_FALSE(gdImageTrueColor(image));
  ASSERT_EQ(gdImageColorsTotal(image), static_cast<int>(palette.size()));
  for (int i = 0; i < gdImageColorsTotal(image); ++i) {
    SCOPED_TRACE("palette entry " + std::to_string(i));
    EXPECT_EQ(Rgb({gdImageRed(image, i), gdImageGreen(image, i), gdImageBlue(image, i)}), palette[i]);
  }
}

std::vector<std::string> blankLayout(int columns, int rows) {
  return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '.'));
}

// A block whose top left cell is (row, column) of the bounding box: marked
// stator cells, one cell further down and right in the picture because of
// the frame. Cells beyond the picture are cut off.
void putBlock(std::vector<std::string>* layout, int row, int column) {
  for (int r = row + 1; r <= row + 2; ++r) {
    for (int c = column + 1; c <= column + 2; ++c) {
      if (r < static_cast<int>(layout->size()) && c < static_cast<int>((*layout)[0].size())) {
        (*layout)[r][c] = 'S';
      }
    }
  }
}

// Draws the map of the run set up now, tears the run down and reads the
// picture back: null when no readable PNG was written.
Image renderAndReadBack() {
  TempDir dir;
  std::string image = dir.path("map.png");
  int written = cyclomat::renderPeriodMap(image.c_str());
  tearDownRun();
  EXPECT_EQ(written, 1);
  return readPng(image);
}

// Analyses `text` in-process as a run does, then renders and reads back.
Image analyseAndReadBack(const std::string& text) {
  if (!analysePattern(text)) {
    tearDownRun();
    ADD_FAILURE() << "the analysis found no cycle";
    return Image(nullptr, gdImageDestroy);
  }
  return renderAndReadBack();
}

TEST(PeriodMap, BlinkerWholeProgram) {
  TempDir dir;
  // Junk longer than the picture: the image must replace it, not overlay it.
  std::string image = dir.write("blinker.png", std::string(100000, 'x'));
  ProgramResult r = runProgram({examplePath("blinker.rle"), image});
  EXPECT_EQ(r.out, kBlinkerReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  std::string bytes = readFile(image);
  const std::string kPngSignature = "\x89PNG\r\n\x1a\n";
  const std::string kPngEnd = std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  ASSERT_GT(bytes.size(), kPngSignature.size() + kPngEnd.size());
  EXPECT_EQ(bytes.substr(0, kPngSignature.size()), kPngSignature);
  EXPECT_EQ(bytes.substr(bytes.size() - kPngEnd.size()), kPngEnd);

  Image png = readPng(image);
  ASSERT_TRUE(png);
  // Generation 0 is the horizontal phase: both ends and the centre are marked.
  expectPicture(png.get(),
                {".....",
                 "..w..",
                 ".WSW.",
                 "..w..",
                 "....."},
                10, 3);
  expectPalette(png.get(), kFixedPalette);
  // The centre's mark is the 4 x 4 square from (23, 23) to (26, 26).
  EXPECT_EQ(pixel(png.get(), 22, 23), kDarkGrey);
  EXPECT_EQ(pixel(png.get(), 23, 23), kBlack);
  EXPECT_EQ(pixel(png.get(), 26, 26), kBlack);
  EXPECT_EQ(pixel(png.get(), 27, 26), kDarkGrey);
}

TEST(PeriodMap, StillLifeHolesAndFrameAreGrey) {
  Image png = analyseAndReadBack(readFile(fixturePath("map_beehive.lif")));
  ASSERT_TRUE(png);
  expectPicture(png.get(),
                {"......",
                 "..SS..",
                 ".S..S.",
                 "..SS..",
                 "......"},
                10, 3);
  // White is allocated for the full period although P = 1 draws it nowhere.
  expectPalette(png.get(), kFixedPalette);
}

// Still lifes made of blocks: the size of the region sets scale and inset.
struct RegionCase {
  const char* what;
  const char* pattern;
  std::vector<std::pair<int, int>> blocks;  // top left (row, column) in the bounding box
  int columns;                              // of the picture, in cells
  int rows;
  int scale;
  int inset;
};

const RegionCase kRegionCases[] = {
    // 400 / 41 = 9, inset 9 / 3 = 3: a 3 x 3 mark.
    {"41 across", "x = 39, y = 2\n2o35b2o$2o35b2o!\n", {{0, 0}, {0, 37}}, 41, 4, 9, 3},
    // 400 / 50 = 8, whose inset is 3 rather than 8 / 3.
    {"50 across", "x = 48, y = 2\n2o44b2o$2o44b2o!\n", {{0, 0}, {0, 46}}, 50, 4, 8, 3},
    // 400 / 57 = 7, inset 2: a 3 x 3 mark.
    {"57 across", "x = 55, y = 2\n2o51b2o$2o51b2o!\n", {{0, 0}, {0, 53}}, 57, 4, 7, 2},
    // 400 / 80 = 5, whose inset is 2 rather than 5 / 3; the rows are the larger side.
    {"80 down", "x = 2, y = 78\n2o$2o75$2o$2o!\n", {{0, 0}, {76, 0}}, 4, 80, 5, 2},
    // 400 / 100 = 4, inset 1.
    {"100 across", "x = 98, y = 2\n2o94b2o$2o94b2o!\n", {{0, 0}, {0, 96}}, 100, 4, 4, 1},
    // 400 / 200 = 2, inset 0: no marks.
    {"200 across", "x = 198, y = 2\n2o194b2o$2o194b2o!\n", {{0, 0}, {0, 196}}, 200, 4, 2, 0},
    // A box 2000 wide: the first 800 columns from one left of the box, at
    // scale 1. The middle block straddles the cut, the last lies beyond it.
    {"2000 across, cut",
     "x = 2000, y = 2\n2o796b2o1198b2o$2o796b2o1198b2o!\n",
     {{0, 0}, {0, 798}, {0, 1998}},
     800, 4, 1, 0},
    // The same cut on the rows, for a box 1000 high.
    {"1000 down, cut", "x = 2, y = 1000\n2o$2o797$2o$2o199$2o$2o!\n", {{0, 0}, {798, 0}, {998, 0}}, 4, 800, 1, 0},
};

TEST(PeriodMap, RegionSetsScaleAndInset) {
  for (const RegionCase& c : kRegionCases) {
    SCOPED_TRACE(c.what);
    Image png = analyseAndReadBack(c.pattern);
    ASSERT_TRUE(png);
    std::vector<std::string> layout = blankLayout(c.columns, c.rows);
    for (const std::pair<int, int>& block : c.blocks) putBlock(&layout, block.first, block.second);
    expectPicture(png.get(), layout, c.scale, c.inset);
    expectPalette(png.get(), kFixedPalette);
  }
}

// Hand-made period maps on one row of cells, alive in generation 0 at the
// even positions; the bounding box is that row.
struct PaletteCase {
  const char* what;
  int period;
  std::vector<int> cellPeriods;  // left to right
  const char* pictureRow;        // the middle row of the picture, frame included
  int tableColours;              // palette entries after the four fixed ones
};

const PaletteCase kPaletteCases[] = {
    // Ten periods besides 1 and P: from the longest, 360 ... 80 get the seven
    // first table colours and 72, 60 and 48 all share orange.
    {"ten other periods",
     720,
     {48, 720, 90, 1, 360, 60, 144, 240, 72, 180, 80, 120},
     ".HwFsAhDbHcGe.",
     8},
    // Fewer than eight: one colour per period that occurs, longest first;
    // the cells never alive take none.
    {"four other periods", 12, {2, 0, 12, 6, 3, 4, 1}, ".D.WaCbS.", 4},
    // No cell has the full period: white is allocated all the same.
    {"mixed periods", 6, {2, 3, 1, 3, 2}, ".BaSaB.", 2},
    // P = 1: the stator is dark grey, and white stays unused.
    {"still life", 1, {1, 0, 1}, ".S.S.", 0},
};

TEST(PeriodMap, PeriodsTakeTableColoursLongestFirst) {
  using namespace cyclomat;
  for (const PaletteCase& c : kPaletteCases) {
    SCOPED_TRACE(c.what);
    const int cells = static_cast<int>(c.cellPeriods.size());
    std::string pattern = "x = 0, y = 0\n";
    for (int i = 0; i < cells; ++i) pattern += i % 2 == 0 ? 'o' : 'b';
    pattern += "!\n";
    ASSERT_TRUE(setUpPattern(pattern));
    allocateCycleArrays(c.period);
    const int row = kGridMargin;
    for (int i = 0; i < cells; ++i) {
      gCellPeriodMap[row * gGrid.width + kGridMargin + i] = static_cast<uint16_t>(c.cellPeriods[i]);
      if (c.cellPeriods[i] != 0) ++gPeriodHistogram[c.cellPeriods[i]];
    }
    gCycleStats.minRow = row;
    gCycleStats.maxRow = row;
    gCycleStats.minColumn = kGridMargin;
    gCycleStats.maxColumn = kGridMargin + cells - 1;
    Image png = renderAndReadBack();
    ASSERT_TRUE(png);
    std::string frame(static_cast<size_t>(cells + 2), '.');
    expectPicture(png.get(), {frame, c.pictureRow, frame}, 10, 3);
    expectPalette(png.get(), paletteWithTable(c.tableColours));
  }
}

// The image cannot be written: the message, then the report all the same.
struct UnwritableCase {
  const char* what;
  const char* name;  // under the temporary directory when relative
};

const UnwritableCase kUnwritableCases[] = {
    {"directory does not exist", "missing/blinker.png"},
    {"device full", "/dev/full"},
};

TEST(PeriodMap, UnwritableImageIsReportedBeforeTheReport) {
  for (const UnwritableCase& c : kUnwritableCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string name = c.name[0] == '/' ? c.name : dir.path(c.name);
    ProgramResult r = runProgram({examplePath("blinker.rle"), name});
    EXPECT_EQ(r.out, "Can't write image file (" + name + ")\n" + kBlinkerReport);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A picture that cannot be written whole leaves the earlier one as it was and
// no temporary file; one that can replaces it and keeps its permissions.
TEST(PeriodMap, RegularFileIsReplacedOnlyWhenWhole) {
  TempDir dir;
  std::string name = dir.write("map.png", "earlier picture");
  chmod(name.c_str(), 0640);
  RunOptions noRoom;
  noRoom.fileSizeLimit = 0;
  ProgramResult r = runExecutable(CYCLOMAT_EXE, {examplePath("blinker.rle"), name}, noRoom);
  EXPECT_EQ(r.out, "Can't write image file (" + name + ")\n" + kBlinkerReport);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(name), "earlier picture");

  r = runProgram({examplePath("blinker.rle"), name});
  EXPECT_EQ(r.out, kBlinkerReport);
  std::string png = readFile(name);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  struct stat status;
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // The link stays a link; the file it names gets the picture.
  std::string link = dir.path("link.png");
  ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
  std::string earlier = readFile(name);
  dir.write("map.png", "older");
  r = runProgram({examplePath("blinker.rle"), link});
  EXPECT_EQ(readFile(name), earlier);
  struct stat linkStatus;
  ASSERT_EQ(lstat(link.c_str(), &linkStatus), 0);
  EXPECT_TRUE(S_ISLNK(linkStatus.st_mode));
  // No temporary file is left behind by any of the three runs.
  DIR* folder = opendir(dir.root.c_str());
  std::vector<std::string> found;
  while (dirent* entry = readdir(folder)) {
    std::string n = entry->d_name;
    if (n != "." && n != "..") found.push_back(n);
  }
  closedir(folder);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"link.png", "map.png"}));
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

// The map at one pixel per cell covers the same region, uncut: each pixel is
// the colour of its cell's square in the map (its top left pixel, clear of
// the generation-0 mark).
TEST(PeriodMapInMemory, OnePixelPerCell) {
  ASSERT_TRUE(analysePattern(readFile(fixturePath("cycle_blinker_and_p3.rle"))));
  std::vector<uint8_t> cells;
  std::vector<uint8_t> map;
  cyclomat::MapRegion region;
  EXPECT_TRUE(cyclomat::encodeCellPeriodMap(&cells, &region));
  EXPECT_TRUE(cyclomat::encodePeriodMap(&map));
  const cyclomat::MapRegion whole = cyclomat::cycleRegion(100000);
  tearDownRun();
  EXPECT_EQ(region.firstRow, whole.firstRow);
  EXPECT_EQ(region.firstColumn, whole.firstColumn);
  gdImagePtr one = gdImageCreateFromPngPtr(static_cast<int>(cells.size()), cells.data());
  gdImagePtr big = gdImageCreateFromPngPtr(static_cast<int>(map.size()), map.data());
  ASSERT_TRUE(one != nullptr && big != nullptr);
  EXPECT_EQ(gdImageSX(one), whole.columns);
  EXPECT_EQ(gdImageSY(one), whole.rows);
  const int scale = gdImageSX(big) / gdImageSX(one);
  EXPECT_GT(scale, 1);
  int differing = 0;
  for (int y = 0; y < gdImageSY(one); ++y) {
    for (int x = 0; x < gdImageSX(one); ++x) {
      if ((gdImageGetTrueColorPixel(one, x, y) & 0xffffff) !=
          (gdImageGetTrueColorPixel(big, x * scale, y * scale) & 0xffffff)) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0);
  gdImageDestroy(one);
  gdImageDestroy(big);
}

}  // namespace
}  // namespace cyclomat_test
