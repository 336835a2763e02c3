// The robots' bodies in the order of their x, so that the ones near a point are found among
// the few whose x is near its x rather than among all of them. Built again for every short
// stretch that the world moves: the bodies move only millimetres within one, which the margin
// of a search covers.
//
// Sorted along one axis rather than in a grid of cells: there are at most a few dozen bodies,
// which a sort orders in less time than it takes to clear a grid's cells, and a body's
// neighbours along x are the few robots beside it in the arena's width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "world/geometry.h"

namespace sim::world {

class NearBodies {
 public:
  // The centres of the bodies, by their index.
  void place(const std::vector<Vec> &centres) {
    by_x_.clear();
    for (std::size_t body = 0; body < centres.size(); ++body) {
      by_x_.push_back({centres[body].x, body});
    }
    std::sort(by_x_.begin(), by_x_.end(), [](const Entry &a, const Entry &b) { return a.x < b.x; });
  }

  // Calls visit(body) for every body placed with its centre's x within reach of point's, and
  // perhaps others, until visit returns true; whether one did.
  template <typename Visit>
  bool any_near(Vec point, double reach, Visit &&visit) const {
    auto at = std::lower_bound(by_x_.begin(), by_x_.end(), point.x - reach,
                               [](const Entry &entry, double x) { return entry.x < x; });
    for (; at != by_x_.end() && at->x <= point.x + reach; ++at) {
      if (visit(at->body)) {
        return true;
      }
    }
    return false;
  }

 private:
  struct Entry {
    double x;
    std::size_t body;
  };
  std::vector<Entry> by_x_;
};

}  // namespace sim::world
