// The hand-over between the reader thread and a requester: the time limit on
// blocking reads.

#include "tws/subscription.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kelvaro::tws {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SubscriptionTimeLimit, AnAnswerThatNeverComesEndsTheWaitWithTheGivenError) {
    Subscription answer;
    answer.push(AccountSummaryEnd{7});
    answer.end_waits_at(Clock::now() + 50ms, model::Error::io("no answer"));

    // What already arrived is still read.
    auto first = answer.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<AccountSummaryEnd>(*first));

    const auto started = Clock::now();
    EXPECT_FALSE(answer.next());
    EXPECT_GE(Clock::now() - started, 40ms);
    ASSERT_TRUE(answer.error());
    EXPECT_EQ(answer.error()->text(), "no answer");
    EXPECT_TRUE(answer.ended());

    // A message late for the limit is not taken for a fresh answer.
    answer.push(AccountSummaryEnd{7});
    EXPECT_FALSE(answer.try_next());
}

TEST(SubscriptionTimeLimit, AMessageInTimeIsDeliveredAndLeavesNoError) {
    Subscription answer;
    answer.end_waits_at(Clock::now() + 5s, model::Error::io("no answer"));
    std::jthread reader_thread([&answer] {
        std::this_thread::sleep_for(20ms);
        answer.push(AccountSummaryEnd{7});
    });
    auto message = answer.next();
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<AccountSummaryEnd>(*message));
    EXPECT_FALSE(answer.error());
    EXPECT_FALSE(answer.ended());
}

}  // namespace
}  // namespace kelvaro::tws
