/*
 * Writes an output under a temporary name and moves it into place when it is complete. The
 * constructor creates the file, the caller writes through stream(), and commit() closes and
 * renames it; without a commit the destructor deletes it. A non-null stream_ marks a file that is
 * still open and still to be removed.
 */
#include "grading/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace sim::grading {
namespace {

// ".NAME.XXXXXX" in the folder of path, so that the rename stays on its filesystem.
std::string temporary_beside(const std::string &path, unsigned long token) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "out/run.json" and token 0x1a2b3 the result is "out/.run.json.01a2b3". The mask keeps the
  // suffix to six hex digits, which fit the buffer with the dot and the final null.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06lx", token & 0xffffffUL);
  return folder + "." + name + suffix;
}

}  // namespace

OutputFile::OutputFile(const std::string &path, const std::string &what) : path_(path) {
  std::random_device seed;
  std::mt19937_64 tokens(seed() ^ static_cast<unsigned long>(getpid()));
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = temporary_beside(path, static_cast<unsigned long>(tokens()));
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Just a name already taken is worth another token; other errors would come back each time.
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0 || (stream_ = fdopen(fd, "w")) == nullptr) {
    // Saved first, as close() and unlink() may change errno. The cleanup is done here because the
    // destructor does not run when a constructor throws.
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(temporary_.c_str());
    }
    throw std::runtime_error(what + ": cannot write " + path + ": " + std::strerror(error));
  }
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    unlink(temporary_.c_str());
  }
}

bool OutputFile::commit() {
  if (stream_ == nullptr) {
    errno = EBADF;
    return false;
  }
  bool done = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int error = errno;
  // fclose() stands before done so that the stream is closed even when the flush failed. It must
  // not be used again after that, whatever fclose() returned, hence the null that also keeps the
  // destructor off.
  done = std::fclose(stream_) == 0 && done;
  stream_ = nullptr;
  if (done && rename(temporary_.c_str(), path_.c_str()) == 0) {
    return true;
  }
  error = done ? errno : error;
  unlink(temporary_.c_str());
  errno = error;
  return false;
}

}  // namespace sim::grading
