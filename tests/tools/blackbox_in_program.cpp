// A program that embeds the library and runs a blackbox executable (BB_EXE)
// after setting up what its own code does with signals and child processes.
// Its runs write c.txt (cache) in the working directory.
//
//     blackbox_in_program SETUP BB_EXE
//
// SETUP:
//   ignore           SIGCHLD ignored (SIG_IGN), as a daemon that wants no
//                    zombies sets it
//   nocldwait        SIGCHLD at its default disposition with SA_NOCLDWAIT
//   reaping-handler  a handler of SIGCHLD that waits for every child that
//                    ended (waitpid(-1) until none is left)
//   reaping-thread   a thread that waits for every child, for ever
//   blocked-thread   the run in a worker thread that blocks the signals of
//                    a terminal and those a run sends (SIGINT, SIGTERM,
//                    SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE), so
//                    that the main thread takes them; main waits in join()
//
// Runs twice, the second run reading the cache file of the first, and prints
// "run: ended" (or "run:" and the text of the exception that ended it), then
// "second run: ..." the same.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <cerrno>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Algos/MainStep.hpp"
#include "Param/AllParameters.hpp"
#include "tools/ProgramSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTools::runOnce;

void reapEveryChild(int /*signalValue*/)
{
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    errno = saved;
}

std::shared_ptr<AllParameters> parameters(const std::string& bbExe)
{
    auto params = std::make_shared<AllParameters>();
    params->readParamLine("DIMENSION 2");
    params->readParamLine("BB_EXE \"" + bbExe + "\"");
    params->readParamLine("BB_OUTPUT_TYPE OBJ PB");
    params->readParamLine("X0 ( 0 0 )");
    params->readParamLine("LOWER_BOUND * -2");
    params->readParamLine("UPPER_BOUND * 2");
    params->readParamLine("MAX_BB_EVAL 10");
    params->readParamLine("DISPLAY_DEGREE 0");
    params->readParamLine("CACHE_FILE c.txt");
    params->checkAndComply();
    return params;
}

std::string runWithBlackbox(const std::string& bbExe)
{
    try
    {
        MainStep::resetComponentsBetweenOptimization();
        const auto params = parameters(bbExe);
        return runOnce(params, nullptr);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (3 != argc)
    {
        std::fprintf(stderr, "usage: blackbox_in_program SETUP BB_EXE\n");
        return 2;
    }
    const std::string setup = argv[1];
    const std::string bbExe = argv[2];
    if ("ignore" == setup)
    {
        std::signal(SIGCHLD, SIG_IGN);
    }
    else if ("nocldwait" == setup || "reaping-handler" == setup)
    {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = ("nocldwait" == setup) ? SIG_DFL : &reapEveryChild;
        action.sa_flags = ("nocldwait" == setup) ? SA_NOCLDWAIT : SA_RESTART;
        ::sigaction(SIGCHLD, &action, nullptr);
    }
    else if ("reaping-thread" == setup)
    {
        std::thread(
            []
            {
                for (;;)
                {
                    if (::waitpid(-1, nullptr, 0) < 0 && ECHILD == errno)
                    {
                        ::usleep(1000);
                    }
                }
            })
            .detach();
    }
    else if ("blocked-thread" != setup)
    {
        std::fprintf(stderr, "unknown setup %s\n", setup.c_str());
        return 2;
    }

    std::string first;
    std::string second;
    if ("blocked-thread" == setup)
    {
        std::thread worker(
            [&]
            {
                sigset_t blocked;
                sigemptyset(&blocked);
                for (const int sig :
                     {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
                {
                    sigaddset(&blocked, sig);
                }
                ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
                first = runWithBlackbox(bbExe);
                second = runWithBlackbox(bbExe);
            });
        worker.join();
    }
    else
    {
        first = runWithBlackbox(bbExe);
        second = runWithBlackbox(bbExe);
    }
    std::printf("run: %s\nsecond run: %s\n", first.c_str(), second.c_str());
    return 0;
}
