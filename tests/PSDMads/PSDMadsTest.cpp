// PSD-MADS on one main thread (thread 0, the pollster): the mesh-update
// decision, the drawing of free variables, the sub-run parameters and
// budgets of both roles, and whole runs of pollster cycles.

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/MeshBase.hpp"
#include "Algos/PSDMads/PSDMads.hpp"
#include "Algos/PSDMads/PSDMadsMegaIteration.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Point.hpp"
#include "Param/AllParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Type/DirectionType.hpp"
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
using QarnoTest::EvcOptions;
using QarnoTest::infoMessagesOf;
using QarnoTest::linesOf;
using QarnoTest::makeMadsParameters;
using QarnoTest::ProcessStateGuard;
using QarnoTest::RecordingStep;

using QarnoTest::contains;

// Counts the lines of `text` that contain `part`; a line holding `part` twice still counts once,
// so "a b a" with part "a" gives 1.
size_t countLines(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (const auto& line : linesOf(text))
    {
        count += contains(line, part) ? 1 : 0;
    }
    return count;
}

/// A PSDMads on n variables below a root step, over the evaluation queue of
/// `algoRun`, from X0 all ones; one main thread unless the lines say more.
struct PSDUnderTest
{
    // Builds the parameters, checks them, then hands the run and problem sets to the PSDMads
    // together with the harness's evaluator and parameters.
    PSDUnderTest(EvcHarness& algoRun, size_t n, std::vector<std::string> lines)
        : root(std::make_unique<RecordingStep>("Main"))
    {
        // Put first, so that a PSD_MADS_NB_SUBPROBLEM line among `lines` is read later and holds;
        // the budgets test passes "PSD_MADS_NB_SUBPROBLEM 4" this way and expects four main
        // threads.
        lines.insert(lines.begin(), "PSD_MADS_NB_SUBPROBLEM 1");
        params = makeMadsParameters(n, "OBJ PB", {std::vector<double>(n, 1.0)}, lines);
        // The sets are checked before PSDMads is built, since reading an attribute of an unchecked
        // set throws ParameterToBeChecked.
        params->checkAndComply();
        psd = std::make_unique<PSDMads>(
            root.get(), std::make_shared<AlgoStopReasons<MadsStopType>>(), params->get_run_params(),
            params->get_pb_params(), algoRun.evaluator, algoRun.params);
    }

    std::shared_ptr<AllParameters> params;
    // Declared before `psd`, so it is destroyed after it: the PSDMads keeps the raw pointer
    // root.get() as its parent.
    std::unique_ptr<Step> root;
    std::unique_ptr<PSDMads> psd;
};

TEST(PSDMads, MeshUpdateDecision)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> lines;
        size_t draws; // coordinates freed by one worker draw before the decision
        bool workerSucceeded;
        // What doUpdateMesh must return; `message` empty means no "Update mesh." line may be
        // printed.
        bool expected;
        std::string message;
    };
    // Prefixed by the percentage of variables drawn. With no coverage line, 7 of 10 drawn (70)
    // updates the mesh and 6 of 10 (60) does not; with coverage 0, one drawn prints "10".
    const std::string covered = "% of variables were covered by subproblems. Update mesh.";
    const std::string last = "Last subproblem iteration was successful. Update mesh.";
    const std::vector<Case> cases = {
        {"original, nothing drawn", {"PSD_MADS_ORIGINAL yes"}, 0, false, true, ""},
        {"nothing drawn, coverage 0", {"PSD_MADS_SUBPROBLEM_PCT_COVERAGE 0"}, 0, false, false, ""},
        {"one drawn, coverage 0",
         {"PSD_MADS_SUBPROBLEM_PCT_COVERAGE 0"},
         1,
         false,
         true,
         "10" + covered},
        {"3 left, coverage 70", {}, 7, false, true, "70" + covered},
        {"4 left, coverage 70", {}, 6, false, false, ""},
        {"all drawn, coverage 100", {"PSD_MADS_SUBPROBLEM_PCT_COVERAGE 100"}, 10, false, false, ""},
        {"worker success", {}, 0, true, true, last},
        {"worker success, coverage 100",
         {"PSD_MADS_SUBPROBLEM_PCT_COVERAGE 100"},
         0,
         true,
         true,
         last},
        {"worker success, not opportunistic",
         {"PSD_MADS_ITER_OPPORTUNISTIC no"},
         0,
         true,
         false,
         ""},
        {"worker success, not opportunistic, 3 left",
         {"PSD_MADS_ITER_OPPORTUNISTIC no"},
         7,
         true,
         true,
         "70" + covered},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        // A fresh guard, harness and PSDMads per case, so the indices drawn in one case never
        // reduce those left in the next.
        EvcHarness algoRun(algorithmHarness(EvcOptions(), EvalType::BB, 10));
        auto lines = c.lines;
        if (c.draws > 0)
        {
            // One subproblem then frees exactly `draws` coordinates, the count the percentages
            // above are built on.
            lines.push_back("PSD_MADS_NB_VAR_IN_SUBPROBLEM " + std::to_string(c.draws));
        }
        PSDUnderTest t(algoRun, 10, lines);
        if (c.draws > 0)
        {
            // All ten coordinates start defined; generateSubproblem undefines those it draws, so
            // 10 - draws stay defined.
            Point fixed(10, Double(1.0));
            t.psd->generateSubproblem(fixed);
            EXPECT_EQ(10 - c.draws, fixed.nbDefined());
        }
        // Set after any draw and before the decision, which reads it together with the coverage.
        t.psd->setLastSubproblemSuccessful(c.workerSucceeded);
        bool update = false;
        const std::string out = infoMessagesOf([&] { update = t.psd->doUpdateMesh(); });
        EXPECT_EQ(c.expected, update);
        if (c.message.empty())
        {
            EXPECT_FALSE(contains(out, "Update mesh.")) << out;
        }
        else
        {
            // Exactly one line must carry the message; a second decision message would make the
            // count 2.
            EXPECT_EQ(1u, countLines(out, c.message)) << out;
        }
    }
}

TEST(PSDMads, ExhaustedPickupFreesCoordinateZero)
{
    ProcessStateGuard guard;
    EvcHarness algoRun(algorithmHarness(EvcOptions(), EvalType::BB, 4));
    // Four variables, three freed per subproblem: the first draw leaves one coordinate fixed and
    // one index not yet drawn.
    PSDUnderTest t(algoRun, 4, {"PSD_MADS_NB_VAR_IN_SUBPROBLEM 3"});
    Point first(4, Double(1.0));
    t.psd->generateSubproblem(first);
    EXPECT_EQ(1u, first.nbDefined());
    EXPECT_EQ(1u, t.psd->getNbVariablesNotDrawn());
    // One index left, then the pickup answers 0 without drawing.
    Point second(4, Double(1.0));
    // Three are asked for but one index is left; the test expects coordinate 0 freed and nothing
    // left to draw.
    t.psd->generateSubproblem(second);
    EXPECT_FALSE(second[0].isDefined());
    EXPECT_EQ(0u, t.psd->getNbVariablesNotDrawn());
}

struct PollsterRun
{
    std::string out;
    bool runResult = false;
    size_t k = 0;
    // Starts at 1, so the 0 that PollsterCycles expects holds only if runPollster recorded the
    // count after the run.
    size_t subproblemCountAfter = 1;
    // True when every coordinate of the main frame size after end() equals the one read right
    // after start().
    bool frameUnchanged = false;
};

PollsterRun runPollster(const std::vector<std::string>& lines, size_t maxBbEval)
{
    PollsterRun run;
    EvcOptions options;
    options.maxBbEval = maxBbEval;
    // Two variables and a blackbox budget of `maxBbEval`, so the run stops on that budget.
    EvcHarness algoRun(algorithmHarness(options, EvalType::BB, 2));
    PSDUnderTest t(algoRun, 2, lines);
    ArrayOfDouble initialFrame;
    run.out = infoMessagesOf(
        [&]
        {
            t.psd->start();
            // Read between start and run, so the comparison sees only what the pollster cycles
            // changed.
            initialFrame = t.psd->getMainMesh()->getDeltaFrameSize();
            run.runResult = t.psd->run();
            t.psd->end();
        });
    run.k = t.psd->getMegaIteration()->getK();
    // Taken after end(), from the evaluator control of the harness.
    run.subproblemCountAfter = EvcInterface::getEvaluatorControl()->getBbEvalInSubproblem(-1);
    const ArrayOfDouble frame = t.psd->getMainMesh()->getDeltaFrameSize();
    run.frameUnchanged = true;
    for (size_t i = 0; i < frame.size(); ++i)
    {
        run.frameUnchanged = run.frameUnchanged && frame[i] == initialFrame[i];
    }
    return run;
}

TEST(PSDMads, PollsterCycles)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> lines;
        bool meshUpdated;
    };
    const std::vector<Case> cases = {
        {"coverage rule", {}, false},
        {"coverage 0", {"PSD_MADS_SUBPROBLEM_PCT_COVERAGE 0"}, false},
        {"original", {"PSD_MADS_ORIGINAL yes"}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        const PollsterRun run = runPollster(c.lines, 6);
        EXPECT_TRUE(run.runResult);
        // Each cycle of the pollster prints this line once; a run without one fails at once, since
        // the checks below need a cycle.
        const size_t cycles = countLines(run.out, "Running Mads pollster on thread 0");
        ASSERT_GE(cycles, 1u) << run.out;
        // The first sub-run is not charged with the starting point's
        // evaluation: it evaluates its own poll point.
        const size_t secondEval = run.out.find("\n2   ");
        ASSERT_NE(std::string::npos, secondEval) << run.out;
        EXPECT_LT(secondEval, run.out.find("Done running Mads pollster")) << run.out;
        // After a success the pollster polls around the new frame centre,
        // not around the starting point.
        const size_t firstSuccess = run.out.find("Mads pollster was successful.");
        ASSERT_NE(std::string::npos, firstSuccess) << run.out;
        // The starting point is all ones; after the first success its "Using X0" line must not
        // appear again.
        EXPECT_FALSE(contains(run.out.substr(firstSuccess), "Using X0: #1 ( 1 1 )")) << run.out;
        EXPECT_EQ(cycles, countLines(run.out, "Done running Mads pollster on thread 0. "
                                              "Number of evaluations: "));
        // One blackbox evaluation at most per pollster sub-run.
        EXPECT_EQ(cycles, countLines(run.out, "Number of evaluations: 0. ") +
                              countLines(run.out, "Number of evaluations: 1. "));
        EXPECT_EQ(countLines(run.out, "Found a new success: true."),
                  countLines(run.out, "Mads pollster was successful. Barrier is updated."));
        // The k of the last completed cycle.
        EXPECT_EQ(cycles - 1, run.k);
        EXPECT_EQ(0u, run.subproblemCountAfter);
        // With one main thread nothing is drawn and no worker succeeds.
        EXPECT_FALSE(contains(run.out, "Update mesh.")) << run.out;
        // Only the original rule updates the main mesh on one main thread.
        EXPECT_EQ(!c.meshUpdated, run.frameUnchanged);
    }
}

// As in SSD-MADS: a worker starts from the coarser frame size of the main
// mesh, or from the main frame size (its minimum) when the coarser one is
// below it in some coordinate by more than the tolerance of its check.
TEST(PSDMads, InitialFrameSizeOfAWorker)
{
    for (const auto& c : QarnoTest::coarserFrameCases())
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        EvcHarness algoRun(algorithmHarness(EvcOptions(), EvalType::BB, 2));
        PSDUnderTest t(algoRun, 2, {});
        infoMessagesOf([&] { t.psd->start(); });
        auto mesh = std::make_shared<QarnoTest::FixedMesh>(t.params->get_pb_params());
        // Mesh size 0.5 and frame size 1 in both coordinates; the coarser frame is 2 in coordinate
        // 0 and the case's value in coordinate 1.
        mesh->setDeltas(QarnoTest::makeArray({0.5, 0.5}), QarnoTest::makeArray({1, 1}));
        mesh->coarser = QarnoTest::makeArray({2, c.coarser});
        const Point x0(2, Double(1.0));
        Point fixed(x0);
        // Coordinate 1 is undefined, so it is the worker's free variable; coordinate 0 stays fixed
        // at 1.
        fixed[1] = Double();
        PSDMadsMegaIteration worker(t.psd.get(), 0, t.psd->getSharedBarrier(), mesh,
                                    SuccessType::NOT_EVALUATED, x0, fixed);
        auto pb = std::make_shared<PbParameters>();
        pb->copyParameters(*t.params->get_pb_params());
        auto run = std::make_shared<RunParameters>();
        run->copyParameters(*t.params->get_run_params());
        std::string info;
        // messageOf gives "(no exception)" when the call throws nothing, so a throw shows its
        // message here.
        ASSERT_EQ("(no exception)",
                  QarnoTest::messageOf(
                      [&] {
                          info =
                              infoMessagesOf([&] { worker.setupSubproblemParams(pb, run, false); });
                      }));
        EXPECT_EQ(c.mainFrame, contains(info, "Set initial frame size to main frame size."))
            << info;
        const auto& initialFrame = pb->getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE");
        // Main frame: 1 in both coordinates; otherwise the coarser frame, 2 then the case's value,
        // for the fixed coordinate too.
        EXPECT_EQ(c.mainFrame ? 1.0 : 2.0, initialFrame[0].todouble());
        EXPECT_EQ(c.mainFrame ? 1.0 : c.coarser, initialFrame[1].todouble());
        infoMessagesOf([&] { t.psd->end(); });
    }
}

TEST(PSDMads, SubproblemParametersAndBudgets)
{
    const size_t inf = std::numeric_limits<size_t>::max();
    struct Case
    {
        std::string name;
        size_t maxBbEval;
        size_t nbSubproblem;
        size_t ownBudget; // the thread's MAX_BB_EVAL_IN_SUBPROBLEM before
        size_t expected;
    };
    // The cases expect (MAX_BB_EVAL - 1) / PSD_MADS_NB_SUBPROBLEM, bounded by the thread's own
    // budget: (1001 - 1) / 4 = 250; with an own budget of 100 it stays 100; (11 - 1) / 1 = 10.
    const std::vector<Case> cases = {
        {"1001 over 4", 1001, 4, inf, 250},
        {"no limit over 4", QarnoTest::NO_LIMIT, 4, inf, (inf - 1) / 4},
        {"own budget smaller", 1001, 4, 100, 100},
        {"one sub-problem", 11, 1, inf, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        EvcOptions options;
        options.maxBbEval = c.maxBbEval;
        EvcHarness algoRun(algorithmHarness(options, EvalType::BB, 4));
        PSDUnderTest t(algoRun, 4, {"PSD_MADS_NB_SUBPROBLEM " + std::to_string(c.nbSubproblem)});
        infoMessagesOf([&] { t.psd->start(); });
        const auto& evc = EvcInterface::getEvaluatorControl();
        // Thread 0 came with the queue; the construction registers the others.
        EXPECT_EQ(c.nbSubproblem, evc->getMainThreads().size());
        // Set before the setup, so the bound by the thread's own budget is what the "own budget
        // smaller" case sees.
        evc->setMaxBbEvalInSubproblem(c.ownBudget);

        const Point x0(4, Double(1.0));
        Point fixed(x0);
        fixed[1] = Double();
        // Coordinates 1 and 3 are freed, which gives the worker the two variables checked for
        // PSD_MADS_NB_VAR_IN_SUBPROBLEM below.
        fixed[3] = Double();
        PSDMadsMegaIteration worker(t.psd.get(), 0, t.psd->getSharedBarrier(), t.psd->getMainMesh(),
                                    SuccessType::NOT_EVALUATED, x0, fixed);
        const ArrayOfDouble frame = t.psd->getMainMesh()->getDeltaFrameSize();
        // Each pass copies fresh sets, so only the evaluator control's budget carries over from
        // the first pass to the second.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto pb = std::make_shared<PbParameters>();
            pb->copyParameters(*t.params->get_pb_params());
            auto run = std::make_shared<RunParameters>();
            run->copyParameters(*t.params->get_run_params());
            worker.setupSubproblemParams(pb, run, false);
            // The budget never grows from one cycle to the next.
            EXPECT_EQ(c.expected, evc->getMaxBbEvalInSubproblem(-1));
            EXPECT_EQ(fixed.display(), pb->getAttributeValue<Point>("FIXED_VARIABLE").display());
            // The worker's minimum frame size is the main mesh's frame size at the time of the
            // setup.
            EXPECT_EQ(frame.display(),
                      pb->getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE").display());
            EXPECT_EQ(2u, run->getAttributeValue<size_t>("PSD_MADS_NB_VAR_IN_SUBPROBLEM"));
        }

        // Main thread 0 runs the pollster, without search methods.
        PSDMadsMegaIteration pollster(t.psd.get(), 0, t.psd->getSharedBarrier(),
                                      t.psd->getMainMesh(), SuccessType::NOT_EVALUATED, x0, fixed);
        // start() builds the pollster's Mads, whose sets are read below: a budget of 1, single
        // direction, no NM or speculative search, and the main frame as initial frame.
        pollster.start();
        const auto& pb = pollster.getMads()->getPbParams();
        const auto& run = pollster.getMads()->getRunParams();
        EXPECT_EQ(1u, evc->getMaxBbEvalInSubproblem(-1));
        EXPECT_EQ(DirectionType::SINGLE, pb->getAttributeValue<DirectionType>("DIRECTION_TYPE"));
        EXPECT_FALSE(run->getAttributeValue<bool>("NM_SEARCH"));
        EXPECT_FALSE(run->getAttributeValue<bool>("SPECULATIVE_SEARCH"));
        EXPECT_EQ(frame.display(),
                  pb->getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE").display());
        // end() runs inside the capture so its info messages stay out of the test output.
        infoMessagesOf([&] { t.psd->end(); });
    }
}

} // namespace
