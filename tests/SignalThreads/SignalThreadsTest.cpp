// A run in a worker thread of a C++ program, and the signal taken by its
// main thread: the handler records it there, the run's thread reads the
// record and acts on it. The record is shared by two threads, and the
// ThreadSanitizer build (QARNO_TSAN) runs these tests to see that it is
// shared without a data race; so is a block of the program's own eval_block
// that its threads still evaluate while a SIGTERM ends the process, in a
// process of its own, and the end of a run that a handler in another thread
// meets, held where it does. Linked with the library alone, so that build
// compiles nothing else.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Algos/SignalHandlerGuard.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Eval/ProgramCall.hpp"
#include "Param/AllParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "Type/EvalStatusType.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StopSignals.hpp"

namespace
{

using namespace QARNO_4_0_0;

constexpr size_t BUDGET = 100000;

/// The program's handler from before the run.
std::atomic<int> programHandlerCalls{0};
static_assert(std::atomic<int>::is_always_lock_free, "written by a signal handler");
void programHandler(int)
{
    ++programHandlerCalls;
}

/// f = sum (x_i - 0.3)^2. Its first call says that the run is under way,
/// then waits until the run has recorded a signal, as an evaluation that
/// lasts does: the signal comes while the run has calls to make.
class SignalledEvaluator : public Evaluator
{
public:
    explicit SignalledEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"))
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        if (0 == _calls++)
        {
            underWay.set_value();
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (0 == SignalRecord::getInterrupts() && 0 == SignalRecord::getTermination() &&
                   std::chrono::steady_clock::now() < bound)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        double f = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double d = x[i].todouble() - 0.3;
            f += d * d;
        }
        x.setBBO(std::vector<double>{f}, _types);
        countEval = true;
        return true;
    }

    mutable std::promise<void> underWay;

private:
    BBOutputTypeList _types;
    mutable size_t _calls = 0;
};

struct Outcome
{
    std::string error;
    std::string stopReason;
    size_t bbEval = 0;
};

/// One run, in the calling thread.
Outcome run(const std::shared_ptr<AllParameters>& params,
            const std::shared_ptr<SignalledEvaluator>& evaluator)
{
    Outcome outcome;
    try
    {
        MainStep mainStep(params);
        mainStep.setEvaluator(evaluator);
        mainStep.start();
        mainStep.run();
        mainStep.end();
        outcome.stopReason = AllStopReasons::getBaseStopReasonAsString();
        outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
    }
    return outcome;
}

TEST(SignalThreads, ASignalThatTheMainThreadTakesEndsTheRunOfAWorkerThread)
{
    // A first Ctrl-C stops the run after its evaluations under way; SIGTERM
    // ends it. Either then reaches the program's handler (raised again in
    // the run's thread at its end). The program's handlers are in place
    // again after the run.
    const struct
    {
        const char* label;
        int sig;
        int programHandlerCalls;
    } cases[] = {
        {"Ctrl-C", SIGINT, 1},
        {"SIGTERM", SIGTERM, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        MainStep::resetComponentsBetweenOptimization();
        auto params = std::make_shared<AllParameters>();
        for (const char* line : {"DIMENSION 2", "BB_OUTPUT_TYPE OBJ", "X0 ( 1 1 )",
                                 "LOWER_BOUND * -2", "UPPER_BOUND * 2", "DISPLAY_DEGREE 0"})
        {
            params->readParamLine(line);
        }
        params->readParamLine("MAX_BB_EVAL " + std::to_string(BUDGET));
        params->checkAndComply();
        auto evaluator = std::make_shared<SignalledEvaluator>(params);
        auto underWay = evaluator->underWay.get_future();

        auto* previous = std::signal(c.sig, programHandler);
        programHandlerCalls = 0;
        Outcome outcome;
        std::thread worker([&] { outcome = run(params, evaluator); });
        const bool started =
            std::future_status::ready == underWay.wait_for(std::chrono::seconds(60));
        EXPECT_TRUE(started);
        if (started)
        {
            // To this thread: the run's handler runs here.
            std::raise(c.sig);
        }
        worker.join();

        EXPECT_EQ("", outcome.error);
        EXPECT_EQ("Ctrl-C (Base)", outcome.stopReason);
        EXPECT_GT(outcome.bbEval, 0u);
        EXPECT_LT(outcome.bbEval, BUDGET);
        EXPECT_EQ(c.programHandlerCalls, programHandlerCalls.load());
        EXPECT_EQ(programHandler, std::signal(c.sig, previous));
    }
}

/// f = sum (x_i - 0.3)^2, by `eval_x`, or, `threaded`, by the program's own
/// `eval_block`, which evaluates the points of its block in threads of its
/// own. The `SIGNALLED`-th call of `eval_x` (the second point of the block
/// of the first poll), or the `SIGNALLED`-th block once its threads are
/// under way, sends SIGTERM to the process, and the evaluation goes on
/// writing its outputs, as one that lasts does (60 s at most): the process
/// ends meanwhile.
class WritingOnEvaluator : public Evaluator
{
public:
    WritingOnEvaluator(const std::shared_ptr<AllParameters>& params, bool threaded)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE")), _threaded(threaded)
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        const bool signalled = SIGNALLED == ++_calls;
        if (signalled)
        {
            ::kill(::getpid(), SIGTERM);
        }
        writeOutputs(x, signalled);
        countEval = true;
        return true;
    }

    std::vector<bool> eval_block(std::vector<std::shared_ptr<EvalPoint>>& block, const Double& hMax,
                                 std::vector<bool>& countEval) const override
    {
        if (!_threaded)
        {
            return Evaluator::eval_block(block, hMax, countEval);
        }
        const bool signalled = SIGNALLED == ++_calls;
        std::atomic<size_t> underWay{0};
        std::vector<std::thread> threads;
        for (const auto& point : block)
        {
            threads.emplace_back(
                [this, point, signalled, &underWay]
                {
                    ++underWay;
                    writeOutputs(*point, signalled);
                });
        }
        if (signalled)
        {
            while (underWay < block.size())
            {
                std::this_thread::yield();
            }
            ::kill(::getpid(), SIGTERM);
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        countEval.assign(block.size(), true);
        return std::vector<bool>(block.size(), true);
    }

private:
    static constexpr size_t SIGNALLED = 3;

    /// Once, or over and over for 60 s at most when `lasting`.
    void writeOutputs(EvalPoint& x, bool lasting) const
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do
        {
            double f = 0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double d = x[i].todouble() - 0.3;
                f += d * d;
            }
            x.setBBO(std::vector<double>{f}, _types);
            if (lasting)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } while (lasting && std::chrono::steady_clock::now() < bound);
    }

    BBOutputTypeList _types;
    bool _threaded;
    mutable std::atomic<size_t> _calls{0};
};

/// Says a report of ThreadSanitizer on the standard error of a process.
class NoThreadSanitizerReport : public ::testing::MatcherInterface<const std::string&>
{
public:
    bool MatchAndExplain(const std::string& err,
                         ::testing::MatchResultListener* /*listener*/) const override
    {
        return std::string::npos == err.find("ThreadSanitizer");
    }
    void DescribeTo(std::ostream* os) const override
    {
        *os << "holds no report of ThreadSanitizer";
    }
};

TEST(SignalThreads, ASigtermDuringAnEvaluationEndsTheProcessWithoutTouchingItsPoints)
{
    // The run's files are written from another thread while the evaluation
    // still writes the outputs of its points (eval_x in the run's thread, or
    // the threads of the program's own eval_block): that thread settles the
    // block from the queue's own points, and never reads or writes those
    // the evaluator has. In a process of its own, which the signal ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded ? "eval_block in threads" : "eval_x");
        const auto endsOnTheSignal = [threaded]
        {
            MainStep::resetComponentsBetweenOptimization();
            auto params = std::make_shared<AllParameters>();
            for (const char* line :
                 {"DIMENSION 2", "BB_OUTPUT_TYPE OBJ", "X0 ( 1 1 )", "LOWER_BOUND * -2",
                  "UPPER_BOUND * 2", "DISPLAY_DEGREE 0", "BB_MAX_BLOCK_SIZE 4", "MAX_BB_EVAL 1000"})
            {
                params->readParamLine(line);
            }
            params->checkAndComply();
            MainStep mainStep(params);
            mainStep.setEvaluator(std::make_shared<WritingOnEvaluator>(params, threaded));
            mainStep.start();
            mainStep.run();
            mainStep.end();
        };
        EXPECT_EXIT(endsOnTheSignal(), ::testing::KilledBySignal(SIGTERM),
                    ::testing::MakeMatcher(new NoThreadSanitizerReport()));
    }
}

/// Waits (60 s at most) until `done()`; async-signal-safe where `done` is,
/// for a handler too. Whether it was.
template <typename Done> bool waitUntil(Done done)
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t bound = now.tv_sec + 60;
    const struct timespec pause = {0, 1000000};
    while (!done() && now.tv_sec < bound)
    {
        ::nanosleep(&pause, nullptr);
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return done();
}

/// Where the test holds the handler of a signal that the run's end meets,
/// and what the threads tell each other there.
std::atomic<int> holdAt{-1};
std::atomic<int> handlerHeld{0};
std::atomic<int> guardEnded{0};
std::atomic<int> guardWaits{0};

/// The hold of `SignalHandlerGuard::holdForTests`: the handler, at the
/// meeting `holdAt`, waits until the run's end is over, or waits for it.
void holdThere(SignalHandlerGuard::Meeting meeting)
{
    if (SignalHandlerGuard::Meeting::WAITING_FOR_SETTLING == meeting)
    {
        guardWaits = 1;
        return;
    }
    if (static_cast<int>(meeting) == holdAt && 0 == handlerHeld.exchange(1))
    {
        waitUntil([] { return 0 != guardEnded || 0 != guardWaits; });
    }
}

/// The guard of a run in this thread, ended while `signalValue`, raised in
/// another thread, is held in its handler at `meeting`.
void endTheRunWhileAHandlerIsHeld(SignalHandlerGuard::Meeting meeting, int signalValue)
{
    holdAt = static_cast<int>(meeting);
    SignalHandlerGuard::holdForTests(&holdThere);
    auto run = std::make_unique<SignalHandlerGuard>();
    std::thread handler([signalValue] { std::raise(signalValue); });
    const bool held = waitUntil([] { return 0 != handlerHeld; });
    run.reset();
    guardEnded = 1;
    handler.join();
    SignalHandlerGuard::holdForTests(nullptr);
    if (!held)
    {
        ::_exit(2);
    }
}

TEST(SignalThreads, ATerminationSignalThatAHandlerOwesAsTheRunEndsGoesOnAfterIt)
{
    // SIGTERM at its default disposition, taken by another thread than the
    // run's as the run ends: its handler, which found the run under way, is
    // held before it owes the signal, or once it reserved its place, while
    // the run's end puts the default disposition back and passes on what
    // it owes. The signal ends the process all the same.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto meeting :
         {SignalHandlerGuard::Meeting::OWING, SignalHandlerGuard::Meeting::OWED_PLACE_RESERVED})
    {
        SCOPED_TRACE(SignalHandlerGuard::Meeting::OWING == meeting ? "before its place"
                                                                   : "its place reserved");
        const auto owedAsTheRunEnds = [meeting]
        {
            std::signal(SIGTERM, SIG_DFL);
            endTheRunWhileAHandlerIsHeld(meeting, SIGTERM);
            ::_exit(0);
        };
        EXPECT_EXIT(owedAsTheRunEnds(), ::testing::KilledBySignal(SIGTERM),
                    ::testing::MakeMatcher(new NoThreadSanitizerReport()));
    }
}

/// The program's handler of SIGINT in the test below.
void programsInterruptHandler(int) {}

TEST(SignalThreads, TheProgramsHandlerIsBackAfterARunWhoseEndAHandlerMeets)
{
    // The program's handler of SIGINT, installed before the run without
    // SA_RESTART. A first Ctrl-C, which the run only records, is taken by
    // another thread than the run's as the run ends: its handler installs
    // the run's handler again so that the next one interrupts a system call
    // as the program's would, while the run's end puts the program's back.
    // The program's handler is in place after the run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto settledAsTheRunEnds = []
    {
        struct sigaction program = {};
        program.sa_handler = programsInterruptHandler;
        sigemptyset(&program.sa_mask);
        program.sa_flags = 0;
        sigaction(SIGINT, &program, nullptr);
        endTheRunWhileAHandlerIsHeld(SignalHandlerGuard::Meeting::SETTLING_RESTART, SIGINT);
        struct sigaction after = {};
        sigaction(SIGINT, nullptr, &after);
        ::_exit((0 == (after.sa_flags & SA_SIGINFO) && programsInterruptHandler == after.sa_handler)
                    ? 0
                    : 1);
    };
    EXPECT_EXIT(settledAsTheRunEnds(), ::testing::ExitedWithCode(0),
                ::testing::MakeMatcher(new NoThreadSanitizerReport()));
}

/// Set by the handler that the test below holds as it is entered, and by
/// the run's call after the one that the signal ended; the failed calls
/// that had waited for a handler before.
std::atomic<int> enteredHeld{0};
std::atomic<int> callAfterTheStop{0};
std::atomic<int> handlerWaitsBefore{0};

/// The hold of `SignalHandlerGuard::holdForTests` at `Meeting::ENTERED`: the
/// first handler so entered, whose signal the system handed it, stays there
/// before it counts anything, as a thread that a busy machine holds back,
/// until the run's failed call waits for it, or the run makes another call
/// (60 s at most).
void holdAsEntered(SignalHandlerGuard::Meeting meeting)
{
    if (SignalHandlerGuard::Meeting::ENTERED != meeting || 0 != enteredHeld.exchange(1))
    {
        return;
    }
    waitUntil(
        [] {
            return 0 != callAfterTheStop ||
                   handlerWaitsBefore != ProgramCall::handlerWaitsForTests();
        });
}

/// f = sum (x_i - 0.3)^2, by a simulator that a SIGTERM to the process group
/// ends: its third call sends SIGTERM to the process and fails once another
/// thread took the signal (the simulator died of it).
class FailingOfTheSignalEvaluator : public Evaluator
{
public:
    explicit FailingOfTheSignalEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"))
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        ++_calls;
        if (STOPPED == _calls)
        {
            ::kill(::getpid(), SIGTERM);
            return !waitUntil([] { return 0 != enteredHeld; });
        }
        if (_calls > STOPPED)
        {
            callAfterTheStop = 1;
        }
        double f = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double d = x[i].todouble() - 0.3;
            f += d * d;
        }
        x.setBBO(std::vector<double>{f}, _types);
        countEval = true;
        return true;
    }

    static constexpr size_t STOPPED = 3;

private:
    BBOutputTypeList _types;
    mutable size_t _calls = 0;
};

TEST(SignalThreads, ACallThatFailedOfASignalThatAnotherThreadHasNotCountedYetIsNoEvaluation)
{
    // The run in a worker thread that blocks SIGTERM, as a thread that the
    // system does not give it to; the program's handler from before the
    // run. The call fails once the main thread took the signal, and before
    // its handler counted it, held there as a busy machine may hold it until
    // the call waits for it: that call is no evaluation, and the run stops
    // there.
    MainStep::resetComponentsBetweenOptimization();
    auto params = std::make_shared<AllParameters>();
    for (const char* line : {"DIMENSION 2", "BB_OUTPUT_TYPE OBJ", "X0 ( 1 1 )", "LOWER_BOUND * -2",
                             "UPPER_BOUND * 2", "DISPLAY_DEGREE 0", "MAX_BB_EVAL 100"})
    {
        params->readParamLine(line);
    }
    params->checkAndComply();
    auto* previous = std::signal(SIGTERM, programHandler);
    programHandlerCalls = 0;
    handlerWaitsBefore = ProgramCall::handlerWaitsForTests();
    SignalHandlerGuard::holdForTests(&holdAsEntered);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    Outcome outcome;
    std::thread worker(
        [&]
        {
            try
            {
                MainStep mainStep(params);
                mainStep.setEvaluator(std::make_shared<FailingOfTheSignalEvaluator>(params));
                mainStep.start();
                mainStep.run();
                mainStep.end();
                outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
            }
            catch (const std::exception& e)
            {
                outcome.error = e.what();
            }
        });
    ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    worker.join();
    SignalHandlerGuard::holdForTests(nullptr);

    EXPECT_EQ("", outcome.error);
    EXPECT_EQ(1, enteredHeld.load());
    EXPECT_EQ(1, ProgramCall::handlerWaitsForTests() - handlerWaitsBefore);
    EXPECT_EQ(0, callAfterTheStop.load());
    EXPECT_EQ(FailingOfTheSignalEvaluator::STOPPED - 1, outcome.bbEval);
    // The point of that call stays in the cache, not evaluated.
    std::vector<EvalPoint> cached;
    CacheBase::getInstance()->getAllPoints(cached);
    size_t evaluated = 0;
    for (const auto& point : cached)
    {
        const EvalStatusType status = point.getEvalStatus(EvalType::BB);
        EXPECT_TRUE(EvalStatusType::EVAL_OK == status || EvalStatusType::EVAL_NOT_STARTED == status)
            << point.displayAll();
        evaluated += (EvalStatusType::EVAL_OK == status) ? 1 : 0;
    }
    EXPECT_EQ(FailingOfTheSignalEvaluator::STOPPED - 1, evaluated);
    EXPECT_EQ(1, programHandlerCalls.load());
    EXPECT_EQ(programHandler, std::signal(SIGTERM, previous));
}

/// f = sum (x_i - 0.3)^2, but every third call fails (`eval_x` returns
/// false), with no signal.
class FailingEvaluator : public Evaluator
{
public:
    explicit FailingEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"))
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        countEval = true;
        if (0 == ++_calls % 3)
        {
            ++failedCalls;
            return false;
        }
        double f = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double d = x[i].todouble() - 0.3;
            f += d * d;
        }
        x.setBBO(std::vector<double>{f}, _types);
        return true;
    }

    mutable size_t failedCalls = 0;

private:
    BBOutputTypeList _types;
    mutable size_t _calls = 0;
};

/// Set while the thread that blocks signals in the test below computes.
std::atomic<int> computing{0};

/// What the thread that computes in the test below blocks.
enum class Blocks
{
    /// The stop signals, as a worker that leaves them to another thread.
    STOP_SIGNALS,
    /// Every signal that the program may block.
    EVERY_SIGNAL,
    /// Every signal, those the C library keeps for itself too, as it does
    /// for a moment where it starts a thread or a process.
    AS_THE_C_LIBRARY
};

/// Computes until `computing` is 0, with the signals that `blocks` says
/// blocked in the calling thread; then puts back the mask it found.
void computeWithSignalsBlocked(Blocks blocks)
{
    sigset_t blocked = StopSignals::set();
    if (Blocks::STOP_SIGNALS != blocks)
    {
        sigfillset(&blocked);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    if (Blocks::AS_THE_C_LIBRARY == blocks)
    {
        // With the system call itself: the C library's calls let its own
        // signals through.
        std::memset(&blocked, 0xff, sizeof(blocked));
        ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &blocked, nullptr, (NSIG - 1) / 8);
    }
    volatile double sum = 0;
    while (0 != computing)
    {
        sum = sum + 1;
    }
    if (Blocks::AS_THE_C_LIBRARY == blocks)
    {
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, (NSIG - 1) / 8);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(SignalThreads, AFailedCallWaitsForNoThreadThatBlocksTheStopSignals)
{
    // With no signal, a third of the calls fail, while a thread that blocks
    // every signal, or the stop signals, computes: the main thread, the
    // leader of the threads that the system gives a signal sent to the
    // process to first, or another one, beside a run in the main thread or
    // in a thread of its own. Such a thread runs no handler of the run: no
    // failed call waits for it, and each is a failed point.
    const struct
    {
        const char* label;
        bool runInAThread;
        bool mainThreadComputes;
        Blocks blocks;
    } cases[] = {
        {"the run in the main thread, another thread blocking every signal", false, false,
         Blocks::EVERY_SIGNAL},
        {"the run in a thread, the main thread blocking every signal", true, true,
         Blocks::EVERY_SIGNAL},
        {"the run in a thread, the main thread blocking the stop signals", true, true,
         Blocks::STOP_SIGNALS},
        {"the run in a thread, another thread blocking the stop signals", true, false,
         Blocks::STOP_SIGNALS},
        {"the run in a thread, the main thread blocking every signal as the C library does", true,
         true, Blocks::AS_THE_C_LIBRARY},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        MainStep::resetComponentsBetweenOptimization();
        auto params = std::make_shared<AllParameters>();
        for (const char* line :
             {"DIMENSION 2", "BB_OUTPUT_TYPE OBJ", "X0 ( 1 1 )", "LOWER_BOUND * -2",
              "UPPER_BOUND * 2", "DISPLAY_DEGREE 0", "MAX_BB_EVAL 30"})
        {
            params->readParamLine(line);
        }
        params->checkAndComply();
        const auto evaluator = std::make_shared<FailingEvaluator>(params);
        const int waitsBefore = ProgramCall::handlerWaitsForTests();
        Outcome outcome;
        const auto runIt = [&]
        {
            try
            {
                MainStep mainStep(params);
                mainStep.setEvaluator(evaluator);
                mainStep.start();
                mainStep.run();
                mainStep.end();
                outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
            }
            catch (const std::exception& e)
            {
                outcome.error = e.what();
            }
            computing = 0;
        };
        computing = 1;
        std::thread beside;
        if (!c.mainThreadComputes)
        {
            beside = std::thread(computeWithSignalsBlocked, c.blocks);
        }
        if (c.runInAThread)
        {
            std::thread run(runIt);
            if (c.mainThreadComputes)
            {
                computeWithSignalsBlocked(c.blocks);
            }
            run.join();
        }
        else
        {
            runIt();
        }
        if (beside.joinable())
        {
            beside.join();
        }

        EXPECT_EQ("", outcome.error);
        EXPECT_EQ(0, ProgramCall::handlerWaitsForTests() - waitsBefore);
        EXPECT_GT(evaluator->failedCalls, 0u);
        std::vector<EvalPoint> cached;
        CacheBase::getInstance()->getAllPoints(cached);
        size_t failed = 0;
        for (const auto& point : cached)
        {
            failed += (EvalStatusType::EVAL_FAILED == point.getEvalStatus(EvalType::BB)) ? 1 : 0;
        }
        EXPECT_EQ(evaluator->failedCalls, failed);
    }
}

} // namespace
