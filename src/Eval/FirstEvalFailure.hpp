#ifndef QARNO_EVAL_FIRSTEVALFAILURE_HPP
#define QARNO_EVAL_FIRSTEVALFAILURE_HPP

#include <string>

#include "Math/Point.hpp"
#include "Type/BBOutputType.hpp"

namespace QARNO_4_0_0
{

class Eval;

/// The first evaluation of the run that failed, and why, in the words of
/// its evaluator: the exception the objective raised, an output that is not
/// a number, how the blackbox executable ended. A run that could evaluate
/// nothing tells its caller why from it (`MainStep::noSolutionMessage`).
/// Every run starts without one.
///
///     FirstEvalFailure::record(x, "fun raised ValueError: no value here");
///     ...
///     if (FirstEvalFailure::has()) ... FirstEvalFailure::reason() ...
class FirstEvalFailure
{
public:
    /// Records the failure of the evaluation of `x`, unless one is recorded.
    static void record(const Point& x, const std::string& reason);
    /// Records, unless one is recorded, the failure of an evaluation of `x`
    /// whose output `eval` holds but cannot be used (a field that is not a
    /// number, a count of fields other than that of `bbOutputType`), in the
    /// words `given` for where the output came from ("fun returned a value").
    static void recordUnusableOutput(const Point& x, const Eval& eval,
                                     const BBOutputTypeList& bbOutputType,
                                     const std::string& given);
    static bool has();
    /// The point whose evaluation failed first; empty when none did.
    static const Point& point();
    /// Why it failed; empty when none did.
    static const std::string& reason();
    /// Forgets the failure: the state of a new run.
    static void reset();
};

} // namespace QARNO_4_0_0

#endif
