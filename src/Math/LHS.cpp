#include "Math/LHS.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "Math/RNG.hpp"
#include "Math/RandomPickup.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

namespace
{

const char* const FILE_LONG = "src/Math/LHS";

} // namespace

LHS::LHS(size_t n, size_t p, const ArrayOfDouble& lowerBound, const ArrayOfDouble& upperBound)
    : _n(n), _p(p), _lowerBound(lowerBound), _upperBound(upperBound)
{
    if (!_lowerBound.isComplete())
    {
        throw Exception(FILE_LONG, __LINE__,
                        "LHS Lower bound needs to be completely defined. Values given: " +
                            _lowerBound.display());
    }
    if (!_upperBound.isComplete())
    {
        throw Exception(FILE_LONG, __LINE__,
                        "LHS Upper bound needs to be completely defined. Values given: " +
                            _upperBound.display());
    }
}

std::vector<size_t> LHS::Permutation(size_t p)
{
    std::vector<size_t> perm;
    perm.reserve(p);
    RandomPickup rp(p);
    for (size_t j = 0; j < p; ++j)
    {
        perm.push_back(rp.pickup() + 1);
    }
    return perm;
}

std::vector<Point> LHS::Sample() const
{
    const std::vector<double> coordinates = SampleCoordinates([] { return true; });
    std::vector<Point> samples;
    samples.reserve(_p);
    for (size_t j = 0; j < _p; ++j)
    {
        Point point(_n);
        for (size_t i = 0; i < _n; ++i)
        {
            point[i] = coordinates[j * _n + i];
        }
        samples.push_back(std::move(point));
    }
    return samples;
}

std::vector<double> LHS::SampleCoordinates(const std::function<bool()>& goOn,
                                           std::vector<uint32_t>* bySlice) const
{
    // The permutations hold 1 .. p in 32 bits: half the memory of size_t
    // entries for the n x p table.
    if (_p > std::numeric_limits<uint32_t>::max())
    {
        throw Exception(FILE_LONG, __LINE__,
                        "LHS: too many points (" + std::to_string(_p) +
                            "); at most 4294967295 points can be sampled");
    }
    // Bounds shorter than the dimension throw here, before any draw.
    std::vector<double> lower(_n);
    std::vector<double> width(_n);
    for (size_t i = 0; i < _n; ++i)
    {
        lower[i] = _lowerBound[i].todouble();
        width[i] = (_upperBound[i] - _lowerBound[i]).todouble();
    }

    // About the draws of a few microseconds between two questions; the
    // first one comes before any draw.
    constexpr size_t DRAWS_PER_QUESTION = 4096;
    size_t drawsLeft = 0;
    const auto stopHere = [&](size_t draws)
    {
        if (drawsLeft >= draws)
        {
            drawsLeft -= draws;
            return false;
        }
        drawsLeft = DRAWS_PER_QUESTION;
        return !goOn();
    };

    // Same draws as n calls of Permutation(p): a reset pickup is a fresh one.
    std::vector<uint32_t> perms(_n * _p);
    {
        RandomPickup rp(_p);
        for (size_t i = 0; i < _n; ++i)
        {
            rp.reset();
            uint32_t* const perm = perms.data() + i * _p;
            for (size_t j = 0; j < _p; ++j)
            {
                if (stopHere(1))
                {
                    return {};
                }
                perm[j] = static_cast<uint32_t>(rp.pickup() + 1);
            }
        }
    }

    // The operations of Double, in its order: lb + ((perm - u) / p) * (ub - lb).
    std::vector<double> coordinates(_n * _p);
    const double p = static_cast<double>(_p);
    for (size_t j = 0; j < _p && 0 != _n; ++j)
    {
        if (stopHere(_n))
        {
            return {};
        }
        double* const point = coordinates.data() + j * _n;
        for (size_t i = 0; i < _n; ++i)
        {
            const double u = RNG::rand() / 4294967295.0;
            const double t = perms[i * _p + j] - u;
            const double v = (t / p) * width[i];
            point[i] = lower[i] + v;
        }
    }
    if (nullptr != bySlice && 0 != _n)
    {
        // The first permutation gives each point its slice.
        bySlice->assign(_p, 0);
        for (size_t j = 0; j < _p; ++j)
        {
            (*bySlice)[perms[j] - 1] = static_cast<uint32_t>(j);
        }
    }
    return coordinates;
}

} // namespace QARNO_4_0_0
