// Every robot operation of QuomC.h and its counterpart in quomc/robot.h send the same bytes, given
// the same replies, and the counterpart leaves the link in step.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "quomc/robot.h"
#include "robot_handle.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// Runs each row of a table twice, first through the QuomC.h functions against a scripted peer,
// then through a robot handle against a second peer with the same replies queued, and compares the
// packets the two peers recorded. The classic run supplies the expected list, so no packet is
// written out by hand. A battery query with a known reply then follows on the handle's link, where
// a byte left unread by the call under test would spoil the reading. The values that the rows
// collect are not compared, only the traffic, the status and the printed output.
constexpr std::uint8_t kGetForwardness = 0x5A;
constexpr std::uint8_t kScribblerReply = 0xDF;

// A reply for the peer to give to the command with this first byte; the bytes are what follows,
// without the command itself.
struct QueuedReply {
  std::uint8_t command;
  Bytes bytes;
};

// The constructor lets a row leave out the replies. Both callables are std::function, so a row can
// give a lambda or a plain function such as quomc_stop, whose signature already fits.
struct CounterpartCase {
  CounterpartCase(const char *name, std::function<void()> classic_call,
                  std::function<int(quomc_robot *)> handle_call,
                  std::vector<QueuedReply> queued = {})
      : what(name),
        classic(std::move(classic_call)),
        handle(std::move(handle_call)),
        replies(std::move(queued)) {}

  // Kept as a pointer and not copied, so a row has to give a string that outlives the tests, such
  // as a literal.
  const char *what;
  std::function<void()> classic;  // the operation through QuomC.h
  // The same operation on a handle; its return value has to be the status, because the test
  // compares it with QUOMC_OK.
  std::function<int(quomc_robot *)> handle;
  std::vector<QueuedReply> replies;  // queued at the peer before the call
};

// GoogleTest finds this by the namespace of its argument, so it has to stay beside
// CounterpartCase; without it a failing row would be shown as raw bytes.
void PrintTo(const CounterpartCase &c, std::ostream *os) { *os << c.what; }

// Keeps the order of the list. An empty list leaves the peer as it was constructed.
void queue(ScriptedPeer &peer, const std::vector<QueuedReply> &replies) {
  for (const QueuedReply &reply : replies) {
    peer.reply(reply.command, reply.bytes);
  }
}

// The peer exists and has its replies before the operation starts, and its packets are copied out
// before it is destroyed. What the classic call prints is captured and dropped, since only the
// handle call has to be silent.
std::vector<Bytes> classic_packets(const CounterpartCase &c) {
  ScriptedPeer peer;
  queue(peer, c.replies);
  capture_output(c.classic);
  return peer.packets();
}

class Counterpart : public testing::TestWithParam<CounterpartCase> {};

TEST_P(Counterpart, SendsWhatItsQuomCHFunctionSends) {
  const CounterpartCase &c = GetParam();
  const std::vector<Bytes> expected = classic_packets(c);
  // Two empty lists would compare equal, so a row whose classic call sent nothing would pass
  // without testing anything.
  ASSERT_FALSE(expected.empty());

  // A second peer with its own copy of the replies: the first run has used up its own, and its
  // packets must not mix with these.
  PeerWithHandle link;
  queue(link.peer, c.replies);
  const Printed printed =
      capture_output([&] { EXPECT_EQ(c.handle(link.get()), QUOMC_OK) << quomc_last_error(); });
  // Compares whole lists, so the number of packets and their order have to agree as well as their
  // bytes.
  EXPECT_EQ(link.peer.packets(), expected);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");

  // Still in step: the next exchange gets its own reply.
  link.peer.clear_received();
  // The high byte comes first: 0x00, 0x92 is 0 * 256 + 146 = 146, which the conversion below turns
  // into about 695.86. A stale byte in front of it would give another number.
  link.peer.reply(0x59, {0x00, 0x92});
  double battery = 0;
  EXPECT_EQ(quomc_get_battery(link.get(), &battery), QUOMC_OK);
  EXPECT_DOUBLE_EQ(battery, 146 / 20.9813 * 100);
}

// Places for results, shared by the rows. They stand at namespace scope so that lambdas without
// captures can reach them; a later row simply overwrites what an earlier one left.
int values[3];
// One more than the information text, for the terminating null.
char text[QUOMC_INFO_LENGTH + 1];
int single;
double level;
// Receives a pointer that the rows do not free, unlike the name in got_name.
const char *keyword;
Picture picture;

// The name is handed over to the caller, who frees it. Starting from null keeps the free harmless
// if the call fails without storing anything.
int got_name(quomc_robot *robot) {
  char *name = nullptr;
  const int status = quomc_get_name(robot, &name);
  std::free(name);
  return status;
}

// Sends the battery query as a raw byte and collects its two reply bytes by hand. The receive runs
// only after a successful send, so the status returned is that of the first step that failed.
int sent_and_received(quomc_robot *robot) {
  const std::uint8_t query[] = {0x59};
  std::uint8_t reply[2];
  const int sent = quomc_send(robot, query, 1, 0, 0);
  return sent != QUOMC_OK ? sent : quomc_receive(robot, reply, 2);
}

// The same query and the same two-byte read as sent_and_received; the reply has to be read here
// too, so that the two runs make the same exchange.
void classic_sent_and_received() {
  const std::uint8_t query[] = {0x59};
  std::uint8_t reply[2];
  rSend(query, 1, 0, 0);
  rReceive(reply, 2);
}

// rConnect's greeting after the link is made.
void classic_greeting() {
  // The order of the notes counts, because quomc_greet has to produce the same packets in the same
  // sequence.
  for (int frequency : {784, 880, 698, 349, 523}) {
    rBeep(0.03, frequency);
  }
  // Only the query that this sends matters here; the name itself is released at once.
  std::free(rGetName());
  rSetForwardness("scribbler-forward");
}

// Answers one forwardness query with the Scribbler's value. The fast-forward rows that use it
// cover the other direction from the row without a queued reply.
const std::vector<QueuedReply> kScribblerForward = {{kGetForwardness, {kScribblerReply}}};

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, Counterpart,
    testing::Values(
        CounterpartCase{"greet", classic_greeting, quomc_greet},
        CounterpartCase{"send_and_receive", classic_sent_and_received, sent_and_received},
        CounterpartCase{"beep", [] { rBeep(0.25, 880); },
                        [](quomc_robot *r) { return quomc_beep(r, 0.25, 880); }},
        CounterpartCase{"beep2", [] { rBeep2(0.1, 440, 660); },
                        [](quomc_robot *r) { return quomc_beep2(r, 0.1, 440, 660); }},
        CounterpartCase{
            "set_name", [] { rSetName("Scribbler Sim of Room 12"); },
            [](quomc_robot *r) { return quomc_set_name(r, "Scribbler Sim of Room 12"); }},
        CounterpartCase{"get_name", [] { std::free(rGetName()); }, got_name},
        CounterpartCase{"set_forwardness_vimbo", [] { rSetForwardness("Vimbo-Forward"); },
                        [](quomc_robot *r) { return quomc_set_forwardness(r, "Vimbo-Forward"); }},
        CounterpartCase{
            "set_forwardness_txt", [] { rSetForwardnessTxt("scribbler-forward"); },
            [](quomc_robot *r) { return quomc_set_forwardness(r, "scribbler-forward"); }},
        CounterpartCase{"get_forwardness", [] { rGetForwardness(); },
                        [](quomc_robot *r) { return quomc_get_forwardness(r, &keyword); }},
        // rMotors takes the right wheel first, quomc_motors the left.
        CounterpartCase{"motors", [] { rMotors(-0.5, 2.0); },
                        [](quomc_robot *r) { return quomc_motors(r, 2.0, -0.5); }},
        CounterpartCase{"stop", [] { rStop(); }, quomc_stop},
        CounterpartCase{"hard_stop", [] { rHardStop(); }, quomc_hard_stop},
        CounterpartCase{"forward", [] { rForward(0.5, 0.01); },
                        [](quomc_robot *r) { return quomc_forward(r, 0.5, 0.01); }},
        CounterpartCase{"forward_untimed", [] { rForward(0.5, -1); },
                        [](quomc_robot *r) { return quomc_forward(r, 0.5, -1); }},
        CounterpartCase{"backward", [] { rBackward(0.3, 0.01); },
                        [](quomc_robot *r) { return quomc_backward(r, 0.3, 0.01); }},
        CounterpartCase{"turn_left", [] { rTurnLeft(0.7, 0.01); },
                        [](quomc_robot *r) { return quomc_turn_left(r, 0.7, 0.01); }},
        CounterpartCase{"turn_right", [] { rTurnRight(0.7, -1); },
                        [](quomc_robot *r) { return quomc_turn_right(r, 0.7, -1); }},
        CounterpartCase{"turn_speed", [] { rTurnSpeed("LEFT", 0.2, 0.01); },
                        [](quomc_robot *r) { return quomc_turn_speed(r, "LEFT", 0.2, 0.01); }},
        CounterpartCase{"fast_forward_vimbo", [] { rFastForward(0.01); },
                        [](quomc_robot *r) { return quomc_fast_forward(r, 0.01); }},
        CounterpartCase{"fast_forward_scribbler", [] { rFastForward(0.01); },
                        [](quomc_robot *r) { return quomc_fast_forward(r, 0.01); },
                        kScribblerForward},
        CounterpartCase{"fast_forward_untimed", [] { rFastForward(-1); },
                        [](quomc_robot *r) { return quomc_fast_forward(r, -1); },
                        kScribblerForward},
        CounterpartCase{"lights_all", [] { rGetLightsAll(values, 2); },
                        [](quomc_robot *r) { return quomc_get_lights_all(r, 2, values); }},
        CounterpartCase{
            "light_txt", [] { rGetLightTxt("Middle", 3); },
            [](quomc_robot *r) { return quomc_get_light_txt(r, "Middle", 3, &single); }},
        CounterpartCase{"ir_all", [] { rGetIRAll(values, 2); },
                        [](quomc_robot *r) { return quomc_get_ir_all(r, 2, values); }},
        CounterpartCase{"ir_txt", [] { rGetIRTxt("right", 1); },
                        [](quomc_robot *r) { return quomc_get_ir_txt(r, "right", 1, &single); }},
        CounterpartCase{"line", [] { rGetLine(values, 3); },
                        [](quomc_robot *r) { return quomc_get_line(r, 3, values); }},
        CounterpartCase{"stall", [] { rGetStall(2); },
                        [](quomc_robot *r) { return quomc_get_stall(r, 2, &single); }},
        CounterpartCase{"led_front_on", [] { rSetLEDFront(1); },
                        [](quomc_robot *r) { return quomc_set_led_front(r, 1); }},
        CounterpartCase{"led_front_off", [] { rSetLEDFront(0); },
                        [](quomc_robot *r) { return quomc_set_led_front(r, 0); }},
        CounterpartCase{"led_back", [] { rSetLEDBack(0.5); },
                        [](quomc_robot *r) { return quomc_set_led_back(r, 0.5); }},
        CounterpartCase{"ir_power", [] { rSetIRPower(300); },
                        [](quomc_robot *r) { return quomc_set_ir_power(r, 300); }},
        CounterpartCase{"battery", [] { rGetBattery(); },
                        [](quomc_robot *r) { return quomc_get_battery(r, &level); }},
        CounterpartCase{
            "obstacle_txt", [] { rGetObstacleTxt("center", 2); },
            [](quomc_robot *r) { return quomc_get_obstacle_txt(r, "center", 2, &single); }},
        CounterpartCase{"obstacle_all", [] { rGetObstacleAll(values, 2); },
                        [](quomc_robot *r) { return quomc_get_obstacle_all(r, 2, values); }},
        CounterpartCase{
            "bright_txt", [] { rGetBrightTxt("right", 2); },
            [](quomc_robot *r) { return quomc_get_bright_txt(r, "right", 2, &single); }},
        CounterpartCase{"bright_all", [] { rGetBrightAll(values, 1); },
                        [](quomc_robot *r) { return quomc_get_bright_all(r, 1, values); }},
        CounterpartCase{"info", [] { rGetInfo(text); },
                        [](quomc_robot *r) { return quomc_get_info(r, text); }},
        CounterpartCase{"take_picture", [] { picture = rTakePicture(); },
                        [](quomc_robot *r) { return quomc_take_picture(r, &picture); }}),
    CaseName());

}  // namespace
}  // namespace quomc_test
