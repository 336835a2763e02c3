/*
 * Draws the key to the picture's marks and the block of text with a robot's latest readings.
 * draw_key gathers the entries that apply from fixed tables and walks them from left to right:
 * draw_symbol paints each mark, label writes its text and hands back where the next entry starts.
 * readings_text turns a journey into lines without drawing anything, and draw_readings sets such
 * lines on a patch. Font, colour and line width stay in the cairo context, so the drawing
 * functions set what they need before they measure or paint.
 */
#include "observers/view_legend.h"

#include <cstdio>
#include <vector>

#include "wire/text.h"

namespace sim {
namespace {

// Channels run from 0 to 255 but cairo wants 0 to 1: a channel of 51 becomes 0.2.
void set_colour(cairo_t *cairo, world::Colour colour, double alpha = 1) {
  cairo_set_source_rgba(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                        alpha);
}

// The label after a symbol, and where the next entry starts.
double label(cairo_t *cairo, double x, double baseline, const char *text) {
  // Back to black, since draw_symbol has left the entry's own colour as the source.
  set_colour(cairo, {0, 0, 0});
  cairo_move_to(cairo, x, baseline);
  cairo_show_text(cairo, text);
  cairo_text_extents_t extents{};
  cairo_text_extents(cairo, text, &extents);
  // x_advance is how far the text moves the pen, spaces included; 18 more pixels keep the next
  // symbol apart.
  return x + extents.x_advance + 18;
}

// How an entry of the key shows its colour.
enum class Symbol { Start, Picture, Stall, EarlierPath, Line, Cone, Area, None };

struct KeyEntry {
  Symbol symbol;
  world::Colour colour;
  const char *text;
};

constexpr KeyEntry kAlwaysKeyed[] = {
    {Symbol::Start, kStartColour, "start"},
    {Symbol::Picture, kPictureMark, "picture"},
    {Symbol::Stall, kStallMark, "stalled"},
    {Symbol::EarlierPath, kEarlierPath, "earlier runs"},
};

constexpr KeyEntry kConesKeyed[] = {
    {Symbol::Cone, kObstacleCone, "obstacle (board)"},
    {Symbol::Cone, kInfraredCone, "infrared (body)"},
    {Symbol::Line, kLightSensor, "light"},
    {Symbol::None, {0, 0, 0}, "c: clear earlier runs"},
};

// With their strokes the widest symbols reach 13 pixels from x, which leaves 4 before the text.
constexpr double kSymbolWidth = 17;  // every symbol and the gap after it

// The entry's symbol in the kSymbolWidth pixels from x, centred on the row at y.
void draw_symbol(cairo_t *cairo, const KeyEntry &entry, double x, double y) {
  // The width persists in the context, so it is set afresh for each symbol; the earlier path and
  // the cone's outline override it below.
  cairo_set_line_width(cairo, 2);
  switch (entry.symbol) {
    case Symbol::Start:
      set_colour(cairo, entry.colour);
      // cairo_arc draws a line from the current point, if there is one, to the start of the arc,
      // and text shown before leaves one. A new sub-path keeps that line out of the circle.
      cairo_new_sub_path(cairo);
      cairo_arc(cairo, x + 6, y, 6, 0, 2 * world::kPi);
      cairo_stroke(cairo);
      break;
    case Symbol::Picture:
      set_colour(cairo, entry.colour);
      cairo_rectangle(cairo, x, y - 5, 10, 10);
      cairo_stroke(cairo);
      break;
    case Symbol::Stall:
      set_colour(cairo, entry.colour);
      cairo_move_to(cairo, x, y - 5);
      cairo_line_to(cairo, x + 10, y + 5);
      cairo_move_to(cairo, x + 10, y - 5);
      cairo_line_to(cairo, x, y + 5);
      cairo_stroke(cairo);
      break;
    case Symbol::EarlierPath:
      set_colour(cairo, entry.colour, 0.6);
      cairo_set_line_width(cairo, 3);
      cairo_move_to(cairo, x, y);
      cairo_line_to(cairo, x + 13, y);
      cairo_stroke(cairo);
      break;
    case Symbol::Line:
      set_colour(cairo, entry.colour);
      cairo_move_to(cairo, x, y);
      cairo_line_to(cairo, x + 13, y);
      cairo_stroke(cairo);
      break;
    case Symbol::Cone:
      cairo_move_to(cairo, x, y + 5);
      cairo_line_to(cairo, x + 12, y - 5);
      cairo_line_to(cairo, x + 12, y + 5);
      cairo_close_path(cairo);
      set_colour(cairo, entry.colour, 0.35);
      // A plain fill would clear the path; keeping it lets the same triangle be outlined more
      // strongly over its faint fill.
      cairo_fill_preserve(cairo);
      set_colour(cairo, entry.colour, 0.8);
      cairo_set_line_width(cairo, 1);
      cairo_stroke(cairo);
      break;
    case Symbol::Area:  // as the goals' areas are drawn
      cairo_rectangle(cairo, x, y - 6, 12, 12);
      set_colour(cairo, entry.colour, 0.25);
      cairo_fill_preserve(cairo);
      set_colour(cairo, entry.colour, 0.9);
      cairo_stroke(cairo);
      break;
    case Symbol::None:
      break;
  }
}

// A reading of 0 gives "0"; only a missing one gives "?".
std::string value_or_unknown(const std::optional<std::uint16_t> &value) {
  return value ? std::to_string(*value) : "?";
}

}  // namespace

void draw_key(cairo_t *cairo, double left, double top, double right, const KeyParts &parts) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, 12);
  std::vector<KeyEntry> entries(std::begin(kAlwaysKeyed), std::end(kAlwaysKeyed));
  if (parts.goals) {
    entries.push_back({Symbol::Area, kGoalMet, "goal met"});
    // parts.pending has an effect only when parts.goals is set too.
    if (parts.pending) {
      entries.push_back({Symbol::Area, kGoalPending, "goal not yet"});
    }
    entries.push_back({Symbol::Area, kGoalMissed, "goal missed"});
  }
  if (parts.cones) {
    entries.insert(entries.end(), std::begin(kConesKeyed), std::end(kConesKeyed));
  }
  double x = left, y = top;
  for (const KeyEntry &entry : entries) {
    cairo_text_extents_t extents{};
    cairo_text_extents(cairo, entry.text, &extents);
    const double width = kSymbolWidth + extents.x_advance;
    // With left 40 and right 440, an entry 80 wide at x 380 would end at 460, so it moves to x 40,
    // 20 pixels lower. An entry wider than the whole row stays where it is when it is first in its
    // row, as moving down would gain nothing. The gap after the text is not counted, so text may
    // end exactly at right.
    if (x > left && x + width > right) {
      x = left;
      y += 20;
    }
    draw_symbol(cairo, entry, x, y);
    x = label(cairo, x + kSymbolWidth, y + 4, entry.text);
  }
}

std::vector<std::string> readings_text(const std::string &name, const world::Journey &journey) {
  const world::Readings &seen = journey.readings;
  const auto pair_text = [](const std::optional<std::array<bool, 2>> &pair, const char *on,
                            const char *off) {
    // Both values are present or missing together, so one test covers the pair.
    if (!pair) {
      return std::string("? ?");
    }
    return std::string((*pair)[0] ? on : off) + " " + ((*pair)[1] ? on : off);
  };
  std::string light = "light ?";
  if (seen.light) {
    light = format("light %u %u %u", (*seen.light)[0], (*seen.light)[1], (*seen.light)[2]);
  }
  return {name, light,
          "infrared " + pair_text(seen.infrared, "near", "-") + "  line " +
              pair_text(seen.line, "dark", "light"),
          "obstacle " + value_or_unknown(seen.obstacle[0]) + " " +
              value_or_unknown(seen.obstacle[1]) + " " + value_or_unknown(seen.obstacle[2]) +
              (journey.stalled ? "  stalled" : "  free")};
}

void draw_readings(cairo_t *cairo, double x, double y, const std::vector<std::string> &lines) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, 11);
  constexpr double kLine = 13;
  double widest = 0;
  // The patch goes under the text, so the widest line has to be known before anything is painted.
  for (const std::string &line : lines) {
    cairo_text_extents_t extents{};
    cairo_text_extents(cairo, line.c_str(), &extents);
    widest = std::max(widest, extents.x_advance);
  }
  const double height = kLine * static_cast<double>(lines.size());
  cairo_set_source_rgba(cairo, 1, 1, 1, 0.8);
  cairo_rectangle(cairo, x - 3, y - height - 1, widest + 6, height + 4);
  cairo_fill(cairo);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           i == 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cairo, 0, 0, 0);
    // Baselines count down from the top of the block: four lines make it 52 high, with the first
    // baseline at y - 41 and the last at y - 2.
    cairo_move_to(cairo, x, y - height + kLine * static_cast<double>(i + 1) - 2);
    cairo_show_text(cairo, lines[i].c_str());
  }
}

}  // namespace sim
