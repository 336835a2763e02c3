// Which limit ended a wait: the wait's own timeout, or the deadline of the whole exchange. A
// process that runs late (a loaded machine) finds both passed; the one that came first counts.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/descriptor_io.h"

using quomc::Deadline;

namespace {

struct DeadlineCase {
  const char *name;
  long long own_milliseconds;
  long long exchange_milliseconds;
  bool exchange_ended_it;
};

class WhichLimit : public testing::TestWithParam<DeadlineCase> {};

TEST_P(WhichLimit, IsTheOneThatCameFirst) {
  const DeadlineCase &limits = GetParam();
  Deadline exchange(limits.exchange_milliseconds);
  Deadline wait(limits.own_milliseconds, &exchange);
  wait.remaining();    // the first wait starts both clocks
  usleep(600 * 1000);  // and the process runs again only after both ends
  EXPECT_EQ(wait.remaining(), 0);
  EXPECT_EQ(wait.outer_passed(), limits.exchange_ended_it);
}

INSTANTIATE_TEST_SUITE_P(Deadline, WhichLimit,
                         testing::Values(DeadlineCase{"own_timeout_first", 100, 400, false},
                                         DeadlineCase{"exchange_first", 400, 100, true},
                                         DeadlineCase{"no_exchange_limit", 100, -1, false},
                                         DeadlineCase{"no_own_limit", -1, 100, true}),
                         [](const testing::TestParamInfo<DeadlineCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
