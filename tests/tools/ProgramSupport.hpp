#ifndef QARNO_TESTS_TOOLS_PROGRAMSUPPORT_HPP
#define QARNO_TESTS_TOOLS_PROGRAMSUPPORT_HPP

// What the programs that embed the library for the tests share: the files
// they leave for the test to read (written with system calls alone, so that
// a handler or a process that is ending may write them), and one run of a
// main step.

#include <exception>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Algos/MainStep.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"

namespace QarnoTools
{

/// Makes the file `name`, empty.
inline void makeFile(const char* name)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
    {
        ::close(fd);
    }
}

/// Adds `line` and a line end to the file `name`.
inline void appendLine(const char* name, const std::string& line)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0)
    {
        const std::string text = line + "\n";
        const ssize_t written = ::write(fd, text.data(), text.size());
        static_cast<void>(written);
        ::close(fd);
    }
}

/// The problem of the tests' programs: two variables in [-2, 2] from
/// ( 0 0 ), an objective, `maxBbEval` evaluations, nothing displayed; the
/// program adds its files and settings, then checks the set.
inline std::shared_ptr<QARNO_4_0_0::AllParameters> problemParameters(int maxBbEval)
{
    auto params = std::make_shared<QARNO_4_0_0::AllParameters>();
    params->readParamLine("DIMENSION 2");
    params->readParamLine("BB_OUTPUT_TYPE OBJ");
    params->readParamLine("X0 ( 0 0 )");
    params->readParamLine("LOWER_BOUND * -2");
    params->readParamLine("UPPER_BOUND * 2");
    params->readParamLine("MAX_BB_EVAL " + std::to_string(maxBbEval));
    params->readParamLine("DISPLAY_DEGREE 0");
    return params;
}

/// One run of a main step; "ended", or the text of the exception that ended
/// it.
inline std::string runOnce(const std::shared_ptr<QARNO_4_0_0::AllParameters>& params,
                           const std::shared_ptr<QARNO_4_0_0::Evaluator>& evaluator)
{
    try
    {
        QARNO_4_0_0::MainStep mainStep(params);
        mainStep.setEvaluator(evaluator);
        mainStep.start();
        mainStep.run();
        mainStep.end();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "ended";
}

} // namespace QarnoTools

#endif
