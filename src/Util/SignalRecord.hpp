#ifndef QARNO_UTIL_SIGNALRECORD_HPP
#define QARNO_UTIL_SIGNALRECORD_HPP

#include <csignal>
#include <string>

namespace QARNO_4_0_0
{

/// What the signal handlers of a run record, and nothing more: a handler
/// may only write a `volatile sig_atomic_t`. The code that acts on the
/// signals reads the record: the loops of the steps between their
/// iterations, the evaluation queue between its blocks, and the wait for a
/// blackbox executable while it runs.
///
/// Interrupts (SIGINT) are counted; of the termination signals (SIGTERM,
/// SIGHUP, and SIGPIPE for a closed standard output) the first one received
/// is kept.
class SignalRecord
{
public:
    SignalRecord() = delete;

    /// For the SIGINT handler.
    static void addInterrupt() { _interrupts = _interrupts + 1; }
    /// The interrupts received since the last reset.
    static std::sig_atomic_t getInterrupts() { return _interrupts; }
    /// The run goes on after the first `handled` interrupts (a hot restart
    /// resumed it): the count toward its end starts again after them.
    static void resumeAfterInterrupts(std::sig_atomic_t handled) { _interruptsResumed = handled; }
    /// Two interrupts since the run started or last resumed: the second one
    /// ends the run at once, a running evaluation included.
    static bool interruptsEndRun() { return _interrupts - _interruptsResumed >= 2; }

    /// For the handler of the termination signals.
    static void setTermination(int signalValue)
    {
        if (0 == _termination)
        {
            _termination = signalValue;
        }
    }
    /// The first termination signal received since the last reset; 0 when
    /// none was.
    static int getTermination() { return _termination; }

    /// No signal received, as at load.
    static void reset();

    /// "SIGTERM", "SIGSEGV", ...: the name of a common signal; "signal " and
    /// the number of another one.
    static std::string signalName(int signalValue);

private:
    static volatile std::sig_atomic_t _interrupts;
    static volatile std::sig_atomic_t _termination;
    /// Written and read outside the handlers only.
    static std::sig_atomic_t _interruptsResumed;
};

} // namespace QARNO_4_0_0

#endif
