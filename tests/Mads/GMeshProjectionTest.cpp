/*
 * Checks how a GMesh moves values onto its mesh. scaleAndProjectOnMesh scales one coordinate, or a
 * whole direction, by the frame size and snaps the result to multiples of the mesh size.
 * projectOnMesh moves a point onto the mesh laid around a frame centre. Each test builds its mesh
 * with makeGMesh from frame sizes and granularities, sometimes refines it once, and compares the
 * results with hand-worked values. The cases cover granular grids that must be hit exactly,
 * coordinates near the top of the double range, and undefined values.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Algos/Mads/GMesh.hpp"
#include "Math/Direction.hpp"
#include "Math/Point.hpp"
#include "support/CacheSupport.hpp"
#include "support/MadsMeshSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::makeArray;
using QarnoTest::makeGMesh;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;

TEST(GMeshProjection, CoordinateScaling)
{
    ProcessStateGuard guard;
    // Frame 0.5 on a mesh of 0.01: rho 50.
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    mesh->refineDeltaFrameSize();
    struct Case
    {
        double l;
        double expected;
    };
    const std::vector<Case> cases = {
        {1.0, 0.5}, {-1.0, -0.5}, {-0.333, -0.17}, {0.001, 0.0}, {0.01, 0.01}, {0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.l);
        const Double projected = mesh->scaleAndProjectOnMesh(0, c.l);
        EXPECT_DOUBLE_EQ(c.expected, projected.todouble());
        EXPECT_TRUE(projected.isMultipleOf(mesh->getdeltaMeshSize(0)));
    }
    // Coordinate 1 does not exist on a one-coordinate mesh, and an undefined Double throws
    // NotDefined.
    EXPECT_NE(std::string::npos,
              messageOf([&] { mesh->scaleAndProjectOnMesh(1, 0.5); }).find("out of range"));
    EXPECT_THROW(mesh->scaleAndProjectOnMesh(0, Double()), Double::NotDefined);
}

TEST(GMeshProjection, DirectionScaling)
{
    ProcessStateGuard guard;
    // Frame 5 on a mesh of 1 in both coordinates: rho 5.
    auto mesh = makeGMesh({{5.0, 5.0}, {}, {}, {}});
    // The direction (2, −1) has infinite norm 2, so it scales to (5, −2.5), and the half step −2.5
    // becomes −3.
    const ArrayOfDouble scaled = mesh->scaleAndProjectOnMesh(Direction(makeArray({2.0, -1.0})));
    EXPECT_EQ("5 -3", scaled.display());
    EXPECT_EQ("GMesh: scaleAndProjectOnMesh: Cannot handle an infinite norm of zero",
              messageOf(
                  [&] {
                      mesh->scaleAndProjectOnMesh(Direction(makeArray({0.0, 0.0})));
                  }));
    // The scale is the infinite norm: a huge direction lands on the frame.
    const ArrayOfDouble huge = mesh->scaleAndProjectOnMesh(Direction(makeArray({1e300, -1e299})));
    // (1e300, −1e299) scales to (5, −0.5), and −0.5 goes to −1.
    EXPECT_EQ("5 -1", huge.display());
}

TEST(GMeshProjection, PointProjectionRules)
{
    ProcessStateGuard guard;
    struct Case
    {
        const char* name;
        double granularity;
        double frame;
        double center;
        double point;
        double expected;
    };
    // The offset from the centre is taken to a whole number of mesh steps away from the centre.
    // From 0, the point 0.3 goes to 0.5. With centre 0.1, the offset 0.2 becomes 0.25, giving
    // 0.35. With an integer granularity and an integer centre, 4.4 first goes to 4, whose offset 1
    // is already a whole step. On a mesh of 2 that offset 1 becomes 2, giving 5.
    const std::vector<Case> cases = {
        // A granularity of 0.25 gives a mesh of 0.25.
        {"centre on the mesh, above", 0.25, 0.25, 0.0, 0.3, 0.5},
        {"centre on the mesh, below", 0.25, 0.25, 0.0, -0.3, -0.5},
        {"already on the mesh", 0.25, 0.25, 0.0, 0.25, 0.25},
        {"centre off the mesh", 0.25, 0.25, 0.1, 0.3, 0.35},
        {"centre off the mesh, below", 0.25, 0.25, 0.1, -0.3, -0.4},
        {"integer centre: nearest integer first", 1.0, 1.0, 3.0, 4.4, 4.0},
        {"integer centre below: nearest integer first", 1.0, 1.0, 3.0, 1.6, 2.0},
        {"integer centre off a mesh of 2", 2.0, 2.0, 3.0, 4.4, 5.0},
        {"point at the centre on the mesh", 0.25, 0.25, 0.5, 0.5, 0.5},
        {"point at the centre off the mesh", 0.25, 0.25, 0.1, 0.1, 0.1},
        {"continuous mesh of 1", 0.0, 1.0, 0.0, 2.2, 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh({{c.frame}, {c.granularity}, {}, {}});
        const std::string messages = QarnoTest::infoMessagesOf(
            [&]
            {
                const Point projected = mesh->projectOnMesh(Point(1, c.point), Point(1, c.center));
                EXPECT_NEAR(c.expected, projected[0].todouble(), 1e-12);
            });
        // Every case must project without issuing any info message.
        EXPECT_EQ("", messages);
    }
}

TEST(GMeshProjection, GranularCoordinatesLandExactlyOnTheirGrid)
{
    ProcessStateGuard guard;
    // The tolerant multiple test takes any value within 1e-13 x |value /
    // mesh size| of a multiple for one: on a grid of 1e-7 that is 10 steps
    // near 1. A granular coordinate is placed exactly, on the double that
    // the grid point's decimal text reads as.
    struct Case
    {
        const char* name;
        double granularity;
        double frame;
        double center;
        double point;
        double expected;
    };
    const std::vector<Case> cases = {
        {"half a step above, rounded away", 1e-7, 1e-7, 0.3, 1.00000125, 1.0000013},
        {"half a step below, rounded away", 1e-7, 1e-7, 2.0, 1.00000125, 1.0000012},
        {"a rounding error off the grid", 1e-7, 1e-7, 0.1, 0.30000000000000004, 0.3},
        {"a rounding error off an integer", 1.0, 1.0, 3.0, 3.9999999999999996, 4.0},
        {"a rounding error off a tenth", 0.1, 0.1, 0.7, 0.49999999999999994, 0.5},
        {"a mesh of 100 steps", 1e-7, 1e-5, 0.0, 1.000002, 1.00001},
        {"centre off a mesh of 100 steps", 1e-7, 1e-5, 0.0000003, -0.0000205, -0.0000297},
        {"integer centre: nearest integer", 1.0, 1.0, 3.0, 4.4, 4.0},
        {"integer centre off a mesh of 2", 2.0, 2.0, 3.0, 4.4, 5.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto mesh = makeGMesh({{c.frame}, {c.granularity}, {}, {}});
        const Point center(1, c.center);
        const Point projected = mesh->projectOnMesh(Point(1, c.point), center);
        // Exact equality: the coordinate must be the very double expected.
        EXPECT_EQ(c.expected, projected[0].todouble());
        EXPECT_TRUE(mesh->verifyPointIsOnMesh(projected, center));
    }
}

TEST(GMeshProjection, EachCoordinateOnItsOwnMesh)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{0.25, 1.0, 1.0}, {0.25, 1.0, 0.0}, {}, {}});
    const Point center(makeArray({0.0, 3.0, 0.0}));
    // Coordinate 0 goes from 0.3 to 0.5 on its grid of 0.25. Coordinate 1, with centre 3, goes
    // from 4.4 to the nearest integer 4. The continuous coordinate 2 takes −0.5 a whole step to
    // −1.
    const Point projected = mesh->projectOnMesh(Point(makeArray({0.3, 4.4, -0.5})), center);
    EXPECT_EQ("( 0.5 4 -1 )", projected.display());
    EXPECT_TRUE(mesh->verifyPointIsOnMesh(projected, center));
}

TEST(GMeshProjection, HugeCoordinatesAreProjectedWithoutFailure)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0, 1.0}, {}, {}, {}});
    mesh->refineDeltaFrameSize();
    const Point center(makeArray({0.0, 1e300}));
    // The offset of coordinate 1 from its centre is near −DBL_MAX, so the projection must not
    // overflow to infinity.
    const Point point(makeArray({1e300, -DBL_MAX}));
    Point projected;
    QarnoTest::infoMessagesOf([&] { projected = mesh->projectOnMesh(point, center); });
    ASSERT_EQ(2u, projected.size());
    EXPECT_TRUE(std::isfinite(projected[0].todouble()));
    EXPECT_TRUE(std::isfinite(projected[1].todouble()));
    EXPECT_DOUBLE_EQ(1e300, projected[0].todouble());
    EXPECT_TRUE(std::isfinite(mesh->scaleAndProjectOnMesh(0, 1e300).todouble()));
}

TEST(GMeshProjection, UndefinedValuesThrow)
{
    ProcessStateGuard guard;
    auto mesh = makeGMesh({{1.0}, {}, {}, {}});
    mesh->refineDeltaFrameSize();
    // Point(1) holds an undefined coordinate, so using it as the centre throws NotDefined.
    EXPECT_THROW(mesh->projectOnMesh(Point(1, Double(0.33)), Point(1)), Double::NotDefined);
}

TEST(GMeshProjection, CoordinateThatCannotBeProjectedKeepsItsValue)
{
    ProcessStateGuard guard;
    // Far from the origin, the write-back centre + offset loses the last bits
    // of an offset on a mesh of 0.1, so the offset never lands on the mesh.
    auto mesh = makeGMesh({{0.1, 0.1}, {}, {}, {}});
    const Point center(makeArray({1e5 + 0.05, 0.0}));
    const Point point(makeArray({1e5 + 1.37, 0.17}));
    Point projected;
    const std::string messages =
        QarnoTest::infoMessagesOf([&] { projected = mesh->projectOnMesh(point, center); });
    // Coordinate 0 keeps its input value exactly, while coordinate 1 still moves from 0.17 to 0.2.
    EXPECT_EQ(point[0].todouble(), projected[0].todouble());
    EXPECT_DOUBLE_EQ(0.2, projected[1].todouble());
    // The points as the files hold them: the display's 6 digits would give
    // ( 100001 0.17 ), another point.
    EXPECT_NE(std::string::npos,
              messages.find("Warning: Could not project point (index 0) ( 100001.37 0.17 ) on "
                            "mesh 0.1 0.1 with frame center ( 100000.05 0 )"))
        << messages;
}
