/*
 * Holds the first evaluation failure of the process, its point and reason, in one function-local
 * static that every static method shares. record keeps only the first failure until reset, and
 * recordUnusableOutput builds its reason from the Eval's unreadable field or, when there is none,
 * from a field count.
 */
#include "Eval/FirstEvalFailure.hpp"

#include "Eval/Eval.hpp"
#include "Util/OutlivesExit.hpp"

namespace QARNO_4_0_0
{

namespace
{

struct Failure
{
    bool recorded = false;
    Point point;
    std::string reason;
};

Failure& failure()
{
    static OutlivesExit<Failure> first;
    return *first;
}

} // namespace

void FirstEvalFailure::record(const Point& x, const std::string& reason)
{
    Failure& first = failure();
    if (first.recorded)
    {
        return;
    }
    first.point = x;
    first.reason = reason;
    first.recorded = true;
}

void FirstEvalFailure::recordUnusableOutput(const Point& x, const Eval& eval,
                                            const BBOutputTypeList& bbOutputType,
                                            const std::string& given)
{
    // Checked first so that no message is built once a failure is held.
    if (has())
    {
        return;
    }
    std::string why = eval.unreadableField(bbOutputType);
    // No unreadable field means the count is wrong: 1 field for 3 types reads "1 output for the 3
    // of BB_OUTPUT_TYPE".
    if (why.empty())
    {
        const size_t fields = eval.getBBOutput().getNbFields();
        why = std::to_string(fields) + (1 == fields ? " output" : " outputs") + " for the " +
              std::to_string(bbOutputType.size()) + " of BB_OUTPUT_TYPE";
    }
    record(x, given + " that cannot be used: " + why);
}

bool FirstEvalFailure::has()
{
    return failure().recorded;
}

const Point& FirstEvalFailure::point()
{
    return failure().point;
}

const std::string& FirstEvalFailure::reason()
{
    return failure().reason;
}

void FirstEvalFailure::reset()
{
    // A default Failure: not recorded, with an empty point and reason.
    failure() = Failure();
}

} // namespace QARNO_4_0_0
