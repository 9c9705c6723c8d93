/*
 * Implements the mega-iteration step: the constructor names it after its algorithm and number k
 * and refuses a null barrier, and endImp fires the end callback before releasing the iterations.
 * computeMaxXFeasXInf trims the feasible and infeasible iteration budgets so that together they
 * fit MAX_ITERATION_PER_MEGAITERATION from the run parameters. display and read are the two sides
 * of the hot-restart block. display writes ITERATION_COUNT and BARRIER. readTokens accepts each
 * keyword once, hands unknown ones to a subclass's readOwnToken, and puts back the first foreign
 * word for the enclosing reader.
 */
#include "Algos/MegaIteration.hpp"

#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "Algos/MeshBase.hpp"
#include "Algos/StepException.hpp"
#include "Eval/Barrier.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"

namespace QARNO_4_0_0
{

MegaIteration::MegaIteration(const Step* parentStep, size_t k, std::shared_ptr<Barrier> barrier,
                             SuccessType success)
    : Step(parentStep), _iterList(), _barrier(std::move(barrier)), _k(k), _nbIterRun(0),
      _megaIterationSuccess(success)
{
    init();
}

MegaIteration::~MegaIteration() = default;

void MegaIteration::init()
{
    setName(getAlgoName() + "MegaIteration " + std::to_string(_k));
    verifyParentNotNull();
    if (nullptr == _barrier)
    {
        QARNO_THROW(StepException, "MegaIteration constructor: barrier must not be NULL.", this);
    }
}

size_t MegaIteration::getNextK() const
{
    // With k = 5, three iterations run give 8 and none run gives 6, so the next number is past k
    // either way.
    return (_nbIterRun > 0) ? _k + _nbIterRun : _k + 1;
}

void MegaIteration::computeMaxXFeasXInf(size_t& maxXFeas, size_t& maxXInf) const
{
    if (nullptr == _runParams)
    {
        QARNO_THROW(StepException,
                    "Error: " + getName() +
                        " needs the run parameters to read"
                        " MAX_ITERATION_PER_MEGAITERATION",
                    this);
    }
    const auto maxIter = _runParams->getAttributeValue<size_t>("MAX_ITERATION_PER_MEGAITERATION");
    // Compared without adding, so that budgets near the size_t limit cannot wrap.
    if (maxXFeas <= maxIter && maxXInf <= maxIter - maxXFeas)
    {
        return;
    }
    // Over budget, a side that wants no more than its half keeps its want. With maxIter 10 (half
    // 5), wants 3 and 9 become 3 and 7, wants 12 and 2 become 8 and 2, and wants 7 and 7 become 5
    // and 5.
    const size_t half = maxIter / 2;
    if (maxXFeas <= half)
    {
        maxXInf = maxIter - maxXFeas;
    }
    else if (maxXInf < half)
    {
        maxXFeas = maxIter - maxXInf;
    }
    else
    {
        maxXInf = half;
        // Using maxIter - half instead of half spends an odd budget whole: 11 gives 5 infeasible
        // and 6 feasible.
        maxXFeas = maxIter - half;
    }
}

void MegaIteration::endImp()
{
    runStepEndCallback(*this, CallbackType::MEGA_ITERATION_END);
    // Cleared after the callback, so the callback still sees this mega-iteration's iterations.
    _iterList.clear();
}

void MegaIteration::read(std::istream& is)
{
    readTokens(is);
}

void MegaIteration::readTokens(std::istream& is)
{
    std::uint64_t k = 0;
    // Reset so that a read without an ITERATION_COUNT line reports the count as absent instead of
    // keeping an earlier read's result.
    _iterationCountRead = false;
    // Each keyword of the block once, in any order: a second count, barrier
    // or mesh would replace the first one read, and the run would go on
    // from a state that is neither.
    std::set<std::string> keywordsRead;
    std::string token;
    while (readWord(is, token))
    {
        if (0 != keywordsRead.count(token))
        {
            QARNO_THROW(Exception, "a second " + token + " line");
        }
        if ("ITERATION_COUNT" == token)
        {
            // The run goes on counting its mega-iterations from this one
            // (MAX_ITERATIONS): a count that cannot be read is no count of
            // the run that wrote the file.
            const auto value = readWholeNumbersOfLine(is, 1, MAX_HOT_RESTART_COUNT);
            if (!value)
            {
                QARNO_THROW(Exception, "ITERATION_COUNT must be followed by one whole number "
                                       "from 0 to " +
                                           itos(static_cast<size_t>(MAX_HOT_RESTART_COUNT)));
            }
            k = value->front();
            _iterationCountRead = true;
        }
        else if ("BARRIER" == token)
        {
            if (nullptr == _barrier)
            {
                StandardError() << "Error: Reading a Barrier onto a NULL pointer" << std::endl;
            }
            else
            {
                is >> *_barrier;
            }
        }
        else if (!readOwnToken(token, is))
        {
            // The foreign word goes back to the stream, unrecorded, for the enclosing block's
            // reader.
            putBackWord(is, token);
            break;
        }
        // A keyword is recorded only after its line is read, subclass keywords such as MAIN_MESH
        // included, so any repeat throws above.
        keywordsRead.insert(token);
    }
    // Without an ITERATION_COUNT line, k becomes 0.
    _k = static_cast<size_t>(k);
}

bool MegaIteration::isBlockKeyword(const std::string& word)
{
    return "ITERATION_COUNT" == word || "BARRIER" == word || isBarrierKeyword(word) ||
           "MAIN_MESH" == word || isMeshKeyword(word);
}

void MegaIteration::display(std::ostream& os) const
{
    os << "ITERATION_COUNT " << _k << std::endl;
    os << "BARRIER " << std::endl;
    if (nullptr != _barrier)
    {
        os << *_barrier;
    }
}

std::ostream& operator<<(std::ostream& os, const MegaIteration& megaIteration)
{
    megaIteration.display(os);
    return os;
}

std::istream& operator>>(std::istream& is, MegaIteration& megaIteration)
{
    megaIteration.read(is);
    return is;
}

} // namespace QARNO_4_0_0
