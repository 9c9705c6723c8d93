// User interrupts: the handlers only record, the next test acts (one and
// two interrupts, twice in one process), the hot-restart chain, the handlers
// of the embedding program restored after a run, and the seg-fault report.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "Algos/SignalHandlerGuard.hpp"
#include "Algos/Step.hpp"
#include "Algos/UserTerminateException.hpp"
#include "Eval/Evaluator.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using namespace QarnoTest;

/// Stands for the handler of an embedding program (the interpreter's
/// Ctrl-C handling), which must work again once a run is over.
volatile std::sig_atomic_t embeddingHandlerCalls = 0;
void embeddingHandler(int)
{
    embeddingHandlerCalls = embeddingHandlerCalls + 1;
}

/// Installs `embeddingHandler` for SIGINT for the length of a test and puts
/// back what was there before.
class EmbeddingHandler
{
public:
    EmbeddingHandler()
    {
        _previous = std::signal(SIGINT, embeddingHandler);
        embeddingHandlerCalls = 0;
    }
    ~EmbeddingHandler() { std::signal(SIGINT, _previous); }

private:
    void (*_previous)(int);
};

/// The claim of the run, which a run holds while its handlers are in place
/// (the main step claims it before it makes them): the handlers tell a
/// process forked during the run from the run's by it.
class ClaimedRun
{
public:
    ClaimedRun() { EXPECT_EQ(RunClaim::Answer::TAKEN, RunClaim::claim()); }
    ~ClaimedRun() { RunClaim::giveUp(); }
    ClaimedRun(const ClaimedRun&) = delete;
    ClaimedRun& operator=(const ClaimedRun&) = delete;
};

TEST(UserInterrupt, OneAndTwoInterruptsActAtTheNextTestOnly)
{
    // The same run twice in one process: the second starts from a clean state.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ProcessStateGuard guard;
        EmbeddingHandler embedding;
        EXPECT_FALSE(Step::_userInterrupt);
        EXPECT_FALSE(Step::_userTerminate);
        {
            SignalHandlerGuard handlers;
            StreamCapture out(std::cout);

            std::raise(SIGINT);
            // The handler only recorded the signal.
            EXPECT_EQ("", out.text());
            EXPECT_FALSE(Step::_userInterrupt);
            EXPECT_FALSE(AllStopReasons::_baseStopReason.checkTerminate());

            Step::handlePendingInterrupts();
            EXPECT_EQ(
                (std::vector<std::string>{"", "QARNO caught User interruption.", "Please wait..."}),
                linesOf(out.text()));
            EXPECT_TRUE(Step::_userInterrupt);
            EXPECT_FALSE(Step::_userTerminate);
            EXPECT_EQ("Ctrl-C (Base)", AllStopReasons::getBaseStopReasonAsString());

            // Nothing new: a second test does nothing.
            Step::handlePendingInterrupts();
            EXPECT_EQ(3u, linesOf(out.text()).size());

            std::raise(SIGINT);
            EXPECT_EQ("User termination", messageOf([] { Step::handlePendingInterrupts(); }));
            EXPECT_EQ((std::vector<std::string>{
                          "", "QARNO caught User interruption.", "Please wait...", "",
                          "QARNO caught User interruption.", "Terminate QARNO."}),
                      linesOf(out.text()));
            EXPECT_TRUE(Step::_userTerminate);
            EXPECT_EQ(0, embeddingHandlerCalls);
        }
        // The run is over: each Ctrl-C it took reaches the embedding
        // program's handler, once, and Ctrl-C belongs to that program again.
        EXPECT_EQ(2, embeddingHandlerCalls);
        std::raise(SIGINT);
        EXPECT_EQ(3, embeddingHandlerCalls);
    }
}

TEST(UserInterrupt, TwoInterruptsBeforeATestStopTheNextStepStart)
{
    ProcessStateGuard guard;
    EmbeddingHandler embedding;
    RecordingStep main("Main");
    TestAlgorithm algo(&main, "MADS");
    RecordingStep step(&algo, "Poll");
    StreamCapture out(std::cout);
    bool thrown = false;
    try
    {
        SignalHandlerGuard handlers;
        std::raise(SIGINT);
        std::raise(SIGINT);
        step.start();
    }
    catch (const UserTerminateException& e)
    {
        thrown = true;
        EXPECT_EQ("User termination", messageOf(e));
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(step.calls.empty());
    EXPECT_NE(std::string::npos, out.text().find("Please wait...\n"));
    EXPECT_NE(std::string::npos, out.text().find("Terminate QARNO.\n"));
    // Left by an exception, the guard still gave each Ctrl-C on to the
    // handler, and restored it.
    EXPECT_EQ(2, embeddingHandlerCalls);
    std::raise(SIGINT);
    EXPECT_EQ(3, embeddingHandlerCalls);
}

TEST(UserInterrupt, HotRestartChainFollowsTheParameter)
{
    struct Case
    {
        const char* label;
        bool hotRestart;
        bool userInterrupt;
        bool userTerminate;
        std::string baseReason;
        // One more interrupt is the second one, which ends the run at once.
        bool nextEndsRun;
        // The embedding program's handler gets the Ctrl-C once the run is
        // over, unless the hot restart answered it.
        int handlerCalls;
    };
    const Case cases[] = {
        {"no hot restart: the run terminates with Ctrl-C", false, true, true, "Ctrl-C (Base)", true,
         1},
        {"hot restart: the interrupt is cleared and the run goes on", true, false, false,
         "Started (Base)", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        EmbeddingHandler embedding;
        auto run = QarnoTest::makeCheckedRunParams(2, false, c.hotRestart);
        auto pb = QarnoTest::makeCheckedPbParams(2);
        class Root : public RecordingStep
        {
        public:
            Root(std::shared_ptr<RunParameters> run, std::shared_ptr<PbParameters> pb)
                : RecordingStep("Main")
            {
                _runParams = std::move(run);
                _pbParams = std::move(pb);
            }
        };
        Root main(run, pb);
        TestAlgorithm algo(&main, "MADS");
        RecordingStep mega(&algo, "MegaIteration");
        StreamCapture out(std::cout);
        {
            SignalHandlerGuard handlers;
            std::raise(SIGINT);
            Step::handlePendingInterrupts();
            ASSERT_TRUE(Step::_userInterrupt);
            mega.hotRestartOnUserInterrupt();
        }
        EXPECT_EQ(c.handlerCalls, embeddingHandlerCalls);
        EXPECT_EQ(c.userInterrupt, Step::_userInterrupt);
        EXPECT_EQ(c.userTerminate, Step::_userTerminate);
        EXPECT_EQ(c.baseReason, AllStopReasons::getBaseStopReasonAsString());
        EXPECT_FALSE(SignalRecord::interruptsEndRun());
        {
            SignalHandlerGuard handlers;
            std::raise(SIGINT);
        }
        EXPECT_EQ(c.nextEndsRun, SignalRecord::interruptsEndRun());
    }
}

TEST(UserInterrupt, ResetOfTheProcessStateClearsRecordedInterrupts)
{
    ProcessStateGuard guard;
    EmbeddingHandler embedding;
    {
        SignalHandlerGuard handlers;
        std::raise(SIGINT);
    }
    // A run that ended before acting on the signal must not pass it on.
    SignalRecord::resumeAfterInterrupts(1);
    ProcessStateGuard::resetToLoadState();
    StreamCapture out(std::cout);
    Step::handlePendingInterrupts();
    EXPECT_EQ("", out.text());
    EXPECT_FALSE(Step::_userInterrupt);
    EXPECT_FALSE(SignalRecord::interruptsEndRun());

    // The next run counts its own interrupts from none: two end it.
    {
        SignalHandlerGuard handlers;
        std::raise(SIGINT);
        std::raise(SIGINT);
    }
    EXPECT_TRUE(SignalRecord::interruptsEndRun());
}

volatile std::sig_atomic_t terminationHandlerCalls = 0;
void terminationHandler(int)
{
    terminationHandlerCalls = terminationHandlerCalls + 1;
}

/// The temporary input files of the blackbox executable in `dir`.
std::vector<std::string> tmpFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (0 == name.rfind("qarnotmp.", 0))
        {
            names.push_back(name);
        }
    }
    return names;
}

TEST(UserInterrupt, TerminationSignalEndsTheRunThenReachesTheProgram)
{
    // SIGTERM or SIGHUP during a run: recorded, then the run winds down at
    // its next test (no exception: its reports are written); once the
    // handlers are back, the temporary files go and the signal reaches the
    // program's own handler (the default one would end the process).
    for (const int sig : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(sig);
        ProcessStateGuard guard;
        TempDir dir;
        Evaluator::initializeTmpFiles(dir.path());
        Evaluator evaluator(QarnoTest::makeEvalParams(QarnoTest::testBBCommand("normal"), "OBJ PB"),
                            EvalType::BB, EvalXDefined::USE_BB_EXE);
        auto block = QarnoTest::makeBlockInProgress({{1, 2}});
        std::vector<bool> countEval;
        evaluator.eval_block(block, Double(1.0), countEval);
        ASSERT_EQ(1u, tmpFilesIn(dir.path()).size());

        auto* previous = std::signal(sig, terminationHandler);
        terminationHandlerCalls = 0;
        {
            SignalHandlerGuard handlers;
            StreamCapture out(std::cout);
            std::raise(sig);
            EXPECT_EQ("", out.text());
            EXPECT_FALSE(Step::_userTerminate);

            EXPECT_EQ("(no exception)", messageOf([] { Step::handlePendingInterrupts(); }));
            const std::string name = (SIGTERM == sig) ? "SIGTERM" : "SIGHUP";
            EXPECT_EQ((std::vector<std::string>{"", "QARNO caught signal " + name + ".",
                                                "Terminate QARNO."}),
                      linesOf(out.text()));
            EXPECT_TRUE(Step::_userTerminate);
            EXPECT_FALSE(Step::_userInterrupt);
            EXPECT_EQ("Ctrl-C (Base)", AllStopReasons::getBaseStopReasonAsString());
            Step::handlePendingInterrupts();
            EXPECT_EQ(3u, linesOf(out.text()).size());

            EXPECT_EQ(0, terminationHandlerCalls);
            EXPECT_EQ(1u, tmpFilesIn(dir.path()).size());
        }
        EXPECT_EQ(1, terminationHandlerCalls);
        EXPECT_TRUE(tmpFilesIn(dir.path()).empty());
        std::signal(sig, previous);
    }
}

TEST(UserInterrupt, TheTextsOfACtrlCComeAfterTheCallWhereTheProgramGaveStdCoutABufferOfItsOwn)
{
    // A program may give std::cout a buffer of its own (a stringstream's,
    // as a test capturing the run's output does) and write it during a
    // call, and no two threads may write such a buffer at once: the run's
    // other thread does not say the texts of a Ctrl-C into it, and the
    // run's thread says them after the call, whole and once.
    ProcessStateGuard state;
    const auto params = makeMadsParameters(2, "OBJ", {{1, 1}}, {"MAX_BB_EVAL 20"});
    auto evaluator = shiftedQuadratic({0.25, 0.25});
    constexpr int LINES = 20000;
    std::string written;
    for (int i = 0; i < LINES; ++i)
    {
        written += "line " + std::to_string(i) + "\n";
    }
    size_t blocks = 0;
    evaluator->beforeBlock = [&blocks, &written](const auto&)
    {
        if (++blocks == 2)
        {
            std::raise(SIGINT);
            for (const char c : written)
            {
                std::cout << c;
            }
        }
    };
    const MadsRunResult run = runMadsMainStep(params, evaluator, CatchErrors::ALL);

    ASSERT_EQ("", run.error);
    const size_t lines = run.out.find(written);
    ASSERT_NE(std::string::npos, lines) << run.out.substr(0, 2000);
    const std::string texts = "\nQARNO caught User interruption.\nPlease wait...\n";
    EXPECT_EQ(run.out.find(texts), run.out.find(texts, lines + written.size()));
    EXPECT_EQ(std::string::npos,
              run.out.find("User interruption", run.out.find(texts) + texts.size()));
    EXPECT_EQ(2u, run.bbEval);
}

TEST(UserInterrupt, WhileAnEvaluationRunsTheSignalsThatEndTheProcessReachTheProgram)
{
    // An evaluation that runs in the process (a Python objective) may
    // block: a second SIGINT, a SIGTERM or a SIGHUP goes on to the program's
    // handler at once, and is not raised again at the end of the run; a
    // first SIGINT is only recorded, for the run to stop after the
    // evaluation.
    for (const int sig : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(sig);
        ProcessStateGuard guard;
        EmbeddingHandler embedding;
        auto* previous = std::signal(sig, terminationHandler);
        terminationHandlerCalls = 0;
        {
            SignalHandlerGuard handlers;
            SignalRecord::setEvaluating(true);
            std::raise(SIGINT);
            EXPECT_EQ(0, embeddingHandlerCalls);
            std::raise(SIGINT);
            EXPECT_EQ(1, embeddingHandlerCalls);
            std::raise(sig);
            EXPECT_EQ(1, terminationHandlerCalls);
            SignalRecord::setEvaluating(false);
            EXPECT_EQ(2, SignalRecord::getInterrupts());
            EXPECT_EQ(sig, SignalRecord::getTermination());
        }
        EXPECT_EQ(1, terminationHandlerCalls);
        std::signal(sig, previous);
    }
}

TEST(UserInterrupt, WhileAnEvaluationRunsADefaultDispositionAsksForTheEndOfTheProcess)
{
    // The default disposition would end the process before the run's files
    // are written: the handler asks for the end instead, which the code that
    // owns the run does from outside the evaluation.
    ProcessStateGuard guard;
    auto* previous = std::signal(SIGTERM, SIG_DFL);
    SignalRecord::acceptEndRequests();
    {
        SignalHandlerGuard handlers;
        SignalRecord::setEvaluating(true);
        std::raise(SIGTERM);
        SignalRecord::setEvaluating(false);
        bool interruptTexts = true;
        EXPECT_EQ(SIGTERM, SignalRecord::waitForEndRequest(interruptTexts));
        EXPECT_FALSE(interruptTexts);
        // Given up for a forked process: the disposition from before the
        // run is back, and the guard puts back nor raises anything.
        SignalHandlerGuard::restoreBeforeRun();
        struct sigaction current = {};
        sigaction(SIGTERM, nullptr, &current);
        EXPECT_EQ(SIG_DFL, current.sa_handler);
        std::signal(SIGTERM, SIG_IGN);
    }
    SignalRecord::stopEndRequests();
    bool interruptTexts = true;
    EXPECT_EQ(0, SignalRecord::waitForEndRequest(interruptTexts));
    EXPECT_FALSE(interruptTexts);
    std::signal(SIGTERM, previous);
}

TEST(UserInterrupt, IgnoredSignalsStayIgnored)
{
    // Started under nohup, a hangup must not stop the run; started as a
    // background job of a shell, nor must a Ctrl-C (twice, for a second
    // one would end it at once). Ignored during the run and after it.
    ProcessStateGuard guard;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(sig);
        auto* previous = std::signal(sig, SIG_IGN);
        {
            SignalHandlerGuard handlers;
            struct sigaction current = {};
            sigaction(sig, nullptr, &current);
            EXPECT_EQ(SIG_IGN, current.sa_handler);
            std::raise(sig);
            std::raise(sig);
            SignalRecord::setEvaluating(true);
            std::raise(sig);
            SignalRecord::setEvaluating(false);
        }
        struct sigaction after = {};
        sigaction(sig, nullptr, &after);
        EXPECT_EQ(SIG_IGN, after.sa_handler);
        EXPECT_EQ(0, SignalRecord::getInterrupts());
        EXPECT_EQ(0, SignalRecord::getTermination());
        Step::handlePendingInterrupts();
        EXPECT_FALSE(Step::_userInterrupt);
        EXPECT_FALSE(Step::_userTerminate);
        std::signal(sig, previous);
    }
}

// A Ctrl-C held down during a run (a terminal repeats it), then a SIGTERM:
// the SIGTERM still reaches the program's handler once the run is over, and
// so do Ctrl-Cs, to the program's handler of SIGINT.
TEST(UserInterrupt, ACtrlCHeldDownLeavesRoomForATerminationSignal)
{
    ProcessStateGuard guard;
    EmbeddingHandler embedding;
    auto* previous = std::signal(SIGTERM, terminationHandler);
    terminationHandlerCalls = 0;
    {
        SignalHandlerGuard handlers;
        for (int i = 0; i < 100; ++i)
        {
            std::raise(SIGINT);
        }
        std::raise(SIGTERM);
        EXPECT_EQ(0, embeddingHandlerCalls);
        EXPECT_EQ(0, terminationHandlerCalls);
    }
    EXPECT_EQ(1, terminationHandlerCalls);
    EXPECT_LT(0, embeddingHandlerCalls);
    std::signal(SIGTERM, previous);
}

TEST(UserInterrupt, ASignalToAProcessForkedDuringTheRunActsAsWithoutTheLibrary)
{
    // A process forked while the run's handlers are in place has them too,
    // until a fork handler puts back those found before the run, if ever
    // (this program has none): a signal that reaches it meanwhile acts on
    // the disposition found before the run, as a "fork" pool's terminate()
    // expects of its workers, and is not recorded for a run that is not the
    // child's.
    const struct
    {
        const char* label;
        int sig;
        bool programHandler; // else the default disposition before the run
        bool evaluating;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, false},
        {"SIGTERM during an evaluation", SIGTERM, false, true},
        {"SIGHUP", SIGHUP, false, false},
        {"SIGINT", SIGINT, false, false},
        {"SIGINT to the program's handler", SIGINT, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        struct sigaction before = {};
        before.sa_handler = c.programHandler ? embeddingHandler : SIG_DFL;
        sigemptyset(&before.sa_mask);
        struct sigaction previous = {};
        sigaction(c.sig, &before, &previous);
        embeddingHandlerCalls = 0;
        {
            const ClaimedRun claimed;
            SignalHandlerGuard handlers;
            SignalRecord::setEvaluating(c.evaluating);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (0 == child)
            {
                std::raise(c.sig);
                // Still here: the program's handler ran, and nothing was
                // recorded.
                const bool asWithout = 1 == embeddingHandlerCalls &&
                                       0 == SignalRecord::getInterrupts() &&
                                       0 == SignalRecord::getTermination();
                ::_exit(asWithout ? 0 : 1);
            }
            SignalRecord::setEvaluating(false);
            const int status = reapChild(child, 60);
            if (c.programHandler)
            {
                EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;
            }
            else
            {
                EXPECT_TRUE(WIFSIGNALED(status) && c.sig == WTERMSIG(status)) << status;
            }
            // The run's own handlers are still in place here.
            struct sigaction current = {};
            sigaction(c.sig, nullptr, &current);
            EXPECT_NE(before.sa_handler, current.sa_handler);
        }
        sigaction(c.sig, &previous, nullptr);
    }
}

TEST(UserInterruptDeathTest, WithoutATakerOfTheEndRequestASignalDuringAnEvaluationEndsTheProcess)
{
    // The thread that ends a run from outside its evaluation could not
    // start: a signal whose default disposition ends the process ends it at
    // once, rather than wait for an evaluation that may never return.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                std::signal(sig, SIG_DFL);
                SignalRecord::acceptEndRequests();
                SignalRecord::stopEndRequests();
                SignalHandlerGuard handlers;
                SignalRecord::setEvaluating(true);
                std::raise(sig);
                ::_exit(0);
            },
            testing::KilledBySignal(sig), "");
    }
}

void outerSegFaultHandler(int)
{
    static const char text[] = "outer handler\n";
    const ssize_t written = ::write(STDERR_FILENO, text, sizeof(text) - 1);
    (void)written;
    _exit(7);
}

TEST(UserInterruptDeathTest, SegFaultGoesOnToTheHandlerFoundBeforeTheRun)
{
    // Python's faulthandler, for one, prints its traceback there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, outerSegFaultHandler);
            SignalHandlerGuard handlers;
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(7), "Caught seg fault in thread 0\nouter handler\n");
}

TEST(UserInterruptDeathTest, SegFaultIsReportedAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The default handler before the run (a sanitizer installs its
            // own, which the fault would go on to).
            std::signal(SIGSEGV, SIG_DFL);
            SignalHandlerGuard handlers;
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "Caught seg fault in thread 0\n");
}

/// The dispositions of the signals that a run handles, put back at the end
/// of a test.
class SavedDispositions
{
public:
    SavedDispositions()
    {
        for (size_t i = 0; i < std::size(SIGNALS); ++i)
        {
            sigaction(SIGNALS[i], nullptr, &_saved[i]);
        }
    }
    ~SavedDispositions()
    {
        for (size_t i = 0; i < std::size(SIGNALS); ++i)
        {
            sigaction(SIGNALS[i], &_saved[i], nullptr);
        }
    }
    SavedDispositions(const SavedDispositions&) = delete;
    SavedDispositions& operator=(const SavedDispositions&) = delete;

private:
    static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV};
    struct sigaction _saved[std::size(SIGNALS)] = {};
};

using Disposition = std::pair<int, void (*)(int)>;

/// The first of `expected` that is not in place, as "signal <n>"; "" when
/// all are.
std::string firstOtherDisposition(const std::vector<Disposition>& expected)
{
    for (const auto& [sig, handler] : expected)
    {
        struct sigaction current = {};
        sigaction(sig, nullptr, &current);
        if (handler != current.sa_handler)
        {
            return "signal " + std::to_string(sig);
        }
    }
    return "";
}

TEST(UserInterrupt, WhatTheProgramSetsDuringTheRunStaysWheneverTheRunPutsItsDispositionsBack)
{
    // What the program sets during the run is its own (a library that sets
    // up its signals on first use, faulthandler): the dispositions from
    // before the run come back only where the run's handlers are still in
    // place, when the run ends (an inner run's end too), when it gives its
    // handlers up, and in a process forked during the run that a signal
    // reaches before any fork handler.
    enum class Way
    {
        END,
        INNER_RUN_END,
        GIVEN_UP,
        FORKED
    };
    const struct
    {
        const char* label;
        Way way;
    } cases[] = {
        {"the run ends", Way::END},
        {"an inner run ends, then the run", Way::INNER_RUN_END},
        {"the run gives its handlers up", Way::GIVEN_UP},
        {"a process forked during the run gets a signal", Way::FORKED},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        SavedDispositions saved;
        // Before the run: the program's handlers of SIGINT and SIGTERM, the
        // default disposition of the others.
        std::signal(SIGINT, embeddingHandler);
        std::signal(SIGTERM, terminationHandler);
        for (const int sig : {SIGHUP, SIGPIPE, SIGSEGV})
        {
            std::signal(sig, SIG_DFL);
        }
        terminationHandlerCalls = 0;
        const ClaimedRun claimed;
        auto run = std::make_unique<SignalHandlerGuard>();
        auto inner =
            (Way::INNER_RUN_END == c.way) ? std::make_unique<SignalHandlerGuard>() : nullptr;
        // The program, during the run; SIGTERM it leaves to the run.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGSEGV, outerSegFaultHandler);
        const std::vector<Disposition> expected = {{SIGINT, SIG_DFL},
                                                   {SIGHUP, SIG_IGN},
                                                   {SIGPIPE, SIG_IGN},
                                                   {SIGSEGV, outerSegFaultHandler},
                                                   {SIGTERM, terminationHandler}};
        if (Way::FORKED == c.way)
        {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (0 == child)
            {
                // The run's handler takes it, and it reaches the program's
                // handler from before the run.
                std::raise(SIGTERM);
                ::_exit((1 == terminationHandlerCalls && firstOtherDisposition(expected).empty())
                            ? 0
                            : 1);
            }
            const int status = reapChild(child, 60);
            EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;
        }
        else if (Way::GIVEN_UP == c.way)
        {
            SignalHandlerGuard::restoreBeforeRun();
            EXPECT_EQ("", firstOtherDisposition(expected));
        }
        inner.reset();
        run.reset();
        EXPECT_EQ("", firstOtherDisposition(expected));
        EXPECT_EQ(0, terminationHandlerCalls);
    }
}

TEST(UserInterruptDeathTest, ATerminationSignalThatTheRunRecordedGoesOnToWhatTheProgramSetAfter)
{
    // SIGTERM comes while the run's handler is in place, then the program
    // sets its own (the default one was there before the run): at the end
    // of the run the signal goes on to that handler, once, also through the
    // end of an inner run, and the handler stays.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool innerRun : {false, true})
    {
        SCOPED_TRACE(innerRun ? "with an inner run" : "one run");
        EXPECT_EXIT(
            {
                std::signal(SIGTERM, SIG_DFL);
                auto run = std::make_unique<SignalHandlerGuard>();
                auto inner = innerRun ? std::make_unique<SignalHandlerGuard>() : nullptr;
                std::raise(SIGTERM);
                const bool recorded = SIGTERM == SignalRecord::getTermination();
                std::signal(SIGTERM, terminationHandler);
                terminationHandlerCalls = 0;
                inner.reset();
                run.reset();
                const bool once = 1 == terminationHandlerCalls;
                ::_exit(recorded && once &&
                                firstOtherDisposition({{SIGTERM, terminationHandler}}).empty()
                            ? 0
                            : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
