// A program that embeds the library and exits while its run is under way,
// from another thread than the run's, as programs do: a daemon whose
// sigwait thread calls exit on SIGTERM, a helper thread that calls exit(7).
// Or a handler of the exit that asks for a run. Its run writes cache.txt
// (cache, read first when the test made it), h.txt (history), sol.txt
// (solution) and main.txt (main statistics) in the working directory; each
// call of eval_x that returns first adds its point to calls.txt.
//
//     exit_during_run HOW PHASE
//
// HOW, the thread that exits, with status 7:
//   sigterm: SIGTERM is blocked in every thread, as a daemon blocks it
//       before it starts its threads, and one of them takes it (sigwait);
//   thread: a thread waits for the file "exit" (10 ms at a time);
//   holds: a thread waits, without a pause, until the run holds its files
//       (the lock file of its history file is there), during its start;
//   atexit: no thread; a handler of the exit, registered before the first
//       run, asks for a run once main has returned 0 after its own run (with
//       PHASE "reset", after the reset between runs), and writes in
//       atexit.txt "run: " with the text of the exception that ended it, or
//       "run: ended".
// PHASE, where the run is when the test asks for the exit (sigterm, thread):
//   start: reading cache.txt (holds: wherever the start is): at its line
//       HELD_AT_LINE the run's thread makes the file "held" and waits until
//       the exit that the test asks for then waits for the run, and goes on
//       (`EvaluationGate::holdForTests`); should the start end first (a
//       shorter file), the first call of eval_x waits until the exiting
//       thread has said that it exits, then returns;
//   evaluations: in its 5th call, eval_x makes the file "inside" and waits
//       until the exiting thread has said that it exits, then returns: the
//       run goes on in the library while the process exits;
//   end: writing the cache file, which holds the points of cache.txt, at
//       the end of the run (MAX_BB_EVAL 20): written whole, before it
//       replaces cache.txt, the run's thread is held as in the start;
//   hot-restart: the run writes the hot-restart file hot.txt, and reads it
//       at its start where it is there: then as start, in that reading.
//
// Once main's run is over, prints "run: ended" or "run:" with the text of
// the exception that ended it, and returns 0.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "Algos/MainStep.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/SignalRecord.hpp"
#include "tools/ProgramSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTools::appendLine;

/// The call of eval_x in the middle of which the process exits (phase
/// "evaluations").
constexpr long AT = 5;

std::string gHow;
std::string gPhase;
/// The phase is start, or hot-restart with a hot-restart file to read.
bool gExitsInTheStart = false;
/// Said by the exiting thread just before it calls exit.
std::atomic<bool> gExiting{false};

/// The line of the file that the start reads at which the run's thread is
/// held (phases start and hot-restart): far from both its ends.
constexpr long HELD_AT_LINE = 1000;
/// The passages of the run's thread at the places where it may stop, and
/// whether it was held.
std::atomic<long> gMayStop{0};
std::atomic<bool> gHeld{false};

/// The hold of `EvaluationGate::holdForTests`: once, in the run's phase,
/// makes the file "held" and waits until the exit that the test asks for
/// then waits for the run (which `SignalRecord::processEnding` says, once
/// the exit has begun in the library), so that the run goes on with the
/// exit under way.
void holdInPhase(EvaluationGate::Place place)
{
    const bool inPhase = ("end" == gPhase)
                             ? EvaluationGate::Place::REPLACING_FILE == place
                             : gExitsInTheStart && EvaluationGate::Place::MAY_STOP == place &&
                                   HELD_AT_LINE == ++gMayStop;
    if (!inPhase || gHeld.exchange(true))
    {
        return;
    }
    appendLine("held", "");
    while (!SignalRecord::processEnding())
    {
        ::usleep(1000);
    }
}

class ProgramEvaluator : public Evaluator
{
public:
    explicit ProgramEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params())
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        ++_calls;
        // In the start, the first call waits for the exit, which then
        // always begins before an evaluation ends.
        const bool exitsHere =
            "atexit" != gHow &&
            (("evaluations" == gPhase) ? (AT == _calls) : (gExitsInTheStart && 1 == _calls));
        if (exitsHere)
        {
            appendLine("inside", "");
            while (!gExiting.load())
            {
                ::usleep(1000);
            }
        }
        const double a = x[0].todouble() - 0.5;
        const double b = x[1].todouble() + 0.5;
        x.setBBO(std::to_string(a * a + b * b), "OBJ");
        countEval = true;
        appendLine("calls.txt", x.display());
        return true;
    }

private:
    mutable long _calls = 0;
};

std::shared_ptr<AllParameters> parameters()
{
    auto params = QarnoTools::problemParameters(20);
    params->readParamLine("CACHE_FILE cache.txt");
    params->readParamLine("HISTORY_FILE h.txt");
    params->readParamLine("SOLUTION_FILE sol.txt");
    params->readParamLine("MAIN_STATS_FILE main.txt");
    if ("hot-restart" == gPhase)
    {
        params->readParamLine("HOT_RESTART_FILE hot.txt");
        params->readParamLine("HOT_RESTART_READ_FILES yes");
        params->readParamLine("HOT_RESTART_WRITE_FILES yes");
    }
    params->checkAndComply();
    return params;
}

/// One run; "ended", or the text of the exception that ended it.
std::string runOnce()
{
    try
    {
        const auto params = parameters();
        return QarnoTools::runOnce(params, std::make_shared<ProgramEvaluator>(params));
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

[[noreturn]] void exitNow()
{
    gExiting.store(true);
    std::exit(7);
}

/// The handler of the exit that asks for a run.
void runAtExit()
{
    std::string run;
    try
    {
        if ("reset" == gPhase)
        {
            MainStep::resetComponentsBetweenOptimization();
        }
        run = runOnce();
    }
    catch (const std::exception& e)
    {
        run = std::string("reset: ") + e.what();
    }
    appendLine("atexit.txt", "run: " + run);
}

/// Starts the thread that exits, as `gHow` says.
void startExitingThread()
{
    if ("sigterm" == gHow)
    {
        std::thread(
            []
            {
                sigset_t terminate;
                sigemptyset(&terminate);
                sigaddset(&terminate, SIGTERM);
                int signalValue = 0;
                while (0 != ::sigwait(&terminate, &signalValue) || SIGTERM != signalValue)
                {
                }
                exitNow();
            })
            .detach();
    }
    else if ("thread" == gHow)
    {
        std::thread(
            []
            {
                while (0 != ::access("exit", F_OK))
                {
                    ::usleep(10000);
                }
                exitNow();
            })
            .detach();
    }
    else if ("holds" == gHow)
    {
        std::thread(
            []
            {
                while (0 != ::access("h.0.txt.lock", F_OK))
                {
                }
                exitNow();
            })
            .detach();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: exit_during_run HOW PHASE\n");
        return 2;
    }
    gHow = argv[1];
    gPhase = argv[2];
    gExitsInTheStart =
        "start" == gPhase || ("hot-restart" == gPhase && 0 == ::access("hot.txt", F_OK));
    if ("atexit" == gHow)
    {
        std::atexit(runAtExit);
    }
    if ("sigterm" == gHow)
    {
        // Before any thread starts, so that every thread inherits it.
        sigset_t terminate;
        sigemptyset(&terminate);
        sigaddset(&terminate, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    }
    startExitingThread();
    if ("sigterm" == gHow || "thread" == gHow)
    {
        EvaluationGate::holdForTests(&holdInPhase);
    }
    const std::string run = runOnce();
    std::printf("run: %s\n", run.c_str());
    return 0;
}
