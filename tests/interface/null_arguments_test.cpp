// The header's whole list, with NULL for every pointer argument: no call crashes, each one
// refuses with a message or ends the process the way its family ends on a failure. And no C++
// exception ever leaves the library: the test binary makes operator new fail on demand.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <new>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "scripted_peer.h"

namespace {
// Passes null for pointer arguments of the C interface and checks how each call ends. Refusals
// that return run in this process with output captured, and the scripted peer must have received
// nothing; calls that end the process run in a child that must exit with 1. The flag here serves
// the last two tests through the replaced operator new: it makes one allocation throw, or stays
// set to show that nothing was allocated. Set it right before the call under test, since the next
// plain operator new uses it up.
std::atomic<bool> new_fails{false};
}  // namespace

// Allocations go to the operator new that would have served them (the sanitizers' one under
// the sanitizers), so that every delete still matches.
void *operator new(std::size_t size) {
  using New = void *(std::size_t);
  // _Znwm is the mangled name of operator new(unsigned long), the type of std::size_t on 64-bit
  // Linux. The static keeps the address after the first lookup.
  static New *const next = reinterpret_cast<New *>(dlsym(RTLD_NEXT, "_Znwm"));
  // exchange() reads and clears the flag in one step, so one allocation fails for each arming and
  // the code that handles the exception can allocate again.
  if (new_fails.exchange(false)) {
    throw std::bad_alloc();
  }
  return next(size);
}

namespace {

using quomc_test::capture_output;
using quomc_test::ScriptedPeer;

// calloc() gives zeroed pixels without passing through operator new, so it does not use up the
// flag. The one picture is shared between the cases and never freed.
Picture *a_picture() {
  static Picture *picture = [] {
    auto *made = static_cast<Picture *>(std::calloc(1, sizeof(Picture)));
    made->height = 192;
    made->width = 256;
    return made;
  }();
  return picture;
}

struct NullArgumentCase {
  const char *what;
  std::function<void()> call;
  std::string err;
  std::string out = "";
};

class NullArgument : public testing::TestWithParam<NullArgumentCase> {};

TEST_P(NullArgument, IsRefusedAndNothingIsSent) {
  const NullArgumentCase &c = GetParam();
  ScriptedPeer peer;
  const quomc_test::Printed printed = capture_output(c.call);
  EXPECT_EQ(printed.err, c.err);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_TRUE(peer.packets().empty());
}

const std::string kUnknownDirection =
    "rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward";

INSTANTIATE_TEST_SUITE_P(
    Interface, NullArgument,
    testing::Values(
        NullArgumentCase{"rSetName", [] { rSetName(nullptr); }, "rSetName: no name given\n"},
        NullArgumentCase{"rSetForwardness", [] { rSetForwardness(nullptr); }, kUnknownDirection},
        NullArgumentCase{"rSetForwardnessTxt", [] { rSetForwardnessTxt(nullptr); },
                         kUnknownDirection},
        NullArgumentCase{
            "rTurnSpeed", [] { rTurnSpeed(nullptr, 1.0, 1.0); }, "",
            "error: rTurnSpeed takes either left or right. Received parameter: (null) \n"},
        NullArgumentCase{"rGetLightsAll", [] { rGetLightsAll(nullptr, 3); },
                         "rGetLightsAll: no array given\n"},
        NullArgumentCase{"rGetLightTxt", [] { EXPECT_EQ(rGetLightTxt(nullptr, 3), -1); }, ""},
        NullArgumentCase{"rGetIRAll", [] { rGetIRAll(nullptr, 3); }, "rGetIRAll: no array given\n"},
        NullArgumentCase{"rGetIRTxt", [] { EXPECT_EQ(rGetIRTxt(nullptr, 3), -1); }, ""},
        NullArgumentCase{"rGetLine", [] { rGetLine(nullptr, 3); }, "rGetLine: no array given\n"},
        NullArgumentCase{"rGetObstacleTxt", [] { EXPECT_EQ(rGetObstacleTxt(nullptr, 3), -1); }, ""},
        NullArgumentCase{"rGetObstacleAll", [] { rGetObstacleAll(nullptr, 3); },
                         "rGetObstacleAll: no array given\n"},
        NullArgumentCase{"rGetBrightTxt", [] { EXPECT_EQ(rGetBrightTxt(nullptr, 3), -1); }, ""},
        NullArgumentCase{"rGetBrightAll", [] { rGetBrightAll(nullptr, 3); },
                         "rGetBrightAll: no array given\n"},
        NullArgumentCase{"rGetInfo", [] { rGetInfo(nullptr); }, "rGetInfo: no array given\n"},
        NullArgumentCase{"write_JPEG_file",
                         [] { write_JPEG_file(192, 256, nullptr, 100, *a_picture()); },
                         "write_JPEG_file: no output stream\n"},
        NullArgumentCase{"read_JPEG_file path",
                         [] {
                           int height = 0;
                           int width = 0;
                           EXPECT_EQ(read_JPEG_file(nullptr, &height, &width), nullptr);
                         },
                         "can't open (null)\n"},
        NullArgumentCase{"rLoadPicture",
                         [] {
                           // A failed load still returns a picture of the usual height; the zero
                           // at [10][10] is a sample of its pixels.
                           const Picture loaded = rLoadPicture(nullptr);
                           EXPECT_EQ(loaded.height, 192);
                           EXPECT_EQ(loaded.pixels[10][10].red, 0);
                         },
                         "can't open (null)\n"},
        NullArgumentCase{"put_scanline_someplace destination",
                         [] {
                           // In this row and the next two, one pointer is null and the others are
                           // valid, so each check is reached on its own. The position must also
                           // stay at 0, as nothing was copied.
                           const unsigned char row[3] = {1, 2, 3};
                           int position = 0;
                           put_scanline_someplace(nullptr, row, 3, &position);
                           EXPECT_EQ(position, 0);
                         },
                         "put_scanline_someplace: no buffer, row or position given\n"},
        NullArgumentCase{"put_scanline_someplace row",
                         [] {
                           unsigned char destination[3] = {};
                           int position = 0;
                           put_scanline_someplace(destination, nullptr, 3, &position);
                         },
                         "put_scanline_someplace: no buffer, row or position given\n"},
        NullArgumentCase{"put_scanline_someplace position",
                         [] {
                           unsigned char destination[3] = {};
                           const unsigned char row[3] = {1, 2, 3};
                           put_scanline_someplace(destination, row, 3, nullptr);
                         },
                         "put_scanline_someplace: no buffer, row or position given\n"}),
    quomc_test::CaseName());

TEST(NullArgument, ReadJpegFileWithoutPlacesForTheSizeStillDecodes) {
  char path[] = "/tmp/quomc-null-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  rSavePicture(*a_picture(), path);
  unsigned char *rgb = read_JPEG_file(path, nullptr, nullptr);
  EXPECT_NE(rgb, nullptr);
  // The decoded pixels belong to the caller and are released with free(), not delete.
  std::free(rgb);
  unlink(path);
}

struct EndingCase {
  const char *what;
  std::function<void()> call;
  const char *message;  // the whole of standard error, as a regular expression
};

class NullArgumentEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(NullArgumentEnding, EndsTheProcessLikeItsFamily) {
  // EXPECT_EXIT runs the call in a child process, so the test program goes on. It looks for the
  // pattern anywhere in standard error, which is why the patterns carry ^ and $ and escape their
  // parentheses.
  EXPECT_EXIT(GetParam().call(), testing::ExitedWithCode(1), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Interface, NullArgumentEnding,
    testing::Values(EndingCase{"rConnect", [] { rConnect(nullptr); },
                               "^error opening communication channel \\(null\\)\n$"},
                    EndingCase{"rSend",
                               [] {
                                 ScriptedPeer peer;
                                 rSend(nullptr, 9, 1, 1);
                               },
                               "^Error in sending command over Bluetooth\n: Bad address\n$"},
                    EndingCase{"rReceive",
                               [] {
                                 ScriptedPeer peer;
                                 rReceive(nullptr, 2);
                               },
                               "^Error in receiving from the robot: Bad address\n$"},
                    EndingCase{"rSavePicture", [] { rSavePicture(*a_picture(), nullptr); },
                               "^can't open \\(null\\)\n$"},
                    EndingCase{"my_error_exit", [] { my_error_exit(nullptr); },
                               "^my_error_exit: no libjpeg object given\n$"}),
    quomc_test::CaseName());

TEST(NoException, LeavesTheLibraryButEndsTheProcessWithAMessage) {
  // At 32 characters the path exceeds the inline buffer of the common std::string implementations,
  // so a copy of it must allocate.
  const char *const path = "/tmp/quomc-no-exception-test.jpg";
  std::FILE *old = std::fopen(path, "w");
  ASSERT_NE(old, nullptr);
  std::fputs("an old picture", old);
  std::fclose(old);
  EXPECT_EXIT(
      {
        const Picture *picture = a_picture();
        new_fails = true;
        // The names of the file it replaces and of the temporary file need memory.
        rSavePicture(*picture, path);
      },
      testing::ExitedWithCode(1), "^rSavePicture: std::bad_alloc\n$");
  unlink(path);
}

// Commands that take a name compare it without making a copy: with operator new failing, they
// still reach the robot, and the failure stays armed.
TEST(NoAllocation, CommandsThatTakeANameCopyNothing) {
  // A left turn at 0.5 gives the speeds 100 + 50 and 100 - 50.
  const std::vector<std::uint8_t> motors{0x6D, 150, 50, 0xFF, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> light_left{0x43, 0, 0, 0, 0, 0, 0, 0, 0};
  // The answers are built and sent before the first command, since one thread plays both sides and
  // these vectors must not allocate once the flag is set. They hold 9 + 11 bytes for the motors, 3
  // times 9 + 2 for the light and 2 for the obstacle, 55 in all; rSetForwardness() gets no answer.
  std::vector<std::uint8_t> answers = motors;
  answers.resize(answers.size() + 11);  // the state block
  for (int sample = 0; sample < 3; ++sample) {
    answers.insert(answers.end(), light_left.begin(), light_left.end());
    // Each sample is 0x0100, so three of them must read as 256 and not as their sum.
    answers.insert(answers.end(), {0x01, 0x00});
  }
  answers.insert(answers.end(), {0x00, 0x07});  // the middle obstacle reading
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ASSERT_EQ(::send(ends[1], answers.data(), answers.size(), 0),
            static_cast<ssize_t>(answers.size()));
  rSetConnection(ends[0]);

  new_fails = true;
  // The mixed spellings here and below also show that names match without regard to case.
  rSetForwardness("Scribbler-Forward");
  rTurnSpeed("LEFT", 0.5, -1);
  const int light = rGetLightTxt("Left", 3);
  const int obstacle = rGetObstacleTxt("Middle", 1);
  // An allocation in the four commands would have cleared the flag. Reading it with exchange()
  // also disarms it before the expectations, which may allocate themselves.
  const bool still_armed = new_fails.exchange(false);

  EXPECT_TRUE(still_armed);
  EXPECT_EQ(light, 256);
  EXPECT_EQ(obstacle, 7);
  std::uint8_t sent[64] = {};
  const ssize_t got = ::recv(ends[1], sent, sizeof sent, MSG_DONTWAIT);
  // Two bytes for the forwardness, 9 for the motors, 27 for three light samples and 1 for the
  // obstacle make 39.
  EXPECT_EQ(got, 2 + 9 + 3 * 9 + 1);
  EXPECT_EQ(sent[0], 0x80);
  EXPECT_EQ(sent[1], 0x00);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
