// Run sequence tests: what the whole program prints, and its exit status, for
// each way a run can end before or around the analysis, and the loader's
// handling of a file that delivers fewer bytes than its size, of large
// files, whose buffers are mappings of their own, and of pipes and FIFOs.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pattern/pattern_file.h"
#include "test_support.h"

namespace cyclomat_test {
namespace {


// A picture-notation blinker of exactly `size` bytes: comment lines of at
// most 400 bytes fill all but the last three, which are the row "***" with
// no line end. Losing any byte at the end changes the pattern.
std::string paddedBlinker(size_t size) {
  const std::string row = "***";
  std::string text;
  size_t padding = size - row.size();
  while (text.size() < padding) {
    size_t left = padding - text.size();
    size_t line = left < 400 ? left : 400;
    // A single byte left over would be a bare LF, an empty line that ends
    // the pattern; shorten this line so that the last one has two.
    if (left - line == 1) line -= 1;
    text += '#' + std::string(line - 2, 'C') + '\n';
  }
  return text + row;
}

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void expectOnlyOutput(const ProgramResult& r, const std::string& out) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

struct UsageCase {
  const char* what;
  std::string name;  // argv[0]
  std::vector<std::string> args;
};

const UsageCase kUsageCases[] = {
    {"no argument", "cyclomat", {}},
    {"no argument, invoked by a path", "/usr/local/bin/cyclomat", {}},
    // The arguments are not looked at: the pattern file need not exist.
    {"three arguments", "./cyc", {"a.rle", "b.png", "c"}},
    {"three arguments, the first a real pattern", "cyclomat", {CYCLOMAT_EXAMPLES "/blinker.rle", "", ""}},
};

TEST(RunSequence, WrongArgumentCountPrintsUsageWithTheInvokedName) {
  for (const UsageCase& c : kUsageCases) {
    SCOPED_TRACE(c.what);
    expectOnlyOutput(runProgram(c.args, c.name), "usage: " + c.name + " <file.lif> [<outut-image.png>]\n");
  }
}

TEST(RunSequence, FilesThatCannotBeAnalysedGiveOneMessage) {
  TempDir dir;
  dir.write("empty.lif", "");
  dir.write("too-large.lif", paddedBlinker(static_cast<size_t>(cyclomat::kMaxFileSize) + 1));
  ASSERT_EQ(mkdir(dir.path("folder.lif").c_str(), 0755), 0);

  struct LoadCase {
    const char* what;
    std::string file;
    std::string out;
  };
  const LoadCase cases[] = {
      {"missing file", dir.path("missing.lif"), "File not found.\n"},
      {"missing directory on the way", dir.path("nowhere/missing.lif"), "File not found.\n"},
      {"one byte above the limit", dir.path("too-large.lif"), "File too large.\n"},
      // A directory passes the size check and opens, but cannot be read.
      {"directory", dir.path("folder.lif"), "Can't read file.\n"},
      {"0-byte file", dir.path("empty.lif"), "Pattern is empty.\n"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectOnlyOutput(runProgram({c.file}), c.out);
    // A named image changes nothing when the run stops before the analysis.
    expectOnlyOutput(runProgram({c.file, dir.path("map.png")}), c.out);
  }
  EXPECT_EQ(entries(dir.root), (std::vector<std::string>{"empty.lif", "folder.lif", "too-large.lif"}));
}

// Patterns that load but end the run before the report. In the picture
// notation '$' stands for ten dead columns, so 200 of them make a row 2000
// cells wide.
TEST(RunSequence, PatternsThatCannotBeAnalysedGiveOneMessage) {
  std::string tallRows;
  for (int row = 0; row < 2000; ++row) tallRows += ".\n";
  struct PatternCase {
    const char* what;
    std::string text;
    std::string out;
  };
  const PatternCase cases[] = {
      // No live cell: generation 1 equals generation 0, and the analysis
      // finds nothing to measure. This message has no line end.
      {"no live cell", "...\n", "Pattern is empty"},
      {"exactly 2000 wide", std::string(200, '$') + "\n", "Pattern is empty"},
      {"exactly 2000 high", tallRows, "Pattern is empty"},
      {"2001 wide", std::string(200, '$') + "*\n", "Pattern too large (maximum size: 2000 x 2000)\n"},
      {"2001 high", tallRows + "*\n", "Pattern too large (maximum size: 2000 x 2000)\n"},
      // A lone cell dies at once and never comes back.
      {"dies out", "*\n", "Cannot determine period (maximum: 1200).\n"},
  };
  TempDir dir;
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.write("pattern.lif", c.text);
    expectOnlyOutput(runProgram({file, dir.path("map.png")}), c.out);
  }
  EXPECT_EQ(entries(dir.root), std::vector<std::string>{"pattern.lif"});
}

TEST(RunSequence, FileOfExactlyTheLimitIsAnalysed) {
  TempDir dir;
  std::string file = dir.write("limit.lif", paddedBlinker(static_cast<size_t>(cyclomat::kMaxFileSize)));
  ASSERT_EQ(readFile(file).size(), 524288u);
  expectOnlyOutput(runProgram({file}), kBlinkerReport);
}

TEST(RunSequence, EmptyImageNameWritesNoImage) {
  // Run in a fresh directory so that a stray file would be seen.
  TempDir dir;
  std::string blinker = dir.write("blinker.rle", readFile(examplePath("blinker.rle")));
  ProgramResult r = runProgram({blinker, ""});
  expectOnlyOutput(r, kBlinkerReport);
  EXPECT_EQ(entries(dir.root), std::vector<std::string>{"blinker.rle"});
}

TEST(RunSequence, LongImageNameIsUsedWhole) {
  TempDir dir;
  // 150 characters of file name, well past any fixed 100-byte buffer.
  std::string name = std::string(146, 'm') + ".png";
  std::string image = dir.path(name);
  ASSERT_GT(image.size(), 150u);
  expectOnlyOutput(runProgram({examplePath("blinker.rle"), image}), kBlinkerReport);
  EXPECT_EQ(readFile(image).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(entries(dir.root), std::vector<std::string>{name});
}

// A FIFO is read once its writer comes, and a pipe to its end, as cat
// would read them; each run is bounded by `timeout`.
TEST(RunSequence, PipesAndFifosAreReadToTheirEnd) {
  TempDir dir;
  const std::string blinker = examplePath("blinker.rle");
  const std::string fifo = dir.path("fed.rle");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer = feedFifo(fifo, readFile(blinker));
  RunOptions options;
  ProgramResult fed = runExecutable("/usr/bin/timeout", {"60", CYCLOMAT_EXE, fifo}, options);
  writer.join();
  expectOnlyOutput(fed, kBlinkerReport);
  expectOnlyOutput(
      runExecutable("/bin/sh", {"-c", "cat '" + blinker + "' | timeout 60 " CYCLOMAT_EXE " /dev/stdin"}, options),
      kBlinkerReport);
}

// A file whose size says more than it delivers: sysfs files report a size of
// a page and hold a few bytes. The loader hands back only what it read.
TEST(PatternFileLoad, ShortReadGivesTheBytesActuallyRead) {
  const char* file = "/sys/devices/system/cpu/online";
  std::string content = readFile(file);
  struct stat status;
  if (stat(file, &status) != 0 || content.empty() || static_cast<size_t>(status.st_size) <= content.size()) {
    GTEST_SKIP() << "no file here that reads shorter than its size";
  }
  int length = -1;
  char* bytes = cyclomat::readPatternFile(file, &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), content);
  cyclomat::releasePatternText(bytes);
}

// Large files (from 256 kB) get 2 MB pages of their own, one buffer at a
// time; a second large file held meanwhile, and small files, come from
// malloc. Each buffer holds its file's bytes and is released by the loader
// whatever it is, in any order (the sanitizer build sees a wrong release).
TEST(PatternFileLoad, LargeAndSmallFilesHeldTogether) {
  TempDir dir;
  const std::string files[] = {
      dir.write("large.lif", paddedBlinker(300000)),
      dir.write("second.lif", paddedBlinker(static_cast<size_t>(cyclomat::kMaxFileSize))),
      dir.write("small.lif", paddedBlinker(1000)),
  };
  for (int round = 0; round < 2; ++round) {
    char* texts[3];
    for (int f = 0; f < 3; ++f) {
      int length = -1;
      texts[f] = cyclomat::readPatternFile(files[f].c_str(), &length);
      ASSERT_NE(texts[f], nullptr);
      EXPECT_EQ(std::string(texts[f], static_cast<size_t>(length)), readFile(files[f]));
    }
    // First round: the huge buffer goes first; second: last.
    const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
    for (int f : order[round]) cyclomat::releasePatternText(texts[f]);
  }
  cyclomat::releasePatternText(nullptr);
}

// Pipes and FIFOs report no size worth trusting: they are read to their
// end, a FIFO once its writer has come, and up to the same limit as files.
TEST(PatternFileLoad, PipesAndFifosAreReadToTheirEnd) {
  TempDir dir;
  const std::string blinker = readFile(examplePath("blinker.rle"));
  const std::string large = paddedBlinker(300000);
  const struct {
    const char* what;
    bool fifo;
    std::string text;
    int limit;
    const char* out;  // the loader's message, or empty when it reads the text
  } kCases[] = {
      {"a FIFO", true, blinker, cyclomat::kMaxFileSize, ""},
      {"a pipe", false, blinker, cyclomat::kMaxFileSize, ""},
      {"a pipe of more than its buffer", false, large, cyclomat::kMaxFileSize, ""},
      {"a pipe of exactly the limit", false, blinker, static_cast<int>(blinker.size()), ""},
      {"a pipe one byte above the limit", false, blinker, static_cast<int>(blinker.size()) - 1, "File too large.\n"},
      {"a FIFO one byte above the limit", true, blinker, static_cast<int>(blinker.size()) - 1, "File too large.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.path("stream.rle");
    std::thread writer;
    int readEnd = -1;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      writer = feedFifo(path, c.text);
    } else {
      // The loader opens the pipe again by the name of its read end.
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      readEnd = ends[0];
      path = "/dev/fd/" + std::to_string(readEnd);
      writer = feedPipe(ends[1], c.text);
    }
    int length = -1;
    ::testing::internal::CaptureStdout();
    char* bytes = cyclomat::readPatternFileUpTo(path.c_str(), c.limit, &length);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    if (*c.out == '\0') {
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), c.text);
    } else {
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(length, 0);
    }
    cyclomat::releasePatternText(bytes);
    // Whatever the loader left unread, the writer must get rid of to end.
    char rest[65536];
    while (readEnd >= 0 && read(readEnd, rest, sizeof rest) > 0) {
    }
    writer.join();
    if (c.fifo) unlink(path.c_str());
    if (readEnd >= 0) close(readEnd);
  }
}

}  // namespace
}  // namespace cyclomat_test
