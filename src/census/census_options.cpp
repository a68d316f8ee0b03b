// Census options: getopt_long over the command line, every value checked.
#include "census/census_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "census/census_output.h"

namespace cyclomat {

namespace {

// Turns the argument vector into a CensusOptions in one getopt_long pass. Option values that need
// checking go through a parse helper that returns false and leaves its output alone when the text
// is bad; the switch then returns through usageError, which prints the problem and the usage. An
// option given twice keeps its last value. Paths are gathered only after the loop, once
// getopt_long has dealt with the options.
constexpr char kProgram[] = "cyclomat-census";

constexpr char kHelp[] =
    "Analyses many oscillator pattern files at once, each exactly as cyclomat\n"
    "does, and writes one record per file (or per object with --split).\n"
    "\n"
    "Paths are files and folders; folders are walked for *.rle, *.lif, *.life\n"
    "and *.cells. A path '-' reads one path per line from standard input\n"
    "(with -0, paths ended by NUL bytes).\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT       jsonl (default), csv, report, html or rle (one stamp\n"
    "                            collection of the objects, of one rule)\n"
    "  -m, --maps DIR            write each record's period map into DIR\n"
    "  -j, --jobs N              analyse N inputs at once (default: one per core, at\n"
    "                            most four per core)\n"
    "  -t, --timeout SECONDS     give up on an input after this long (default: none)\n"
    "  -s, --split               one record per object of a collection file\n"
    "  -g, --generations N       run each object up to N generations on the plane\n"
    "                            to identify it (default 1200, at most 1000000)\n"
    "      --html-thumbnails N   no pictures in the page above N records (default: no limit)\n"
    "      --memory SIZE         heap and data of each worker, such as 512M or 2G, or\n"
    "                            none (default: half the memory available, shared\n"
    "                            among the jobs, at least 1G)\n"
    "      --known PATH          a catalogue of known objects (repeatable): a census's\n"
    "                            JSON Lines, a Catagolue text census, a list of\n"
    "                            apgcodes, or pattern files and folders\n"
    "      --known-rule RULE     the rule of a Catagolue text census (default B3/S23)\n"
    "      --distinct            only the first record of each rule and apgcode\n"
    "  -0, --null                paths on standard input end with NUL, not newline\n"
    "  -q, --quiet               no progress line and no summary\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when every input was analysed, 1 when some input could not\n"
    "be read or an analysis failed, 2 for a usage error, 128 + N when signal N\n"
    "stopped the census.\n";

enum LongOnly { kHtmlThumbnails = 1000, kMemory, kKnown, kKnownRule, kDistinct };

const option kLongOptions[] = {
    {"format", required_argument, nullptr, 'f'},
    {"maps", required_argument, nullptr, 'm'},
    {"jobs", required_argument, nullptr, 'j'},
    {"timeout", required_argument, nullptr, 't'},
    {"split", no_argument, nullptr, 's'},
    {"generations", required_argument, nullptr, 'g'},
    {"html-thumbnails", required_argument, nullptr, kHtmlThumbnails},
    {"memory", required_argument, nullptr, kMemory},
    {"known", required_argument, nullptr, kKnown},
    {"known-rule", required_argument, nullptr, kKnownRule},
    {"distinct", no_argument, nullptr, kDistinct},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Returns its result so that a caller can report and leave in one statement. The attribute lets
// the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) OptionsResult usageError(const char* format, ...) {
  fprintf(stderr, "%s: ", kProgram);
  va_list values;
  va_start(values, format);
  vfprintf(stderr, format, values);
  va_end(values);
  fprintf(stderr, "\n");
  printCensusUsage(stderr);
  return OptionsResult::UsageError;
}

// A whole decimal number in [low, high].
bool parseCount(const char* text, long low, long high, int* value) {
  // strtol reports overflow through errno and does not clear it on success, so an old error would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  long number = strtol(text, &end, 10);
  // Refuses text without digits, anything after the number ("4x") and values out of range. The
  // range is tested while the number is still a long, so the cast below loses nothing as long as
  // callers keep their bounds within int.
  if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

bool parseSeconds(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  double number = strtod(text, &end);
  // strtod takes fractions ("0.5") and exponents ("1e3"), but also "inf" and "nan", which isfinite
  // turns away.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(number) || number <= 0) return false;
  *value = number;
  return true;
}

// A size in bytes with an optional K, M, G or T (powers of 1024), at least
// 1M; "none" for no limit (-1).
bool parseMemory(const char* text, long long* bytes) {
  // No limit is -1 because 0 in CensusOptions already means the machine's share.
  if (strcmp(text, "none") == 0) {
    *bytes = -1;
    return true;
  }
  errno = 0;
  char* end = nullptr;
  double number = strtod(text, &end);
  if (errno != 0 || end == text || !std::isfinite(number) || number <= 0) return false;
  static const char kUnits[] = "KMGT";
  double scale = 1;
  if (*end != '\0') {
    // The position in kUnits gives the power: for "2G" the index is 2, the exponent 10 * 3 = 30
    // and the size 2147483648. Lower case works too, but a second letter, as in "2GB", is refused.
    const char* unit = strchr(kUnits, toupper(static_cast<unsigned char>(*end)));
    if (unit == nullptr || *unit == '\0' || end[1] != '\0') return false;
    scale = std::ldexp(1.0, 10 * static_cast<int>(unit - kUnits + 1));
  }
  double value = number * scale;
  // The test is on the size in bytes, so a bare "512" is too small. The upper bound lies below the
  // largest long long (about 9.22e18), which keeps the cast defined.
  if (value < 1048576.0 || value > 9.0e18) return false;
  *bytes = static_cast<long long>(value);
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
      {"rle", OutputFormat::Rle},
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
  // For "--jobz=4" the message names "--jobz" only.
  size_t equals = name.find('=');
  return equals == std::string::npos ? name : name.substr(0, equals);
}

// The long options that begin with `name` ("--h": --html-thumbnails, --help),
// as getopt lists them; empty unless there are several.
std::string possibilities(const std::string& name) {
  if (name.rfind("--", 0) != 0) return "";
  std::string prefix = name.substr(2);
  std::string found;
  int count = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    // An exact name is not ambiguous, even if a longer one begins with it.
    if (prefix == o->name) return "";
    if (strncmp(o->name, prefix.c_str(), prefix.size()) != 0) continue;
    found += std::string(" '--") + o->name + "'";
    ++count;
  }
  // "--m" gives " '--maps' '--memory'". Each name brings its own leading space, so the caller's
  // message has none after its colon. With fewer than two matches the caller reports an unknown
  // option instead.
  return count > 1 ? found : "";
}

// --help and --version succeed only when their text has been written.
OptionsResult printed() {
  // Output to a file or pipe is buffered, so a full disk may show only at the flush; ferror
  // catches a write that failed before it.
  if (fflush(stdout) == 0 && !ferror(stdout)) return OptionsResult::Exit;
  fprintf(stderr, "%s: can't write the output: %s\n", kProgram, strerror(errno));
  return OptionsResult::WriteError;
}

}  // namespace

void printCensusUsage(FILE* out) {
  fprintf(out, "usage: %s [--format jsonl|csv|report|html|rle] [--maps DIR] [-j N] [--timeout SECONDS]\n"
               "       [--split] [--generations N] [--html-thumbnails N] [--memory SIZE] [--known PATH]...\n"
               "       [--known-rule RULE] [--distinct] [-0] [--quiet] PATH...\n", kProgram);
}

OptionsResult parseCensusOptions(int argc, char** argv, CensusOptions* options) {
  // Messages are the census's own, one line each.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":f:m:j:t:sg:q0hV", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'f':
        if (!parseFormat(optarg, &options->format)) {
          return usageError("unknown format '%s'", terminalText(optarg).c_str());
        }
        break;
      case 'm':
        if (optarg[0] == '\0') return usageError("empty folder name for --maps");
        options->mapsFolder = optarg;
        break;
      case 'j':
        if (!parseCount(optarg, 1, 4096, &options->jobs)) {
          return usageError("invalid job count '%s' (a whole number from 1 to 4096)", terminalText(optarg).c_str());
        }
        break;
      case 't':
        if (!parseSeconds(optarg, &options->timeout)) {
          return usageError("invalid timeout '%s' (seconds, above 0)", terminalText(optarg).c_str());
        }
        break;
      case 's':
        options->split = true;
        break;
      case 'g':
        if (!parseCount(optarg, 1, kMaxPlaneGenerations, &options->generations)) {
          return usageError("invalid generation count '%s' (a whole number from 1 to 1000000)",
                            terminalText(optarg).c_str());
        }
        break;
      case kHtmlThumbnails:
        if (!parseCount(optarg, 0, 2147483647L, &options->htmlThumbnails)) {
          return usageError("invalid thumbnail limit '%s' (a whole number, 0 or more)", terminalText(optarg).c_str());
        }
        break;
      case kMemory:
        if (!parseMemory(optarg, &options->memory)) {
          return usageError("invalid memory size '%s' (such as 512M or 2G, at least 1M, or none)",
                            terminalText(optarg).c_str());
        }
        break;
      case kKnown:
        if (optarg[0] == '\0') return usageError("empty catalogue name for --known");
        options->knownPaths.push_back(optarg);
        break;
      case kKnownRule:
        if (optarg[0] == '\0') return usageError("empty rule for --known-rule");
        options->knownRule = optarg;
        break;
      case kDistinct:
        options->distinct = true;
        break;
      case '0':
        options->nullSeparated = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      case 'h':
        printCensusUsage(stdout);
        printf("\n%s", kHelp);
        return printed();
      case 'V':
        printf("%s %s\n", kProgram, kCensusVersion);
        return printed();
      case ':':
        return usageError("option '%s' needs a value", terminalText(optionName(argv[optind - 1])).c_str());
      default: {
        std::string name = terminalText(optionName(argv[optind - 1]));
        std::string candidates = possibilities(name);
        if (!candidates.empty()) {
          return usageError("option '%s' is ambiguous; possibilities:%s", name.c_str(), candidates.c_str());
        }
        return usageError("unknown option '%s'", name.c_str());
      }
    }
  }
  for (int i = optind; i < argc; ++i) options->paths.push_back(argv[i]);
  if (options->paths.empty()) return usageError("no paths given");
  return OptionsResult::Run;
}

}  // namespace cyclomat
