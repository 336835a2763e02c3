/*
 * Turns what is given to --world or --print-world into a file to read, and lists the worlds in the
 * samples folder. names_a_sample_world decides first: a bare name is looked up in worlds_folder(),
 * and other text is passed through as a path. The listing reads that folder afresh on each call
 * and loads every .json file in it to get its description. Nothing is kept between calls.
 */
#include "host/world_library.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/setup.h"
#include "world/world_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr char kSuffix[] = ".json";

bool ends_with_suffix(const std::string &text) {
  // The size test comes first because the subtraction after it would wrap round for a text shorter
  // than the suffix.
  const std::string suffix = kSuffix;
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string read_text(const std::string &path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string worlds_folder() {
  std::error_code error;
  // The link names the running program, so PREFIX/bin/quomc-sim gives PREFIX/share/quomc/worlds
  // whatever the working directory is.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return (program.parent_path().parent_path() / "share" / "quomc" / "worlds").string();
}

bool names_a_sample_world(const std::string &given) {
  // "maze" is a name; "./maze", "maze.json" and "" are not.
  return !given.empty() && given.find('/') == std::string::npos && !ends_with_suffix(given);
}

std::string world_file_for(const std::string &given) {
  if (!names_a_sample_world(given)) {
    return given;
  }
  std::string path = worlds_folder() + "/" + given + kSuffix;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw UsageError("--world " + given + ": there is no sample world of that name in " +
                     worlds_folder() + "; quomc-sim --list-worlds lists them, and a world " +
                     "file of your own is given by its path, for example ./" + given + kSuffix);
  }
  return path;
}

std::vector<SampleWorld> sample_worlds() {
  std::vector<SampleWorld> worlds;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(worlds_folder(), error)) {
    const std::string file = entry.path().filename().string();
    if (!ends_with_suffix(file)) {
      continue;
    }
    const world::Arena arena = world::load_world_file(entry.path().string());
    worlds.push_back(
        {file.substr(0, file.size() - std::string(kSuffix).size()), arena.description});
  }
  // A directory is read in no particular order.
  std::sort(worlds.begin(), worlds.end(),
            [](const SampleWorld &a, const SampleWorld &b) { return a.name < b.name; });
  return worlds;
}

std::string world_list() {
  const std::vector<SampleWorld> worlds = sample_worlds();
  std::size_t widest = 0;
  for (const SampleWorld &world : worlds) {
    widest = std::max(widest, world.name.size());
  }
  std::string list;
  for (const SampleWorld &world : worlds) {
    // With a widest name of 7, a name of 4 gets 7 + 2 - 4 = 5 blanks, so the descriptions line up
    // in column 10.
    list +=
        world.name + std::string(widest + 2 - world.name.size(), ' ') + world.description + "\n";
  }
  if (worlds.empty()) {
    list = "no sample worlds in " + worlds_folder() + "\n";
  }
  return list;
}

std::string world_text(const std::string *name) {
  if (name == nullptr) {
    return world::default_world_text();
  }
  const std::string path = world_file_for(*name);
  world::load_world_file(path);  // a file that is no world is refused
  return read_text(path);
}

}  // namespace sim
