// The mesh update between two MADS mega-iterations: the success computed
// from the barrier's references, what it does to the frame and its
// messages.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/Mads/GMesh.hpp"
#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Algos/Mads/MadsUpdate.hpp"
#include "Eval/Barrier.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::EvcHarness;
using QarnoTest::infoMessagesOf;
using QarnoTest::MadsUnderTest;
using QarnoTest::makeMadsPoint;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;

// Expected change of the delta frame size across one update: SAME compares the whole array for
// equality, LARGER and SMALLER look at each of the two components.
enum class Frame
{
    SAME,
    LARGER,
    SMALLER
};

// One update scenario: the barrier's current points, the references the update compares them with,
// the success type handed to the mega-iteration, and what the output and frame must show
// afterwards.
struct UpdateCase
{
    std::string name;
    // Points passed to the Barrier constructor; the references are set apart from them, so a case
    // can have current points without references or the other way round.
    std::vector<EvalPoint> barrierPoints;
    std::shared_ptr<EvalPoint> refFeas;
    std::shared_ptr<EvalPoint> refInf;
    // Success type given to the mega-iteration; when it differs from the success the update
    // computes from the references, a warning is expected and the computed one decides the frame.
    SuccessType megaSuccess;
    std::vector<std::string> messages;
    // Substrings that must not appear, so each case pins down exactly one of the three iteration
    // verdicts.
    std::vector<std::string> absentMessages;
    Frame frame;
};

// Copies the point into a new shared pointer, the form the barrier's reference setters take.
std::shared_ptr<EvalPoint> ref(const EvalPoint& point)
{
    return std::make_shared<EvalPoint>(point);
}

using QarnoTest::contains;

TEST(MadsUpdate, SuccessDecidesTheFrame)
{
    // Points are given as (coordinates, f, c) with h = c^2 for c > 0.
    const EvalPoint feas = makeMadsPoint({1, 1}, 5, 0, {1, 1});
    // The last argument is the point it came from: (1,1) to (2,1) gives the expected direction 1
    // 0, and f = 3 below 5 makes it a success.
    const EvalPoint betterFeas = makeMadsPoint({2, 1}, 3, 0, {1, 1});
    const EvalPoint inf = makeMadsPoint({0, 0}, 1, 2, {0, 0});
    // Against inf (f = 1, h = 4) this has h = 1 but f = 2, so it improves h without dominating,
    // and the frame stays the same.
    const EvalPoint improvingInf = makeMadsPoint({0, 1}, 2, 1, {0, 0});
    // Here f = 0.5 and h = 1 are both below inf's f = 1 and h = 4, so it dominates: a success that
    // enlarges the frame.
    const EvalPoint dominatingInf = makeMadsPoint({0, 1}, 0.5, 1, {0, 0});
    // Made from (0,0), so the direction printed is 1 1 when it becomes the first feasible point
    // after only the infeasible reference existed.
    const EvalPoint feasFromInf = makeMadsPoint({1, 1}, 5, 0, {0, 0});
    const std::string successful = "Last Iteration Successful.";
    const std::string improving = "Last Iteration Improving. Delta remains the same.";
    const std::string unsuccessful = "Last Iteration Unsuccessful. Refine Delta.";

    const std::vector<UpdateCase> cases = {
        {"first update",
         {feas},
         nullptr,
         nullptr,
         SuccessType::NOT_EVALUATED,
         {"delta mesh  size = ", "Delta frame size = "},
         {successful, improving, unsuccessful},
         Frame::SAME},
        {"better feasible point",
         {betterFeas},
         ref(feas),
         nullptr,
         SuccessType::NOT_EVALUATED,
         {"New direction 1 0", successful},
         {improving, unsuccessful},
         Frame::LARGER},
        {"same feasible point",
         {feas},
         ref(feas),
         nullptr,
         SuccessType::NOT_EVALUATED,
         {unsuccessful},
         {successful, improving},
         Frame::SMALLER},
        {"improving infeasible point",
         {feas, improvingInf},
         ref(feas),
         ref(inf),
         SuccessType::NOT_EVALUATED,
         {"New direction 0 1", improving},
         {successful, unsuccessful},
         Frame::SAME},
        {"dominating infeasible point",
         {feas, dominatingInf},
         ref(feas),
         ref(inf),
         SuccessType::NOT_EVALUATED,
         {"New direction 0 1", successful},
         {improving, unsuccessful},
         Frame::LARGER},
        {"first feasible point",
         {feasFromInf},
         nullptr,
         ref(inf),
         SuccessType::NOT_EVALUATED,
         {"New direction 1 1", successful},
         {improving, unsuccessful},
         Frame::LARGER},
        // A point that no step made (the starting point of a sub-problem
        // evaluated again without the cache, better through noise) comes
        // from the reference it improves; before, the run ended in "Update
        // cannot compute new direction for successful point: pointFromPtr
        // is NULL".
        {"better feasible point that no step made",
         {makeMadsPoint({2, 1}, 3, 0)},
         ref(feas),
         nullptr,
         SuccessType::NOT_EVALUATED,
         {"New direction 1 0", successful},
         {improving, unsuccessful},
         Frame::LARGER},
        {"first feasible point that no step made, without a reference to come from",
         {makeMadsPoint({1, 1}, 5, 0)},
         nullptr,
         ref(inf),
         SuccessType::NOT_EVALUATED,
         {"Delta frame size = "},
         {"New direction", successful, improving, unsuccessful},
         Frame::SAME},
        {"success type of the mega-iteration differs",
         {feas},
         ref(feas),
         nullptr,
         SuccessType::FULL_SUCCESS,
         {"Warning: MegaIteration success type: Full success (dominating). Is different than "
          "computed success type: Failure\nRef best feasible:   ",
          unsuccessful},
         {successful},
         Frame::SMALLER},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        EvcHarness run;
        MadsUnderTest madsRun(2);
        auto barrier = std::make_shared<Barrier>(INF, Point(2), EvalType::BB, c.barrierPoints);
        barrier->setRefBestFeas(c.refFeas);
        barrier->setRefBestInf(c.refInf);
        auto mesh = std::make_shared<GMesh>(madsRun.params->get_pb_params());
        const ArrayOfDouble frameBefore = mesh->getDeltaFrameSize();
        // The mega-iteration holds the barrier, the mesh and the case's success type; MadsUpdate
        // reads them through it, which is why the update is built with the mega-iteration as
        // parent.
        MadsMegaIteration mega(madsRun.mads.get(), 0, barrier, mesh, c.megaSuccess);

        // Gathers the info output of start, run and end, called in that order on one update.
        const std::string out = infoMessagesOf(
            [&]
            {
                MadsUpdate update(&mega);
                update.start();
                EXPECT_TRUE(update.run());
                update.end();
            });
        for (const auto& message : c.messages)
        {
            EXPECT_TRUE(contains(out, message)) << message << "\n" << out;
        }
        for (const auto& message : c.absentMessages)
        {
            EXPECT_FALSE(contains(out, message)) << message << "\n" << out;
        }

        const ArrayOfDouble frameAfter = mesh->getDeltaFrameSize();
        switch (c.frame)
        {
        case Frame::SAME:
            EXPECT_EQ(frameBefore, frameAfter);
            break;
        case Frame::LARGER:
            // LARGER means at least one component grew and none shrank.
            EXPECT_TRUE(frameAfter[0] > frameBefore[0] || frameAfter[1] > frameBefore[1]);
            EXPECT_TRUE(frameAfter[0] >= frameBefore[0] && frameAfter[1] >= frameBefore[1]);
            break;
        case Frame::SMALLER:
            // SMALLER only requires one component to shrink.
            EXPECT_TRUE(frameAfter[0] < frameBefore[0] || frameAfter[1] < frameBefore[1]);
            break;
        }

        // The current best points are the references of the next update.
        ASSERT_NE(nullptr, barrier->getRefBestFeas());
        // Compared by value. This holds in every case, including those that began without a
        // feasible reference, so the update always leaves one set.
        EXPECT_EQ(*barrier->getFirstXFeas(), *barrier->getRefBestFeas());
    }
}

// Built with the Mads algorithm itself as parent, with no mega-iteration in between; the
// constructor reports the error that messageOf captures.
TEST(MadsUpdate, NeedsAMadsMegaIterationAbove)
{
    ProcessStateGuard guard;
    EvcHarness run;
    MadsUnderTest madsRun(2);
    EXPECT_EQ("Error: An instance of class MadsUpdate must have a MegaIteration among its "
              "ancestors",
              messageOf([&] { MadsUpdate update(madsRun.mads.get()); }));
}

} // namespace
