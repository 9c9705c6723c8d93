// The settings that a check of parameters hands to the value types while a
// run is claimed: only the holder's check of its run's own sets at its
// start hands them over; every other check, in the holder's thread outside
// that start or in another thread, is refused.

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Util/RunClaim.hpp"

namespace
{

using QARNO_4_0_0::RunClaim;

/// Whether a hand-over runs, asked in the calling thread.
bool handsOver()
{
    bool ran = false;
    const bool answer = RunClaim::whileUnclaimed([&ran] { ran = true; });
    EXPECT_EQ(answer, ran);
    return answer;
}

/// Whether a hand-over runs, asked in a thread of its own, marked as a
/// start's check or not.
bool handsOverInAnotherThread(bool marked)
{
    bool answer = true;
    std::thread(
        [&]
        {
            if (marked)
            {
                const RunClaim::OwnStart start;
                answer = handsOver();
            }
            else
            {
                answer = handsOver();
            }
        })
        .join();
    return answer;
}

/// The run, claimed by the calling thread for the life of this object.
class ClaimedRun
{
public:
    ClaimedRun() : _taken(RunClaim::Answer::TAKEN == RunClaim::claim()) {}
    ~ClaimedRun()
    {
        if (_taken)
        {
            RunClaim::giveUp();
        }
    }
    ClaimedRun(const ClaimedRun&) = delete;
    ClaimedRun& operator=(const ClaimedRun&) = delete;
    bool taken() const { return _taken; }

private:
    bool _taken;
};

TEST(RunClaim, OnlyTheHoldersCheckInItsOwnStartHandsOverWhileTheRunIsClaimed)
{
    // Twice in one process: the mark and the claim leave nothing behind.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_TRUE(handsOver());
        EXPECT_TRUE(handsOverInAnotherThread(false));
        {
            const ClaimedRun run;
            ASSERT_TRUE(run.taken());
            EXPECT_FALSE(handsOver());
            {
                const RunClaim::OwnStart start;
                EXPECT_TRUE(handsOver());
                {
                    const RunClaim::OwnStart nested;
                    EXPECT_TRUE(handsOver());
                }
                EXPECT_TRUE(handsOver());
                // The mark is the holder's thread's: another thread, marked
                // or not, still leaves the run's settings alone.
                EXPECT_FALSE(handsOverInAnotherThread(false));
                EXPECT_FALSE(handsOverInAnotherThread(true));
            }
            // After its start, the holder's own checks are refused too (a
            // set checked inside the run's evaluator).
            EXPECT_FALSE(handsOver());
        }
        // Unclaimed, a mark changes nothing.
        const RunClaim::OwnStart start;
        EXPECT_TRUE(handsOver());
        EXPECT_TRUE(handsOverInAnotherThread(true));
    }
}

} // namespace
