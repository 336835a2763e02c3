/*
 * Draws the arena from above with cairo, for the live window frame by frame and for the trace as a
 * PNG. The caller picks a scale with pixels_per_metre, sizes its image with top_view_size at that
 * same scale, and hands both the image's context and the scale to draw_top_view. That paints layer
 * upon layer, so the order of its calls decides what covers what. The helpers get positions in
 * metres and turn them into pixels through Canvas, while marks, text and thin outlines have fixed
 * pixel sizes. They share one cairo context, so a line width, colour or font set by one helper
 * stays set for the next unless it is saved and restored.
 */
#include "observers/top_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "grading/goal_state.h"
#include "grading/output_file.h"
#include "world/body.h"
#include "observers/view_legend.h"
#include "wire/text.h"

namespace sim {
namespace {

using world::Colour;
using world::kPi;
using world::Pose;
using world::Vec;

// Arena metres to pixels.
class Canvas {
 public:
  // Borrows the context and does not destroy it. The arena's depth is kept because py needs it to
  // turn the y axis over.
  Canvas(cairo_t *cairo, const world::Arena &arena, double scale)
      : cairo_(cairo), depth_(arena.depth), scale_(scale) {}

  cairo_t *operator->() const { return cairo_; }
  cairo_t *get() const { return cairo_; }
  double scale() const { return scale_; }
  double px(double x) const { return kMargin + x * scale_; }
  // Arena y grows upwards and pixel y downwards. At depth 2 and scale 400, y = 2 lands on kMargin
  // and y = 0 on kMargin + 800.
  double py(double y) const { return kMargin + (depth_ - y) * scale_; }
  void move_to(Vec point) const { cairo_move_to(cairo_, px(point.x), py(point.y)); }
  void line_to(Vec point) const { cairo_line_to(cairo_, px(point.x), py(point.y)); }
  void colour(Colour colour, double alpha = 1) const {
    cairo_set_source_rgba(cairo_, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                          alpha);
  }
  void circle(Vec centre, double radius_metres) const {
    // Without a new sub-path, cairo would join the current point to the start of the arc with a
    // straight line.
    cairo_new_sub_path(cairo_);
    cairo_arc(cairo_, px(centre.x), py(centre.y), radius_metres * scale_, 0, 2 * kPi);
  }

 private:
  cairo_t *cairo_;
  double depth_;
  double scale_;
};

// Blue at 0, through cyan, green and yellow, to red at 1.
Colour time_colour(double fraction) {
  // Fractions outside 0 to 1 take the end colours. 0.5 gives hue 120, so h = 2 and x = 0, which is
  // plain green; 0.25 gives h = 3 and x = 1, which is cyan.
  const double hue = (1 - std::clamp(fraction, 0.0, 1.0)) * 240;  // degrees
  const double h = hue / 60;
  const double x = 1 - std::abs(std::fmod(h, 2) - 1);
  double r = 0, g = 0, b = 0;
  if (h < 1) {
    r = 1, g = x;
  } else if (h < 2) {
    r = x, g = 1;
  } else if (h < 3) {
    g = 1, b = x;
  } else {
    // The hue stops at 240, so h is from 3 to 4 here and the sectors beyond blue need no branch.
    g = x, b = 1;
  }
  // The full value is 220 rather than 255, which keeps the colours a little darker; pure red comes
  // out as {220, 0, 0}.
  const auto byte = [](double v) { return static_cast<int>(std::lround(v * 220)); };
  return {byte(r), byte(g), byte(b)};
}

void draw_floor_and_lines(const Canvas &canvas, const world::Arena &arena) {
  canvas.colour(arena.floor);
  // cairo's rectangle starts at its top left corner, which is x = 0 and y = depth in the arena.
  cairo_rectangle(canvas.get(), canvas.px(0), canvas.py(arena.depth), arena.width * canvas.scale(),
                  arena.depth * canvas.scale());
  cairo_fill(canvas.get());
  cairo_set_line_join(canvas.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(canvas.get(), CAIRO_LINE_CAP_ROUND);
  for (const world::FloorLine &line : arena.lines) {
    // Each line needs at least one point for front(). The loop visits that point again, which adds
    // no length.
    canvas.move_to(line.line.points.front());
    for (const Vec &point : line.line.points) {
      canvas.line_to(point);
    }
    if (line.line.closed) {
      cairo_close_path(canvas.get());
    }
    canvas.colour(line.colour);
    // The width of a floor line is in metres and grows with the scale, unlike the outlines drawn
    // around things.
    cairo_set_line_width(canvas.get(), line.line.width * canvas.scale());
    cairo_stroke(canvas.get());
  }
}

void draw_blocks(const Canvas &canvas, const std::vector<world::Block> &blocks) {
  for (const world::Block &block : blocks) {
    const std::vector<Vec> corners = block.rect.corners();
    canvas.move_to(corners[0]);
    for (const Vec &corner : corners) {
      canvas.line_to(corner);
    }
    cairo_close_path(canvas.get());
    canvas.colour(block.colour);
    // The path is kept after the fill so that the stroke below can outline the same shape.
    cairo_fill_preserve(canvas.get());
    canvas.colour({40, 40, 40});
    cairo_set_line_width(canvas.get(), 1);
    cairo_stroke(canvas.get());
  }
}

void draw_lamps(const Canvas &canvas, const world::Arena &arena) {
  for (const world::Lamp &lamp : arena.lamps) {
    const double x = canvas.px(lamp.position.x), y = canvas.py(lamp.position.y);
    // The glow reaches 0.12 m from the lamp; the gradient below fades it from an opacity of 0.9 at
    // the centre to 0 at that radius.
    const double glow = 0.12 * canvas.scale();
    cairo_pattern_t *light = cairo_pattern_create_radial(x, y, 0, x, y, glow);
    cairo_pattern_add_color_stop_rgba(light, 0, 1, 0.95, 0.5, 0.9);
    cairo_pattern_add_color_stop_rgba(light, 1, 1, 0.95, 0.5, 0);
    cairo_set_source(canvas.get(), light);
    cairo_arc(canvas.get(), x, y, glow, 0, 2 * kPi);
    cairo_fill(canvas.get());
    // The context holds its own reference to its source, so this gives up only the one from the
    // creation.
    cairo_pattern_destroy(light);
    canvas.colour({250, 200, 30});
    // A solid lamp is drawn as large as the disc it takes up in the world, another one as a dot of
    // 0.02 m radius.
    canvas.circle(lamp.position, lamp.solid ? world::kLampDiscRadius : 0.02);
    cairo_fill_preserve(canvas.get());
    canvas.colour({120, 90, 0});
    cairo_set_line_width(canvas.get(), 1);
    cairo_stroke(canvas.get());
  }
}

// Consecutive stretches of one colour band are drawn as one line, so that a long path stays
// quick to draw. The path ends at the pose now. The runs before the latest are dimmed. With
// several robots each path has its robot's colour; the one robot's path is coloured by time
// from the start of the latest run.
void draw_path(const Canvas &canvas, const world::Journey &journey, std::optional<Colour> colour,
               std::size_t shown_from) {
  constexpr int kBands = 64;
  const world::RunStart run = latest_run(journey);
  // At the very start of a run no time has passed; the lower bound keeps band_of from dividing by
  // zero.
  const double span = std::max(journey.time - run.time, 1e-9);
  cairo_set_line_width(canvas.get(), 3);
  cairo_set_line_cap(canvas.get(), CAIRO_LINE_CAP_ROUND);
  const auto band_of = [&](std::size_t index, double time) {
    // index is the point a segment ends at. If the latest run starts at point 10, the segment from
    // 9 to 10 still belongs to the run before, and the one from 10 to 11 is the first of the
    // latest.
    if (index <= run.path_index) {
      return -2;  // an earlier run
    }
    // In a run of 10 s, a point at 5 s falls in band 32. The point at 10 s would give 64, so it is
    // held to the last band, 63.
    return colour ? 0 : std::min(kBands - 1, static_cast<int>((time - run.time) / span * kBands));
  };
  // -1 means that nothing has been drawn yet, -2 is the band of earlier runs, and bands from 0 up
  // belong to the latest run.
  int band = -1;
  // The path must hold at least one point. A shown_from beyond its end leaves just the last point
  // to start from.
  const std::size_t first = std::min(shown_from, journey.path.size() - 1);
  Vec from = journey.path[first].pose.position();
  const auto line_to = [&](std::size_t index, double time, Vec point) {
    const int here = band_of(index, time);
    if (here != band) {
      // The colour applies to a whole stroke, so the stretch so far has to be stroked before the
      // colour changes.
      if (band != -1) {
        cairo_stroke(canvas.get());
      }
      band = here;
      if (band == -2) {
        canvas.colour(colour.value_or(kEarlierPath), 0.35);
      } else {
        // The middle of the band stands for all of it: band 32 is coloured as (32 + 0.5) / 64,
        // about 0.51 of the run.
        canvas.colour(colour ? *colour : time_colour((band + 0.5) / kBands));
      }
      // The stroke has emptied the path, so the new stretch starts at the last point reached and
      // leaves no gap between the colours.
      canvas.move_to(from);
    }
    canvas.line_to(point);
    from = point;
  };
  for (std::size_t i = first + 1; i < journey.path.size(); ++i) {
    line_to(i, journey.path[i].time, journey.path[i].pose.position());
  }
  // The last recorded point can be older than the pose now, and this adds the piece between them.
  // Its index is one past the recorded points.
  if (journey.path.back().time < journey.time) {
    line_to(journey.path.size(), journey.time, journey.pose.position());
  }
  // The last stretch has had no change of band to stroke it. A path of a single point with nothing
  // after it never opened one.
  if (band != -1) {
    cairo_stroke(canvas.get());
  }
}

Colour state_colour(grading::GoalState state) {
  switch (state) {
    case grading::GoalState::Met:
      return kGoalMet;
    case grading::GoalState::Missed:
      return kGoalMissed;
    case grading::GoalState::Pending:
      return kGoalPending;
  }
  // A value that matches none of the cases is shown as pending.
  return kGoalPending;
}

void region_path(const Canvas &canvas, const world::Region &region) {
  // A radius above 0 makes the region a circle; otherwise it is a rectangle about its centre. This
  // only lays the path, and the caller fills and strokes it.
  if (region.radius > 0) {
    canvas.circle(region.centre, region.radius);
  } else {
    cairo_rectangle(canvas.get(), canvas.px(region.centre.x - region.width / 2),
                    canvas.py(region.centre.y + region.depth / 2), region.width * canvas.scale(),
                    region.depth * canvas.scale());
  }
}

// text at the pixel (x, y), centred, on a light patch.
void draw_label(const Canvas &canvas, double x, double y, const std::string &text, Colour colour) {
  cairo_t *cairo = canvas.get();
  // The font and size have to be set before the text is measured, since the extents depend on
  // both.
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cairo, 11);
  cairo_text_extents_t extents{};
  cairo_text_extents(cairo, text.c_str(), &extents);
  // y is the baseline, and the patch reaches 2 pixels beyond the text. A text 40 wide at x = 100
  // starts at 80, on a patch from 78 to 122.
  const double left = x - extents.width / 2;
  cairo_set_source_rgba(cairo, 1, 1, 1, 0.7);
  cairo_rectangle(cairo, left - 2, y - extents.height - 2, extents.width + 4, extents.height + 4);
  cairo_fill(cairo);
  canvas.colour(colour);
  cairo_move_to(cairo, left, y);
  cairo_show_text(cairo, text.c_str());
}

// Each goal's area (its regions, numbered for a visit, or the point to picture) with its name.
void draw_goals(const Canvas &canvas, const std::vector<grading::GoalStanding> &standings) {
  cairo_t *cairo = canvas.get();
  for (const grading::GoalStanding &standing : standings) {
    const world::Goal &goal = *standing.goal;
    const Colour colour = state_colour(standing.state);
    cairo_set_line_width(cairo, 2);
    for (std::size_t i = 0; i < goal.regions.size(); ++i) {
      const world::Region &region = goal.regions[i];
      region_path(canvas, region);
      canvas.colour(colour, 0.25);
      cairo_fill_preserve(cairo);
      canvas.colour(colour, 0.9);
      cairo_stroke(cairo);
      // How far the region reaches above its centre, so that the label sits 4 pixels above its
      // upper edge for either shape.
      const double top = region.radius > 0 ? region.radius : region.depth / 2;
      const std::string name =
          goal.regions.size() > 1 ? goal.name + " " + std::to_string(i + 1) : goal.name;
      draw_label(canvas, canvas.px(region.centre.x), canvas.py(region.centre.y + top) - 4, name,
                 colour);
    }
    if (goal.kind == world::GoalKind::Picture) {
      const double x = canvas.px(goal.target.x), y = canvas.py(goal.target.y);
      canvas.colour(colour, 0.9);
      // The ring and its cross hairs are in pixels, so the target stays equally easy to see at any
      // scale. They form one path with a single stroke.
      cairo_new_sub_path(cairo);
      cairo_arc(cairo, x, y, 7, 0, 2 * kPi);
      cairo_move_to(cairo, x - 10, y);
      cairo_line_to(cairo, x + 10, y);
      cairo_move_to(cairo, x, y - 10);
      cairo_line_to(cairo, x, y + 10);
      cairo_stroke(cairo);
      draw_label(canvas, x, y - 12, goal.name, colour);
    }
  }
}

// What the camera took in at a picture: its 60 degrees across, out to the picture goals' reach.
// A fan from origin, out to range between the directions centre ± half (robot's angles), in
// steps, shaded and outlined in colour.
struct Shade {
  // Opacities from 0 to 1: of the area, and of its outline and sides.
  double fill;
  double line;
};
void draw_fan(const Canvas &canvas, const Pose &pose, Vec origin, double centre, double half,
              int steps, double range, Colour colour, Shade shade) {
  canvas.move_to(origin);
  // Both ends are included, so 12 steps lay 13 points: step 0 at centre - half, step 6 at centre
  // and step 12 at centre + half. The far edge is made of straight pieces between them.
  for (int step = 0; step <= steps; ++step) {
    const double angle = centre - half + 2 * half * step / steps;
    canvas.line_to(origin + world::direction_of(pose, angle) * range);
  }
  cairo_close_path(canvas.get());
  canvas.colour(colour, shade.fill);
  cairo_fill_preserve(canvas.get());
  canvas.colour(colour, shade.line);
  cairo_set_line_width(canvas.get(), 1);
  cairo_stroke(canvas.get());
}

void draw_camera_view(const Canvas &canvas, const Pose &pose) {
  draw_fan(canvas, pose, pose.to_arena(world::kCameraPosition), world::kBoardDirection,
           world::kCameraFieldOfView / 2, 12, world::kPictureDistance, kPictureMark, {0.08, 0.35});
}

void draw_marks(const Canvas &canvas, const world::Journey &journey) {
  // The camera views get a pass of their own, so that the shading of a later picture does not
  // cover the mark of an earlier one.
  for (const world::Mark &mark : journey.marks) {
    if (mark.kind == world::MarkKind::Picture) {
      draw_camera_view(canvas, mark.pose);
    }
  }
  // Set after the first pass, because draw_fan leaves the line width at 1.
  cairo_set_line_width(canvas.get(), 2);
  for (const world::Mark &mark : journey.marks) {
    const double x = canvas.px(mark.pose.x), y = canvas.py(mark.pose.y);
    if (mark.kind == world::MarkKind::Picture) {
      canvas.colour(kPictureMark);
      cairo_rectangle(canvas.get(), x - 5, y - 5, 10, 10);
      cairo_stroke(canvas.get());
      // The way the camera looked.
      const Vec looking = world::direction_of(mark.pose, world::kBoardDirection);
      cairo_move_to(canvas.get(), x, y);
      // The direction is in arena terms, so its y is subtracted in pixels. The tick is 14 pixels
      // long at any scale.
      cairo_line_to(canvas.get(), x + looking.x * 14, y - looking.y * 14);
      cairo_stroke(canvas.get());
    } else {
      canvas.colour(kStallMark);
      cairo_move_to(canvas.get(), x - 6, y - 6);
      cairo_line_to(canvas.get(), x + 6, y + 6);
      cairo_move_to(canvas.get(), x + 6, y - 6);
      cairo_line_to(canvas.get(), x - 6, y + 6);
      cairo_stroke(canvas.get());
    }
  }
}

void draw_cone(const Canvas &canvas, const Pose &pose, const world::SensorPlace &sensor,
               double range, Colour colour) {
  // With no range there is no fan to see, as for the obstacle sensors when the infrared power is
  // 0.
  if (range <= 0) {
    return;
  }
  draw_fan(canvas, pose, pose.to_arena(sensor.position), sensor.direction, sensor.half_angle, 8,
           range, colour, {0.18, 0.5});
}

void draw_cones(const Canvas &canvas, const world::Arena &arena, const world::Journey &journey) {
  const Pose &pose = journey.pose;
  // The clip cuts the cones off at the arena's edge. It has to be undone by the restore at the
  // end, or the names and the legend outside the floor would be cut off too.
  cairo_save(canvas.get());
  cairo_rectangle(canvas.get(), canvas.px(0), canvas.py(arena.depth), arena.width * canvas.scale(),
                  arena.depth * canvas.scale());
  cairo_clip(canvas.get());
  for (const world::SensorPlace &sensor : world::kObstacleSensors) {
    // The reach shown follows the robot's infrared power: 255 gives the sensor's whole range, 51 a
    // fifth of it.
    draw_cone(canvas, pose, sensor, sensor.range * journey.infrared_power / 255.0, kObstacleCone);
  }
  for (const world::SensorPlace &sensor : world::kInfraredSensors) {
    draw_cone(canvas, pose, sensor, sensor.range, kInfraredCone);
  }
  cairo_set_line_width(canvas.get(), 1.5);
  for (const world::SensorPlace &sensor : world::kLightSensors) {
    const Vec from = pose.to_arena(sensor.position);
    canvas.move_to(from);
    // A light sensor has no cone here, just a stub of 0.05 m in the direction it faces.
    canvas.line_to(from + world::direction_of(pose, sensor.direction) * 0.05);
    canvas.colour(kLightSensor);
    cairo_stroke(canvas.get());
  }
  cairo_restore(canvas.get());
}

// hollow: the start, outlined in colour; otherwise the body now, filled with it.
void draw_robot(const Canvas &canvas, const Pose &pose, Colour colour, bool hollow) {
  // The circle has the body's true radius in metres, so gaps between robots and blocks look as
  // they are in the world.
  canvas.circle(pose.position(), world::kBodyRadius);
  if (hollow) {
    canvas.colour(colour);
    cairo_set_line_width(canvas.get(), 2);
    cairo_stroke(canvas.get());
  } else {
    // Slightly transparent, so that the path and floor lines under the body still show through.
    canvas.colour(colour, 0.9);
    cairo_fill_preserve(canvas.get());
    canvas.colour({60, 40, 0});
    cairo_set_line_width(canvas.get(), 1.5);
    cairo_stroke(canvas.get());
    // The board's edge, on the board's side.
    canvas.move_to(pose.to_arena({-0.07, -0.05}));
    canvas.line_to(pose.to_arena({-0.07, 0.05}));
    canvas.colour({0, 0, 0});
    cairo_set_line_width(canvas.get(), 4);
    cairo_stroke(canvas.get());
  }
  // A dot at the body's own front.
  canvas.circle(pose.to_arena({0.06, 0}), 0.012);
  canvas.colour(hollow ? colour : Colour{60, 40, 0});
  cairo_fill(canvas.get());
}

// The robot's name beside its body, on a light patch so that it reads on any floor.
void draw_name(const Canvas &canvas, const Pose &pose, const std::string &name) {
  cairo_t *cairo = canvas.get();
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cairo, 12);
  cairo_text_extents_t extents{};
  cairo_text_extents(cairo, name.c_str(), &extents);
  const double x = canvas.px(pose.x) - extents.width / 2;
  // The baseline is 6 pixels above the top of the body's circle; the name is centred over the
  // body.
  const double y = canvas.py(pose.y) - world::kBodyRadius * canvas.scale() - 6;
  cairo_set_source_rgba(cairo, 1, 1, 1, 0.75);
  cairo_rectangle(cairo, x - 2, y - extents.height - 2, extents.width + 4, extents.height + 4);
  cairo_fill(cairo);
  cairo_set_source_rgb(cairo, 0, 0, 0);
  cairo_move_to(cairo, x, y);
  cairo_show_text(cairo, name.c_str());
}

// The scale bar, the path's colours of time over the latest run, and the key below them.
void draw_legend(const Canvas &canvas, const world::Arena &arena, double seconds, bool time_colours,
                 const KeyParts &key) {
  cairo_t *cairo = canvas.get();
  // The legend hangs from the floor's lower edge, 18 pixels below it, and the heights that follow
  // are counted from here.
  const double top = kMargin + arena.depth * canvas.scale() + 18;
  // A scale bar of half a metre (or a tenth of the arena's width when that is longer).
  const double bar = std::max(0.5, std::round(arena.width / 10));
  cairo_set_source_rgb(cairo, 0, 0, 0);
  cairo_set_line_width(cairo, 2);
  cairo_move_to(cairo, kMargin, top);
  // A 12 m wide arena gets a bar of round(1.2) = 1 m. For one of 3 m, round(0.3) is 0, so the half
  // metre is used.
  cairo_line_to(cairo, kMargin + bar * canvas.scale(), top);
  for (double end : {0.0, bar}) {
    cairo_move_to(cairo, kMargin + end * canvas.scale(), top - 5);
    cairo_line_to(cairo, kMargin + end * canvas.scale(), top + 5);
  }
  cairo_stroke(cairo);
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, 13);
  cairo_move_to(cairo, kMargin, top + 20);
  cairo_show_text(cairo, format("%g m", bar).c_str());
  // The path's colours of time.
  const double left = kMargin + bar * canvas.scale() + 60;
  const double width = 200;
  // With several robots the colours stand for robots and not for time, so the strip is left out.
  // Dividing by 99 makes the last of the 100 pieces exactly red.
  for (int i = 0; i < 100 && time_colours; ++i) {
    canvas.colour(time_colour(i / 99.0));
    // The pieces are 2 pixels apart but 2.5 wide; the overlap hides the seams between them.
    cairo_rectangle(cairo, left + width * i / 100, top - 4, width / 100 + 0.5, 8);
    cairo_fill(cairo);
  }
  cairo_set_source_rgb(cairo, 0, 0, 0);
  cairo_move_to(cairo, left, top + 20);
  cairo_show_text(cairo, "0 s");
  const std::string end = format("%.1f s", seconds);
  // Ends the text near the strip's right end by counting 7 pixels a character: "12.5 s" starts 42
  // pixels before it.
  cairo_move_to(cairo, left + width - 7.0 * end.size(), top + 20);
  cairo_show_text(cairo, end.c_str());
  cairo_move_to(cairo, left + width + 12, top + 5);
  cairo_show_text(cairo, "this run");
  draw_key(cairo, kMargin, top + 44, kMargin + arena.width * canvas.scale() + kMargin / 2, key);
}

}  // namespace

// A 4 m arena would allow 500 pixels a metre and gets the upper limit of 400; a 10 m one gets 200.
// The longer side of the floor is thus at most 2000 pixels.
double pixels_per_metre(const world::Arena &arena) {
  return std::min(400.0, 2000.0 / std::max(arena.width, arena.depth));
}

TopViewSize top_view_size(const world::Arena &arena, double scale) {
  // Rounded up, so that a part of a pixel at the right or lower edge still has room. The margin
  // counts on both sides, and the legend's height is added below.
  return {static_cast<int>(std::ceil(arena.width * scale + 2 * kMargin)),
          static_cast<int>(std::ceil(arena.depth * scale + 2 * kMargin + kLegendHeight))};
}

world::RunStart latest_run(const world::Journey &journey) {
  // Before any run is recorded, the whole path counts as one run that began at time 0.
  return journey.runs.empty() ? world::RunStart{0, 0} : journey.runs.back();
}

void draw_top_view(cairo_t *cairo, const world::World &world,
                   const std::vector<world::Journey> &journeys, double scale, bool with_cones) {
  // An empty shown_from shows each path from its first point.
  draw_top_view(cairo, world, journeys, scale, ViewOptions{with_cones, {}});
}

void draw_top_view(cairo_t *cairo, const world::World &world,
                   const std::vector<world::Journey> &journeys, double scale,
                   const ViewOptions &options) {
  const bool with_cones = options.with_cones;
  const world::Arena &arena = world.arena();
  const Canvas canvas(cairo, arena, scale);
  // With one robot the path's colour is free to show time; with more it has to tell the robots
  // apart.
  const bool several = journeys.size() > 1;
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_BEST);
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_paint(cairo);
  draw_floor_and_lines(canvas, arena);
  draw_blocks(canvas, world.solids());
  draw_lamps(canvas, arena);
  draw_goals(canvas, grading::goal_standings(world, journeys, options.ended));
  // journeys is in the order of arena.robots, since one index serves both. The starts and paths of
  // all the robots come before any body, so that no path runs over another robot.
  for (std::size_t robot = 0; robot < journeys.size(); ++robot) {
    const world::Journey &journey = journeys[robot];
    const Colour colour = arena.robots[robot].colour;
    // shown_from may be shorter than the list of robots; those it leaves out show their whole
    // path.
    const std::size_t shown_from =
        robot < options.shown_from.size() ? options.shown_from[robot] : 0;
    // The hollow start is put where the shown part of the path begins, so it moves along when
    // earlier runs are cleared.
    draw_robot(canvas, journey.path[std::min(shown_from, journey.path.size() - 1)].pose,
               several ? colour : kStartColour, true);
    draw_path(canvas, journey, several ? std::optional(colour) : std::nullopt, shown_from);
  }
  for (std::size_t robot = 0; robot < journeys.size(); ++robot) {
    if (with_cones) {
      draw_cones(canvas, arena, journeys[robot]);
    }
    draw_robot(canvas, journeys[robot].pose, arena.robots[robot].colour, false);
    draw_marks(canvas, journeys[robot]);
  }
  // Text comes after all bodies and cones, so that a robot close by does not hide it.
  for (std::size_t robot = 0; robot < journeys.size(); ++robot) {
    const Pose &pose = journeys[robot].pose;
    // The readings are given the robot's name as well, so draw_name is needed only without cones,
    // and then only to tell several robots apart.
    if (with_cones) {
      draw_readings(cairo, canvas.px(pose.x) + world::kBodyRadius * scale + 4,
                    canvas.py(pose.y) - world::kBodyRadius * scale,
                    readings_text(arena.robots[robot].name, journeys[robot]));
    } else if (several) {
      draw_name(canvas, pose, arena.robots[robot].name);
    }
  }
  // There has to be at least one journey. The time in the legend is the first robot's: at 42 s,
  // with its latest run begun at 30 s, it reads 12.0 s.
  const world::Journey &first = journeys.front();
  draw_legend(canvas, arena, first.time - latest_run(first).time, !several,
              KeyParts{with_cones, !arena.goals.empty(), !options.ended});
}

std::vector<world::Journey> journeys(const world::World &world) {
  std::vector<world::Journey> all;
  all.reserve(world.robot_count());
  for (world::RobotIndex robot = 0; robot < world.robot_count(); ++robot) {
    // Asks for each journey from its beginning, which suits a single drawing; a view that draws
    // repeatedly can fetch the new points and use catch_up.
    all.push_back(world.journey(robot));
  }
  return all;
}

void catch_up(world::Journey &shown, world::Journey &&fresh) {
  // fresh must hold only points that come after those in shown, or they would appear twice. With
  // 100 points shown and 3 fresh ones, the path ends up with 103.
  shown.path.insert(shown.path.end(), std::make_move_iterator(fresh.path.begin()),
                    std::make_move_iterator(fresh.path.end()));
  fresh.path.clear();
  // Puts the joined path into fresh before the assignment below replaces shown. The old points are
  // kept that way, and everything besides the path comes from fresh.
  fresh.path.swap(shown.path);
  shown = std::move(fresh);
}

void write_trace(const std::string &path, const world::World &world) {
  const double scale = pixels_per_metre(world.arena());
  const TopViewSize size = top_view_size(world.arena(), scale);
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  cairo_t *cairo = cairo_create(surface);
  // No cones, each path in full, and the goals judged as after the end of the run.
  draw_top_view(cairo, world, journeys(world), scale, ViewOptions{false, {}, true});
  cairo_destroy(cairo);
  grading::OutputFile file(path, "--trace");
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void *stream, const unsigned char *data, unsigned int length) {
        // A short write becomes a cairo status, which stops the PNG and comes back as the result
        // of the whole call. The lambda captures nothing, as a C callback requires, and gets the
        // file through its first argument.
        return std::fwrite(data, 1, length, static_cast<std::FILE *>(stream)) == length
                   ? CAIRO_STATUS_SUCCESS
                   : CAIRO_STATUS_WRITE_ERROR;
      },
      file.stream());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write the trace " + path + ": " +
                             cairo_status_to_string(status));
  }
  // Reached only when the whole picture has been written, so a failed one is never committed.
  if (!file.commit()) {
    throw std::runtime_error("cannot write the trace " + path + ": " + std::strerror(errno));
  }
}

void check_trace_writable(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  // The slash is kept, so that "/t.png" gives "/" and not an empty name. "out/t.png" gives "out/",
  // and "t.png" gives the current folder.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  // A folder can pass the access test, so it is refused by hand, with errno set for the message
  // below. A file that exists must be writable itself; for a new one the folder must allow writing
  // and entering. Nothing is created by the check.
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
  } else if (access(exists ? path.c_str() : folder.c_str(), exists ? W_OK : W_OK | X_OK) == 0) {
    return;
  }
  throw std::runtime_error("cannot write the trace " + path + ": " + std::strerror(errno));
}

void release_drawing_caches() {
  // No cairo object may be in use any more, so this belongs after the last drawing and after a
  // live view has ended. cairo goes first because its font caches hold fontconfig data that FcFini
  // then frees.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace sim
