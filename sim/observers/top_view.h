// The arena seen from above, drawn with cairo: the picture that --trace writes when the
// robot ends and that --view shows while it runs.
//
// The arena is drawn at pixels_per_metre with a margin of kMargin pixels round it, x to the
// right and y up: the arena point (x, y) is at pixel (kMargin + x * scale,
// kMargin + (depth - y) * scale). Below the arena a scale bar and the colours of the path's
// time. On it: walls and boxes in their colours, the lamps, the floor's lines; the robot's
// path coloured by time from blue (start) through green to red (end); the start pose (a
// hollow circle) and the end pose (the body, a dot at its front, the board's edge in
// black); with several robots each one's path, start and body in its own colour, with its
// name; a camera mark (a violet square) wherever a picture was taken and a magenta cross
// wherever it stalled, with the camera's view from each picture; each goal's area with its
// name, green when met, red when missed, amber while it may still be met.
#pragma once

#include <cairo.h>
#include <string>
#include <vector>

#include "world/world.h"

namespace sim {

inline constexpr double kMargin = 40;
inline constexpr double kLegendHeight = 75;

// At most 400 pixels a metre, less for an arena larger than 5 m.
double pixels_per_metre(const world::Arena &arena);

struct TopViewSize {
  int width, height;
};
TopViewSize top_view_size(const world::Arena &arena, double scale);

struct ViewOptions {
  bool with_cones = false;  // the sensors' cones at the end poses, their key, the readings
  std::vector<std::size_t> shown_from;  // by robot: the first point of its path drawn
  bool ended = false;                   // the run is over: a goal not met then is missed
};

// journeys holds every robot's, in the world's order. The path of a client's latest run is
// coloured by time (or in the robot's colour), the paths of earlier runs dimmed.
void draw_top_view(cairo_t *cairo, const world::World &world,
                   const std::vector<world::Journey> &journeys, double scale,
                   const ViewOptions &options);
void draw_top_view(cairo_t *cairo, const world::World &world,
                   const std::vector<world::Journey> &journeys, double scale, bool with_cones);

// The time the client's latest run of the robot began, and its first point of the path.
world::RunStart latest_run(const world::Journey &journey);

// Every robot's journey so far, in the world's order.
std::vector<world::Journey> journeys(const world::World &world);
// Adds to shown what fresh, asked for from shown's last point on (shown.recorded), brings.
void catch_up(world::Journey &shown, world::Journey &&fresh);

// Writes the picture of the run so far as a PNG file. Throws std::runtime_error.
void write_trace(const std::string &path, const world::World &world);
// Throws std::runtime_error, with the message write_trace would give, when the trace could not
// be written at path: a folder that is missing or not writable, a file that may not be written.
void check_trace_writable(const std::string &path);

// Gives back what cairo and fontconfig keep for drawing text, once nothing draws any more.
void release_drawing_caches();

}  // namespace sim
