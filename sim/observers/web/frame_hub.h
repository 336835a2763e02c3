// The messages of the web view, as JSON text. A viewer gets the arena's fixed part once
// ("type": "arena"), then frames ("type": "frame"): for every robot its pose, cones and
// readings, and whatever of its path and marks that viewer has not had yet. Frames are
// numbered ("seq"), so a viewer that missed some can tell.
//
// Everything here runs on the web view's own thread; it only reads the worlds and the notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/firmware.h"
#include "observers/web/robot_notes.h"
#include "observers/web/trail.h"
#include "world/world.h"

namespace sim::web {

struct RobotFeed {
  world::RobotIndex index;
  const RobotNotes &notes;
};

// What one viewer has been sent of each robot's path and marks.
struct ViewerCursor {
  std::vector<std::size_t> path;
  std::vector<std::size_t> marks;
};

class FrameHub {
 public:
  FrameHub(world::World &world, const std::vector<RobotFeed> &robots, WorldNow now);

  const std::string &arena_message() const { return arena_message_; }
  // Takes the world at the time its clock gives now, and takes the frame that viewers get next.
  void sample();
  bool sampled() const { return sequence_ > 0; }
  // The latest frame for a viewer, with the paths and marks it has not had; moves its cursor.
  std::string frame_for(ViewerCursor &cursor) const;

 private:
  struct Tracked {
    RobotFeed feed;
    Trail path;
    Trail marks;
    std::size_t recorded = 0;  // path points of the world's taken into the trail
  };

  std::string robot_frame(Tracked &robot);

  world::World &world_;
  std::vector<Tracked> robots_;
  WorldNow now_;
  std::string arena_message_;
  std::string frame_head_;  // the latest frame up to its trails
  std::uint64_t sequence_ = 0;
};

}  // namespace sim::web
