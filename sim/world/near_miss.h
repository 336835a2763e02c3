// A word that is close to one of the known ones: "color" for "colour", "lamp" for "lamps".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim::world {

// The known word nearest to word, when it is at most two edits away (or differs only in
// case); none otherwise.
std::optional<std::string> near_miss(const std::string &word,
                                     const std::vector<std::string> &known);

// " (did you mean \"KEY\"?)" for a near miss, else "".
std::string did_you_mean(const std::string &word, const std::vector<std::string> &known);

}  // namespace sim::world
