/*
 * Builds the exception for a start step that a signal stopped: `readingStopped` takes the signal
 * from `SignalRecord` and wraps the text that `stoppedAt` makes, which names the signal through
 * `SignalRecord::signalName`.
 */
#include "Util/SignalStopException.hpp"

#include <csignal>

#include "Util/SignalRecord.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

SignalStopException::SignalStopException(const std::string& file, size_t line,
                                         const std::string& msg, int signalValue)
    : Exception(file, line, msg), _signal(signalValue)
{
}

SignalStopException SignalStopException::readingStopped(const std::string& file, size_t line,
                                                        const std::string& what, size_t lineNumber)
{
    const int termination = SignalRecord::getTermination();
    // A recorded termination signal wins over interrupts; with none recorded (0), the stop is
    // taken as SIGINT.
    const int signalValue = (0 != termination) ? termination : SIGINT;
    return SignalStopException(file, line,
                               "The reading of " + what + " was " +
                                   stoppedAt(signalValue, lineNumber) +
                                   ". The file is left as it is.",
                               signalValue);
}

std::string SignalStopException::stoppedAt(int signalValue, size_t lineNumber)
{
    return "stopped by " + SignalRecord::signalName(signalValue) + " at line " + itos(lineNumber);
}

} // namespace QARNO_4_0_0
