/*
 * Checks the step classes below an algorithm, Initialization, Iteration and MegaIteration, through
 * their test subclasses. The tests cover naming, refused constructor arguments, the mesh and frame
 * center an iteration hands down, iteration counting, the split of the iteration budget between
 * feasible and infeasible points, the text form, the life cycle and the end-of-step callbacks.
 * Each test builds a main RecordingStep, a TestAlgorithm under it and the steps under test below
 * that, because names, run parameters and stop reasons are taken from the algorithm above. A
 * ProcessStateGuard keeps the process-wide cache, callbacks and stop reasons of one test out of
 * the next, and the cache is started wherever a barrier needs points.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Algos/Initialization.hpp"
#include "Algos/Iteration.hpp"
#include "Algos/MegaIteration.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Barrier.hpp"
#include "Output/OutputQueue.hpp"
#include "Util/AllStopReasons.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using namespace QarnoTest;

namespace
{

// Every barrier built here has an infinite threshold, so in the text-form test a barrier that was
// read in is told apart by its threshold of 5.0.
std::shared_ptr<Barrier> makeBarrier(const std::vector<EvalPoint>& points)
{
    return std::make_shared<Barrier>(INF, Point(2), EvalType::BB, points);
}

} // namespace

TEST(IterationSteps, NamesFollowTheAlgorithmAndTheNumber)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(true),
                       QarnoTest::makeCheckedPbParams(2));

    RecordingInitialization initialization(&mads);
    TestIteration iteration3(&mads, 3);
    TestIteration iteration0(&mads, 0);
    TestMegaIteration mega0(&mads, 0, barrier);
    TestMegaIteration mega12(&mads, 12, barrier);
    // Without an algorithm above, the name has no prefix.
    TestIteration orphan(&main, 1);

    struct Case
    {
        const Step& step;
        const char* name;
    };
    // The prefix is the algorithm's name, and the number is the step's own k, 0 included.
    const Case cases[] = {
        {initialization, "MADS Initialization"}, {iteration3, "MADS Iteration 3"},
        {iteration0, "MADS Iteration 0"},        {mega0, "MADS MegaIteration 0"},
        {mega12, "MADS MegaIteration 12"},       {orphan, "Iteration 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, c.step.getName());
    }
}

TEST(IterationSteps, ConstructionRefusesMissingParentOrBarrier)
{
    ProcessStateGuard guard;
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS");
    // Standard output is captured so anything the failing constructors print stays out of the test
    // log.
    StreamCapture callStack(std::cout);

    const std::string noParent =
        "Parent step is NULL. This constructor is for child steps having a parent only.";
    struct Case
    {
        const char* label;
        std::function<void()> build;
        std::string message;
    };
    const Case cases[] = {
        {"initialization", [] { RecordingInitialization step(nullptr); }, noParent},
        {"iteration", [] { TestIteration step(nullptr, 2); }, noParent},
        {"mega-iteration", [&] { TestMegaIteration step(nullptr, 0, barrier); }, noParent},
        {"mega-iteration without barrier", [&] { TestMegaIteration step(&mads, 0, nullptr); },
         "MegaIteration constructor: barrier must not be NULL."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Only part of the message is matched, since the thrown text may carry more around it.
        EXPECT_NE(std::string::npos, QarnoTest::messageOf(c.build).find(c.message));
    }
}

TEST(IterationSteps, BaseIterationGivesNoMeshToTheStepsBelow)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    auto mesh = std::make_shared<QarnoTest::FixedMesh>(QarnoTest::makeCheckedPbParams(2));
    auto frameCenter = std::make_shared<EvalPoint>();
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(true),
                       QarnoTest::makeCheckedPbParams(2));
    // bare has neither mesh nor frame center, meshed has both; the Poll steps below ask their
    // iteration for them.
    TestIteration bare(&mads, 0);
    TestIteration meshed(&mads, 1, mesh, frameCenter);
    RecordingStep underBare(&bare, "Poll");
    RecordingStep underMeshed(&meshed, "Poll");

    // A bare iteration is still a main iteration, yet it hands null pointers down.
    EXPECT_TRUE(bare.isMainIteration());
    EXPECT_EQ(nullptr, underBare.getIterationMesh());
    EXPECT_EQ(nullptr, underBare.getIterationFrameCenter());
    // EXPECT_EQ on shared_ptr compares the pointers, so the very objects given to meshed come
    // back.
    EXPECT_EQ(mesh, underMeshed.getIterationMesh());
    EXPECT_EQ(frameCenter, underMeshed.getIterationFrameCenter());
}

TEST(IterationSteps, NextKCountsTheIterationsRun)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(false),
                       QarnoTest::makeCheckedPbParams(2));
    struct Case
    {
        size_t k;
        size_t iterations;
        size_t nextK;
    };
    // The cases follow nextK = k + max(iterations, 1): k 4 with 3 iterations gives 7, while 4 with
    // none gives 5 and 0 with none gives 1.
    const Case cases[] = {{4, 3, 7}, {4, 0, 5}, {0, 1, 1}, {0, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("k " + std::to_string(c.k) + ", run " + std::to_string(c.iterations));
        TestMegaIteration mega(&mads, c.k, barrier);
        // How many iterations the test mega-iteration makes in its run.
        mega.iterationsToRun = c.iterations;
        // The whole start, run, end cycle is done before the counts are read.
        mega.start();
        mega.run();
        mega.end();
        EXPECT_EQ(c.iterations, mega.getNbIterRun());
        EXPECT_EQ(c.nextK, mega.getNextK());
    }
}

TEST(IterationSteps, IterationBudgetIsSharedBetweenFeasibleAndInfeasible)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    // The largest size_t, so summing the two requests would overflow; this case still gets 5 and
    // 5.
    const size_t huge = static_cast<size_t>(-1);
    struct Case
    {
        size_t maxIter, feas, inf, wantFeas, wantInf;
    };
    // The cases show the rule for a budget M. A pair whose sum is at most M is kept. Otherwise, a
    // request at or below M/2 is kept and the other gets the rest: 10 with (3, 9) gives (3, 7). If
    // both are above M/2, M is split with the odd one going to feasible: 7 with (7, 7) gives (4,
    // 3).
    const Case cases[] = {
        {10, 3, 4, 3, 4}, {10, 3, 9, 3, 7}, {10, 8, 4, 6, 4},
        {10, 7, 7, 5, 5}, {7, 7, 7, 4, 3},  {10, 4, 6, 4, 6},
        {10, 0, 0, 0, 0}, {10, 5, 5, 5, 5}, {10, huge, huge, 5, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("M " + std::to_string(c.maxIter) + " (" + std::to_string(c.feas) + ", " +
                     std::to_string(c.inf) + ")");
        RecordingStep main("Main");
        TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(true, c.maxIter),
                           QarnoTest::makeCheckedPbParams(2));
        TestMegaIteration mega(&mads, 0, barrier);
        size_t feas = c.feas;
        size_t inf = c.inf;
        // Both arguments are in and out: the requests go in and the capped counts come back.
        mega.computeMaxXFeasXInf(feas, inf);
        EXPECT_EQ(c.wantFeas, feas);
        EXPECT_EQ(c.wantInf, inf);
    }
}

TEST(IterationSteps, MissingRunParametersAreReported)
{
    ProcessStateGuard guard;
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    // An algorithm always has run parameters: the steps hang from a step
    // with stop reasons only.
    class ReasonsOnly : public Step
    {
    public:
        // Stop reasons are given and the other two arguments are null, so steps below find stop
        // reasons but no run parameters.
        explicit ReasonsOnly(const Step* parent)
            : Step(parent, std::make_shared<AllStopReasons>(), nullptr, nullptr)
        {
        }

    protected:
        void startImp() override {}
        bool runImp() override { return true; }
        void endImp() override {}
    };
    RecordingStep main("Main");
    ReasonsOnly mads(&main);
    StreamCapture callStack(std::cout);

    TestMegaIteration mega(&mads, 0, barrier);
    size_t feas = 20;
    size_t inf = 20;
    EXPECT_NE(std::string::npos, QarnoTest::messageOf([&] { mega.computeMaxXFeasXInf(feas, inf); })
                                     .find("needs the run parameters"));
    // The refusal leaves the request of 20 untouched.
    EXPECT_EQ(20u, feas);

    TestIteration iteration(&mads, 0);
    iteration.start();
    iteration.run();
    // start and run pass without run parameters; end is where USER_CALLS_ENABLED is needed, and
    // the refusal names it.
    EXPECT_NE(std::string::npos,
              QarnoTest::messageOf([&] { iteration.end(); }).find("USER_CALLS_ENABLED"));
}

TEST(IterationSteps, TextFormRoundTripsAndLeavesTheNextToken)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    // Both points go into the cache before the written mega-iteration and its barrier are built.
    CacheBase& cache = QarnoTest::startCache({BBOutputType::OBJ, BBOutputType::PB});
    const EvalPoint feasible =
        QarnoTest::makeBBPoint({1, 2}, "3 0", {BBOutputType::OBJ, BBOutputType::PB});
    const EvalPoint infeasible =
        QarnoTest::makeBBPoint({2, 2}, "1 2", {BBOutputType::OBJ, BBOutputType::PB});
    cache.insert(feasible);
    cache.insert(infeasible);
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(true),
                       QarnoTest::makeCheckedPbParams(2));

    // The source of the text: k 42 and a threshold of 5.0.
    TestMegaIteration written(&mads, 42, std::make_shared<Barrier>(5.0, Point(2)));
    std::ostringstream out;
    out << written;
    const std::string text = out.str();
    // The text opens with the count, then the BARRIER header, then the first point line.
    EXPECT_EQ(0u, text.find("ITERATION_COUNT 42\nBARRIER \nX_FEAS "));

    struct Case
    {
        const char* label;
        std::string input;
        size_t k;
        bool barrierRead;
        std::string next;
    };
    // The read object starts at k 7. A block without a count still reads its barrier and sets k to
    // 0. A foreign first token leaves the barrier unread and also sets k to 0, and that token is
    // left for the next reader.
    const Case cases[] = {
        {"whole block", text + "NB_EVAL 3\n", 42, true, "NB_EVAL"},
        {"no count: k is 0", "BARRIER\n" + text.substr(text.find("X_FEAS")) + "RNG 1", 0, true,
         "RNG"},
        {"foreign token first", "MAIN_MESH 1\n" + text, 0, false, "MAIN_MESH"},
        {"count ending the input still counts", "ITERATION_COUNT 12", 12, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A fresh target per case, with k 7 and a threshold of INF, so any other value seen
        // afterwards came from the input.
        TestMegaIteration read(&mads, 7, makeBarrier({QarnoTest::makeEvalPoint({9, 9}, 0, 7)}));
        std::istringstream in(c.input);
        in >> read;
        EXPECT_EQ(c.k, read.getK());
        // 5.0 appears only in the written text; INF is the read object's own threshold.
        EXPECT_EQ(c.barrierRead ? 5.0 : INF, read.getBarrier()->getHMax().todouble());
        if (c.barrierRead)
        {
            EXPECT_EQ(QarnoTest::coordsOf(written.getBarrier()->getAllXFeas()),
                      QarnoTest::coordsOf(read.getBarrier()->getAllXFeas()));
            EXPECT_EQ(QarnoTest::coordsOf(written.getBarrier()->getAllXInf()),
                      QarnoTest::coordsOf(read.getBarrier()->getAllXInf()));
        }
        // A read that hits the end of input or stops at a foreign token may leave the stream's
        // state flags set; clearing them lets the next extraction return the token that was left.
        in.clear();
        std::string next;
        in >> next;
        EXPECT_EQ(c.next, next);
    }

    // The count is the run's number of mega-iterations, which the run that
    // goes on from it counts on from: a line that is not one whole number
    // below 2^63 (a sign, a fraction, too many digits, nothing, two
    // numbers), or a second count, is refused, never taken as 0 nor
    // wrapped round.
    const std::string refused =
        "ITERATION_COUNT must be followed by one whole number from 0 to 9223372036854775807";
    const struct
    {
        const char* label;
        std::string input;
        std::string message;
    } refusals[] = {
        {"a word", "ITERATION_COUNT x\nBARRIER\n", refused},
        {"negative", "ITERATION_COUNT -3\nBARRIER\n", refused},
        {"a sign", "ITERATION_COUNT +3\n", refused},
        {"fractional", "ITERATION_COUNT 1.5\n", refused},
        {"beyond 64 bits", "ITERATION_COUNT 18446744073709551616", refused},
        {"2^63", "ITERATION_COUNT 9223372036854775808\n", refused},
        {"no value, the next line after it", "ITERATION_COUNT\n12\n", refused},
        {"two values", "ITERATION_COUNT 12 13\n", refused},
        {"two counts", "ITERATION_COUNT 12\nITERATION_COUNT 13\n", "a second ITERATION_COUNT line"},
    };
    for (const auto& c : refusals)
    {
        SCOPED_TRACE(c.label);
        TestMegaIteration read(&mads, 7, makeBarrier({QarnoTest::makeEvalPoint({9, 9}, 0, 7)}));
        std::istringstream in(c.input);
        // The whole message is compared, so each refusal must open with its keyword.
        EXPECT_EQ(c.message, QarnoTest::messageOf([&] { in >> read; }));
    }
    // The largest count is taken.
    TestMegaIteration read(&mads, 7, makeBarrier({QarnoTest::makeEvalPoint({9, 9}, 0, 7)}));
    // 2^63−1, the top of the range, is taken whole, and iterationCountRead then reports true.
    std::istringstream in("ITERATION_COUNT 9223372036854775807\n");
    in >> read;
    EXPECT_EQ(size_t(9223372036854775807u), read.getK());
    EXPECT_TRUE(read.iterationCountRead());
}

TEST(IterationSteps, LifeCycleRunsIterationsAndReleasesThem)
{
    ProcessStateGuard guard;
    QarnoTest::startCache({BBOutputType::OBJ});
    auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
    // At this display degree, step starts and stop reasons are printed into the capture opened
    // below, as the final checks show.
    OutputQueue::getInstance()->setDisplayDegree(4);
    RecordingStep main("Main");
    TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(true),
                       QarnoTest::makeCheckedPbParams(2));
    StreamCapture out(std::cout);

    RecordingInitialization initialization(&mads);
    // The test initialization builds the barrier it is handed only in run, so getBarrier is null
    // before and that barrier after.
    initialization.barrierToBuild = barrier;
    EXPECT_EQ(nullptr, initialization.getBarrier());
    initialization.start();
    initialization.run();
    initialization.end();
    EXPECT_EQ(std::vector<std::string>{"run"}, initialization.calls);
    EXPECT_EQ(barrier, initialization.getBarrier());

    // The mega-iteration goes on from the barrier the initialization built.
    TestMegaIteration mega(&mads, 4, initialization.getBarrier());
    mega.iterationsToRun = 3;
    mega.setSuccessType(SuccessType::PARTIAL_SUCCESS);
    mega.start();
    mega.run();
    // After run, the three iterations are still held; they take their numbers from k, 4 to 6.
    EXPECT_EQ(3u, mega.getIterationList().size());
    // The iterations share the mega-iteration's barrier.
    EXPECT_EQ(barrier, mega.getIterationList()[2]->getMegaIterationBarrier());
    mega.end();
    // Output goes through the queue, so it is flushed before the captured text is searched.
    OutputQueue::getInstance()->flush();

    EXPECT_EQ(
        (std::vector<std::string>{"MADS Iteration 4", "MADS Iteration 5", "MADS Iteration 6"}),
        mega.iterationNames);
    EXPECT_EQ((std::vector<std::string>{"start", "run"}), mega.calls);
    // end releases the iterations, while the barrier, k and the success type set before start
    // stay; the next k is 4 + 3 = 7.
    EXPECT_TRUE(mega.getIterationList().empty());
    EXPECT_EQ(barrier, mega.getBarrier());
    EXPECT_EQ(4u, mega.getK());
    EXPECT_EQ(SuccessType::PARTIAL_SUCCESS, mega.getSuccessType());
    EXPECT_EQ(7u, mega.getNextK());

    const std::string text = out.text();
    // One stop-reason line is shown per iteration, 3 in all.
    size_t shown = 0;
    for (size_t pos = text.find("Stop reason: No termination (all)."); pos != std::string::npos;
         pos = text.find("Stop reason: No termination (all).", pos + 1))
    {
        ++shown;
    }
    EXPECT_EQ(3u, shown);
    EXPECT_NE(std::string::npos, text.find("Start step MADS Iteration 5"));
}

TEST(IterationSteps, EndCallbacksMayStopTheRun)
{
    struct Case
    {
        const char* label;
        bool userCalls;
        bool installCallback;
        bool askStop;
        bool terminateBefore;
        int expectedCalls;
        BaseStopType expectedBase;
    };
    // userCalls is the USER_CALLS_ENABLED flag, and no callback runs without it. A callback's
    // request to stop becomes USER_STOPPED only when no stop reason was set before.
    const Case cases[] = {
        {"disabled: not called", false, true, true, false, 0, BaseStopType::STARTED},
        {"default callback changes nothing", true, false, false, false, 0, BaseStopType::STARTED},
        {"callback not asking", true, true, false, false, 1, BaseStopType::STARTED},
        {"callback asks to stop", true, true, true, false, 1, BaseStopType::USER_STOPPED},
        {"earlier reason kept", true, true, true, true, 1, BaseStopType::STARTED},
    };
    for (const bool onMega : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(onMega ? "mega-iteration: " : "iteration: ") + c.label);
            ProcessStateGuard guard;
            StreamCapture quiet(std::cout);
            QarnoTest::startCache({BBOutputType::OBJ});
            auto barrier = makeBarrier({QarnoTest::makeEvalPoint({1.0, 2.0}, 1.0, 0.0)});
            RecordingStep main("Main");
            TestAlgorithm mads(&main, "MADS", QarnoTest::makeIterationRunParams(c.userCalls),
                               QarnoTest::makeCheckedPbParams(2));
            int calls = 0;
            std::string caller;
            if (c.installCallback)
            {
                // Counts its calls, records the calling step's name and asks to stop as the case
                // says.
                const Step::StepEndCallback callback = [&](const Step& step, bool& stop)
                {
                    ++calls;
                    caller = step.getName();
                    stop = c.askStop;
                };
                // The same callback is registered for the step under test, and one for the other
                // kind of step that adds 100, so any call from the wrong kind shows in the count.
                Step::addCallback(onMega ? CallbackType::MEGA_ITERATION_END
                                         : CallbackType::ITERATION_END,
                                  callback);
                // The other kind of step must not run this callback.
                Step::addCallback(onMega ? CallbackType::ITERATION_END
                                         : CallbackType::MEGA_ITERATION_END,
                                  Step::StepEndCallback([&](const Step&, bool&) { calls += 100; }));
            }
            // An iteration stop reason set beforehand: the callback still runs once, but the base
            // stop reason stays STARTED.
            if (c.terminateBefore)
            {
                mads.getAllStopReasons()->_iterStopReason.set(IterStopType::MAX_ITERATIONS_REACHED);
            }
            TestMegaIteration mega(&mads, 2, barrier);
            // The iteration hangs under the mega-iteration, and both go through the same three
            // calls, so only the kind of step differs.
            TestIteration iteration(&mega, 2);
            Step& step = onMega ? static_cast<Step&>(mega) : static_cast<Step&>(iteration);
            step.start();
            step.run();
            step.end();
            EXPECT_EQ(c.expectedCalls, calls);
            if (c.expectedCalls > 0)
            {
                EXPECT_EQ(step.getName(), caller);
            }
            // The base stop reason is a static of AllStopReasons, shared by every step.
            EXPECT_EQ(c.expectedBase, AllStopReasons::_baseStopReason.get());
        }
    }
}
