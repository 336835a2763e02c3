/*
 * Finds the known word closest to a given one by counting edits regardless of case, and phrases it
 * as a hint to append to an error message.
 */
#include "world/near_miss.h"

#include <algorithm>
#include <cctype>

namespace sim::world {
namespace {

std::string lowered(std::string word) {
  // Takes unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// Levenshtein distance.
std::size_t edits(const std::string &a, const std::string &b) {
  // A single row of the table is kept. After round i, row[j] is the number of edits between the
  // first i characters of a and the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string> near_miss(const std::string &word,
                                     const std::vector<std::string> &known) {
  std::optional<std::string> best;
  // One more than the most edits allowed. As the comparison below is strict, the earlier of two
  // equally near words wins.
  std::size_t best_edits = 3;
  for (const std::string &candidate : known) {
    const std::size_t distance = edits(lowered(word), lowered(candidate));
    // The shorter the word, the fewer edits it takes to make another word: "x" is no near
    // miss of "y".
    const std::size_t allowed = candidate.size() <= 2 ? 0 : candidate.size() <= 5 ? 1 : 2;
    if (distance <= allowed && distance < best_edits) {
      best = candidate;
      best_edits = distance;
    }
  }
  return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &known) {
  const auto near = near_miss(word, known);
  return near ? " (did you mean \"" + *near + "\"?)" : "";
}

}  // namespace sim::world
