/*
 * Exercises GMesh, which describes each coordinate by a frame-size mantissa of 1, 2 or 5 and a
 * power-of-ten exponent, from which the frame size, the mesh size and rho (frame over mesh)
 * follow. Tests build meshes with makeGMesh and drive them through refineDeltaFrameSize,
 * enlargeDeltaFrameSize, setDeltas and the text stream operators. They then read the state back
 * through the getters and compare it with hand-worked values. Stop reasons come from
 * checkMeshForStopping on a new MADS stop-reasons object. Granular coordinates, the edges of the
 * double and int ranges, and restart text that must read back bit for bit each get their own
 * tests.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/Mads/GMesh.hpp"
#include "Math/Direction.hpp"
#include "Util/StopReasonTypes.hpp"
#include "support/MadsMeshSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::makeArray;
using QarnoTest::makeGMesh;
using QarnoTest::MeshSetup;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;

namespace
{

/// The state of one coordinate: mantissa, exponent and the derived sizes.
struct CoordinateState
{
    double mant;
    double exp;
    double frame;
    double mesh;
    double rho;
};

// Compares all five values of coordinate i, so a mismatch shows which value differs.
void expectCoordinate(const GMesh& mesh, size_t i, const CoordinateState& expected)
{
    EXPECT_DOUBLE_EQ(expected.mant, mesh.getFrameSizeMant()[i].todouble());
    EXPECT_DOUBLE_EQ(expected.exp, mesh.getFrameSizeExp()[i].todouble());
    EXPECT_DOUBLE_EQ(expected.frame, mesh.getDeltaFrameSize(i).todouble());
    EXPECT_DOUBLE_EQ(expected.mesh, mesh.getdeltaMeshSize(i).todouble());
    EXPECT_DOUBLE_EQ(expected.rho, mesh.getRho(i).todouble());
}

Direction makeDirection(const std::vector<double>& values)
{
    return Direction(makeArray(values));
}

std::shared_ptr<AllStopReasons> madsStopReasons()
{
    // A new MADS stop-reasons object, which reads STARTED until a check sets a stop.
    return std::make_shared<AlgoStopReasons<MadsStopType>>();
}

MadsStopType madsStopOf(const std::shared_ptr<AllStopReasons>& reasons)
{
    // Reads the MADS stop type out of the shared AllStopReasons, which must hold MADS reasons.
    return AlgoStopReasons<MadsStopType>::get(reasons)->_algoStopReason.get();
}

const double REAL_INF = std::numeric_limits<double>::infinity();

} // namespace

TEST(GMesh, RefinementSequenceOfAContinuousCoordinate)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    expectCoordinate(*mesh, 0, {1, 0, 1, 1, 1});
    // Refinement steps the mantissa 1, 5, 2, 1 down one decade at a time. Below the initial
    // exponent 0 the mesh drops two decades per decade of frame: 0.01 at exponent −1, 0.0001 at
    // −2. So rho grows from 10 to 500.
    const std::vector<CoordinateState> expected = {
        {5, -1, 0.5, 0.01, 50},
        {2, -1, 0.2, 0.01, 20},
        {1, -1, 0.1, 0.01, 10},
        {5, -2, 0.05, 0.0001, 500},
    };
    for (size_t step = 0; step < expected.size(); ++step)
    {
        SCOPED_TRACE("refinement " + std::to_string(step + 1));
        mesh->refineDeltaFrameSize();
        mesh->updatedeltaMeshSize();
        expectCoordinate(*mesh, 0, expected[step]);
        // Refinement never moves the initial exponent.
        EXPECT_EQ(0.0, mesh->getInitFrameSizeExp()[0].todouble());
    }
}

TEST(GMesh, EnlargementSequenceAndCoarserFrame)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    // Enlargement steps 1, 2, 5, then 1 at the next exponent. Above the initial exponent the mesh
    // stays 1, so rho equals the frame.
    const std::vector<CoordinateState> expected = {
        {2, 0, 2, 1, 2},
        {5, 0, 5, 1, 5},
        {1, 1, 10, 1, 10},
    };
    for (size_t step = 0; step < expected.size(); ++step)
    {
        SCOPED_TRACE("enlargement " + std::to_string(step + 1));
        // The coarser frame is the next enlargement, read without changing the mesh.
        const double coarser = mesh->getDeltaFrameSizeCoarser(0).todouble();
        EXPECT_DOUBLE_EQ(expected[step].frame, coarser);
        EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0}), 0.1, false));
        expectCoordinate(*mesh, 0, expected[step]);
    }
}

TEST(GMesh, InitialMantissaAndExponent)
{
    ProcessStateGuard guard;
    struct Case
    {
        double frame;
        double mant;
        double exp;
    };
    // A frame below a power of ten goes up to it: 0.5, 0.05 and 0.003 give 1, 0.1 and 0.01.
    // Otherwise the leading value rounds to 1, 2 or 5 at the cut-offs 1.5 and 3.5, so 9.9 gives 5,
    // not 10.
    const std::vector<Case> cases = {
        {1.49, 1, 0}, {1.5, 2, 0}, {3.49, 2, 0},  {3.5, 5, 0},  {9.9, 5, 0},
        {20, 2, 1},   {0.5, 1, 0}, {0.05, 1, -1}, {1000, 1, 3}, {0.003, 1, -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("initial frame size " + std::to_string(c.frame));
        auto mesh = makeGMesh({{c.frame}, {}, {}, {}});
        EXPECT_DOUBLE_EQ(c.mant, mesh->getFrameSizeMant()[0].todouble());
        EXPECT_DOUBLE_EQ(c.exp, mesh->getFrameSizeExp()[0].todouble());
        EXPECT_DOUBLE_EQ(c.exp, mesh->getInitFrameSizeExp()[0].todouble());
        // At the initial exponent the mesh size is the power of ten of the frame.
        EXPECT_DOUBLE_EQ(std::pow(10.0, c.exp), mesh->getdeltaMeshSize(0).todouble());
    }
}

TEST(GMesh, RoundingOfExponentAndMantissa)
{
    struct Case
    {
        double value;
        int exp;
        int mant;
    };
    // The exponent drops its fraction towards zero: −1.3 gives −1 and 2.9 gives 2. The mantissa is
    // 1 below 1.5, 2 below 3.5, and 5 from there up, 9.99 included.
    const std::vector<Case> cases = {
        {-0.3, 0, 1},   {-1.3, -1, 1}, {2.9, 2, 2},  {1.4999, 1, 1}, {1.5, 1, 2},
        {3.4999, 3, 2}, {3.5, 3, 5},   {9.99, 9, 5}, {0.2, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.exp, GMesh::roundFrameSizeExp(c.value));
        EXPECT_EQ(c.mant, GMesh::roundFrameSizeMant(c.value));
    }
}

TEST(GMesh, ExponentConversionRefusesNonFiniteAndOutOfRangeValues)
{
    ProcessStateGuard guard;
    // 2147483648 is one past the largest int, so it is refused like the infinities and NaN.
    for (double value : {REAL_INF, -REAL_INF, std::numeric_limits<double>::quiet_NaN(), 3e9, -3e9,
                         DBL_MAX, 2147483648.0})
    {
        SCOPED_TRACE(value);
        const std::string msg = messageOf([&] { GMesh::roundFrameSizeExp(value); });
        EXPECT_NE(std::string::npos, msg.find("GMesh: the frame size exponent")) << msg;
        EXPECT_NE(std::string::npos, msg.find("is not finite or out of the integer range")) << msg;
    }
    // Values whose whole part fits in an int still convert, to the int limits.
    EXPECT_EQ(2147483647, GMesh::roundFrameSizeExp(2147483647.5));
    EXPECT_EQ(-2147483647 - 1, GMesh::roundFrameSizeExp(-2147483648.5));
    EXPECT_THROW(GMesh::roundFrameSizeExp(Double()), Double::NotDefined);
}

TEST(GMesh, GranularCoordinates)
{
    ProcessStateGuard guard;
    struct Case
    {
        const char* name;
        double granularity;
        double frame;
        std::vector<CoordinateState> states; // initial, then after each refinement
    };
    // A granular frame counts mantissa × power of ten steps of its granularity. Frame 2 on 0.5 is
    // 4 steps, which rounds to mantissa 5, giving frame 2.5. Frame 100 on 1 gives mantissa 1 with
    // exponent 2.
    const std::vector<Case> cases = {
        {"integer stays at its granularity", 1.0, 1.0, {{1, 0, 1, 1, 1}, {1, 0, 1, 1, 1}}},
        // Below the exponent 0 a granular frame jumps straight to its granularity.
        {"half granularity",
         0.5,
         2.0,
         {{5, 0, 2.5, 0.5, 5}, {1, 0, 0.5, 0.5, 1}, {1, 0, 0.5, 0.5, 1}}},
        // Below the initial exponent the mesh shrinks, but not below the granularity.
        {"integer with a large frame",
         1.0,
         100.0,
         {{1, 2, 100, 100, 1},
          {5, 1, 50, 1, 50},
          {2, 1, 20, 1, 20},
          {1, 1, 10, 1, 10},
          {1, 0, 1, 1, 1},
          {1, 0, 1, 1, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh({{c.frame}, {c.granularity}, {}, {}});
        for (size_t step = 0; step < c.states.size(); ++step)
        {
            SCOPED_TRACE("state " + std::to_string(step));
            if (step > 0)
            {
                mesh->refineDeltaFrameSize();
            }
            expectCoordinate(*mesh, 0, c.states[step]);
            // Mesh and frame stay whole multiples of the granularity in every state.
            EXPECT_TRUE(mesh->getdeltaMeshSize(0).isMultipleOf(c.granularity));
            EXPECT_TRUE(mesh->getDeltaFrameSize(0).isMultipleOf(c.granularity));
        }
    }
}

TEST(GMesh, AnisotropicEnlargement)
{
    ProcessStateGuard guard;

    // Both coordinates at (1, -1): only the one the direction uses grows.
    auto mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    // Three refinements take both coordinates from 1 to 0.1: mantissa 1, exponent −1.
    for (int k = 0; k < 3; ++k)
    {
        mesh->refineDeltaFrameSize();
    }
    // With anisotropy 0.1, the direction's 0.5 grows coordinate 0 to 0.2, while its 0.001 leaves
    // coordinate 1 at 0.1.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({0.5, 0.001}), 0.1, true));
    expectCoordinate(*mesh, 0, {2, -1, 0.2, 0.01, 20});
    expectCoordinate(*mesh, 1, {1, -1, 0.1, 0.01, 10});

    // A coordinate far below the others' ratio is enlarged through minRho.
    mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    {
        CerrCapture quiet;
        // Puts coordinate 1 at frame 0.05 with rho 500, while coordinate 0 keeps rho 1. The
        // capture keeps any output of the call off the test log.
        mesh->setDeltas(1, 0.0001, 0.05);
    }
    expectCoordinate(*mesh, 1, {5, -2, 0.05, 0.0001, 500});
    // Coordinate 1 is unused by the direction, but its rho 500 exceeds 1, the square of the
    // smallest rho. So it too moves up, to 0.1 with rho 10.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0, 0.0}), 0.1, true));
    expectCoordinate(*mesh, 0, {2, 0, 2, 1, 2});
    expectCoordinate(*mesh, 1, {1, -1, 0.1, 0.01, 10});

    // A zero coordinate of the direction at the initial size stays.
    mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    // Coordinate 1 has rho 1, which does not exceed the square of the smallest rho, 1.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0, 0.0}), 0.1, true));
    expectCoordinate(*mesh, 0, {2, 0, 2, 1, 2});
    expectCoordinate(*mesh, 1, {1, 0, 1, 1, 1});

    // Nothing qualifies: the answer is false and nothing changes.
    mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    // An all-zero direction gives the anisotropic mode no coordinate to enlarge.
    EXPECT_FALSE(mesh->enlargeDeltaFrameSize(makeDirection({0.0, 0.0}), 0.1, true));
    expectCoordinate(*mesh, 0, {1, 0, 1, 1, 1});
    expectCoordinate(*mesh, 1, {1, 0, 1, 1, 1});

    // Isotropic: every coordinate, whatever the direction.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({0.0, 0.0}), 0.1, false));
    expectCoordinate(*mesh, 0, {2, 0, 2, 1, 2});
    expectCoordinate(*mesh, 1, {2, 0, 2, 1, 2});
}

TEST(GMesh, RhoRuleEnlargesOnlyAboveTheSquareOfTheSmallestRho)
{
    ProcessStateGuard guard;
    // Coordinate 0 at (1, -1): rho 10, the smallest, and the direction's
    // coordinate. Coordinate 1 below its initial exponent, unused by the
    // direction: enlarged only when its rho exceeds 10^2 = 100.
    struct Case
    {
        const char* name;
        double mesh1;
        double frame1;
        CoordinateState after1;
    };
    // Traced for coordinate 1. 0.5 over 0.01 is 50, below 100, so it stays. 0.01 over 0.0001 is
    // 100, not above 100, so it stays. 0.02 over 0.0001 is 200, so the frame moves up to 0.05 and
    // rho becomes 500.
    const std::vector<Case> cases = {
        {"rho between the smallest and its square", 0.01, 0.5, {5, -1, 0.5, 0.01, 50}},
        {"rho at the square", 0.0001, 0.01, {1, -2, 0.01, 0.0001, 100}},
        {"rho above the square", 0.0001, 0.02, {5, -2, 0.05, 0.0001, 500}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
        {
            CerrCapture quiet;
            // Coordinate 0 at frame 0.1 and mesh 0.01 has rho 10.
            mesh->setDeltas(0, 0.01, 0.1);
            mesh->setDeltas(1, c.mesh1, c.frame1);
        }
        EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0, 0.0}), 0.1, true));
        expectCoordinate(*mesh, 0, {2, -1, 0.2, 0.01, 20});
        expectCoordinate(*mesh, 1, c.after1);
    }
}

TEST(GMesh, SetDeltasFindsMantissaAndExponent)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    CerrCapture err;
    // 0.2 splits into mantissa 2 with exponent −1, and 50 into mantissa 5 with exponent 1. Both
    // meshes match what those exponents give, so nothing is written to the error stream.
    mesh->setDeltas(0, 0.01, 0.2);
    mesh->setDeltas(1, 1.0, 50.0);
    EXPECT_EQ("", err.text());
    expectCoordinate(*mesh, 0, {2, -1, 0.2, 0.01, 20});
    expectCoordinate(*mesh, 1, {5, 1, 50, 1, 50});
    EXPECT_EQ(0.0, mesh->getInitFrameSizeExp()[0].todouble());
}

TEST(GMesh, SetDeltasRefusesSizesItCannotReproduce)
{
    ProcessStateGuard guard;
    struct Case
    {
        const char* name;
        double granularity;
        double mesh;
        double frame;
        std::string message;
    };
    // The first two cases warn about a size the mantissa and exponent cannot reproduce. The last
    // two are errors about a size off the granularity.
    const std::vector<Case> cases = {
        {"frame not of the 1-2-5 form", 0, 0.01, 0.3,
         "Warning: setDeltas did not give good value for deltaFrameSize at index 0. Expected: "
         "0.3 computed: 0.5"},
        {"mesh not the one the frame gives", 0, 0.02, 0.2,
         "Warning: setDeltas did not give good value for deltaMeshSize at index 0 Expected: "
         "0.02 computed: 0.01"},
        {"mesh off the granularity", 0.5, 0.3, 1.0,
         "Error: setDeltas: deltaMeshSize at index 0 is not a multiple of granularity 0.5"},
        {"frame off the granularity", 0.5, 0.5, 1.2,
         "Error: setDeltas: deltaFrameSize at index 0 is not a multiple of granularity 0.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh({{1.0}, {c.granularity}, {}, {}});
        CerrCapture err;
        EXPECT_EQ(c.message, messageOf([&] { mesh->setDeltas(0, c.mesh, c.frame); }));
        // Its own line: the caller's report of the exception follows it.
        EXPECT_EQ(c.message + "\n", err.text());
    }
}

TEST(GMesh, EveryMeshARunReachesReadsBackFromItsText)
{
    // The hot-restart file holds the mesh as text, which the next run reads
    // into a mesh built from the same parameters: each size must come back
    // to the last bit, from the finest frame to the largest a double holds.
    ProcessStateGuard guard;
    struct Case
    {
        const char* name;
        double initialFrame;
        double granularity;
    };
    // 1e22 starts far up the decade scale. 246.913578 is 2000 steps of 0.123456789, and 3 is a
    // grid that is not a power of ten.
    const std::vector<Case> cases = {
        {"continuous", 1.0, 0.0},
        {"continuous from 1e22", 1e22, 0.0},
        {"grid of 1e-7", 1.0, 1e-7},
        {"grid of 1e-7 from 1e22", 1e22, 1e-7},
        {"grid of many digits", 246.913578, 0.123456789},
        {"grid of 3", 3.0, 3.0},
    };
    // Bounds both loops, so a mesh that never stops enlarging or refining fails instead of
    // hanging.
    constexpr size_t MAX_STEPS = 5000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MeshSetup setup{{c.initialFrame}, {c.granularity}, {}, {}};
        std::shared_ptr<GMesh> mesh;
        // False once a state did not read back: one failure tells enough.
        const auto readsBack = [&]()
        {
            // Writes the mesh, reads it into a new mesh of the same setup, and demands exact
            // equality of sizes, exponent and mantissa.
            std::stringstream text;
            text << *mesh;
            auto read = makeGMesh(setup);
            CerrCapture err;
            const std::string message = messageOf([&] { text >> *read; });
            EXPECT_EQ("(no exception)", message) << text.str();
            EXPECT_EQ(mesh->getDeltaFrameSize(0).todouble(), read->getDeltaFrameSize(0).todouble())
                << text.str();
            EXPECT_EQ(mesh->getdeltaMeshSize(0).todouble(), read->getdeltaMeshSize(0).todouble())
                << text.str();
            EXPECT_EQ(mesh->getFrameSizeExp()[0].todouble(), read->getFrameSizeExp()[0].todouble());
            EXPECT_EQ(mesh->getFrameSizeMant()[0].todouble(),
                      read->getFrameSizeMant()[0].todouble());
            // HasFailure covers the whole test so far, so any earlier failure also ends both
            // loops.
            return !::testing::Test::HasFailure();
        };

        mesh = makeGMesh(setup);
        size_t steps = 0;
        // Checks each state while enlarging, until enlargeDeltaFrameSize answers false at the top
        // of the double range.
        while (readsBack() && mesh->enlargeDeltaFrameSize(makeDirection({1.0}), 0.1, false))
        {
            ASSERT_LT(++steps, MAX_STEPS);
        }
        // A run refines until its mesh passes below the minimum, and writes
        // that last mesh.
        mesh = makeGMesh(setup);
        // Restarts from the initial mesh and refines until a stop reason appears or a refinement
        // leaves the frame unchanged, as a granular frame at its finest does.
        for (steps = 0; readsBack(); ++steps)
        {
            ASSERT_LT(steps, MAX_STEPS);
            const auto reasons = madsStopReasons();
            mesh->checkMeshForStopping(reasons);
            if (MadsStopType::STARTED != madsStopOf(reasons))
            {
                break;
            }
            const double frame = mesh->getDeltaFrameSize(0).todouble();
            mesh->refineDeltaFrameSize();
            if (frame == mesh->getDeltaFrameSize(0).todouble())
            {
                break;
            }
        }
        // One failing case is enough, so the remaining cases are skipped.
        if (::testing::Test::HasFailure())
        {
            return;
        }
    }
}

TEST(GMesh, SetDeltasRefusesNonFiniteAndNonPositiveFrames)
{
    ProcessStateGuard guard;
    // 0 and −1 are not positive, and the infinities and NaN are not finite. Each is refused with
    // the exponent message.
    for (double frame : {0.0, -1.0, REAL_INF, -REAL_INF, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(frame);
        auto mesh = makeGMesh({{1.0}, {}, {}, {}});
        CerrCapture err;
        const std::string msg = messageOf([&] { mesh->setDeltas(0, 1.0, frame); });
        EXPECT_NE(std::string::npos, msg.find("is not finite or out of the integer range")) << msg;
        // Refused before anything changed.
        expectCoordinate(*mesh, 0, {1, 0, 1, 1, 1});
    }
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    EXPECT_THROW(mesh->setDeltas(0, 1.0, Double()), Double::NotDefined);
    // Index 1 does not exist, and the array form needs arrays of the mesh dimension, here 1.
    EXPECT_NE(std::string::npos,
              messageOf([&] { mesh->setDeltas(1, 1.0, 1.0); }).find("out of range"));
    EXPECT_NE(std::string::npos, messageOf(
                                     [&] {
                                         mesh->setDeltas(makeArray({1, 1}), makeArray({1, 1}));
                                     })
                                     .find("setDeltas: expecting arrays of size 1"));
}

TEST(GMesh, InitialFrameThatIsNotFiniteIsRefused)
{
    ProcessStateGuard guard;
    // The largest double as a frame size: the 1-2-5 form rounds it up past
    // the double range.
    const std::string msg = messageOf([] { makeGMesh({{1.0, DBL_MAX}, {}, {}, {}}); });
    EXPECT_EQ("GMesh: the initial frame size of coordinate 1 (inf) gives a frame size that is not "
              "finite.",
              msg);
}

TEST(GMesh, FrameFromHugeBoundsStaysFinite)
{
    ProcessStateGuard guard;
    // A one-dimensional problem at 0 with bounds ±1.7e308, whose width 3.4e308 is past the largest
    // double. The frame still comes out at 2e307: mantissa 2, exponent 307.
    auto pb = std::make_shared<PbParameters>();
    pb->setAttributeValue<size_t>("DIMENSION", size_t(1));
    pb->setAttributeValue<Point>("X0", Point(1, Double(0.0)));
    pb->setAttributeValue("LOWER_BOUND", makeArray({-1.7e308}));
    pb->setAttributeValue("UPPER_BOUND", makeArray({1.7e308}));
    {
        CerrCapture quiet;
        pb->checkAndComply();
    }
    GMesh mesh(pb);
    EXPECT_TRUE(std::isfinite(mesh.getDeltaFrameSize(0).todouble()));
    EXPECT_DOUBLE_EQ(2e307, mesh.getDeltaFrameSize(0).todouble());
}

TEST(GMesh, EnlargementStopsAtTheTopOfTheDoubleRange)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{5e307}, {}, {}, {}});
    // 5e307 enlarges to 1e308: mantissa 1, exponent 308.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0}), 0.1, false));
    EXPECT_DOUBLE_EQ(1e308, mesh->getDeltaFrameSize(0).todouble());
    // 2e308 is past the largest double: the frame stays and the coarser
    // frame is the frame itself.
    EXPECT_DOUBLE_EQ(1e308, mesh->getDeltaFrameSizeCoarser(0).todouble());
    // The refused enlargement answers false and leaves the frame and a finite rho.
    EXPECT_FALSE(mesh->enlargeDeltaFrameSize(makeDirection({1.0}), 0.1, false));
    EXPECT_DOUBLE_EQ(1e308, mesh->getDeltaFrameSize(0).todouble());
    EXPECT_TRUE(std::isfinite(mesh->getRho(0).todouble()));
}

// A granular frame stops where its count of grid steps would overflow.
// Before, the frame of 2e301 on a grid of 1e-7 (2e308 steps) was made and
// refused at once: "setDeltas: deltaFrameSize at index 0 is not a multiple of
// granularity 1e-07", which ended a run without a bottom after 900 calls.
TEST(GMesh, GranularEnlargementStopsWhereItsStepsWouldOverflow)
{
    ProcessStateGuard guard;
    // 1e301 on a grid of 1e−7 is 1e308 steps. The next frame, 2e301, would be 2e308 steps, past
    // the largest double.
    auto mesh = makeGMesh({{1e301}, {1e-7}, {}, {}});
    EXPECT_DOUBLE_EQ(1e301, mesh->getDeltaFrameSize(0).todouble());
    EXPECT_DOUBLE_EQ(1e301, mesh->getDeltaFrameSizeCoarser(0).todouble());
    bool enlarged = true;
    EXPECT_EQ("(no exception)", messageOf(
                                    [&]
                                    {
                                        CerrCapture quiet;
                                        // Enlargement must decline without throwing and leave the
                                        // frame on its grid.
                                        enlarged = mesh->enlargeDeltaFrameSize(makeDirection({1.0}),
                                                                               0.1, false);
                                    }));
    EXPECT_FALSE(enlarged);
    EXPECT_DOUBLE_EQ(1e301, mesh->getDeltaFrameSize(0).todouble());
    EXPECT_TRUE(mesh->getDeltaFrameSize(0).isMultipleOf(Double(1e-7)));
}

TEST(GMesh, StopReasonsOfTheMeshTest)
{
    ProcessStateGuard guard;
    struct Case
    {
        const char* name;
        MeshSetup setup;
        std::vector<MadsStopType> afterRefinement; // stop reason after each refinement
    };
    // Each case lists the stop reason after each refinement. In the first case the meshes are 0.01
    // three times, then 0.0001, the first below 0.001. In the second, frame 0.5 is above 0.3 and
    // the next, 0.2, is below. In the third, coordinate 0 follows the first case, but coordinate
    // 1, starting at 100, keeps the run going.
    const MadsStopType started = MadsStopType::STARTED;
    const MadsStopType minMesh = MadsStopType::MIN_MESH_SIZE_REACHED;
    const MadsStopType minFrame = MadsStopType::MIN_FRAME_SIZE_REACHED;
    const MadsStopType meshPrec = MadsStopType::MESH_PREC_REACHED;
    // With granularity 0.1, coordinate 1 refines 20, 10, 5, 2, 1, then 0.1, below 0.5 at the fifth
    // refinement, while coordinate 0 goes from 1 to 0.1 at once. In the last case coordinate 0
    // sits at its minimum 0.1, so the sixth refinement, which changes nothing, ends it by
    // precision.
    const std::vector<Case> cases = {
        {"mesh below its minimum",
         {{1.0}, {}, {0.001}, {}},
         {started, started, started, minMesh, minMesh}},
        {"frame below its minimum", {{1.0}, {}, {}, {0.3}}, {started, minFrame}},
        {"one continuous coordinate still above",
         {{1.0, 100.0}, {}, {0.001, 0.001}, {}},
         {started, started, started, started}},
        // The granular frame can never fall below its minimum (its granularity).
        {"granular frame keeps the frame test from stopping",
         {{1.0, 1.0}, {0, 1}, {}, {0.3, 1}},
         {started, started, started}},
        // Coordinate 1 goes from 2.5 straight to its granularity 0.5;
        // coordinate 0 is at its granularity from the start. The second
        // refinement changes nothing: the mesh is as fine as it gets.
        {"all granular", {{1.0, 2.0}, {1, 0.5}, {}, {}}, {started, meshPrec, meshPrec}},
        // Granular coordinates stop on their minimum frame size too.
        {"all granular below the minimum frame",
         {{1.0, 20.0}, {0.1, 0.1}, {}, {0.5, 0.5}},
         {started, started, started, started, minFrame}},
        // A frame can never fall below a minimum equal to its granularity:
        // only the precision test stops such a problem.
        {"all granular, one minimum frame at the granularity",
         {{1.0, 20.0}, {0.1, 0.1}, {}, {0.1, 4}},
         {started, started, started, started, started, meshPrec}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh(c.setup);
        auto reasons = madsStopReasons();
        // Before any refinement, every case reads STARTED.
        mesh->checkMeshForStopping(reasons);
        EXPECT_EQ(started, madsStopOf(reasons));
        for (size_t step = 0; step < c.afterRefinement.size(); ++step)
        {
            SCOPED_TRACE("refinement " + std::to_string(step + 1));
            mesh->refineDeltaFrameSize();
            // A new object for each check, so the reason read is the one this check set.
            reasons = madsStopReasons();
            mesh->checkMeshForStopping(reasons);
            EXPECT_EQ(c.afterRefinement[step], madsStopOf(reasons));
        }
    }
}

TEST(GMesh, RefinementBelowTheMinimumMeshHappensOnce)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {0.001}, {}});
    // Four refinements reach frame 0.05 and mesh 0.0001, the first mesh below 0.001. The fifth
    // refinement leaves that state as it was.
    for (int k = 0; k < 4; ++k)
    {
        mesh->refineDeltaFrameSize();
    }
    expectCoordinate(*mesh, 0, {5, -2, 0.05, 0.0001, 500});
    mesh->refineDeltaFrameSize();
    expectCoordinate(*mesh, 0, {5, -2, 0.05, 0.0001, 500});
    auto reasons = madsStopReasons();
    mesh->checkMeshForStopping(reasons);
    EXPECT_EQ("Min mesh size reached",
              AlgoStopReasons<MadsStopType>::get(reasons)->_algoStopReason.getStopReasonAsString());
}

TEST(GMesh, AllGranularProblemStopsOnceNoRefinementIsLeft)
{
    ProcessStateGuard guard;
    const MadsStopType started = MadsStopType::STARTED;
    // Coordinate 0 starts at 5 steps of 1, and coordinate 1 at 1, which is ten steps of 0.1.
    auto mesh = makeGMesh({{5.0, 1.0}, {1, 0.1}, {}, {}});
    auto reasons = madsStopReasons();
    // Frames 5 -> 1 and 1 -> 0.1: at the exponent 0 a granular frame goes
    // straight to its granularity.
    mesh->refineDeltaFrameSize();
    mesh->checkMeshForStopping(reasons);
    EXPECT_EQ(started, madsStopOf(reasons));
    EXPECT_DOUBLE_EQ(1.0, mesh->getDeltaFrameSize(0).todouble());
    EXPECT_DOUBLE_EQ(0.1, mesh->getDeltaFrameSize(1).todouble());

    // A failure at the finest frame: nothing more to learn on this mesh.
    mesh->refineDeltaFrameSize();
    // The same object as the first check, now turned to MESH_PREC_REACHED.
    mesh->checkMeshForStopping(reasons);
    EXPECT_EQ(MadsStopType::MESH_PREC_REACHED, madsStopOf(reasons));
    EXPECT_EQ("Mesh minimum precision reached",
              AlgoStopReasons<MadsStopType>::get(reasons)->_algoStopReason.getStopReasonAsString());

    // An enlargement (a success) makes the mesh refinable again.
    EXPECT_TRUE(mesh->enlargeDeltaFrameSize(makeDirection({1.0, 1.0}), 0.1, false));
    reasons = madsStopReasons();
    mesh->checkMeshForStopping(reasons);
    EXPECT_EQ(started, madsStopOf(reasons));

    // So does a frame read back from a hot restart.
    mesh->refineDeltaFrameSize();
    mesh->refineDeltaFrameSize();
    // After the two refinements left both coordinates at their finest, coordinate 0 gets frame 2
    // on mesh 1.
    mesh->setDeltas(0, Double(1.0), Double(2.0));
    reasons = madsStopReasons();
    mesh->checkMeshForStopping(reasons);
    EXPECT_EQ(started, madsStopOf(reasons));
}

TEST(GMesh, MixedProblemKeepsTheContinuousStopRules)
{
    ProcessStateGuard guard;
    // The granular coordinate is at its finest from the start; the
    // continuous one keeps refining, so only its mesh size stops the run.
    auto mesh = makeGMesh({{1.0, 1.0}, {1, 0}, {}, {}});
    auto reasons = madsStopReasons();
    // One reasons object is kept through the ten checks and must still read STARTED.
    for (int k = 0; k < 10; ++k)
    {
        mesh->refineDeltaFrameSize();
        mesh->checkMeshForStopping(reasons);
    }
    EXPECT_EQ(MadsStopType::STARTED, madsStopOf(reasons));
}

TEST(GMesh, StopTestNeedsMadsStopReasons)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    // NM stop reasons in place of MADS ones, so the check throws on the failed cast.
    std::shared_ptr<AllStopReasons> other = std::make_shared<AlgoStopReasons<NMStopType>>();
    EXPECT_EQ("Invalid shared pointer cast", messageOf([&] { mesh->checkMeshForStopping(other); }));
}

TEST(GMesh, HotRestartTextRoundTrip)
{
    ProcessStateGuard guard;
    // Three coordinates, the last with granularity 1, are moved by refinements and an anisotropic
    // enlargement of coordinate 1 before saving.
    const MeshSetup setup{{1.0, 20.0, 3.0}, {0, 0, 1}, {}, {}};
    auto mesh = makeGMesh(setup);
    mesh->refineDeltaFrameSize();
    mesh->refineDeltaFrameSize();
    mesh->enlargeDeltaFrameSize(makeDirection({0.0, 1.0, 0.0}), 0.1, true);
    mesh->refineDeltaFrameSize();

    std::ostringstream saved;
    saved << *mesh;
    EXPECT_EQ(2u, QarnoTest::linesOf(saved.str()).size());

    auto restored = makeGMesh(setup);
    // A trailing item checks that reading takes the mesh text and nothing past it.
    std::istringstream in(saved.str() + "NEXT_ITEM 1\n");
    {
        CerrCapture err;
        in >> *restored;
        EXPECT_EQ("", err.text());
    }
    std::string next;
    in >> next;
    EXPECT_EQ("NEXT_ITEM", next);

    EXPECT_EQ(mesh->getFrameSizeMant().display(), restored->getFrameSizeMant().display());
    EXPECT_EQ(mesh->getFrameSizeExp().display(), restored->getFrameSizeExp().display());
    std::ostringstream again;
    again << *restored;
    // Writing the restored mesh must reproduce the saved text exactly.
    EXPECT_EQ(saved.str(), again.str());
}

TEST(GMesh, HotRestartFromOtherInitialFrameIsRefused)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    mesh->refineDeltaFrameSize();
    std::ostringstream saved;
    saved << *mesh; // mesh 0.01, frame 0.5 around an initial exponent 0

    // The new parameters give another initial exponent, hence another mesh.
    auto restored = makeGMesh({{10.0}, {}, {}, {}});
    std::istringstream in(saved.str());
    CerrCapture err;
    // Under initial exponent 1, the saved exponent −1 gives mesh 0.001 instead of the saved 0.01,
    // and setDeltas refuses the mismatch.
    EXPECT_EQ("Warning: setDeltas did not give good value for deltaMeshSize at index 0 Expected: "
              "0.01 computed: 0.001",
              messageOf([&] { in >> *restored; }));
}

TEST(GMesh, WholeVectorGettersMatchTheCoordinates)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0, 20.0, 3.0}, {0, 0, 1}, {}, {}});
    mesh->refineDeltaFrameSize();
    mesh->enlargeDeltaFrameSize(makeDirection({1.0, 0.0, 0.0}), 0.1, true);
    // Each vector getter must match what the per-coordinate getters give from granularity,
    // mantissa, exponent and initial exponent.
    const ArrayOfDouble delta = mesh->getdeltaMeshSize();
    const ArrayOfDouble frame = mesh->getDeltaFrameSize();
    const ArrayOfDouble rho = mesh->getRho();
    const ArrayOfDouble coarser = mesh->getDeltaFrameSizeCoarser();
    ASSERT_EQ(3u, delta.size());
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Double& g = mesh->getGranularity()[i];
        const Double& m = mesh->getFrameSizeMant()[i];
        const Double& e = mesh->getFrameSizeExp()[i];
        EXPECT_EQ(mesh->getdeltaMeshSize(e, mesh->getInitFrameSizeExp()[i], g), delta[i]);
        EXPECT_EQ(mesh->getDeltaFrameSize(g, m, e), frame[i]);
        // rho is the number of mesh steps across the frame.
        EXPECT_DOUBLE_EQ(frame[i].todouble() / delta[i].todouble(), rho[i].todouble());
        // The coarser frame comes from stepping copies of mantissa and exponent up with
        // getLargerMantExp.
        Double cm = m;
        Double ce = e;
        mesh->getLargerMantExp(cm, ce);
        EXPECT_EQ(mesh->getDeltaFrameSize(g, cm, ce), coarser[i]);
        EXPECT_EQ(delta[i], mesh->deltaMeshSizes()[i]);
        EXPECT_EQ(frame[i], mesh->deltaFrameSizes()[i]);
        EXPECT_EQ(rho[i], mesh->rhos()[i]);
    }
    // Index 3 is past the last of the three coordinates.
    for (const auto& op :
         std::vector<std::function<void()>>{
             [&] { mesh->getdeltaMeshSize(3); }, [&] { mesh->getDeltaFrameSize(3); },
             [&] { mesh->getRho(3); }, [&] { mesh->getDeltaFrameSizeCoarser(3); }})
    {
        EXPECT_NE(std::string::npos, messageOf(op).find("out of range"));
    }
}

TEST(GMesh, IntegrityChecks)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {0.5}, {}, {}});
    struct Case
    {
        double exp;
        double mant;
        std::string message;
    };
    // The exponent must be a whole number, and the mantissa 1, 2 or 5. Each refusal is thrown and
    // also written to the error stream.
    const std::vector<Case> cases = {
        {0.5, 1, "Error: Integrity check of frameSizeExp (0.5): Should be integer."},
        {1, 3, "Error: Integrity check of frameSizeMant (3): Should be 1, 2 or 5."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        CerrCapture err;
        EXPECT_EQ(c.message, messageOf([&] { mesh->checkFrameSizeIntegrity(c.exp, c.mant); }));
        EXPECT_EQ(c.message + "\n", err.text());
    }
    CerrCapture err;
    // Exponent −3 with mantissa 5 passes and writes nothing.
    EXPECT_EQ("(no exception)", messageOf([&] { mesh->checkFrameSizeIntegrity(-3, 5); }));
    EXPECT_EQ("", err.text());
}
