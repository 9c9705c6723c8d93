/*
 * These tests check the library's global random generator against a reference sequence,
 * DEFAULT_SEQUENCE, by reading and writing its static words and stored seed directly through the
 * state, setState and expectState helpers. Every test runs under the fixture's ProcessStateGuard,
 * so it starts from the default words with seed 0 and leaves them that way. Seeding is checked as
 * a jump of `seed` draws, either from the defaults or, when the same seed is set again, from the
 * current state. Advance is checked against plain stepping, normal draws by how many numbers they
 * take, and RandomPickup as a permutation drawn from the same stream.
 */
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Math/RNG.hpp"
#include "Math/RandomPickup.hpp"
#include "Util/Exception.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;

namespace
{

// The first numbers of Marsaglia's xor96 sequence from the default words,
// computed apart from the library.
const uint32_t DEFAULT_SEQUENCE[] = {
    1588437975u, 2268752316u, 3071397075u, 1066942004u, 2996772340u, 86133791u,   3042881956u,
    1313616534u, 646932915u,  1705310046u, 3262036971u, 1879364535u, 148703600u,  4127416475u,
    355253909u,  3788471619u, 1117136759u, 1349898135u, 3126577947u, 1098675800u, 1442961278u,
    2149775075u, 2374295459u, 2184860431u, 2418444112u, 3821533117u, 186939988u,  3501512791u,
    3875258883u, 2705527006u, 1582668130u, 2440529289u,
};

// The three state words, in the order of RNG::_x, _y and _z, so a snapshot can be compared word by
// word.
struct Words
{
    uint32_t x, y, z;
};

Words state()
{
    return Words{RNG::_x, RNG::_y, RNG::_z};
}

// Writes the static words directly and skips RNG::setState, so it can plant 0 0 0, a state the
// setter refuses.
void setState(const Words& w)
{
    RNG::_x = w.x;
    RNG::_y = w.y;
    RNG::_z = w.z;
}

// Non-fatal checks, so a mismatch reports every differing word and the test goes on.
void expectState(const Words& expected)
{
    EXPECT_EQ(expected.x, RNG::_x);
    EXPECT_EQ(expected.y, RNG::_y);
    EXPECT_EQ(expected.z, RNG::_z);
}

// The guard is built before each test body and destroyed after it. GuardLeavesTheGeneratorAsAtLoad
// shows that this resets the words to the defaults and the seed to 0, both on entry and on exit.
class RNGTest : public ::testing::Test
{
protected:
    QarnoTest::ProcessStateGuard _guard;
};

} // namespace

TEST_F(RNGTest, DefaultStateGivesXorshiftSequence)
{
    // These hold only because the fixture's guard has just reset the generator.
    EXPECT_EQ(123456789u, RNG::_x);
    EXPECT_EQ(362436069u, RNG::_y);
    EXPECT_EQ(521288629u, RNG::_z);
    EXPECT_EQ(0, RNG::_s);
    for (uint32_t expected : DEFAULT_SEQUENCE)
    {
        EXPECT_EQ(expected, RNG::rand());
    }
}

// From the defaults with seed 0 stored, setSeed(s) leaves the generator s draws ahead. For
// example, seed 3 makes the next rand() return DEFAULT_SEQUENCE[3].
TEST_F(RNGTest, SetSeedFromLoadSkipsSeedDraws)
{
    const int seeds[] = {0, 1, 3, 17};
    for (int seed : seeds)
    {
        SCOPED_TRACE(seed);
        // Each seed needs the defaults again, because setting the same seed twice advances instead
        // of restarting.
        QarnoTest::resetRandomGenerator();
        RNG::setSeed(seed);
        EXPECT_EQ(seed, RNG::_s);
        EXPECT_EQ(DEFAULT_SEQUENCE[seed], RNG::rand());
    }
}

// The rule traced by the cases: an unchanged seed advances by that seed from the current state,
// and a different seed restarts from the defaults and then advances. For example, in {3, 2, 3, 8},
// setSeed(3) reaches index 3, two draws reach 5, and the repeated seed 3 adds three more, which
// gives 8.
TEST_F(RNGTest, SetSeedTwiceAdvancesNewSeedRestarts)
{
    const struct
    {
        int first;
        int drawsBetween;
        int second;
        size_t nextIndex; // position of the next number in the default sequence
    } cases[] = {
        {3, 0, 3, 6}, // same seed: three more draws instead of a restart
        {3, 2, 3, 8}, // the draws in between are kept too
        {0, 4, 0, 4}, // setSeed(0) with seed 0 stored leaves the state as it is
        {3, 4, 5, 5}, // another seed restarts from the defaults
        {5, 1, 0, 0}, // back to seed 0: the defaults, nothing drawn
        {17, 0, 2, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        QarnoTest::resetRandomGenerator();
        RNG::setSeed(c.first);
        for (int i = 0; i < c.drawsBetween; ++i)
        {
            RNG::rand();
        }
        RNG::setSeed(c.second);
        EXPECT_EQ(c.second, RNG::_s);
        EXPECT_EQ(DEFAULT_SEQUENCE[c.nextIndex], RNG::rand());
    }
}

// A negative seed must throw, and it must leave the words and the stored seed 7 exactly as they
// were after one draw.
TEST_F(RNGTest, NegativeSeedThrowsAndChangesNothing)
{
    const int seeds[] = {-1, -17, INT_MIN};
    RNG::setSeed(7);
    RNG::rand();
    const Words before = state();
    for (int seed : seeds)
    {
        SCOPED_TRACE(seed);
        try
        {
            RNG::setSeed(seed);
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& e)
        {
            const std::string what = e.what();
            EXPECT_NE(std::string::npos, what.find("(src/Math/RNG, ")) << what;
            const std::string msg =
                ") QARNO::RNG::setSeed(): invalid seed. Seed should be in [0,INT_MAX]";
            // This stops the test before substr if the text is shorter than the message; otherwise
            // size() - msg.size() would wrap and substr would throw out_of_range.
            ASSERT_GE(what.size(), msg.size());
            EXPECT_EQ(msg, what.substr(what.size() - msg.size())) << what;
        }
        // The check runs after each refused seed, so an earlier seed cannot hide a change made by
        // a later one.
        expectState(before);
        EXPECT_EQ(7, RNG::_s);
    }
}

// The jump must give exactly the state that plain stepping gives, from any
// state, for small and large counts.
TEST_F(RNGTest, AdvanceMatchesStepping)
{
    // Each count n is compared with n plain rand() calls from the same start. Zero must change
    // nothing, and the largest count costs 123457 reference steps.
    const uint64_t counts[] = {0, 1, 2, 3, 17, 255, 256, 1000, 65537, 123457};
    // Three starts: the defaults, a state with one nonzero bit, and a state with high bits set.
    const Words starts[] = {
        {RNG::x_def, RNG::y_def, RNG::z_def},
        {1u, 0u, 0u},
        {0xffffffffu, 0x80000000u, 0x12345678u},
    };
    for (const Words& start : starts)
    {
        for (uint64_t n : counts)
        {
            SCOPED_TRACE(std::to_string(start.x) + " advanced by " + std::to_string(n));
            setState(start);
            for (uint64_t i = 0; i < n; ++i)
            {
                RNG::rand();
            }
            const Words stepped = state();
            setState(start);
            RNG::advance(n);
            expectState(stepped);
        }
    }
}

// A count given as a product is taken whole, past 64 bits too: as many
// jumps of the first factor as the second says.
TEST_F(RNGTest, AdvanceByAProductMatchesRepeatedJumps)
{
    // top is 2^63, so top + 12345 and UINT64_MAX put the highest bit into the count.
    const uint64_t top = uint64_t(1) << 63;
    const struct
    {
        uint64_t n, times;
    } cases[] = {
        {0, 5}, {5, 0}, {17, 255}, {UINT64_MAX, 3}, {top, 4}, {top + 12345, 7}, {3, UINT64_MAX},
    };
    const Words start{0xffffffffu, 0x80000000u, 0x12345678u};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.times));
        // The reference loops over whichever factor is small. For example, {3, UINT64_MAX} becomes
        // 3 jumps of UINT64_MAX, and {17, 255} becomes 17 jumps of 255. This relies on the order
        // of the factors not mattering to the jump total.
        const uint64_t jump = (c.times < 16) ? c.n : c.times;
        const uint64_t count = (c.times < 16) ? c.times : c.n;
        setState(start);
        for (uint64_t i = 0; i < count; ++i)
        {
            RNG::advance(jump);
        }
        const Words repeated = state();
        setState(start);
        RNG::advance(c.n, c.times);
        expectState(repeated);
    }
    // (2^40 + 3)(2^30 + 5) = 128 x 2^63 + 3 x 2^30 + 5 (2^40 + 3): every
    // partial product of the factors counts.
    setState(start);
    // Together, 128 jumps of 2^63 make the 2^70 term, which no uint64_t holds.
    for (int i = 0; i < 128; ++i)
    {
        RNG::advance(top);
    }
    // This is the 3 x 2^30 term.
    RNG::advance(uint64_t(3) << 30);
    // Five jumps of 2^40 + 3 give 5 x 2^40 + 15, the last partial products.
    for (int i = 0; i < 5; ++i)
    {
        RNG::advance((uint64_t(1) << 40) + 3);
    }
    const Words summed = state();
    setState(start);
    RNG::advance((uint64_t(1) << 40) + 3, (uint64_t(1) << 30) + 5);
    expectState(summed);
}

// Seeds up to 123457 are compared with that many plain steps from the defaults, first through the
// restart branch and then through the same-seed branch.
TEST_F(RNGTest, SetSeedMatchesSteppingFromDefaults)
{
    const int seeds[] = {0, 1, 2, 3, 17, 1000, 65537, 123457};
    for (int seed : seeds)
    {
        SCOPED_TRACE(seed);
        setState({RNG::x_def, RNG::y_def, RNG::z_def});
        for (int i = 0; i < seed; ++i)
        {
            RNG::rand();
        }
        const Words stepped = state();

        // Start away from the defaults with another stored seed: setSeed restarts.
        setState({42u, 43u, 44u});
        // A stored seed different from the new one forces the restart branch.
        RNG::_s = seed + 1;
        RNG::setSeed(seed);
        expectState(stepped);

        // The same seed again: s more steps from there.
        for (int i = 0; i < seed; ++i)
        {
            RNG::rand();
        }
        const Words steppedTwice = state();
        // After setSeed(seed) above, _s already equals seed, so this call takes the same-seed
        // branch and must add seed more steps.
        setState(stepped);
        RNG::setSeed(seed);
        expectState(steppedTwice);
    }
}

// Words obtained offline by stepping the generator from the defaults.
TEST_F(RNGTest, LargeSeedsReachSteppedState)
{
    // INT_MAX, the largest accepted seed, is checked only against the stored words, not by
    // stepping.
    const struct
    {
        int seed;
        Words words;
    } cases[] = {
        {123457, {3665882809u, 1349656142u, 2406014092u}},
        {1000000, {1093203396u, 1785528856u, 1539220389u}},
        {INT_MAX, {843331946u, 633603267u, 930676703u}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seed);
        QarnoTest::resetRandomGenerator();
        RNG::setSeed(c.seed);
        expectState(c.words);
        EXPECT_EQ(c.seed, RNG::_s);
    }
}

// normalRand takes two numbers per attempt. After the call, the next rand() is
// DEFAULT_SEQUENCE[seed + 2 x attempts]; for example, seed 12 with 3 attempts leaves index 18.
TEST_F(RNGTest, NormalRandTakesTwoNumbersPerAttempt)
{
    // Seeds chosen so that the first pairs fall outside the unit disc.
    const struct
    {
        int seed;
        double mean;
        double variance;
        size_t attempts;
        double expected;
    } cases[] = {
        {0, 0.0, 1.0, 1, -2.2480055817655074},  {4, 0.0, 1.0, 2, 1.0977461895816543},
        {12, 0.0, 1.0, 3, -1.1179063133922047}, {25, 2.5, 4.0, 3, 5.3042437429281115},
        {3, 2.5, 4.0, 1, 0.3990313894655859},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seed);
        QarnoTest::resetRandomGenerator();
        RNG::setSeed(c.seed);
        EXPECT_NEAR(c.expected, RNG::normalRand(c.mean, c.variance), 1e-12);
        EXPECT_EQ(DEFAULT_SEQUENCE[c.seed + 2 * c.attempts], RNG::rand());
    }
}

// With n terms, normalRandMean0 takes exactly n numbers, so the next rand() returns
// DEFAULT_SEQUENCE[n].
TEST_F(RNGTest, NormalRandMean0SumsNUniforms)
{
    const struct
    {
        double variance;
        int n;
        double expected;
    } cases[] = {
        {1.0, 1, -0.45089773309741177},
        {1.0, 4, -0.23970847054474648},
        {2.0, 12, -0.9355366627973657},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        QarnoTest::resetRandomGenerator();
        EXPECT_NEAR(c.expected, RNG::normalRandMean0(c.variance, c.n), 1e-12);
        EXPECT_EQ(DEFAULT_SEQUENCE[c.n], RNG::rand());
    }
}

// A count of zero or a negative count gives NaN and leaves the stream at its first number.
TEST_F(RNGTest, NormalRandMean0WithoutTermsIsNaNAndDrawsNothing)
{
    const int counts[] = {0, -3};
    for (int n : counts)
    {
        SCOPED_TRACE(n);
        QarnoTest::resetRandomGenerator();
        EXPECT_TRUE(std::isnan(RNG::normalRandMean0(1.0, n)));
        EXPECT_EQ(DEFAULT_SEQUENCE[0], RNG::rand());
    }
}

TEST_F(RNGTest, TheStateItCannotLeaveIsRefusedOrTakenAsTheDefaults)
{
    // From 0 0 0 the xorshift steps give 0 for ever: the setter refuses the
    // state and changes nothing; assigned to the words, the next draw, a
    // jump and a normal draw (whose loop waits for a pair inside the unit
    // disc) start from the default state instead.
    RNG::setSeed(5);
    const Words before = state();
    EXPECT_FALSE(RNG::canLeave(0, 0, 0));
    EXPECT_TRUE(RNG::canLeave(0, 0, 1));
    try
    {
        RNG::setState(0, 0, 0);
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_NE(std::string::npos,
                  e.getMessage().find("the state 0 0 0 is one the random generator cannot leave"))
            << e.getMessage();
    }
    expectState(before);
    // A state with a single nonzero word is accepted and stored as given.
    RNG::setState(0, 0, 1);
    expectState({0, 0, 1});

    setState({0, 0, 0});
    // The planted zeros behave as the defaults: the first reference number comes out.
    EXPECT_EQ(DEFAULT_SEQUENCE[0], RNG::rand());
    setState({0, 0, 0});
    // A jump of 3 from the zeros lands where three draws from the defaults do.
    RNG::advance(3);
    EXPECT_EQ(DEFAULT_SEQUENCE[3], RNG::rand());
    QarnoTest::resetRandomGenerator();
    // The reference normal draw is taken from the defaults, to be matched by the draw from the
    // planted zeros.
    const double fromDefaults = RNG::normalRand(0.0, 1.0);
    setState({0, 0, 0});
    EXPECT_EQ(fromDefaults, RNG::normalRand(0.0, 1.0));
}

// A nested guard resets the generator to its load state when it is built. On destruction it
// restores that load state, not the seed-9 state that came before it.
TEST_F(RNGTest, GuardLeavesTheGeneratorAsAtLoad)
{
    RNG::setSeed(9);
    RNG::rand();
    {
        QarnoTest::ProcessStateGuard inner;
        expectState({RNG::x_def, RNG::y_def, RNG::z_def});
        EXPECT_EQ(0, RNG::_s);
        RNG::setSeed(4);
    }
    expectState({RNG::x_def, RNG::y_def, RNG::z_def});
    EXPECT_EQ(0, RNG::_s);
}

// Checked at compile time: neither copy construction nor copy assignment of RandomPickup compiles.
static_assert(!std::is_copy_constructible<RandomPickup>::value, "RandomPickup is not copyable");
static_assert(!std::is_copy_assignable<RandomPickup>::value, "RandomPickup is not copyable");

// From the defaults, RandomPickup(5) uses one number per pick, numbers 0 to 4 of the sequence. A
// sixth pick returns 0 without taking a number.
TEST_F(RNGTest, RandomPickupDrawsWithoutReplacement)
{
    RandomPickup rp(5);
    const size_t expected[] = {0, 4, 3, 2, 1};
    for (size_t v : expected)
    {
        EXPECT_EQ(v, rp.pickup());
    }
    // Exhausted: 0 again, and no number taken from the stream.
    EXPECT_EQ(0u, rp.pickup());
    EXPECT_EQ(DEFAULT_SEQUENCE[5], RNG::rand());
}

TEST_F(RNGTest, RandomPickupResetContinuesStream)
{
    RandomPickup rp(5);
    for (int i = 0; i < 5; ++i)
    {
        rp.pickup();
    }
    // reset refills the pool without rewinding the generator, so the second round draws on from
    // where the first stopped.
    rp.reset();
    const size_t expected[] = {1, 0, 3, 4, 2}; // from numbers 5 .. 9 of the sequence
    for (size_t v : expected)
    {
        EXPECT_EQ(v, rp.pickup());
    }
    EXPECT_EQ(0u, rp.pickup());
    EXPECT_EQ(DEFAULT_SEQUENCE[10], RNG::rand());
}

// An empty pool returns 0, before and after reset, and takes nothing from the stream.
TEST_F(RNGTest, RandomPickupOfNothingDrawsNothing)
{
    RandomPickup rp(0);
    EXPECT_EQ(0u, rp.pickup());
    rp.reset();
    EXPECT_EQ(0u, rp.pickup());
    EXPECT_EQ(DEFAULT_SEQUENCE[0], RNG::rand());
}

// Under seed 31, each size is drawn twice with a reset between the rounds, and each round must
// yield every value below n exactly once.
TEST_F(RNGTest, RandomPickupGivesPermutationForManySizes)
{
    const size_t sizes[] = {1, 2, 7, 100};
    RNG::setSeed(31);
    for (size_t n : sizes)
    {
        SCOPED_TRACE(n);
        RandomPickup rp(n);
        for (int round = 0; round < 2; ++round)
        {
            std::vector<bool> seen(n, false);
            for (size_t i = 0; i < n; ++i)
            {
                const size_t v = rp.pickup();
                // This stops the test before seen[v] could be indexed out of range.
                ASSERT_LT(v, n);
                EXPECT_FALSE(seen[v]) << v;
                seen[v] = true;
            }
            rp.reset();
        }
    }
}
