// SSD-MADS runs through the main step: the sub-problems of each
// mega-iteration (count, pollster, disjoint free variables), their texts,
// the parameter errors, the opportunistic stop, the termination test given
// the sub-problem index, a failing starting point, and fixed variables
// through the qarno program.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/SSDMads/SSDMads.hpp"
#include "Algos/SSDMads/SSDMadsMegaIteration.hpp"
#include "Eval/Barrier.hpp"
#include "Param/AllParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/SSDSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/TestProblems.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::MadsRunResult;
using QarnoTest::makeMadsParameters;
using QarnoTest::ProcessStateGuard;
using QarnoTest::recordSSDMegaIterations;
using QarnoTest::runMadsMainStep;
using QarnoTest::shiftedQuadratic;
using QarnoTest::SSDMegaIterationRecord;
using QarnoTest::TempDir;

using QarnoTest::contains;

/// The sphere of the shared table in n variables, from (3, ..., 3).
const QarnoTest::TestProblem& sphereOf(size_t n)
{
    return QarnoTest::testProblem("ssd-sphere" + std::to_string(n));
}

struct SSDRun
{
    MadsRunResult result;
    std::vector<SSDMegaIterationRecord> records;
};

void runSSD(SSDRun& run, size_t n, std::vector<std::string> lines)
{
    recordSSDMegaIterations(run.records);
    lines.push_back("SSD_MADS_OPTIMIZATION yes");
    auto params = makeMadsParameters(n, "OBJ", {sphereOf(n).x0}, lines);
    run.result = runMadsMainStep(params, shiftedQuadratic(sphereOf(n).minimiser));
}

TEST(SSDMadsRun, SubproblemCountsAndFreeVariables)
{
    struct Case
    {
        size_t n;
        size_t nbVar;
        size_t nbSubproblem; // the pollster included
    };
    const std::vector<Case> cases = {{4, 2, 3}, {5, 2, 3}, {6, 2, 4}, {6, 3, 3}, {5, 1, 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", nbVar = " + std::to_string(c.nbVar));
        ProcessStateGuard guard;
        SSDRun run;
        runSSD(run, c.n,
               {"MAX_BB_EVAL 600", "DISPLAY_DEGREE 3", "SSD_MADS_ITER_OPPORTUNISTIC no",
                "OPPORTUNISTIC_EVAL no",
                "SSD_MADS_NB_VAR_IN_SUBPROBLEM " + std::to_string(c.nbVar)});
        EXPECT_TRUE(contains(run.result.out,
                             " has " + std::to_string(c.nbSubproblem) + " subproblem mads."))
            << run.result.out;
        EXPECT_LE(run.result.bbEval, 600u);
        ASSERT_GE(run.records.size(), 2u);
        size_t k = 0;
        for (const auto& record : run.records)
        {
            EXPECT_EQ(k++, record.k);
            if (record.subproblems.empty())
            {
                continue; // the mesh said stop
            }
            ASSERT_EQ(c.nbSubproblem, record.subproblems.size());
            EXPECT_TRUE(record.subproblems[0].pollster);
            EXPECT_EQ(c.n, record.subproblems[0].freeVariables.size());
            std::set<size_t> freed;
            for (size_t i = 1; i < record.subproblems.size(); ++i)
            {
                const auto& sub = record.subproblems[i];
                EXPECT_FALSE(sub.pollster);
                ASSERT_EQ(c.nbVar, sub.freeVariables.size());
                for (size_t v : sub.freeVariables)
                {
                    // Never freed twice in one mega-iteration while the
                    // pick-up has variables left.
                    EXPECT_TRUE(freed.insert(v).second || freed.size() >= c.n);
                }
            }
            // The sub-problems cover nbVar x (count - 1) variables at most n.
            EXPECT_EQ(std::min(c.n, c.nbVar * (c.nbSubproblem - 1)), freed.size());
        }
        // Without the opportunistic stops (of SSD and of the queue, whose
        // success flag also ends the sequence), every mega-iteration but the
        // last (cut by the budget) runs all its sub-problems.
        for (size_t r = 0; r + 1 < run.records.size(); ++r)
        {
            for (const auto& sub : run.records[r].subproblems)
            {
                EXPECT_TRUE(sub.ran);
            }
        }
    }
}

TEST(SSDMadsRun, PickupExhaustedOrResetWithinAMegaIteration)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> lines;
        // Free-variable counts of the non-pollster sub-problems.
        std::vector<size_t> freeCounts;
        bool exhausted;
    };
    // 4 variables, 2 per sub-problem: four sub-problems draw 6 times from
    // 4 variables. Once the pick-up is empty each draw gives variable 0, so
    // the last sub-problem frees variable 0 alone; with the reset every
    // sub-problem draws afresh and frees two.
    const std::vector<Case> cases = {
        {"exhausted", {"SSD_MADS_NB_SUBPROBLEM 4"}, {2, 2, 1}, true},
        {"reset",
         {"SSD_MADS_NB_SUBPROBLEM 4", "SSD_MADS_RESET_VAR_PICKUP_SUBPROBLEM yes"},
         {2, 2, 2},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        SSDRun run;
        auto lines = c.lines;
        lines.push_back("MAX_BB_EVAL 150");
        runSSD(run, 4, lines);
        ASSERT_FALSE(run.records.empty());
        size_t nbWhole = 0;
        for (size_t r = 0; r < run.records.size(); ++r)
        {
            const auto& record = run.records[r];
            if (record.subproblems.empty())
            {
                continue;
            }
            // The last mega-iteration, where the budget runs out, builds no
            // more than the evaluations left: the first of the four.
            if (r + 1 < run.records.size())
            {
                ASSERT_EQ(4u, record.subproblems.size());
            }
            ASSERT_GE(4u, record.subproblems.size());
            nbWhole += (4u == record.subproblems.size()) ? 1 : 0;
            for (size_t i = 1; i < record.subproblems.size(); ++i)
            {
                EXPECT_EQ(c.freeCounts[i - 1], record.subproblems[i].freeVariables.size());
            }
            if (c.exhausted && 4u == record.subproblems.size())
            {
                EXPECT_EQ(std::set<size_t>{0}, record.subproblems[3].freeVariables);
            }
        }
        EXPECT_GT(nbWhole, 0u);
    }
}

TEST(SSDMadsRun, ASmallerBudgetEvaluatesTheFirstPointsOfALargerOne)
{
    // A mega-iteration builds no more sub-problems than the budget left can
    // evaluate; the random draws of those it does not build are made all
    // the same, so that what the run evaluates after them (its pollster, the
    // next mega-iterations of a larger budget) does not depend on the
    // budget: every budget evaluates the first points of a larger one.
    struct Case
    {
        std::string name;
        size_t n;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"the defaults", 6, {}},
        {"one variable per sub-problem", 5, {"SSD_MADS_NB_VAR_IN_SUBPROBLEM 1", "SEED 4"}},
        {"more sub-problems than variables", 4, {"SSD_MADS_NB_SUBPROBLEM 9", "SEED 2"}},
        {"every sub-problem drawing anew",
         6,
         {"SSD_MADS_NB_SUBPROBLEM 50", "SSD_MADS_RESET_VAR_PICKUP_SUBPROBLEM yes", "SEED 3"}},
        {"fixed variables", 6, {"FIXED_VARIABLE 1-2", "SSD_MADS_NB_VAR_IN_SUBPROBLEM 1"}},
    };
    constexpr size_t LARGE = 60;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto evaluated = [&](size_t budget)
        {
            ProcessStateGuard guard;
            auto lines = c.lines;
            lines.push_back("SSD_MADS_OPTIMIZATION yes");
            lines.push_back("MAX_BB_EVAL " + std::to_string(budget));
            auto params = makeMadsParameters(c.n, "OBJ", {sphereOf(c.n).x0}, lines);
            auto evaluator = shiftedQuadratic(sphereOf(c.n).minimiser);
            runMadsMainStep(params, evaluator);
            return evaluator->evaluatedPoints();
        };
        const auto all = evaluated(LARGE);
        ASSERT_EQ(LARGE, all.size());
        for (size_t budget = 1; budget <= 24; ++budget)
        {
            SCOPED_TRACE("MAX_BB_EVAL " + std::to_string(budget));
            const auto points = evaluated(budget);
            ASSERT_EQ(budget, points.size());
            ASSERT_TRUE(std::equal(points.begin(), points.end(), all.begin()));
        }
    }
}

TEST(SSDMadsRun, FullSuccessEndsTheMegaIteration)
{
    ProcessStateGuard guard;
    SSDRun run;
    runSSD(run, 4, {"MAX_BB_EVAL 300"});
    bool cutShort = false;
    for (size_t r = 0; r + 1 < run.records.size(); ++r)
    {
        const auto& record = run.records[r];
        size_t nbRan = 0;
        for (const auto& sub : record.subproblems)
        {
            nbRan += sub.ran ? 1 : 0;
        }
        if (nbRan < record.subproblems.size())
        {
            SCOPED_TRACE("k = " + std::to_string(record.k));
            EXPECT_EQ(SuccessType::FULL_SUCCESS, record.success);
            cutShort = true;
        }
    }
    EXPECT_TRUE(cutShort);
    EXPECT_LE(run.result.bbEval, 300u);
    // The run improves on X0 (f = 4 x 6.x).
    ASSERT_FALSE(run.result.bestFeas.empty());
    EXPECT_LT(run.result.bestF, 0.1);
}

TEST(SSDMadsRun, MaxIterationsCountsSubproblems)
{
    // The termination test receives the sub-problem index: MAX_ITERATIONS 2
    // stops the first mega-iteration before its third sub-problem, and the
    // stop reason ends the run.
    ProcessStateGuard guard;
    SSDRun run;
    runSSD(run, 4, {"MAX_BB_EVAL 1000", "MAX_ITERATIONS 2", "SSD_MADS_ITER_OPPORTUNISTIC no"});
    ASSERT_EQ(1u, run.records.size());
    const auto& subs = run.records[0].subproblems;
    ASSERT_EQ(3u, subs.size());
    EXPECT_TRUE(subs[0].ran);
    EXPECT_TRUE(subs[1].ran);
    EXPECT_FALSE(subs[2].ran);
    EXPECT_TRUE(contains(run.result.stopReason, "Maximum number of iterations"))
        << run.result.stopReason;
    // A decomposition that ran to a stop answers true, whatever its
    // sub-problems found.
    EXPECT_TRUE(run.result.runResult);
}

TEST(SSDMadsRun, FailingStartingPointRunsNoMegaIteration)
{
    ProcessStateGuard guard;
    SSDRun run;
    recordSSDMegaIterations(run.records);
    auto params = makeMadsParameters(4, "OBJ", {sphereOf(4).x0},
                                     {"SSD_MADS_OPTIMIZATION yes", "MAX_BB_EVAL 50"});
    auto failing = shiftedQuadratic(sphereOf(4).minimiser);
    failing->evalOk = [](const EvalPoint&) { return false; };
    run.result = runMadsMainStep(params, failing);
    EXPECT_FALSE(run.result.runResult);
    EXPECT_TRUE(run.records.empty());
    EXPECT_EQ(1u, failing->evaluatedPoints().size());
    EXPECT_TRUE(contains(run.result.stopReason, "Problem with starting point evaluation (Algo)"))
        << run.result.stopReason;
}

// A sub-problem starts from the coarser frame size of the main mesh, or from
// the main frame size when the coarser one is below it in some coordinate by
// more than the tolerance of the comparisons: its minimum frame size is the
// main one, which its check compares with that tolerance.
TEST(SSDMadsParameters, InitialFrameSizeOfASubproblem)
{
    for (const auto& c : QarnoTest::coarserFrameCases())
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        QarnoTest::EvcHarness queue(QarnoTest::algorithmHarness());
        auto params = makeMadsParameters(2, "OBJ", {{1, 1}}, {"SSD_MADS_OPTIMIZATION yes"});
        params->checkAndComply();
        QarnoTest::RecordingStep root("Main");
        SSDMads ssd(&root, std::make_shared<AlgoStopReasons<MadsStopType>>(),
                    params->get_run_params(), params->get_pb_params());
        auto mesh = std::make_shared<QarnoTest::FixedMesh>(params->get_pb_params());
        mesh->setDeltas(QarnoTest::makeArray({0.5, 0.5}), QarnoTest::makeArray({1, 1}));
        mesh->coarser = QarnoTest::makeArray({2, c.coarser});
        SSDMadsMegaIteration mega(
            &ssd, 0,
            std::make_shared<Barrier>(
                INF, Point(2), EvalType::BB,
                std::vector<EvalPoint>{QarnoTest::makeEvalPoint({1, 1}, 2.0, 0.0)}),
            mesh, SuccessType::NOT_EVALUATED);

        auto pb = std::make_shared<PbParameters>();
        pb->copyParameters(*params->get_pb_params());
        auto run = std::make_shared<RunParameters>();
        run->copyParameters(*params->get_run_params());
        const std::string info = QarnoTest::infoMessagesOf(
            [&] { mega.setupSubproblemParams(pb, run, Point(2, 1.0), false); });
        EXPECT_EQ(c.mainFrame, contains(info, "Set initial frame size to main frame size."))
            << info;
        // The check of the sub-problem takes the main frame size as the
        // minimum, with the same tolerance.
        ASSERT_EQ("(no exception)", QarnoTest::messageOf([&] { pb->checkAndComply(); }));
        const auto& initialFrame = pb->getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE");
        EXPECT_EQ(c.mainFrame ? 1.0 : 2.0, initialFrame[0].todouble());
        EXPECT_EQ(c.mainFrame ? 1.0 : c.coarser, initialFrame[1].todouble());
    }
}

TEST(SSDMadsParameters, VariablesPerSubproblemOutOfRange)
{
    struct Case
    {
        size_t n;
        std::string value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {4, "0",
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 4. Value provided: 0"},
        {4, "5",
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 4. Value provided: 5"},
        {5, "6",
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 5. Value provided: 6"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ProcessStateGuard guard;
        auto params = makeMadsParameters(
            c.n, "OBJ", {std::vector<double>(c.n, 3.0)},
            {"SSD_MADS_OPTIMIZATION yes", "SSD_MADS_NB_VAR_IN_SUBPROBLEM " + c.value});
        try
        {
            params->checkAndComply();
            ADD_FAILURE() << "no error";
        }
        catch (const Exception& e)
        {
            EXPECT_TRUE(contains(e.what(), c.message)) << e.what();
        }
    }
}

TEST(SSDMadsParameters, VariablesPerSubproblemAmongTheFreeOnes)
{
    // The sub-problems draw among the variables that FIXED_VARIABLE leaves
    // free: the default takes what is free when fewer are, a value given is
    // refused; the count of sub-problems covers the free variables.
    struct Case
    {
        size_t n;
        std::string fixed;
        std::string nbVar; // empty: the default
        size_t expectedNbVar;
        size_t expectedNbSubproblem;
        std::string message; // empty: no error
    };
    const std::vector<Case> cases = {
        {1, "", "", 1, 2, ""},
        {2, "0", "", 1, 2, ""},
        {3, "0-1", "", 1, 2, ""},
        {6, "0", "", 2, 3, ""},
        {6, "4-5", "", 2, 3, ""},
        {6, "0-3", "", 2, 2, ""},
        {6, "0-3", "1", 1, 3, ""},
        {1, "", "2", 0, 0,
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 1. Value provided: 2"},
        {2, "1", "2", 0, 0,
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 1, the number of free "
         "variables (FIXED_VARIABLE fixes 1 of 2). Value provided: 2"},
        {6, "0-3", "3", 0, 0,
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 2, the number of free "
         "variables (FIXED_VARIABLE fixes 4 of 6). Value provided: 3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", FIXED_VARIABLE " + c.fixed +
                     ", SSD_MADS_NB_VAR_IN_SUBPROBLEM " + c.nbVar);
        ProcessStateGuard guard;
        std::vector<std::string> lines = {"SSD_MADS_OPTIMIZATION yes"};
        if (!c.fixed.empty())
        {
            lines.push_back("FIXED_VARIABLE " + c.fixed);
        }
        if (!c.nbVar.empty())
        {
            lines.push_back("SSD_MADS_NB_VAR_IN_SUBPROBLEM " + c.nbVar);
        }
        auto params = makeMadsParameters(c.n, "OBJ", {std::vector<double>(c.n, 3.0)}, lines);
        const std::string message = QarnoTest::messageOf([&] { params->checkAndComply(); });
        if (!c.message.empty())
        {
            EXPECT_TRUE(contains(message, c.message)) << message;
            continue;
        }
        ASSERT_EQ("(no exception)", message);
        const auto& run = params->get_run_params();
        EXPECT_EQ(c.expectedNbVar, run->getAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM"));
        EXPECT_EQ(c.expectedNbSubproblem, run->getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM"));
    }
}

TEST(SSDMadsQarno, FixedVariablesStayAtTheirValues)
{
    // Three variables from ( 3 -2 5 ), the blackbox's sum of (x_i - 1)^2.
    struct Case
    {
        std::string name;
        std::string lines;
        std::set<size_t> fixed;
        // Empty when the run goes: the refusal's message otherwise.
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"the middle one fixed", "FIXED_VARIABLE 1\n", {1}, ""},
        {"the last one fixed, one per sub-problem",
         "FIXED_VARIABLE 2\nSSD_MADS_NB_VAR_IN_SUBPROBLEM 1\n",
         {2},
         ""},
        {"the first two fixed", "FIXED_VARIABLE 0-1\n", {0, 1}, ""},
        {"the first two fixed, two per sub-problem",
         "FIXED_VARIABLE 0-1\nSSD_MADS_NB_VAR_IN_SUBPROBLEM 2\n",
         {0, 1},
         "Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 1, the number of free "
         "variables (FIXED_VARIABLE fixes 2 of 3). Value provided: 2"},
    };
    const std::vector<std::string> x0 = {"3", "-2", "5"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        QarnoTest::writeTextFile(dir.file("param.txt"), "DIMENSION 3\n"
                                                        "X0 ( 3 -2 5 )\n"
                                                        "BB_EXE " +
                                                            QarnoTest::testBBExe() +
                                                            "\n"
                                                            "BB_OUTPUT_TYPE OBJ\n"
                                                            "MAX_BB_EVAL 60\n"
                                                            "CACHE_FILE cache.txt\n"
                                                            "SSD_MADS_OPTIMIZATION yes\n" +
                                                            c.lines);
        QarnoTest::ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        QarnoTest::ScopedEnv log("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const auto run = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        if (!c.refusal.empty())
        {
            EXPECT_EQ(1, run.exitStatus);
            EXPECT_TRUE(contains(run.err, c.refusal)) << run.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("points.txt")));
            continue;
        }
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("cache.txt")));
        const auto points = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt")));
        EXPECT_LE(points.size(), 60u);
        size_t nbMoved = 0;
        for (const auto& line : points)
        {
            std::istringstream words(line);
            bool moved = false;
            for (size_t i = 0; i < 3; ++i)
            {
                std::string word;
                ASSERT_TRUE(static_cast<bool>(words >> word)) << line;
                if (c.fixed.count(i) > 0)
                {
                    EXPECT_EQ(x0[i], word) << line;
                }
                moved = moved || x0[i] != word;
            }
            nbMoved += moved ? 1 : 0;
        }
        // The free variables moved.
        EXPECT_GT(nbMoved, 0u);
    }
}

TEST(SSDMadsQarno, GoesOnWhileSomeFrameSizesAreBelowTheirMinimum)
{
    // The sum of (x_i - 1)^2 from the origin: the main frame shrinks below
    // MIN_FRAME_SIZE in some directions while it is still above in others,
    // and the pollster of the next mega-iteration polls on that frame.
    TempDir dir;
    QarnoTest::writeTextFile(dir.file("param.txt"), "DIMENSION 3\n"
                                                    "X0 ( 0 0 0 )\n"
                                                    "LOWER_BOUND * -5\n"
                                                    "UPPER_BOUND * 5\n"
                                                    "BB_EXE " +
                                                        QarnoTest::testBBExe() +
                                                        "\n"
                                                        "BB_OUTPUT_TYPE OBJ\n"
                                                        "MAX_BB_EVAL 300\n"
                                                        "MIN_FRAME_SIZE * 0.3\n"
                                                        "SSD_MADS_OPTIMIZATION yes\n");
    QarnoTest::ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    const auto run = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Min frame size reached")) << run.out;
    EXPECT_TRUE(
        contains(run.out, "Best feasible solution:     (   1          1          1        )"))
        << run.out;
}

} // namespace
