#include "Util/SignalStopException.hpp"

namespace QARNO_4_0_0
{

SignalStopException::SignalStopException(const std::string& file, size_t line,
                                         const std::string& msg, int signalValue)
    : Exception(file, line, msg), _signal(signalValue)
{
}

} // namespace QARNO_4_0_0
