// Which names are board serial numbers, and which text of them the neighbourhood is searched for.
// Seen from outside: rConnect finds, among the fake adapter's devices, the one whose name
// contains the search text.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "capture.h"
#include "case_name.h"
#include "fake_adapter.h"
#include "run_to_exit.h"
#include "scripted_peer.h"

namespace quomc_test {
namespace {

// One row of the table: the name given to rConnect and the text it should look for among the
// device names.
struct SerialCase {
  const char *what;
  std::string name;
  std::optional<std::string> search_text;  // none: the name is no serial number
};

// Resetting before each case drops what an earlier test scripted or recorded. Resetting afterwards
// closes a handle left open and forgets the link, whose peer is gone by then.
class SerialRules : public testing::TestWithParam<SerialCase> {
 protected:
  void SetUp() override { reset_fake_adapter(); }
  void TearDown() override { reset_fake_adapter(); }
};

// The two addresses exist only to tell which device was chosen.
constexpr char kDecoyAddress[] = "00:00:00:00:00:01";
constexpr char kBoardAddress[] = "00:00:00:00:00:02";

// Only a text equal to expected finds the board: the decoy, asked first, holds every shorter
// piece of expected, and the board's name holds expected and nothing more.
std::vector<FakeDevice> neighbourhood_for(const std::string &expected) {
  // For "123456" the decoy is named "12345|23456", so a search for "3456" stops at the decoy,
  // while one for "123456" passes it by. The bar keeps the halves from forming the full text where
  // they meet, as "111" and "111" would for "1111". The expected text must not be empty, or
  // substr(1) throws.
  const std::string decoy = expected.substr(0, expected.size() - 1) + "|" + expected.substr(1);
  return {{kDecoyAddress, decoy}, {kBoardAddress, expected}};
}

TEST_P(SerialRules, SearchesForExactlyTheSerialText) {
  const SerialCase &c = GetParam();
  // A name that is no serial number must end the process with status 1. The empty standard output
  // shows that no discovery began, because discovery announces itself there first.
  if (!c.search_text) {
    const Ended ended = run_to_exit([&] { rConnect(c.name.c_str()); });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "") << "no discovery";
    EXPECT_EQ(ended.err, "cannot find Bluetooth channel for " + c.name + "\n");
    return;
  }
  fake_adapter().devices = neighbourhood_for(*c.search_text);
  // The peer must outlive the rConnect call, since the fake adapter only borrows its descriptor as
  // the link.
  ScriptedPeer board;
  fake_adapter().link = board.client_descriptor();
  const Printed printed = capture_output([&] { rConnect(c.name.c_str()); });

  // The announcement repeats the name as the caller gave it, prefix and white space included, not
  // the text cut out of it.
  EXPECT_TRUE(
      printed.out.starts_with("Using Bluetooth to find connection address for " + c.name + "\n"))
      << printed.out;
  // Stops the test here when no connection was tried, because the next line reads the optional's
  // value.
  ASSERT_TRUE(fake_adapter().connection.has_value());
  // Too short a search text would have led to the decoy's address, and too long a one to no device
  // at all.
  EXPECT_EQ(fake_adapter().connection->address, kBoardAddress);
}

// The rows come in contrasts: white space is dropped at the end but counted at the front, and
// seven digits pass only after ZAKT. "ZAKT-1234567" must give "234567", so the board is called
// that and the decoy "23456|34567"; searching for all seven digits would match neither. "Vimbo
// 123456" likewise gives its last four digits, "3456".
INSTANTIATE_TEST_SUITE_P(
    Connect, SerialRules,
    testing::Values(SerialCase{"six digits", "123456", "123456"},
                    SerialCase{"six digits after ZAKT and a dash", "ZAKT-123456", "123456"},
                    SerialCase{"ZAKT with a trailing blank", "ZAKT123456 ", "123456"},
                    SerialCase{"six digits with a blank and a newline", "123456 \n", "123456"},
                    SerialCase{"six digits with tab, vertical tab, form feed, return",
                               "123456\t\v\f\r", "123456"},
                    SerialCase{"ZAKT takes the last six of more digits", "ZAKT-1234567", "234567"},
                    SerialCase{"four hexadecimal digits", "0B81", "0B81"},
                    SerialCase{"four hexadecimal digits in lower case", "1a2b", "1a2b"},
                    SerialCase{"Vimbo keeps the case of its digits", "Vimbo 0b81", "0b81"},
                    SerialCase{"Vimbo with a trailing newline", "Vimbo-12AF\n", "12AF"},
                    SerialCase{"six digits after Vimbo fall to the four-digit rule", "Vimbo 123456",
                               "3456"},
                    SerialCase{"seven digits", "1234567", std::nullopt},
                    SerialCase{"five digits", "12345", std::nullopt},
                    SerialCase{"a leading blank is counted", " 123456", std::nullopt},
                    SerialCase{"ZAKT is case-sensitive", "zakt-123456", std::nullopt},
                    SerialCase{"ZAKT with four hexadecimal digits", "ZAKT1A2B", std::nullopt},
                    SerialCase{"Vimbo is case-sensitive", "vimbo 0b81", std::nullopt},
                    SerialCase{"three hexadecimal digits", "0B8", std::nullopt},
                    SerialCase{"a letter past F", "0B8G", std::nullopt},
                    SerialCase{"a plain word", "robot", std::nullopt},
                    SerialCase{"only white space", " \n", std::nullopt},
                    SerialCase{"empty", "", std::nullopt}),
    CaseName());

}  // namespace
}  // namespace quomc_test
