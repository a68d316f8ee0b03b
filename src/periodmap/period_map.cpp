// Period map: palette, geometry and drawing of the picture, encoded in memory
// and then written out.
#include "periodmap/period_map.h"

#include <gd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/cell_periods.h"
#include "analysis/cycle_stats.h"
#include "engine/generation_store.h"
#include "engine/huge_pages.h"
#include "engine/period_search.h"
#include "engine/work_parts.h"

namespace cyclomat {

namespace {

constexpr int kMaxMapCells = 800;
constexpr int kMapPixels = 400;
constexpr int kMaxScale = 10;

constexpr MapColour kStatorColour = {96, 96, 96};
constexpr MapColour kFullPeriodColour = {255, 255, 255};
constexpr MapColour kMarkColour = {0, 0, 0};
constexpr MapColour kDeadColour = {192, 192, 192};

// Handed out to the other periods, longest first; the last is shared by
// every period after the eighth.
constexpr int kPeriodMapColourCount = 8;
constexpr MapColour kPeriodMapColours[kPeriodMapColourCount] = {
    {128, 255, 128}, {144, 144, 255}, {192, 192, 0}, {128, 255, 255},
    {255, 192, 255}, {255, 192, 192}, {255, 255, 0}, {255, 128, 0},
};

int addColour(PeriodPalette* palette, MapColour colour) {
  palette->colours[palette->size] = colour;
  return palette->size++;
}

int insetForScale(int scale) {
  if (scale == 5) return 2;
  if (scale == 8) return 3;
  return scale / 3;
}

// False when the file cannot be created, or when a short write or a failed
// close (a full disk shows only there) lost bytes.
bool writeStream(FILE* file, const void* bytes, int size) {
  if (file == nullptr) return false;
  bool written = fwrite(bytes, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  bool closed = fclose(file) == 0;
  return written && closed;
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A regular file, or a name not yet taken, is replaced whole: the picture goes
// to a temporary file in the same folder, renamed over the name once complete,
// so a failed write leaves the earlier picture and no partial file. A link is
// followed, so that the file it names is the one replaced. Anything else (a
// device, a pipe) is written directly.
bool writeFile(const char* fileName, const void* bytes, int size) {
  struct stat status;
  bool exists = stat(fileName, &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return writeStream(fopen(fileName, "wb"), bytes, size);
  std::string target = fileName;
  char* resolved = exists ? realpath(fileName, nullptr) : nullptr;
  if (resolved != nullptr) {
    target = resolved;
    free(resolved);
  }
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string temporary = folder + ".cyclomat-map-XXXXXX";
  int descriptor = mkstemp(&temporary[0]);
  if (descriptor < 0) return false;
  fchmod(descriptor, exists ? (status.st_mode & 07777) : newFileMode());
  // Past a file size limit the write must fail, not end the program.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) close(descriptor);
  bool ok = writeStream(file, bytes, size);
  signal(SIGXFSZ, previous);
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

// The fixed order: black, grey, white, dark grey, then the table colours.
// When P is 1 the stator's entry replaces white's, which stays allocated.
void buildPeriodPalette(int period, const bool* occurs, PeriodPalette* palette) {
  palette->size = 0;
  for (int p = 0; p <= kMaxGenerations; ++p) palette->entryOfPeriod[p] = 0;
  addColour(palette, kMarkColour);
  palette->entryOfPeriod[0] = addColour(palette, kDeadColour);
  palette->entryOfPeriod[period] = addColour(palette, kFullPeriodColour);
  palette->entryOfPeriod[1] = addColour(palette, kStatorColour);
  int handedOut = 0;
  int last = 0;
  for (int p = period - 1; p >= 2; --p) {
    if (!occurs[p]) continue;
    if (handedOut < kPeriodMapColourCount) {
      last = addColour(palette, kPeriodMapColours[handedOut]);
      ++handedOut;
    }
    palette->entryOfPeriod[p] = last;
  }
}

void buildCyclePalette(PeriodPalette* palette) {
  bool occurs[kMaxGenerations + 1] = {};
  for (int p = 1; p <= gPeriod; ++p) occurs[p] = gPeriodHistogram[p] != 0;
  buildPeriodPalette(gPeriod, occurs, palette);
}

void allocatePeriodPalette(gdImagePtr image, const PeriodPalette& palette) {
  for (int i = 0; i < palette.size; ++i) {
    const MapColour& c = palette.colours[i];
    gdImageColorAllocate(image, c.red, c.green, c.blue);
  }
}

// The region starts one cell above and left of the box, so its frame lies
// inside the grid: live cells of an analysed cycle never touch the border.
MapRegion cycleRegion(int maxCells) {
  const CycleStats& stats = gCycleStats;
  MapRegion region;
  region.firstRow = stats.minRow - 1;
  region.firstColumn = stats.minColumn - 1;
  region.columns = stats.maxColumn - stats.minColumn + 3;
  region.rows = stats.maxRow - stats.minRow + 3;
  if (region.columns > maxCells) region.columns = maxCells;
  if (region.rows > maxCells) region.rows = maxCells;
  return region;
}

namespace {

// zlib's tables for the PNG, and the PNG as it grows, with room to spare.
constexpr size_t kZlibBytes = static_cast<size_t>(768) << 10;

// Rows of cells a loop thread draws at a time.
constexpr int kRowsPerPart = 16;

// The picture of `region`, drawn at `scale` pixels per cell and encoded.
bool drawAndEncode(const MapRegion& region, int scale, int inset, std::vector<uint8_t>* png) {
  gdImagePtr image = gdImageCreate(scale * region.columns, scale * region.rows);
  if (image == nullptr) return false;
  PeriodPalette palette;
  buildCyclePalette(&palette);
  allocatePeriodPalette(image, palette);

  // The palette entry of each period, as the picture's pixels hold it: one
  // byte a pixel, which the drawing sets directly.
  unsigned char entryOfPeriod[kMaxGenerations + 1];
  for (int p = 0; p <= gPeriod; ++p) entryOfPeriod[p] = static_cast<unsigned char>(palette.entryOfPeriod[p]);
  const int pixelColumns = scale * region.columns;
  // Rows of cells may be drawn by the loop threads, each into pixel rows of
  // its own. A row of cells is drawn into its first row of pixels, which the
  // other scale - 1 rows copy; then the live cells of generation 0 get their marks.
  auto drawRows = [&](int firstRow, int endRow, int) {
    for (int j = firstRow; j < endRow; ++j) {
      const int first = (region.firstRow + j) * gGrid.width + region.firstColumn;
      const uint16_t* periods = gCellPeriodMap + first;
      unsigned char* pixels = image->pixels[j * scale];
      for (int k = 0; k < region.columns; ++k) {
        memset(pixels + k * scale, entryOfPeriod[periods[k]], static_cast<size_t>(scale));
      }
      for (int i = 1; i < scale; ++i) memcpy(image->pixels[j * scale + i], pixels, static_cast<size_t>(pixelColumns));
      for (int k = 0; inset > 0 && k < region.columns; ++k) {
        if (!cellAlive(0, first + k)) continue;
        for (int y = j * scale + inset; y < (j + 1) * scale - inset; ++y) {
          memset(image->pixels[y] + k * scale + inset, kMapMarkEntry, static_cast<size_t>(scale - 2 * inset));
        }
      }
    }
  };
  forEachChunk(region.rows, kRowsPerPart, drawRows);

  int size = 0;
  void* bytes = gdImagePngPtr(image, &size);
  gdImageDestroy(image);
  if (bytes == nullptr) return false;
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  png->assign(first, first + size);
  gdFree(bytes);
  return true;
}

}  // namespace

bool encodePeriodMap(std::vector<uint8_t>* png) {
  png->clear();
  const MapRegion region = cycleRegion(kMaxMapCells);
  int scale = kMapPixels / (region.columns > region.rows ? region.columns : region.rows);
  if (scale > kMaxScale) scale = kMaxScale;
  if (scale < 1) scale = 1;
  const int inset = insetForScale(scale);

  // gd allocates the picture row by row, and zlib its tables (some 300 kB):
  // for a large picture, all of that in 2 MB pages.
  const size_t pixels = static_cast<size_t>(scale * region.columns) * static_cast<size_t>(scale * region.rows);
  const HugeHeap heap = pixels >= kHugePageBytes / 8 ? beginHugeHeap(pixels + kZlibBytes) : HugeHeap{nullptr};
  const bool encoded = drawAndEncode(region, scale, inset, png);
  endHugeHeap(heap);
  return encoded;
}

bool encodeCellPeriodMap(std::vector<uint8_t>* png, MapRegion* region) {
  png->clear();
  *region = cycleRegion(gGrid.width > gGrid.height ? gGrid.width : gGrid.height);
  return drawAndEncode(*region, 1, 0, png);
}

int renderPeriodMap(const char* fileName) {
  // Encoded in memory first, so that every failure of the write is seen.
  std::vector<uint8_t> png;
  if (!encodePeriodMap(&png)) return 0;
  bool ok = writeFile(fileName, png.data(), static_cast<int>(png.size()));
  return ok ? 1 : 0;
}

}  // namespace cyclomat
