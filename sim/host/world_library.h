// The sample worlds that ship with quomc-sim, in share/quomc/worlds/ beside the program's
// folder: build/share/quomc/worlds/ in the build tree, PREFIX/share/quomc/worlds/ installed.
#pragma once

#include <string>
#include <vector>

namespace sim {

// The folder the sample worlds are in, found from where the program itself is.
std::string worlds_folder();

// NAME without a slash and without .json is a sample world's name; anything else a path.
bool names_a_sample_world(const std::string &given);

// The file to read for --world given. Throws UsageError for a sample world not there.
std::string world_file_for(const std::string &given);

struct SampleWorld {
  std::string name;
  std::string description;  // the world file's "description", or ""
};

// Every sample world, by name. Throws world::WorldError for one that cannot be read.
std::vector<SampleWorld> sample_worlds();

// --list-worlds: one line for each sample world.
std::string world_list();

// --print-world [NAME]: the world built in, or a named one, as JSON. Throws UsageError.
std::string world_text(const std::string *name);

}  // namespace sim
