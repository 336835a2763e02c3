// The messages of the web view, as JSON text. A viewer gets the arena's fixed part once
// ("type": "arena"), with the goals' areas and points, then frames ("type": "frame"): for
// every robot its pose, cones and readings, and whatever of its path and marks that viewer
// has not had yet; and how the goals stand, in the first frame a viewer gets and then only
// when that changed. Frames are numbered ("seq"), so a viewer that missed some can tell.
//
// Everything here runs on the web view's own thread; it only reads the worlds and the notes.
#pragma once

#include <cstdint>
#include <optional>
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

// What one viewer has been sent of each robot's path and marks, and of the goals.
struct ViewerCursor {
  std::vector<std::size_t> path;
  std::vector<std::size_t> marks;
  std::uint64_t goals = 0;  // the version of the goals' standings it has, 0 none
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
  };

  std::string robot_frame(Tracked &robot);
  // Judges the goals again when what they depend on changed since they were last judged (the
  // world's changes, or a within that passed), at most every few frames. A new text is a new
  // version.
  void judge_goals(double now, std::uint64_t changes);

  world::World &world_;
  std::vector<Tracked> robots_;
  std::vector<world::Journey> journeys_;  // every robot's so far, caught up at each sample
  WorldNow now_;
  std::string arena_message_;
  std::string frame_head_;  // the latest frame up to its trails
  std::uint64_t sequence_ = 0;
  std::string goals_text_;  // how the goals stand: [[state, earned], ...]
  std::uint64_t goals_version_ = 0;
  std::optional<std::uint64_t> judged_changes_;  // the world's changes when last judged
  double judged_time_ = 0;
  std::uint64_t judged_sequence_ = 0;  // the frame they were last judged for
};

}  // namespace sim::web
