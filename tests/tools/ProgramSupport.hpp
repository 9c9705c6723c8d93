#ifndef QARNO_TESTS_TOOLS_PROGRAMSUPPORT_HPP
#define QARNO_TESTS_TOOLS_PROGRAMSUPPORT_HPP

// What the programs that embed the library for the tests share: the files
// they leave for the test to read (written with system calls alone, so that
// a handler or a process that is ending may write them), and one run of a
// main step.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Algos/MainStep.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"
#include "Util/StandardOutput.hpp"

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

/// Notes a wait of the library for an output once a stop is under way
/// (`StandardOutput::watchForTests`) in waits.txt: "descriptor D stops S
/// locks L", with the stops of the run that the wait saw and the lock files
/// that the working folder holds. Where the file "hold-waits" exists, the
/// wait goes on only once the file "drained" does (60 s at most): the test
/// empties the output meanwhile.
inline void noteOutputWait(int descriptor, int stops)
{
    size_t locks = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
    {
        const std::string name = entry.path().filename().string();
        locks += (name.size() > 5 && 0 == name.compare(name.size() - 5, 5, ".lock")) ? 1 : 0;
    }
    appendLine("waits.txt", "descriptor " + std::to_string(descriptor) + " stops " +
                                std::to_string(stops) + " locks " + std::to_string(locks));
    if (0 == ::access("hold-waits", F_OK))
    {
        for (int waited = 0; waited < 6000 && 0 != ::access("drained", F_OK); ++waited)
        {
            ::usleep(10000);
        }
    }
}

/// Has the library's waits for an output during a stop noted
/// (`noteOutputWait`).
inline void watchOutputWaits()
{
    QARNO_4_0_0::StandardOutput::watchForTests(&noteOutputWait);
}

} // namespace QarnoTools

#endif
