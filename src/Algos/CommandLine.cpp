#include "Algos/CommandLine.hpp"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "Algos/MainStep.hpp"
#include "Algos/Step.hpp"
#include "Algos/UserTerminateException.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/AllParameters.hpp"
#include "Param/DisplayParameters.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StopSignals.hpp"
#include "Util/Utils.hpp"
#include "Util/WriteFailures.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Shows what is queued; a failure of the display itself is only reported.
void flushOutput() noexcept
{
    try
    {
        OutputQueue::getInstance()->flush();
    }
    catch (const std::exception& e)
    {
        StandardError() << "Error: " << e.what() << std::endl;
    }
    catch (...)
    {
        StandardError() << "Error: output could not be shown" << std::endl;
    }
}

/// The display degree a texts-only invocation shows at: the default of
/// DISPLAY_DEGREE (the queue shows everything, its own debug lines included,
/// until something sets it).
void useDefaultDisplayDegree(const MainStep& mainStep)
{
    const auto& allParams = mainStep.getAllParameters();
    if (nullptr != allParams)
    {
        OutputQueue::getInstance()->setDisplayDegree(
            allParams->get_display_params()->getSpValue<int>("DISPLAY_DEGREE", false, true));
    }
}

/// A run that failed before it configured the output shows what it queued
/// at the default display degree.
void flushFailedRun(const MainStep& mainStep) noexcept
{
    try
    {
        if (!OutputQueue::hasBeenInitialized())
        {
            useDefaultDisplayDegree(mainStep);
        }
    }
    catch (...)
    {
        // The degree stays as it was: what is queued is shown all the same.
    }
    flushOutput();
}

/// 0 when every file the run was asked to write was written; otherwise 1,
/// after naming the files that were not (each was reported when it failed).
int reportWriteFailures()
{
    const auto& failed = WriteFailures::files();
    if (failed.empty())
    {
        return 0;
    }
    StandardError error;
    error << "Error: the run could not write";
    for (size_t i = 0; i < failed.size(); ++i)
    {
        error << (i == 0 ? " " : ", ") << failed[i];
    }
    error << std::endl;
    return 1;
}

/// Whether the run has a feasible point to report, from the cache or from
/// its evaluations without it: the solution of the run, as `minimize`
/// answers it.
bool foundFeasiblePoint()
{
    EvalPoint reported;
    return CacheBase::hasInstance() &&
           CacheBase::getInstance()->findReportedPoint(reported, true, Double(0.0), Point());
}

/// The status of a run that a signal stopped: 128 + the termination signal
/// that it received (the process ends on it once the run's files are
/// written), else that of a Ctrl-C.
int stoppedStatus()
{
    const int termination = SignalRecord::getTermination();
    return (0 != termination) ? 128 + termination : interruptedStatus();
}

int run(MainStep& mainStep, const std::string& paramFile)
{
    // The run sets the display degree from its parameter file. Until then
    // the queue keeps every record, so that the block starts queued before
    // the degree is known ("Start step Main") are there for the block ends
    // that a higher degree shows.
    try
    {
        mainStep.setParamFileName(paramFile);
        mainStep.start();
        mainStep.run();
        mainStep.end();
        // An interrupt received after the last test of the loops still
        // interrupts the run.
        Step::handlePendingInterrupts();
        flushOutput();
        const int writeStatus = reportWriteFailures();
        if (Step::_userInterrupt || Step::_userTerminate)
        {
            return stoppedStatus();
        }
        if (!foundFeasiblePoint())
        {
            StandardError() << "Error: " << mainStep.noSolutionMessage() << std::endl;
            return 1;
        }
        return writeStatus;
    }
    catch (const UserTerminateException& e)
    {
        flushFailedRun(mainStep);
        StandardError() << "Error: the run was stopped by the user: " << e.what() << std::endl;
        return stoppedStatus();
    }
    catch (const std::bad_alloc&)
    {
        // "std::bad_alloc" alone does not tell a user what happened.
        flushFailedRun(mainStep);
        StandardError() << "Error: QARNO ran out of memory during the run (std::bad_alloc)"
                        << std::endl;
    }
    catch (const std::exception& e)
    {
        flushFailedRun(mainStep);
        StandardError() << "Error: " << e.what() << std::endl;
        // A signal that stopped the run before its steps (the reading of its
        // cache file) ends it as that signal does.
        if (0 != SignalRecord::getTermination() || 0 != SignalRecord::getInterrupts())
        {
            return stoppedStatus();
        }
    }
    catch (...)
    {
        flushFailedRun(mainStep);
        StandardError() << "Error: the run ended on an unknown exception" << std::endl;
    }
    return 1;
}

/// A standard stream that the caller closed (`qarno p.txt >&-`) is opened on
/// /dev/null: otherwise the next file the run opens takes its number, and
/// the display, or what the blackbox executable writes on its standard
/// error, goes into that file (the statistics, the cache, the history). The
/// run goes on without what it would have shown there.
void keepStandardStreamsOpen() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (::fcntl(fd, F_GETFD) < 0 && EBADF == errno)
        {
            // Opened on the lowest free number: this one.
            const int opened = ::open("/dev/null", (STDIN_FILENO == fd) ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
            {
                ::close(opened);
            }
        }
    }
}

/// Nothing: caught, SIGXFSZ no longer ends the process (see below).
void fileSizeLimitReached(int /*signalValue*/) {}

/// A write beyond the file-size limit (`ulimit -f`) sends SIGXFSZ, whose
/// default disposition ends the process at once, without a word, its lock
/// and temporary files left and its cache and hot-restart files not written.
/// Caught, the signal lets the write fail with EFBIG instead, which the run
/// meets as any write that fails (a full disk): the file is named, the run
/// goes on, the status says it. A handler, not SIG_IGN: the blackbox
/// executable gets the default disposition back at its exec, as it would
/// without the run. A disposition that the caller chose stays.
void keepFileSizeLimitAWriteFailure() noexcept
{
    struct sigaction previous = {};
    if (0 != ::sigaction(SIGXFSZ, nullptr, &previous) || SIG_DFL != previous.sa_handler ||
        0 != (previous.sa_flags & SA_SIGINFO))
    {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = &fileSizeLimitReached;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

/// A display that could not be written whole (/dev/full, beyond the
/// file-size limit, a closed pipe whose SIGPIPE is ignored) is a file not
/// written: said once, last, and status 1 unless the run ended with another
/// failure or signal. The stream took no more writes once one failed, so the
/// run went on at its pace. A SIGPIPE that ended the run (which a closed
/// standard output raises) was said already, and its status says it.
int sayIfStandardOutputLost(int status) noexcept
{
    if (SIGPIPE == SignalRecord::getTermination() || !WriteFailures::standardOutputLost())
    {
        return status;
    }
    StandardError() << "Error: could not write standard output: the display is incomplete"
                    << std::endl;
    return (0 == status) ? 1 : status;
}

} // namespace

int runCommandLine(int argc, char** argv, MainStep& mainStep)
{
    // Started with a stop signal blocked (a daemon that waits for them with
    // sigwait passes its mask on to what it starts), the program would never
    // take it: a SIGTERM would not end the run, and the SIGKILL that follows
    // would lose its files and leave its locks. Unblocked before any thread
    // starts, so that every thread of the run inherits the mask; those that
    // stop a run only at their default disposition too (a batch system's
    // warnings, its CPU-time limit: the run takes each that the process does
    // not ignore).
    const sigset_t stops = StopSignals::mayStop();
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    keepStandardStreamsOpen();
    keepFileSizeLimitAWriteFailure();
    const char* exeName = (argc > 0 && nullptr != argv && nullptr != argv[0]) ? argv[0] : "qarno";
    int status = 1;
    try
    {
        const std::string first = (argc >= 2 && nullptr != argv[1]) ? argv[1] : "";
        if (!first.empty() && '-' != first[0] && 2 == argc)
        {
            return sayIfStandardOutputLost(run(mainStep, first));
        }

        useDefaultDisplayDegree(mainStep);
        if (first.empty())
        {
            mainStep.displayUsage(exeName);
        }
        else if ('-' != first[0])
        {
            mainStep.displayUsage(exeName);
        }
        else
        {
            const std::string option = upperCopy(first);
            if ("-I" == option && 2 == argc)
            {
                mainStep.displayInfo();
                status = 0;
            }
            else if ("-H" == option && argc <= 3)
            {
                flushOutput();
                mainStep.displayHelp((3 == argc) ? upperCopy(argv[2]) : std::string(), false);
                status = 0;
            }
            else if ("-V" == option && 2 == argc)
            {
                mainStep.displayVersion();
                status = 0;
            }
            else if ("-U" == option && 2 == argc)
            {
                mainStep.displayUsage(exeName);
                status = 0;
            }
            else
            {
                mainStep.displayUsage(exeName);
            }
        }
    }
    catch (const std::exception& e)
    {
        flushOutput();
        StandardError() << "Error: " << e.what() << std::endl;
        return sayIfStandardOutputLost(1);
    }
    flushOutput();
    return sayIfStandardOutputLost(status);
}

int interruptedStatus()
{
    return 128 + SIGINT;
}

int passOnStopSignal(int status)
{
    const int termination = SignalRecord::getTermination();
    const int stop = (0 != termination && 128 + termination == status) ? termination
                     : (interruptedStatus() == status)                 ? SIGINT
                                                                       : 0;
    if (0 == stop)
    {
        return status;
    }
    try
    {
        Evaluator::removeTmpFiles();
    }
    catch (...)
    {
        // The process ends as the signal asks all the same.
    }
    StandardOutput::flush();
    std::signal(stop, SIG_DFL);
    std::raise(stop);
    // The signal did not end the process: the caller blocks it, or the
    // process is the first of a process-id namespace (a container's program
    // without an init), which the kernel does not end by a signal it raises
    // on itself at its default disposition. The status says it all the same.
    ::_exit(status);
}

} // namespace QARNO_4_0_0
