// A picture shown while a signal arrives every millisecond. Its JPEG is larger than a pipe
// holds, so the writes that feed it to the viewer block, are interrupted again and again, and
// must each be resumed; the camera's own pictures compress too small for that.
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "picture_tools.h"
#include "processes.h"
#include "capture.h"
#include "fake_viewer_on_path.h"
#include "signal_storm.h"

namespace {

class EnduranceDisplay : public testing::Test {
 protected:
  // A viewer left behind would end later, in the middle of the other tests' counts.
  void TearDown() override { quomc_test::end_child_processes(); }
};

TEST_F(EnduranceDisplay, ShowsALargePictureWholeThroughASignalStorm) {
  const quomc_test::ScratchDir record;
  const quomc_test::FakeViewerOnPath viewer(record.path());
  const auto noise = quomc_test::noise_picture(11);
  const std::string expected = record.file("expected.jpg");
  rSavePicture(*noise, expected.c_str());
  const std::vector<pid_t> children_before = quomc_test::child_processes();

  quomc_test::Printed printed;
  {
    const quomc_test::SignalStorm storm;
    printed = quomc_test::capture_output([&] { rDisplayPicture(*noise, 1, "storm"); });
  }

  EXPECT_EQ(printed.err, "");
  EXPECT_TRUE(quomc_test::read_file(record.file("input.jpg")) == quomc_test::read_file(expected))
      << "the viewer was not given the whole picture";
  EXPECT_EQ(quomc_test::child_processes(), children_before) << "the viewer was left behind";
}

}  // namespace
