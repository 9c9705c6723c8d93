#ifndef QARNO_TESTS_SUPPORT_EMBEDDINGSUPPORT_HPP
#define QARNO_TESTS_SUPPORT_EMBEDDINGSUPPORT_HPP

// What the tests of a C++ program around the library share: threads that
// wait for one another, and the result of a run as the program reads it.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QARNO_4_0_0
{
class AllParameters;
class Evaluator;
} // namespace QARNO_4_0_0

namespace QarnoTest
{

/// Opened once; waited for at most a minute (a guard against a hang).
class Gate
{
public:
    void open();
    /// Whether it opened within the minute.
    bool wait();

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

/// What a run gave: the text of the exception that ended it, or its best
/// feasible point, its f and its blackbox evaluations.
struct Outcome
{
    std::string error;
    std::vector<double> best;
    double f = 0;
    size_t bbEval = 0;
};

/// The result of the run just ended, as the program reads it: the
/// evaluation queue's count and the cache's reported feasible point.
void readResult(Outcome& outcome);

/// One run of a program through the main step, after what the process did
/// before: its result, or the text of the exception that ended it.
Outcome runOnce(const std::shared_ptr<QARNO_4_0_0::AllParameters>& params,
                const std::shared_ptr<QARNO_4_0_0::Evaluator>& evaluator);

/// `runOnce` from the state between two optimisations of a program.
Outcome runAlone(const std::shared_ptr<QARNO_4_0_0::AllParameters>& params,
                 const std::shared_ptr<QARNO_4_0_0::Evaluator>& evaluator);

/// `actual` is a run without an error that gave what `expected` gave.
void expectSameResult(const Outcome& expected, const Outcome& actual);

} // namespace QarnoTest

#endif
