// Census options: getopt_long over the command line, every value checked.
#include "census/census_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cyclomat {

namespace {

constexpr char kProgram[] = "cyclomat-census";

constexpr char kHelp[] =
    "Analyses many oscillator pattern files at once, each exactly as cyclomat\n"
    "does, and writes one record per file (or per object with --split).\n"
    "\n"
    "Paths are files and folders; folders are walked for *.rle, *.lif, *.life\n"
    "and *.cells. A path '-' reads one path per line from standard input.\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT       jsonl (default), csv, report or html\n"
    "  -m, --maps DIR            write each record's period map into DIR\n"
    "  -j, --jobs N              analyse N inputs at once (default: one per core)\n"
    "  -t, --timeout SECONDS     give up on an input after this long (default: none)\n"
    "  -s, --split               one record per object of a collection file\n"
    "  -g, --generations N       run each object up to N generations on the plane\n"
    "                            to identify it (default 1200, at most 1000000)\n"
    "      --html-thumbnails N   no pictures in the page above N records (default: no limit)\n"
    "  -q, --quiet               no progress line and no summary\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when every input was analysed, 1 when some input could not\n"
    "be read or an analysis failed, 2 for a usage error.\n";

enum LongOnly { kHtmlThumbnails = 1000 };

const option kLongOptions[] = {
    {"format", required_argument, nullptr, 'f'},
    {"maps", required_argument, nullptr, 'm'},
    {"jobs", required_argument, nullptr, 'j'},
    {"timeout", required_argument, nullptr, 't'},
    {"split", no_argument, nullptr, 's'},
    {"generations", required_argument, nullptr, 'g'},
    {"html-thumbnails", required_argument, nullptr, kHtmlThumbnails},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

OptionsResult usageError(const char* format, const char* value) {
  fprintf(stderr, "%s: ", kProgram);
  fprintf(stderr, format, value);
  fprintf(stderr, "\n");
  printCensusUsage(stderr);
  return OptionsResult::UsageError;
}

// A whole decimal number in [low, high].
bool parseCount(const char* text, long low, long high, int* value) {
  errno = 0;
  char* end = nullptr;
  long number = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

bool parseSeconds(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  double number = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(number) || number <= 0) return false;
  *value = number;
  return true;
}

bool parseFormat(const char* text, OutputFormat* format) {
  struct Name {
    const char* name;
    OutputFormat format;
  };
  static const Name kNames[] = {
      {"jsonl", OutputFormat::Jsonl},
      {"csv", OutputFormat::Csv},
      {"report", OutputFormat::Report},
      {"html", OutputFormat::Html},
  };
  for (const Name& n : kNames) {
    if (strcmp(text, n.name) == 0) {
      *format = n.format;
      return true;
    }
  }
  return false;
}

// The option getopt stopped at: a short one by its letter (it may stand in a
// group such as -qx), a long one by its name without any "=value".
std::string optionName(const char* word) {
  std::string name = word;
  if (name.rfind("--", 0) != 0) return std::string("-") + static_cast<char>(optopt);
  size_t equals = name.find('=');
  return equals == std::string::npos ? name : name.substr(0, equals);
}

}  // namespace

void printCensusUsage(FILE* out) {
  fprintf(out, "usage: %s [--format jsonl|csv|report|html] [--maps DIR] [-j N] [--timeout SECONDS]\n"
               "       [--split] [--generations N] [--html-thumbnails N] [--quiet] PATH...\n", kProgram);
}

OptionsResult parseCensusOptions(int argc, char** argv, CensusOptions* options) {
  // Messages are the census's own, one line each.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":f:m:j:t:sg:qhV", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'f':
        if (!parseFormat(optarg, &options->format)) return usageError("unknown format '%s'", optarg);
        break;
      case 'm':
        if (optarg[0] == '\0') return usageError("%sempty folder name for --maps", "");
        options->mapsFolder = optarg;
        break;
      case 'j':
        if (!parseCount(optarg, 1, 4096, &options->jobs)) {
          return usageError("invalid job count '%s' (a whole number from 1 to 4096)", optarg);
        }
        break;
      case 't':
        if (!parseSeconds(optarg, &options->timeout)) {
          return usageError("invalid timeout '%s' (seconds, above 0)", optarg);
        }
        break;
      case 's':
        options->split = true;
        break;
      case 'g':
        if (!parseCount(optarg, 1, kMaxPlaneGenerations, &options->generations)) {
          return usageError("invalid generation count '%s' (a whole number from 1 to 1000000)", optarg);
        }
        break;
      case kHtmlThumbnails:
        if (!parseCount(optarg, 0, 2147483647L, &options->htmlThumbnails)) {
          return usageError("invalid thumbnail limit '%s' (a whole number, 0 or more)", optarg);
        }
        break;
      case 'q':
        options->quiet = true;
        break;
      case 'h':
        printCensusUsage(stdout);
        printf("\n%s", kHelp);
        return OptionsResult::Exit;
      case 'V':
        printf("%s %s\n", kProgram, kCensusVersion);
        return OptionsResult::Exit;
      case ':':
        return usageError("option '%s' needs a value", optionName(argv[optind - 1]).c_str());
      default:
        return usageError("unknown option '%s'", optionName(argv[optind - 1]).c_str());
    }
  }
  for (int i = optind; i < argc; ++i) options->paths.push_back(argv[i]);
  if (options->paths.empty()) return usageError("%sno paths given", "");
  return OptionsResult::Run;
}

}  // namespace cyclomat
