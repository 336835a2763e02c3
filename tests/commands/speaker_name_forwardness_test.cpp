// Beeps, the robot's name and its forwardness, byte for byte against the scripted peer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "packet_case.h"
#include "scripted_peer.h"

using quomc_test::Bytes;
using quomc_test::capture_output;
using quomc_test::ScriptedPeer;

namespace {

using quomc_test::PacketCase;

// One fixture serves the speaker, name and forwardness suites below. Each case pairs a library
// call with the exact packets it must put on the link, so covering another command only takes
// another table entry.
class Packets : public testing::TestWithParam<PacketCase> {};

TEST_P(Packets, AreSentByteForByte) { quomc_test::expect_packets(GetParam()); }

// Converting a NaN to an integer is undefined in C++, so the case using this value pins the result
// to a duration of 0. At namespace scope the captureless lambdas can read it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Durations go out in milliseconds and both numbers go high byte first: 0.5 s is 500 = 0x01F4 and
// 880 Hz is 0x0370. Truncation shows at 0.0309 s, where 30.9 ms must become 30 and rounding would
// give 31. The two-tone form uses 0x72 and puts the second frequency where the single beep has
// 0xFF, as in 440 = 0x01B8 followed by 660 = 0x0294.
INSTANTIATE_TEST_SUITE_P(
    Speaker, Packets,
    testing::Values(PacketCase{"beep 0.5 s 880 Hz",
                               [] { rBeep(0.5, 880); },
                               {{0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0}}},
                    PacketCase{"beep duration is truncated, not rounded",
                               [] { rBeep(0.0309, 440); },
                               {{0x71, 0x00, 30, 0x01, 0xB8, 0xFF, 0, 0, 0}}},
                    PacketCase{"beep 0.9999 s truncates to 999 ms",
                               [] { rBeep(0.9999, 440); },
                               {{0x71, 0x03, 0xE7, 0x01, 0xB8, 0xFF, 0, 0, 0}}},
                    PacketCase{
                        "beep fields keep their low 16 bits",
                        [] { rBeep(70.0, 70000); },  // 70000 ms = 0x11170, 70000 Hz = 0x11170
                        {{0x71, 0x11, 0x70, 0x11, 0x70, 0xFF, 0, 0, 0}}},
                    PacketCase{"beep negative frequency is two's complement",
                               [] { rBeep(0.001, -1); },
                               {{0x71, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0, 0, 0}}},
                    PacketCase{"beep NaN duration counts as 0",
                               [] { rBeep(kNaN, 440); },
                               {{0x71, 0x00, 0x00, 0x01, 0xB8, 0xFF, 0, 0, 0}}},
                    PacketCase{"beep huge duration is capped, not undefined",
                               [] { rBeep(1e300, 440); },  // 0x7FFFFFFF keeps 0xFFFF
                               {{0x71, 0xFF, 0xFF, 0x01, 0xB8, 0xFF, 0, 0, 0}}},
                    PacketCase{"two-tone beep",
                               [] { rBeep2(1.0, 440, 660); },
                               {{0x72, 0x03, 0xE8, 0x01, 0xB8, 0x02, 0x94, 0xFF, 0x00}}},
                    PacketCase{"two-tone beep truncates its duration",
                               [] { rBeep2(0.0309, 0, 65535); },
                               {{0x72, 0x00, 30, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00}}}),
    quomc_test::CaseName());

// A name travels as two packets of eight characters, padded with zeros: "Scribbler" fills the 0x6E
// packet and leaves only its final r for 0x77. Both packets go out even when the second half, or
// the whole name, is empty. From sixteen characters on no zero is sent at all, so a reader cannot
// count on finding a terminator. The query case frees the result because rGetName hands ownership
// to its caller.
INSTANTIATE_TEST_SUITE_P(
    Name, Packets,
    testing::Values(PacketCase{"short name",
                               [] { rSetName("Ada"); },
                               {{0x6E, 'A', 'd', 'a', 0, 0, 0, 0, 0},
                                {0x77, 0, 0, 0, 0, 0, 0, 0, 0}}},
                    PacketCase{"empty name",
                               [] { rSetName(""); },
                               {{0x6E, 0, 0, 0, 0, 0, 0, 0, 0}, {0x77, 0, 0, 0, 0, 0, 0, 0, 0}}},
                    PacketCase{"exactly 8 characters",
                               [] { rSetName("Scribble"); },
                               {{0x6E, 'S', 'c', 'r', 'i', 'b', 'b', 'l', 'e'},
                                {0x77, 0, 0, 0, 0, 0, 0, 0, 0}}},
                    PacketCase{"nine characters",
                               [] { rSetName("Scribbler"); },
                               {{0x6E, 'S', 'c', 'r', 'i', 'b', 'b', 'l', 'e'},
                                {0x77, 'r', 0, 0, 0, 0, 0, 0, 0}}},
                    PacketCase{"20 characters send only the first 16, unterminated",
                               [] { rSetName("ABCDEFGHIJKLMNOPQRST"); },
                               {{0x6E, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
                                {0x77, 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}}},
                    PacketCase{"name queries",
                               [] { std::free(rGetName()); },
                               {{0x4E, 0, 0, 0, 0, 0, 0, 0, 0}, {0x40, 0, 0, 0, 0, 0, 0, 0, 0}}}),
    quomc_test::CaseName());

// The word is compared as a whole but without regard to letter case, so one trailing blank is
// enough to make it unknown. An empty packet list means that the call must leave the link
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Forwardness, Packets,
    testing::Values(
        PacketCase{"vimbo", [] { rSetForwardness("vimbo-forward"); }, {{0x80, 0x80}}},
        PacketCase{"scribbler", [] { rSetForwardness("scribbler-forward"); }, {{0x80, 0x00}}},
        PacketCase{"any letter case", [] { rSetForwardness("Vimbo-Forward"); }, {{0x80, 0x80}}},
        PacketCase{"upper case", [] { rSetForwardness("SCRIBBLER-FORWARD"); }, {{0x80, 0x00}}},
        PacketCase{"Txt form", [] { rSetForwardnessTxt("vImBo-FoRwArD"); }, {{0x80, 0x80}}},
        PacketCase{"unknown word sends nothing", [] { rSetForwardness("forward"); }, {}},
        PacketCase{"trailing blank is not ignored", [] { rSetForwardness("vimbo-forward "); }, {}},
        PacketCase{"query", [] { rGetForwardness(); }, {{0x5A, 0, 0, 0, 0}}}),
    quomc_test::CaseName());

// The twelve-character name has text for both halves. EXPECT_EXIT runs the block in a child
// process, so the library's exit does not end the test program.
TEST(Name, HalvesAreSentOneAfterTheOtherWithStateBlocks) {
  // The second packet must only be written once the first's echo and state block are read:
  // the peer closes after the first packet, and the library then dies reading, not writing.
  EXPECT_EXIT(
      {
        ScriptedPeer peer;
        peer.close_on(0x6E);
        rSetName("Ada Lovelace");
      },
      testing::ExitedWithCode(1), "^Error in receiving from the robot: the link was closed\n$");
}

// The two halves are the raw payloads for the 0x4E and 0x40 queries, eight bytes each. The
// expected text is what a C string reader sees, up to the first zero.
struct NameReply {
  const char *what;
  Bytes first, second;
  std::string expected;
};

class GetName : public testing::TestWithParam<NameReply> {};

TEST_P(GetName, JoinsTheHalvesIntoAnAllocatedText) {
  ScriptedPeer peer;
  peer.reply(0x4E, GetParam().first);
  peer.reply(0x40, GetParam().second);
  char *name = rGetName();
  // A null result must stop the test here, since building a std::string from it would be
  // undefined.
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), GetParam().expected);
  // With sixteen characters from the robot the terminator sits at index 16, so the allocation
  // needs at least 17 bytes.
  EXPECT_EQ(name[16], '\0');
  std::free(name);
}

// The gap case gives "A" although a B and eight Cs follow, because the first zero ends the text
// across both halves. An all-zero reply gives an allocated empty string, not null.
INSTANTIATE_TEST_SUITE_P(
    Name, GetName,
    testing::Values(
        NameReply{"short", {'A', 'd', 'a', 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, "Ada"},
        NameReply{"sixteen",
                  {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
                  {'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'},
                  "ABCDEFGHIJKLMNOP"},
        NameReply{"nothing", Bytes(8, 0), Bytes(8, 0), ""},
        NameReply{"gap in the first half", {'A', 0, 'B', 0, 0, 0, 0, 0}, Bytes(8, 'C'), "A"}),
    quomc_test::CaseName());

TEST(Forwardness, PrintsItsLineBeforeSending) {
  ScriptedPeer peer;
  // The printed line has fixed lower-case wording, however the caller spelled the direction.
  EXPECT_EQ(capture_output([] { rSetForwardness("VIMBO-FORWARD"); }).out,
            "setting vimbo forward\n");
  EXPECT_EQ(capture_output([] { rSetForwardness("scribbler-Forward"); }).out,
            "setting scribbler forward\n");
}

TEST(Forwardness, RefusesAnUnknownDirectionWithTheExact82Characters) {
  ScriptedPeer peer;
  const auto printed = capture_output([] { rSetForwardness("forward"); });
  const std::string refusal =
      "rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward";
  // This checks the literal above, so that an edit to it cannot quietly change the required
  // length.
  EXPECT_EQ(refusal.size(), 82u);
  // The comparison is exact, so the refusal ends without a newline.
  EXPECT_EQ(printed.err, refusal);
  EXPECT_EQ(printed.out, "");
  EXPECT_TRUE(peer.received().empty());
}

class ForwardnessReply : public testing::TestWithParam<std::pair<std::uint8_t, const char *>> {};

TEST_P(ForwardnessReply, OnlyDFMeansScribbler) {
  // The reply byte is not the byte used for setting: 0x00 sets scribbler-forward, yet a reply of
  // 0x00 reads as vimbo-forward.
  ScriptedPeer peer;
  peer.reply(0x5A, {GetParam().first});
  EXPECT_STREQ(rGetForwardness(), GetParam().second);
}

// 0xDE differs from 0xDF only in its lowest bit, which catches a comparison that looks at part of
// the byte. No name generator is passed, so the cases are known by their index.
INSTANTIATE_TEST_SUITE_P(
    Forwardness, ForwardnessReply,
    testing::Values(std::pair<std::uint8_t, const char *>{0xDF, "scribbler-forward"},
                    std::pair<std::uint8_t, const char *>{0x00, "vimbo-forward"},
                    std::pair<std::uint8_t, const char *>{0x80, "vimbo-forward"},
                    std::pair<std::uint8_t, const char *>{0xDE, "vimbo-forward"}));

}  // namespace
