// Fuzz replay: runs a fuzz target's checks, without the fuzzer, on every
// file named and every file of every folder named (the corpus and the
// findings that fuzz/long_run.sh keeps), so that each input that ever made a
// target fail stays a test. A failed check aborts, as under the fuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  const bool failed = ferror(file) != 0;
  fclose(file);
  return !failed;
}

// The files a path names: itself, or the regular files of a folder in name order.
std::vector<std::string> filesOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return {};
  if (!S_ISDIR(status.st_mode)) return {path};
  std::vector<std::string> files;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return files;
  while (const dirent* entry = readdir(folder)) {
    const std::string file = path + "/" + entry->d_name;
    if (entry->d_name[0] != '.' && stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      files.push_back(file);
    }
  }
  closedir(folder);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& file : filesOf(argv[i])) {
      std::vector<uint8_t> bytes;
      if (!readFile(file, &bytes)) {
        fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
        return 1;
      }
      // The name first, so that the input of a failed check is known.
      fprintf(stderr, "%s\n", file.c_str());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  fprintf(stderr, "fuzz replay: %d inputs, every check held\n", replayed);
  return 0;
}
