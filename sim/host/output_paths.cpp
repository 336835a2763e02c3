/*
 * Reduces each requested output to an identity that different spellings of one file share, then
 * compares the identities. check_outputs walks the options in a fixed order, skips those not given
 * and a "-" for the report, and passes the rest to identity_of. The first path that is not a
 * regular file, or that repeats an earlier one, ends the walk with a UsageError.
 */
#include "host/output_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/setup.h"

namespace sim {
namespace {

struct Output {
  const char *option;
  // Refers into the caller's Options, so an Output must not outlive them.
  const std::optional<std::string> &path;
  bool standard_output_offered;
};

// What an output is written onto: the device and inode of an existing file, or the path of a
// new one with its folder resolved.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string new_path;
  bool operator==(const FileIdentity &) const = default;
};

// "out/a.txt" gives "out", "/a.txt" gives "/", and "a.txt" gives ".".
std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// None for a path that cannot be looked at; opening it says why later.
std::optional<FileIdentity> identity_of(const Output &output) {
  const std::string &path = *output.path;
  struct stat status {};
  // stat follows symbolic links, so a link and its target get the same device and inode.
  if (stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      throw UsageError(std::string(output.option) + ": " + path +
                       " is not a regular file; give a new or existing regular file" +
                       (output.standard_output_offered ? ", or - for standard output" : ""));
    }
    return FileIdentity{status.st_dev, status.st_ino, {}};
  }
  // Only a missing file goes on to be identified by its path.
  if (errno != ENOENT) {
    return std::nullopt;
  }
  char folder[PATH_MAX];
  if (realpath(folder_of(path).c_str(), folder) == nullptr) {
    return std::nullopt;
  }
  // An existing file leaves new_path empty and a new one fills it, so the two kinds cannot compare
  // equal.
  return FileIdentity{0, 0, std::string(folder) + "/" + name_of(path)};
}

}  // namespace

void check_outputs(const Options &options) {
  const Output outputs[] = {{"--report", options.report_path, true},
                            {"--track", options.track_path, false},
                            {"--log", options.log_path, false},
                            {"--trace", options.trace_path, false}};
  std::vector<std::pair<const Output *, FileIdentity>> seen;
  for (const Output &output : outputs) {
    if (!output.path || (output.standard_output_offered && *output.path == "-")) {
      continue;
    }
    const std::optional<FileIdentity> identity = identity_of(output);
    if (!identity) {
      continue;
    }
    for (const auto &[other, other_identity] : seen) {
      if (other_identity == *identity) {
        throw UsageError(std::string(other->option) + " " + *other->path + " and " + output.option +
                         " " + *output.path +
                         " are the same file; give each output a file of its own");
      }
    }
    seen.emplace_back(&output, *identity);
  }
}

}  // namespace sim
