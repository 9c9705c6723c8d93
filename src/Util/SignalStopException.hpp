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

    /// The reading of a file (`what`: "the cache file x") that the signal
    /// the run recorded stopped at its line `lineNumber`, thrown at `file`
    /// and `line`: the termination signal recorded, else a Ctrl-C. Every
    /// reader of the start says it so, and leaves the file as it is.
    static SignalStopException readingStopped(const std::string& file, size_t line,
                                              const std::string& what, size_t lineNumber);
    /// "stopped by SIGTERM at line 12": how every reading that a signal
    /// stopped says what stopped it and where, the reading of a parameter
    /// file too (which a termination signal only stops, before the run).
    static std::string stoppedAt(int signalValue, size_t lineNumber);

private:
    int _signal;
};

} // namespace QARNO_4_0_0

#endif
