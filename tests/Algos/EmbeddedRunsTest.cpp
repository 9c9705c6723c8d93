// Runs as a C++ program that embeds the library makes them, through the
// installed headers: an evaluator with its own eval_x, the parameters read
// line by line, the main step's start, run and end. The exit of a process
// whose run ended on the evaluator's exception, two threads that start runs
// at once, and a cache kept from one run to the next.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Algos/Step.hpp"
#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/BlackboxProcess.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Param/AllParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "Util/SignalRecord.hpp"
#include "support/CacheSupport.hpp"
#include "support/EmbeddingSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::expectSameResult;
using QarnoTest::Gate;
using QarnoTest::Outcome;
using QarnoTest::ProcessStateGuard;
using QarnoTest::readResult;
using QarnoTest::runAlone;
using QarnoTest::RunningProgram;
using QarnoTest::runOnce;
using QarnoTest::TempDir;

/// An application's evaluator: f = sum (x_i - optimum_i)^2, then for each
/// constraint of BB_OUTPUT_TYPE the value sum x_i - limit.
class QuadraticEvaluator : public Evaluator
{
public:
    QuadraticEvaluator(const std::shared_ptr<AllParameters>& params, std::vector<double> optimum,
                       double limit = 0)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE")),
          _optimum(std::move(optimum)), _limit(limit)
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        if (0 == _calls++ && atFirstCall)
        {
            atFirstCall();
        }
        double f = 0;
        double sum = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double d = x[i].todouble() - _optimum[i];
            f += d * d;
            sum += x[i].todouble();
        }
        std::vector<double> outputs{f};
        outputs.resize(_types.size(), sum - _limit);
        x.setBBO(outputs, _types);
        countEval = true;
        return true;
    }

    /// Called at the first evaluation, before it.
    std::function<void()> atFirstCall;

private:
    BBOutputTypeList _types;
    std::vector<double> _optimum;
    double _limit;
    mutable size_t _calls = 0;
};

/// The checked parameters of a problem in dimension n from X0 ( 1 ... 1 )
/// within [-2, 2], 100 evaluations, nothing shown; more lines in `lines`.
/// Made as a program makes them before a run: from the state between two
/// optimisations, where no parameter line read for another run is left.
std::shared_ptr<AllParameters> problem(size_t n, const std::string& bbOutputType,
                                       const std::vector<std::string>& lines = {})
{
    MainStep::resetComponentsBetweenOptimization();
    auto params = std::make_shared<AllParameters>();
    params->readParamLine("DIMENSION " + std::to_string(n));
    params->readParamLine("BB_OUTPUT_TYPE " + bbOutputType);
    std::string x0 = "X0 (";
    for (size_t i = 0; i < n; ++i)
    {
        x0 += " 1";
    }
    params->readParamLine(x0 + " )");
    params->readParamLine("LOWER_BOUND * -2");
    params->readParamLine("UPPER_BOUND * 2");
    params->readParamLine("MAX_BB_EVAL 100");
    params->readParamLine("DISPLAY_DEGREE 0");
    for (const auto& line : lines)
    {
        params->readParamLine(line);
    }
    params->checkAndComply();
    return params;
}

constexpr const char* UNDER_WAY = "A run is already under way in this process";

// The evaluator throws at its k-th call; the program catches the exception
// from the run and returns 0 from main. Whatever the run left (points still
// queued, points that entered the cache, a main step ended or not), the
// process's exit destroys it without a fault: the exit status is main's.
TEST(EmbeddedRuns, ProcessExitsCleanlyAfterTheEvaluatorThrew)
{
    TempDir dir;
    for (const char* kind : {"error", "int"})
    {
        for (const bool callEnd : {false, true})
        {
            for (int k = 1; k <= 14; ++k)
            {
                SCOPED_TRACE(std::string(kind) + " at call " + std::to_string(k) +
                             (callEnd ? ", end() called" : ", no end()"));
                std::vector<std::string> args{std::to_string(k), kind};
                if (callEnd)
                {
                    args.emplace_back("end");
                }
                RunningProgram program(QARNO_RUN_ENDS_ON_THROW, args, dir.path());
                const auto result = program.finish(60);
                EXPECT_EQ(0, result.termSignal) << result.out << result.err;
                EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
                EXPECT_EQ(0u, result.out.find("caught, ")) << result.out;
            }
        }
    }
}

// The evaluator throws in the middle of a poll: on its way out the run
// gives back the rest of the poll, which it will never evaluate, before it
// writes its files (memory that ran out is the usual failure there).
TEST(EmbeddedRuns, ARunThatFailedGivesBackThePointsItQueued)
{
    TempDir dir;
    for (int k = 2; k <= 8; k += 3)
    {
        SCOPED_TRACE("error at call " + std::to_string(k));
        RunningProgram program(QARNO_RUN_ENDS_ON_THROW, {std::to_string(k), "error"}, dir.path());
        const auto result = program.finish(60);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_EQ(0u, result.out.find("caught, 0 queued, ")) << result.out;
    }
}

// Two threads start a run each at once. One of them holds the run of the
// process; the other is refused at its start, and the first one's result
// is the one it gives alone. Each evaluator waits at its first call until
// the other thread's start has returned, so that the two runs overlap
// whatever the order the threads come in. Once the first run has ended, the
// refused one runs as it runs alone.
TEST(EmbeddedRuns, ASecondRunStartedMeanwhileIsRefusedAndTheFirstGoesOn)
{
    struct Case
    {
        const char* name;
        size_t n0;
        size_t n1;
    };
    for (const Case& c : {Case{"same dimension", 2, 2}, Case{"other dimensions", 2, 3}})
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        const std::shared_ptr<AllParameters> params[2] = {problem(c.n0, "OBJ"),
                                                          problem(c.n1, "OBJ")};
        const std::vector<double> optimum[2] = {std::vector<double>(c.n0, 0.25),
                                                std::vector<double>(c.n1, -0.5)};
        Outcome alone[2];
        for (int i = 0; i < 2; ++i)
        {
            alone[i] =
                runAlone(params[i], std::make_shared<QuadraticEvaluator>(params[i], optimum[i]));
            ASSERT_EQ("", alone[i].error);
            ASSERT_FALSE(alone[i].best.empty());
        }
        MainStep::resetComponentsBetweenOptimization();

        Gate go;
        Gate started[2];
        Outcome outcome[2];
        std::shared_ptr<QuadraticEvaluator> evaluators[2];
        std::atomic<bool> waitedTooLong{false};
        for (int i = 0; i < 2; ++i)
        {
            evaluators[i] = std::make_shared<QuadraticEvaluator>(params[i], optimum[i]);
            evaluators[i]->atFirstCall = [&started, &waitedTooLong, i]
            {
                if (!started[1 - i].wait())
                {
                    waitedTooLong.store(true);
                }
            };
        }
        const auto runInThread = [&](int i)
        {
            if (!go.wait())
            {
                waitedTooLong.store(true);
            }
            try
            {
                MainStep mainStep(params[i]);
                mainStep.setEvaluator(evaluators[i]);
                try
                {
                    mainStep.start();
                }
                catch (...)
                {
                    started[i].open();
                    throw;
                }
                started[i].open();
                mainStep.run();
                mainStep.end();
            }
            catch (const std::exception& e)
            {
                outcome[i].error = e.what();
                return;
            }
            readResult(outcome[i]);
        };
        std::thread first(runInThread, 0);
        std::thread second(runInThread, 1);
        go.open();
        first.join();
        second.join();
        EXPECT_FALSE(waitedTooLong.load());

        const bool firstRefused = !outcome[0].error.empty();
        const int refused = firstRefused ? 0 : 1;
        const int ran = 1 - refused;
        EXPECT_NE(std::string::npos, outcome[refused].error.find(UNDER_WAY))
            << outcome[refused].error;
        expectSameResult(alone[ran], outcome[ran]);

        expectSameResult(alone[refused],
                         runAlone(params[refused], std::make_shared<QuadraticEvaluator>(
                                                       params[refused], optimum[refused])));
    }
}

// A run started from inside the evaluator of the run under way is refused
// in the same words, and the run under way ends with its own result.
TEST(EmbeddedRuns, ARunStartedFromInsideTheEvaluatorIsRefused)
{
    ProcessStateGuard guard;
    const auto params = problem(2, "OBJ PB");
    const auto inner = problem(2, "OBJ");
    const Outcome alone =
        runAlone(params, std::make_shared<QuadraticEvaluator>(params, std::vector<double>{1, 1}));
    ASSERT_EQ("", alone.error);

    auto evaluator = std::make_shared<QuadraticEvaluator>(params, std::vector<double>{1, 1});
    std::string refusal;
    evaluator->atFirstCall = [&inner, &refusal]
    {
        MainStep mainStep(inner);
        mainStep.setEvaluator(
            std::make_shared<QuadraticEvaluator>(inner, std::vector<double>{0, 0}));
        try
        {
            mainStep.start();
        }
        catch (const std::exception& e)
        {
            refusal = e.what();
        }
    };
    expectSameResult(alone, runAlone(params, evaluator));
    EXPECT_NE(std::string::npos, refusal.find(UNDER_WAY)) << refusal;
}

// The evaluator starts a main step of its own, or ends one that it never
// started, inside the run under way: the step holds no run, and leaves the
// run's state alone. A blackbox program that a stop of the run then ends is
// still left to its grace until the run's files are written, and the run
// ends with its own result.
TEST(EmbeddedRuns, AStepInsideTheEvaluatorLeavesTheGracesOfTheRunDeferred)
{
    const struct
    {
        const char* label;
        void (*use)(MainStep& step);
        const char* refusal;
    } cases[] = {
        // Each call refused with the reason found at the start.
        {"a run started, run and ended",
         [](MainStep& step)
         {
             try
             {
                 step.start();
             }
             catch (const std::exception&)
             {
             }
             try
             {
                 step.run();
             }
             catch (const std::exception&)
             {
             }
             step.end();
         },
         UNDER_WAY},
        {"a step ended that never started", [](MainStep& step) { step.end(); },
         "MainStep: no run to end"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        const auto params = problem(2, "OBJ PB");
        const auto inner = problem(2, "OBJ");
        const Outcome alone = runAlone(
            params, std::make_shared<QuadraticEvaluator>(params, std::vector<double>{1, 1}));
        ASSERT_EQ("", alone.error);

        auto evaluator = std::make_shared<QuadraticEvaluator>(params, std::vector<double>{1, 1});
        std::string refusal;
        size_t leftToTheirGrace = 0;
        evaluator->atFirstCall = [&]
        {
            MainStep mainStep(inner);
            mainStep.setEvaluator(
                std::make_shared<QuadraticEvaluator>(inner, std::vector<double>{0, 0}));
            try
            {
                c.use(mainStep);
            }
            catch (const std::exception& e)
            {
                refusal = e.what();
            }
            BlackboxProcess program("exec sleep 100");
            ASSERT_TRUE(program.started());
            program.endAsTheRunStops(SIGTERM);
            leftToTheirGrace = QarnoTest::childProcessCount();
        };
        expectSameResult(alone, runAlone(params, evaluator));
        EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << refusal;
        EXPECT_EQ(1u, leftToTheirGrace);
        // The end of the run ended and reaped it.
        EXPECT_EQ(0u, QarnoTest::childProcessCount());
    }
}

// A process forked by the evaluator during a run holds a copy of that run:
// a run it starts is refused, saying why.
TEST(EmbeddedRuns, ARunStartedInAProcessForkedDuringARunIsRefused)
{
    ProcessStateGuard guard;
    const auto params = problem(2, "OBJ");
    const auto inner = problem(2, "OBJ");
    auto evaluator = std::make_shared<QuadraticEvaluator>(params, std::vector<double>{0, 0});
    pid_t child = -1;
    evaluator->atFirstCall = [&inner, &child]
    {
        child = ::fork();
        if (0 != child)
        {
            return;
        }
        int status = 1;
        try
        {
            MainStep mainStep(inner);
            mainStep.start();
        }
        catch (const std::exception& e)
        {
            status = (std::string(e.what()).find("This process was forked while a run was "
                                                 "under way") == std::string::npos)
                         ? 2
                         : 0;
        }
        ::_exit(status);
    };
    EXPECT_EQ("", runAlone(params, evaluator).error);
    ASSERT_GT(child, 0);
    int status = -1;
    const bool ended =
        QarnoTest::waitFor([&] { return child == ::waitpid(child, &status, WNOHANG); }, 60);
    if (!ended)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: not refused, 2: refused in other words";
}

// Without the reset between the runs, the cache keeps the points of the
// earlier run. Points of other output types would be read under this run's
// (an objective alone taken for a feasible point of a constrained run): the
// run is refused at its start, as a cache file of other output types is, and
// runs as it does alone once the program empties the cache.
TEST(EmbeddedRuns, AKeptCacheOfOtherOutputTypesIsRefused)
{
    ProcessStateGuard guard;
    const auto objective = problem(2, "OBJ");
    const auto constrained = problem(2, "OBJ PB");
    const std::vector<double> optimum{0.25, 0.25};
    ASSERT_EQ("",
              runOnce(objective, std::make_shared<QuadraticEvaluator>(objective, optimum)).error);

    const auto second =
        runOnce(constrained, std::make_shared<QuadraticEvaluator>(constrained, optimum, 0.25));
    EXPECT_NE(std::string::npos,
              second.error.find("The cache kept from an earlier run of the process holds points "
                                "of another problem: their BB_OUTPUT_TYPE is \"OBJ\", this "
                                "run's is \"OBJ PB\""))
        << second.error;

    const auto alone =
        runAlone(constrained, std::make_shared<QuadraticEvaluator>(constrained, optimum, 0.25));
    ASSERT_EQ("", alone.error);
    ASSERT_EQ(2u, alone.best.size());
    EXPECT_LE(alone.best[0] + alone.best[1], 0.25);
}

// Without the reset between the runs, the cache keeps the points of the
// earlier run, of another objective of the same type and dimension; the
// second run writes them with its own into the cache file it names, and
// leaves the file of the earlier run as that run wrote it.
TEST(EmbeddedRuns, AKeptCacheIsWrittenOnlyIntoTheFileTheRunNames)
{
    struct Case
    {
        const char* firstFile;
        const char* secondFile;
    };
    for (const Case& c :
         {Case{"cacheB.txt", ""}, Case{"", "cacheBC.txt"}, Case{"first.txt", "second.txt"}})
    {
        SCOPED_TRACE(std::string("first run: \"") + c.firstFile + "\", second run: \"" +
                     c.secondFile + "\"");
        ProcessStateGuard guard;
        TempDir dir;
        const auto fileLines = [&dir](const std::string& name)
        {
            return name.empty() ? std::vector<std::string>()
                                : std::vector<std::string>{"CACHE_FILE " + dir.file(name)};
        };
        const auto first = problem(2, "OBJ", fileLines(c.firstFile));
        const auto second = problem(2, "OBJ", fileLines(c.secondFile));
        ASSERT_EQ("", runOnce(first, std::make_shared<QuadraticEvaluator>(
                                         first, std::vector<double>{0.25, 0.25}))
                          .error);
        const std::string firstFile = dir.file(c.firstFile);
        const std::string firstText =
            std::string(c.firstFile).empty() ? "" : QarnoTest::readTextFile(firstFile);
        const size_t pointsOfFirst = CacheBase::getInstance()->size();

        const auto outcome = runOnce(
            second, std::make_shared<QuadraticEvaluator>(second, std::vector<double>{-0.5, -0.5}));
        ASSERT_EQ("", outcome.error);
        const size_t pointsKept = CacheBase::getInstance()->size();
        EXPECT_GT(pointsKept, pointsOfFirst);
        if (!std::string(c.firstFile).empty())
        {
            EXPECT_EQ(firstText, QarnoTest::readTextFile(firstFile));
        }
        if (!std::string(c.secondFile).empty())
        {
            EXPECT_EQ(
                pointsKept,
                QarnoTest::cachedPointsOf(QarnoTest::readTextFile(dir.file(c.secondFile))).size());
        }
    }
}

/// The lines of a text handed to its reader one at a time; as the reader
/// asks for line `at` (1 for the first), `signal` comes.
class TextSignalledWhileRead : public std::streambuf
{
public:
    TextSignalledWhileRead(std::vector<std::string> lines, size_t at, std::function<void()> signal)
        : _lines(std::move(lines)), _at(at), _signal(std::move(signal))
    {
    }
    /// The lines handed to the reader.
    size_t linesGiven() const { return _next; }

protected:
    int_type underflow() override
    {
        if (_next >= _lines.size())
        {
            return traits_type::eof();
        }
        if (++_next == _at)
        {
            _signal();
        }
        _line = _lines[_next - 1] + "\n";
        setg(&_line[0], &_line[0], &_line[0] + _line.size());
        return traits_type::to_int_type(_line[0]);
    }

private:
    std::vector<std::string> _lines;
    size_t _at;
    std::function<void()> _signal;
    size_t _next = 0;
    std::string _line;
};

// Without the reset between the runs, the cache keeps the points of the
// earlier run, and the next run reads its cache file into it. A SIGTERM or
// a Ctrl-C recorded during that reading stops it part way: the cache, which
// then holds part of the file with the kept points, is emptied, and its hit
// count is the one it had before the reading.
TEST(EmbeddedRuns, AKeptCacheWhoseFileASignalStopsReadingIsEmptied)
{
    const struct
    {
        const char* name;
        std::function<void()> signal;
    } cases[] = {
        {"SIGTERM", [] { SignalRecord::setTermination(SIGTERM); }},
        {"SIGINT", [] { SignalRecord::addInterrupt(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        const auto params = problem(2, "OBJ");
        ASSERT_EQ("", runOnce(params, std::make_shared<QuadraticEvaluator>(
                                          params, std::vector<double>{0.25, 0.25}))
                          .error);
        auto& cache = dynamic_cast<CacheSet&>(*CacheBase::getInstance());
        ASSERT_GT(cache.size(), 0u);
        CacheBase::_nbCacheHits.store(3);

        // The file of the run, 100 points that the cache does not hold.
        std::vector<std::string> lines{"CACHE_HITS 7", "BB_OUTPUT_TYPE OBJ"};
        for (int i = 0; i < 100; ++i)
        {
            lines.push_back("( 1.5 " + std::to_string(i / 100.0) + " ) EVAL_OK ( " +
                            std::to_string(i) + " )");
        }
        TextSignalledWhileRead text(lines, 10, c.signal);
        std::istream in(&text);
        const std::string message = QarnoTest::messageOf([&] { cache.readText(in, "c.txt"); });
        EXPECT_TRUE(
            QarnoTest::contains(message, std::string("The reading of the cache file c.txt was "
                                                     "stopped by ") +
                                             c.name + " at line "))
            << message;
        EXPECT_LT(text.linesGiven(), lines.size());
        EXPECT_EQ(0u, cache.size());
        EXPECT_EQ(3u, CacheBase::_nbCacheHits.load());
    }
}

volatile std::sig_atomic_t programHandlerCalls = 0;
void programHandler(int)
{
    programHandlerCalls = programHandlerCalls + 1;
}

void programHandlerBefore(int) {}

// The evaluator sets a disposition at its first call, as a library that sets
// up its signals on first use does: after the run it is still in place, not
// the one from before the run. A SIGTERM that the run recorded between
// evaluations, before the program set its handler (in a callback of the
// run), reaches that handler at the end of the run, once
// (where the default disposition from before the run would end the
// process). Each run in a process of its own: a disposition put back
// wrongly ends it, or stays in it.
TEST(EmbeddedRuns, ADispositionThatEvalXSetsStaysAfterTheRun)
{
    const struct
    {
        const char* label;
        int sig;
        void (*before)(int);
        void (*set)(int);
        bool recordedBefore;
    } cases[] = {
        {"SIGTERM: a handler", SIGTERM, SIG_DFL, programHandler, false},
        {"SIGHUP: ignored", SIGHUP, SIG_DFL, SIG_IGN, false},
        {"SIGINT: the default", SIGINT, programHandlerBefore, SIG_DFL, false},
        {"SIGPIPE: ignored", SIGPIPE, SIG_DFL, SIG_IGN, false},
        {"SIGSEGV: a handler", SIGSEGV, SIG_DFL, programHandler, false},
        {"SIGTERM recorded by the run, then a handler", SIGTERM, SIG_DFL, programHandler, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (0 == child)
        {
            std::signal(c.sig, c.before);
            const auto params = problem(2, "OBJ");
            auto evaluator =
                std::make_shared<QuadraticEvaluator>(params, std::vector<double>{0, 0});
            if (c.recordedBefore)
            {
                // Between evaluations, where the run's handler records the
                // signal (during eval_x it would go on to the disposition
                // from before the run at once).
                Step::addCallback(CallbackType::ITERATION_END,
                                  [&c](const Step& /*step*/, bool& /*stop*/)
                                  {
                                      static bool done = false;
                                      if (!done)
                                      {
                                          done = true;
                                          std::raise(c.sig);
                                          std::signal(c.sig, c.set);
                                      }
                                  });
            }
            else
            {
                evaluator->atFirstCall = [&c] { std::signal(c.sig, c.set); };
            }
            programHandlerCalls = 0;
            const Outcome outcome = runAlone(params, evaluator);
            struct sigaction current = {};
            sigaction(c.sig, nullptr, &current);
            const int status = !outcome.error.empty()                              ? 3
                               : c.set != current.sa_handler                       ? 1
                               : (c.recordedBefore ? 1 : 0) != programHandlerCalls ? 2
                                                                                   : 0;
            ::_exit(status);
        }
        const int status = QarnoTest::reapChild(child, 60);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status))
            << "1: another disposition in place, 2: the handler not called as it should, 3: "
               "the run failed";
    }
}

// eval_x writes to a pipe whose reader is gone, SIGPIPE at its default
// disposition: the run ends as on SIGTERM, then the process on SIGPIPE, and
// what is said is what is known, a write without a reader, not that
// standard output (open all along) was closed.
TEST(EmbeddedRuns, ASigpipeOfTheEvaluatorsOwnPipeIsSaidForWhatItIs)
{
    TempDir dir;
    const std::string errFile = dir.file("err.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (0 == child)
    {
        if (nullptr == std::freopen(errFile.c_str(), "w", stderr))
        {
            ::_exit(3);
        }
        std::signal(SIGPIPE, SIG_DFL);
        const auto params = problem(2, "OBJ");
        auto evaluator = std::make_shared<QuadraticEvaluator>(params, std::vector<double>{0, 0});
        evaluator->atFirstCall = []
        {
            int ends[2];
            if (0 == ::pipe(ends))
            {
                ::close(ends[0]);
                const ssize_t written = ::write(ends[1], "x", 1);
                (void)written;
                ::close(ends[1]);
            }
        };
        runAlone(params, evaluator);
        ::_exit(0);
    }
    const int status = QarnoTest::reapChild(child, 60);
    EXPECT_TRUE(WIFSIGNALED(status) && SIGPIPE == WTERMSIG(status)) << status;
    const std::string err = QarnoTest::readTextFile(errFile);
    EXPECT_NE(std::string::npos,
              err.find("QARNO caught signal SIGPIPE: a write to a pipe or a socket without a "
                       "reader.\nTerminate QARNO.\n"))
        << err;
    EXPECT_EQ(std::string::npos, err.find("standard output")) << err;
}

// A program gives its lines, then names a parameter file that repeats some
// of their keywords (DISPLAY_DEGREE, MAX_BB_EVAL): the start reads the file
// into an empty store of lines, so that its lines are no second entries of
// those keywords; the values of both reach the run, the file's last.
TEST(EmbeddedRuns, AParameterFileMayRepeatAKeywordOfTheLinesGivenBefore)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = dir.file("param.txt");
    QarnoTest::writeTextFile(file, "DISPLAY_DEGREE 0\nMAX_BB_EVAL 7\n");
    const auto params = problem(2, "OBJ");
    Outcome outcome;
    try
    {
        MainStep mainStep(params);
        mainStep.setParamFileName(file);
        mainStep.setEvaluator(
            std::make_shared<QuadraticEvaluator>(params, std::vector<double>{0.25, 0.25}));
        mainStep.start();
        mainStep.run();
        mainStep.end();
        readResult(outcome);
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
    }
    EXPECT_EQ("", outcome.error);
    EXPECT_EQ(7u, outcome.bbEval);
    EXPECT_EQ(0, params->getAttributeValue<int>("DISPLAY_DEGREE"));
    EXPECT_EQ("-2 -2", params->getAttributeValue<ArrayOfDouble>("LOWER_BOUND").display());
}

// The library takes the largest double for infinity: an objective of -inf
// reads back from the reported point as minus the largest double, which the
// solution file writes -inf.
TEST(EmbeddedRuns, AnObjectiveOfMinusInfinityReadsBackAsMinusTheLargestDouble)
{
    class MinusInfinity : public Evaluator
    {
    public:
        explicit MinusInfinity(const std::shared_ptr<AllParameters>& params)
            : Evaluator(params->get_eval_params()),
              _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"))
        {
        }
        bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
        {
            x.setBBO(std::vector<double>{-std::numeric_limits<double>::infinity()}, _types);
            countEval = true;
            return true;
        }

    private:
        BBOutputTypeList _types;
    };
    ProcessStateGuard guard;
    TempDir dir;
    const std::string solution = dir.file("sol.txt");
    const auto params = problem(2, "OBJ", {"SOLUTION_FILE " + solution, "MAX_BB_EVAL 3"});
    const Outcome outcome = runOnce(params, std::make_shared<MinusInfinity>(params));
    ASSERT_EQ("", outcome.error);
    EXPECT_EQ(-std::numeric_limits<double>::max(), outcome.f);
    EXPECT_EQ("1 1 -inf\n", QarnoTest::readTextFile(solution));
}

} // namespace
