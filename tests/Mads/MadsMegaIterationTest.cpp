// The MADS mega-iteration: the iterations made around the barrier's
// incumbents and their numbers, and the hot-restart text of its mesh,
// iteration count and barrier.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/Mads/GMesh.hpp"
#include "Algos/Mads/MadsIteration.hpp"
#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Eval/Barrier.hpp"
#include "support/EvcSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::EvcHarness;
using QarnoTest::MadsUnderTest;
using QarnoTest::makeMadsPoint;
using QarnoTest::ProcessStateGuard;

/// nbFeas and nbInf equally good feasible and infeasible points.
std::vector<EvalPoint> incumbents(size_t nbFeas, size_t nbInf)
{
    std::vector<EvalPoint> points;
    for (size_t i = 0; i < nbFeas; ++i)
    {
        // Feasible points are ( i 0 ) with f 1 and last argument 0, and infeasible ones are ( i 1
        // ) with f 5 and last argument 1. Distinct first coordinates keep the points apart.
        points.push_back(makeMadsPoint({static_cast<double>(i), 0}, 1, 0));
    }
    for (size_t i = 0; i < nbInf; ++i)
    {
        points.push_back(makeMadsPoint({static_cast<double>(i), 1}, 5, 1));
    }
    return points;
}

TEST(MadsMegaIteration, IterationsAroundTheIncumbents)
{
    struct Case
    {
        size_t nbFeas, nbInf, k;
        size_t itersFeas, itersInf;
    };
    // With a cap of 10, all incumbents get an iteration when they number at most 10. Otherwise the
    // smaller side is used whole and the larger fills the rest: 12 and 3 give 7 and 3, and 1 and
    // 20 give 1 and 9. 8 and 8 split 5 and 5.
    const std::vector<Case> cases = {
        {12, 3, 0, 7, 3}, {1, 20, 4, 1, 9}, {8, 8, 7, 5, 5}, {0, 4, 3, 0, 4}, {2, 3, 1, 2, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nbFeas) + " feasible, " + std::to_string(c.nbInf) +
                     " infeasible");
        ProcessStateGuard guard;
        EvcHarness run;
        MadsUnderTest madsRun(2, {"MAX_ITERATION_PER_MEGAITERATION 10"});
        auto barrier =
            std::make_shared<Barrier>(INF, Point(2), EvalType::BB, incumbents(c.nbFeas, c.nbInf));
        ASSERT_EQ(c.nbFeas, barrier->getAllXFeas().size());
        ASSERT_EQ(c.nbInf, barrier->getAllXInf().size());
        auto mesh = std::make_shared<GMesh>(madsRun.params->get_pb_params());
        // c.k is the number given to the first iteration.
        MadsMegaIteration mega(madsRun.mads.get(), c.k, barrier, mesh, SuccessType::NOT_EVALUATED);
        // start only builds the iteration list; nothing is evaluated yet.
        mega.start();

        const auto& iterations = mega.getIterationList();
        ASSERT_EQ(c.itersFeas + c.itersInf, iterations.size());
        for (size_t i = 0; i < iterations.size(); ++i)
        {
            const auto iteration = std::dynamic_pointer_cast<MadsIteration>(iterations[i]);
            ASSERT_NE(nullptr, iteration);
            // Iterations are numbered consecutively from k, and all share the mega-iteration's
            // mesh.
            EXPECT_EQ(c.k + i, iteration->getK());
            EXPECT_EQ(mesh, iteration->getMesh());
            // Feasible incumbents come first, in the barrier's order, then the infeasible ones.
            const auto& expected = i < c.itersFeas ? barrier->getAllXFeas()[i]
                                                   : barrier->getAllXInf()[i - c.itersFeas];
            EXPECT_EQ(expected, *iteration->getFrameCenter());
            // Only the first iteration is around the barrier's first incumbent.
            EXPECT_EQ(0 == i, iteration->isMainIteration());
        }
        // end empties the iteration list.
        mega.end();
        EXPECT_TRUE(mega.getIterationList().empty());
    }
}

TEST(MadsMegaIteration, AFullSuccessEndsTheMegaIteration)
{
    // Two feasible incumbents, (0, 0) and (1, 0), whose recorded f is
    // `incumbentF`; the evaluator gives f = x0, so the poll around (0, 0)
    // finds f = -1. Below -1 nothing the polls reach improves.
    struct Case
    {
        const char* name;
        double incumbentF;
        size_t iterationsRun;
        SuccessType success;
    };
    // With f 1 recorded, the poll's f = -1 around ( 0 0 ) is a full success, so the second
    // iteration never runs. With -5 recorded, both iterations run and fail.
    const std::vector<Case> cases = {
        {"full success in the first iteration", 1.0, 1, SuccessType::FULL_SUCCESS},
        {"no success: every iteration runs", -5.0, 2, SuccessType::FAILURE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        EvcHarness run;
        // Both searches are turned off, leaving the outcome to the polls the cases describe.
        MadsUnderTest madsRun(2, {"NM_SEARCH no", "SPECULATIVE_SEARCH no"});
        auto barrier = std::make_shared<Barrier>(
            INF, Point(2), EvalType::BB,
            std::vector<EvalPoint>{makeMadsPoint({0, 0}, c.incumbentF, 0),
                                   makeMadsPoint({1, 0}, c.incumbentF, 0)});
        ASSERT_EQ(2u, barrier->getAllXFeas().size());
        auto mesh = std::make_shared<GMesh>(madsRun.params->get_pb_params());
        // Starting from k = 3, the next k is 4 after one iteration and 5 after two.
        MadsMegaIteration mega(madsRun.mads.get(), 3, barrier, mesh, SuccessType::NOT_EVALUATED);
        mega.start();
        ASSERT_EQ(2u, mega.getIterationList().size());
        const bool improved = mega.run();
        mega.end();

        EXPECT_EQ(c.iterationsRun, mega.getNbIterRun());
        EXPECT_EQ(3 + c.iterationsRun, mega.getNextK());
        EXPECT_EQ(c.success, mega.getSuccessType());
        // run reports an improvement only on full success.
        EXPECT_EQ(SuccessType::FULL_SUCCESS == c.success, improved);
    }
}

TEST(MadsMegaIteration, HotRestartTextRoundTrip)
{
    ProcessStateGuard guard;
    EvcHarness run;
    MadsUnderTest madsRun(2);
    const auto& pb = madsRun.params->get_pb_params();

    auto barrier = std::make_shared<Barrier>(INF, Point(2), EvalType::BB, incumbents(2, 1));
    auto mesh = std::make_shared<GMesh>(pb);
    // Two refinements make this mesh differ from a fresh one, so a read that left readMesh
    // untouched would fail the size checks.
    mesh->refineDeltaFrameSize();
    mesh->refineDeltaFrameSize();
    MadsMegaIteration written(madsRun.mads.get(), 5, barrier, mesh, SuccessType::NOT_EVALUATED);
    std::ostringstream out;
    out << written;
    const std::string text = out.str();
    // The mesh block opens the text, and the iteration count comes directly before the barrier
    // block.
    EXPECT_EQ(0u, text.find("MAIN_MESH \nDELTA_MESH_SIZE "));
    EXPECT_NE(std::string::npos, text.find("ITERATION_COUNT 5\nBARRIER \n"));

    // Read back into fresh objects, the three blocks in another order, and
    // followed by a word for the enclosing reader.
    const size_t countAt = text.find("ITERATION_COUNT");
    // The count and barrier blocks now come before the mesh block, and a trailing word follows
    // that the reader must leave in the stream.
    const std::string reordered = text.substr(countAt) + text.substr(0, countAt) + "NB_EVAL 3\n";
    // The read barrier starts with one feasible point and must end with the two feasible and one
    // infeasible points written.
    auto readBarrier = std::make_shared<Barrier>(INF, Point(2), EvalType::BB, incumbents(1, 0));
    auto readMesh = std::make_shared<GMesh>(pb);
    // k starts at 0, so the 5 checked below comes from the text.
    MadsMegaIteration read(madsRun.mads.get(), 0, readBarrier, readMesh,
                           SuccessType::NOT_EVALUATED);
    std::istringstream in(reordered);
    in >> read;

    EXPECT_EQ(5u, read.getK());
    EXPECT_EQ(mesh->getDeltaFrameSize(), readMesh->getDeltaFrameSize());
    EXPECT_EQ(mesh->getdeltaMeshSize(), readMesh->getdeltaMeshSize());
    // The points read back are compared through their text below (their f
    // and h are recomputed by the cache, not by the reader).
    EXPECT_EQ(2u, readBarrier->getAllXFeas().size());
    EXPECT_EQ(1u, readBarrier->getAllXInf().size());
    std::string next;
    in >> next;
    EXPECT_EQ("NB_EVAL", next);

    std::ostringstream again;
    again << read;
    // Written again, the read object gives the original text in its original order, despite the
    // reordered input.
    EXPECT_EQ(text, again.str());
}

TEST(MadsMegaIteration, ReadWithoutCountGivesZero)
{
    ProcessStateGuard guard;
    EvcHarness run;
    MadsUnderTest madsRun(2);
    auto barrier = std::make_shared<Barrier>(INF, Point(2), EvalType::BB, incumbents(1, 0));
    // The mesh is null, so the MAIN_MESH block cannot be read into it.
    MadsMegaIteration mega(madsRun.mads.get(), 9, barrier, nullptr, SuccessType::NOT_EVALUATED);
    QarnoTest::CerrCapture err;
    std::istringstream in("MAIN_MESH NB_BB_EVAL 4");
    // Without ITERATION_COUNT the k of 9 becomes 0, the mesh error goes to standard error, and
    // reading stops before NB_BB_EVAL.
    mega.read(in);
    EXPECT_EQ(0u, mega.getK());
    EXPECT_EQ("Error: Reading a mesh onto a NULL pointer\n", err.text());
    std::string next;
    in >> next;
    EXPECT_EQ("NB_BB_EVAL", next);
}

} // namespace
