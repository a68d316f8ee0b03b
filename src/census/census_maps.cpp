// Census maps: the temporary file is made afresh (O_EXCL, O_NOFOLLOW), so a
// name planted in a shared folder cannot aim the write elsewhere; its name is
// fixed by the pid, so whoever ends the writer can remove it.
#include "census/census_maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cyclomat {

std::string mapTemporaryPrefix(const std::string& folder) {
  return folder + (folder.back() == '/' ? "" : "/") + ".cyclomat-map-";
}

bool writeMapEntry(const std::string& target, const std::vector<uint8_t>& png) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string temporary = mapTemporaryPrefix(folder) + std::to_string(getpid());
  // Left by an earlier process of the same pid, or planted.
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const uint8_t* bytes = png.data();
  size_t left = png.size();
  int error = 0;
  while (error == 0 && left > 0) {
    ssize_t done = write(fd, bytes, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? errno : ENOSPC;
    } else {
      bytes += done;
      left -= static_cast<size_t>(done);
    }
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    errno = error;
  }
  return error == 0;
}

}  // namespace cyclomat
