#ifndef QARNO_UTIL_SIGNALSTOPEXCEPTION_HPP
#define QARNO_UTIL_SIGNALSTOPEXCEPTION_HPP

#include <cstddef>
#include <string>

#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

/// A step of the run's start that a signal stopped before its end (the
/// reading of a large cache or hot-restart file): the run ends on that
/// signal, no failure of its own. Its own kind so that the front ends end
/// the call as the signal ends a run: `minimize` raises KeyboardInterrupt
/// for a Ctrl-C, and a termination signal reaches the program's handler.
class SignalStopException : public Exception
{
public:
    SignalStopException(const std::string& file, size_t line, const std::string& msg,
                        int signalValue);

    /// The signal that stopped the step: SIGINT, SIGTERM, SIGHUP, SIGPIPE.
    int getSignal() const noexcept { return _signal; }

private:
    int _signal;
};

} // namespace QARNO_4_0_0

#endif
