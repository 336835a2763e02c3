/*
 * Keeps a robot's settings, answers and last commands as they come in and copies them into one
 * JSON object on demand. note() and snapshot() run on different threads and share one mutex, so a
 * snapshot never shows a command half noted.
 */
#include "observers/web/robot_notes.h"

#include "wire/text.h"

namespace sim::web {

RobotNotes::RobotNotes(const RobotState &initial, SecondsClock clock) : clock_(std::move(clock)) {
  // Needs no lock, as no other thread can know the object yet.
  keep_state(initial);
}

void RobotNotes::note(const LogEntry &entry, const RobotState &state) {
  const double now = clock_();
  const std::lock_guard lock(mutex_);
  keep_state(state);
  // A command without a reply leaves the earlier answer standing.
  if (!entry.reply.empty()) {
    answers_[entry.command] = entry.meaning;
  }
  commands_.emplace_back(now, entry.meaning);
  // The ninth command pushes out the first.
  if (commands_.size() > kCommandsKept) {
    commands_.pop_front();
  }
}

void RobotNotes::keep_state(const RobotState &state) {
  settings_ = {
      {"name", text_until_nul(state.name)},
      {"wheels", {state.first_wheel, state.second_wheel}},
      {"forwardness", state.forwardness == kVimboForward ? "vimbo-forward" : "scribbler-forward"},
      {"front_led", state.front_led},
      {"back_led", state.back_led},
      {"infrared_power", state.infrared_power},
  };
}

nlohmann::json RobotNotes::snapshot() const {
  const std::lock_guard lock(mutex_);
  nlohmann::json notes = settings_;
  notes["answers"] = answers_;
  nlohmann::json commands = nlohmann::json::array();
  for (const auto &[time, words] : commands_) {
    // Rounds to hundredths of a second: 12.3456 becomes 12.35.
    commands.push_back({std::round(time * 100) / 100, words});
  }
  notes["commands"] = std::move(commands);
  return notes;
}

}  // namespace sim::web
