#include "Eval/Evaluator.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Eval/BBOutput.hpp"
#include "Eval/BlackboxProcess.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalCounters.hpp"
#include "Eval/FirstEvalFailure.hpp"
#include "Eval/OutputSplitter.hpp"
#include "Eval/ProgramCall.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvalParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/Exception.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The identity of a temporary file this process created: a name found
/// later at the same place is only ours when it is still this file.
struct FileId
{
    dev_t dev;
    ino_t ino;
};

} // namespace

// The definitions below are destroyed in reverse order: the remover goes
// first, while the names it needs still exist.
std::vector<std::string> Evaluator::_tmpFiles;
size_t Evaluator::_timeLimit = Evaluator::NO_TIME_LIMIT;

namespace
{

/// Per thread number: the name `initializeTmpFiles` gave (the created file
/// then gets a unique suffix behind it) and the file created, if any.
std::vector<std::string> tmpFilePrefixes;
std::vector<std::optional<FileId>> createdTmpFiles;

/// Removes the temporary files when the library is unloaded (or the
/// process ends).
struct TmpFilesRemover
{
    TmpFilesRemover() = default;
    TmpFilesRemover(const TmpFilesRemover&) = delete;
    TmpFilesRemover& operator=(const TmpFilesRemover&) = delete;
    ~TmpFilesRemover()
    {
        try
        {
            Evaluator::removeTmpFiles();
        }
        catch (...)
        {
            // Nothing may leave a destructor run at unload.
        }
    }
};

TmpFilesRemover tmpFilesRemover;

bool sameFile(const struct stat& info, const FileId& id)
{
    return info.st_dev == id.dev && info.st_ino == id.ino;
}

/// A text the shell reads as one word, whatever it holds.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        if ('\'' == c)
        {
            quoted += "'\\''";
        }
        else
        {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

/// Opens the temporary file of thread t for writing, emptied: the file
/// created for an earlier block when it is still ours, else a new file,
/// created exclusively with mode 0600 (so never through a link someone
/// planted). -1 on failure. Reopening does not wait: a pipe put in place of
/// the file would otherwise block until someone reads it.
int openTmpFile(size_t t, std::string& name)
{
    if (createdTmpFiles[t])
    {
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info;
        if (fd >= 0 && 0 == ::fstat(fd, &info) && S_ISREG(info.st_mode) &&
            sameFile(info, *createdTmpFiles[t]) && 0 == ::ftruncate(fd, 0))
        {
            return fd;
        }
        if (fd >= 0)
        {
            ::close(fd);
        }
        // Removed or replaced since: the name is not ours any more.
        createdTmpFiles[t].reset();
    }

    std::string newName = tmpFilePrefixes[t] + ".XXXXXX";
    const int fd = ::mkostemp(&newName[0], O_CLOEXEC);
    if (fd < 0)
    {
        return -1;
    }
    struct stat info;
    if (0 != ::fstat(fd, &info))
    {
        ::close(fd);
        ::unlink(newName.c_str());
        return -1;
    }
    createdTmpFiles[t] = FileId{info.st_dev, info.st_ino};
    name = newName;
    return fd;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

using EarlyEnd = BlackboxProcess::EarlyEnd;

/// The message of a library exception without its source location.
std::string messagePart(const Exception& e)
{
    const std::string text = e.what();
    const size_t end = text.find(") ");
    return (0 == text.rfind("QARNO::Exception thrown (", 0) && std::string::npos != end)
               ? text.substr(end + 2)
               : text;
}

void writeWarning(const std::string& msg)
{
    StandardError() << msg << std::endl;
}

/// Why the program `exe` cannot be run (an errno value), or 0: the check of
/// the parameters found it, but it may have gone since, or lost its
/// permission; the shell would then fail every point alike (status 127,
/// 126), as if the program failed them.
int whyNotExecutable(const std::string& exe)
{
    struct stat info;
    if (0 != ::stat(exe.c_str(), &info))
    {
        return errno;
    }
    if (S_ISDIR(info.st_mode))
    {
        return EISDIR;
    }
    return (0 == ::access(exe.c_str(), X_OK)) ? 0 : errno;
}

} // namespace

// ---------------------------------------------------------------------------

Evaluator::Evaluator(const std::shared_ptr<EvalParameters>& evalParams, EvalType evalType,
                     EvalXDefined evalXDefined)
    : _evalParams(evalParams), _evalXDefined(evalXDefined), _evalType(evalType)
{
}

Evaluator::~Evaluator() = default;

bool Evaluator::eval_x(EvalPoint& x, const Double& hMax, bool& countEval) const
{
    // A class without its own eval_x: from now on whole blocks go to the
    // blackbox executable.
    _evalXDefined = EvalXDefined::USE_BB_EXE;

    std::vector<std::shared_ptr<EvalPoint>> block{std::make_shared<EvalPoint>(x)};
    std::vector<bool> countEvalBlock{countEval};
    const std::vector<bool> evalOk = eval_block(block, hMax, countEvalBlock);

    x = *block[0];
    countEval = countEvalBlock[0];
    return evalOk[0];
}

std::vector<bool> Evaluator::eval_block(std::vector<std::shared_ptr<EvalPoint>>& block,
                                        const Double& hMax, std::vector<bool>& countEval) const
{
    // The library's own code, out of the window that the queue opened for
    // the program's code (`queueOpensBlockWindow`): a window around each
    // call of eval_x below, none around the blackbox executable.
    ProgramCall::leaveForLibraryCode();
    std::vector<bool> evalOk(block.size(), false);
    countEval.resize(block.size(), false);

    if (block.empty())
    {
        QARNO_THROW(Exception, "Evaluator: eval_block called with an empty block");
    }
    for (const auto& point : block)
    {
        if (!point || !point->isComplete())
        {
            QARNO_THROW(Exception, "Evaluator: Incomplete point " +
                                       (point ? point->displayInFull() : std::string("(  )")));
        }
    }
    for (const auto& point : block)
    {
        if (EvalStatusType::EVAL_IN_PROGRESS != point->getEvalStatus(_evalType))
        {
            writeWarning("Warning: EVAL should already be IN_PROGRESS for point " +
                         point->displayInFull());
        }
    }

    switch (_evalXDefined)
    {
    case EvalXDefined::USE_BB_EXE:
        return evalXBBExe(block, hMax, countEval);
    case EvalXDefined::UNDEFINED:
        _evalXDefined = EvalXDefined::EVAL_X_DEFINED;
        [[fallthrough]];
    case EvalXDefined::EVAL_X_DEFINED:
    {
        struct Published
        {
            CallsUnderWay& calls;
            ~Published() { calls = CallsUnderWay(); }
        } published{_callsUnderWay};
        _callsUnderWay.points = &block;
        _callsUnderWay.evalOk = &evalOk;
        _callsUnderWay.countEval = &countEval;
        for (size_t i = 0; i < block.size(); ++i)
        {
            // Before the wait of an exit: the run taken there keeps the
            // call that returned last.
            _callsUnderWay.at = i;
            bool countEvalPoint = false;
            ProgramCall call;
            if (call.setStopReasonIfAsked())
            {
                call.close();
                notEvaluatedFrom(i, block, evalOk, countEval);
                return evalOk;
            }
            const bool ok = eval_x(*block[i], hMax, countEvalPoint);
            call.close();
            // Out of the window only: a thread that takes the run while the
            // call is under way copies the answers (`settleBlockUnderWay`),
            // whose bits share their words, and the call's window closes
            // only where it was not taken.
            evalOk[i] = ok;
            countEval[i] = countEvalPoint;
            if (call.cameBackInFork())
            {
                notEvaluatedFrom(i, block, evalOk, countEval);
                endForkedCopy(evalOk);
            }
            if (call.noEvaluationIfStopped(*block[i], _evalType, evalOk, countEval, i))
            {
                // Failed of the stop that ends its simulator too: no call
                // after it, as at the next test.
                notEvaluatedFrom(i + 1, block, evalOk, countEval);
                return evalOk;
            }
        }
        return evalOk;
    }
    }
    QARNO_THROW(Exception, "Error: This value of EvalXDefined is not processed: " +
                               std::to_string(static_cast<int>(_evalXDefined)));
}

bool Evaluator::settleBlockUnderWay(std::vector<std::shared_ptr<EvalPoint>>& block,
                                    std::vector<bool>& evalOk, std::vector<bool>& countEval) const
{
    evalOk.assign(block.size(), false);
    countEval.assign(block.size(), false);
    size_t at = 0;
    const CallsUnderWay calls = _callsUnderWay;
    if (nullptr != calls.points && nullptr != calls.evalOk && nullptr != calls.countEval &&
        calls.points->size() == block.size() && calls.evalOk->size() == block.size() &&
        calls.at < block.size())
    {
        evalOk = *calls.evalOk;
        countEval = *calls.countEval;
        countEval.resize(block.size(), false);
        at = calls.at;
        // The calls that returned left their outputs in the points this
        // class was handed, which no call writes any more; the call under
        // way may still write its own.
        for (size_t i = 0; i < at; ++i)
        {
            block[i] = (*calls.points)[i];
        }
    }
    notEvaluatedFrom(at, block, evalOk, countEval);
    return true;
}

bool Evaluator::queueOpensBlockWindow() const
{
    return EvalXDefined::USE_BB_EXE != _evalXDefined;
}

void Evaluator::endForkedCopy(const std::vector<bool>& evalOk)
{
    QARNO_THROW(EvalStopRunException,
                "This process was forked inside the evaluator while a run was under way, and "
                "came back into the run: a forked process takes no part in the run of the "
                "process it was forked from. End it with _exit(), or have it execute a program.",
                evalOk);
}

void Evaluator::notEvaluatedFrom(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                                 std::vector<bool>& evalOk, std::vector<bool>& countEval) const
{
    for (size_t j = at; j < block.size(); ++j)
    {
        block[j]->setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, _evalType);
        evalOk[j] = false;
        countEval[j] = false;
    }
}

std::vector<bool> Evaluator::evalXBBExe(std::vector<std::shared_ptr<EvalPoint>>& block,
                                        const Double& hMax, std::vector<bool>& countEval) const
{
    std::vector<bool> evalOk(block.size(), false);
    countEval.resize(block.size(), false);

    // The check of the parameters took the "$" of a command off, once: a
    // "$" still at the start is part of the command (the shell's "$HOME"),
    // or of a path it completed (a folder named "$x"), never a mark.
    const std::string exe = _evalParams->getAttributeValue<std::string>("BB_EXE");
    const bool isUserCommand = _evalParams->isBbExeCommand();
    if (exe.empty())
    {
        QARNO_THROW(Exception, "Evaluator: No blackbox executable defined.");
    }
    const BBOutputTypeList& bbOutputType =
        _evalParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");

    const int threadNum = getThreadNum();
    if (threadNum < 0 || static_cast<size_t>(threadNum) >= _tmpFiles.size())
    {
        QARNO_THROW(EvalNotStartedException, "Evaluator: No temp file available.");
    }
    const size_t t = static_cast<size_t>(threadNum);
    // What the program said of each evaluation (CNT_EVAL); what it counts
    // for is decided from the status it ends with, on every way out.
    std::vector<bool> blackboxCounts(block.size(), true);
    const auto answer = [&]()
    {
        for (size_t i = 0; i < block.size(); ++i)
        {
            countEval[i] =
                EvalCounters::accountOf(
                    EvalCounters::endedWith(block[i]->getEvalStatus(_evalType), evalOk[i]),
                    blackboxCounts[i])
                    .countsAsBbEval;
        }
        return evalOk;
    };
    // Names that a derived class added itself are used as they are given.
    while (tmpFilePrefixes.size() < _tmpFiles.size())
    {
        tmpFilePrefixes.push_back(_tmpFiles[tmpFilePrefixes.size()]);
        createdTmpFiles.emplace_back();
    }

    // Coordinates at full precision: the program must evaluate exactly the
    // point that is recorded.
    std::string input;
    for (const auto& point : block)
    {
        input += point->roundTripText();
        input += '\n';
    }

    const int fd = openTmpFile(t, _tmpFiles[t]);
    const int openError = (fd < 0) ? errno : 0;
    const bool written = fd >= 0 && writeAll(fd, input);
    const int writeError = (fd >= 0 && !written) ? errno : 0;
    const bool closed = fd >= 0 && 0 == ::close(fd);
    const int closeError = (fd >= 0 && written && !closed) ? errno : 0;
    const std::string tmpFile = _tmpFiles[t];

    // An evaluation that the run ended or did not start (time limit, signal,
    // the interrupt that ends the run, its closed standard error) is no
    // failure of the blackbox: its
    // points are not evaluated (EVAL_NOT_STARTED), so that no cache file
    // keeps them and the next run evaluates them. Nor is it an evaluation of
    // any count or budget, even when the program had started: the run ends
    // with the evaluations completed. Nor is it the failure that a run which
    // evaluated nothing reports: that run says no point was evaluated, and
    // why it stopped.
    const auto notEvaluated = [&](const std::string& level, const std::string& what)
    {
        for (size_t i = 0; i < block.size(); ++i)
        {
            evalOk[i] = false;
            block[i]->setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, _evalType);
            writeWarning(level + ": Evaluation of point " + block[i]->roundTripDisplay() + " " +
                         what + "; the point is not recorded as evaluated");
        }
        return answer();
    };

    // The shell hands its place to the executable: the status seen is the
    // executable's own (a shell that waited would turn a fatal signal into
    // an exit code). A command of the user stays a shell command.
    const std::string command =
        (isUserCommand ? exe : "exec " + shellQuote(exe)) + " " + shellQuote(tmpFile);
    OutputQueue::addIfShown(OutputLevel::LEVEL_FULL_DEBUG,
                            [&] { return "System command: " + command; });

    const size_t timeLimit = _timeLimit;
    const auto reasonOf = [&](EarlyEnd why)
    {
        switch (why)
        {
        case EarlyEnd::TIME_LIMIT:
            AllStopReasons::_baseStopReason.set(BaseStopType::MAX_TIME_REACHED);
            return "MAX_TIME (" + std::to_string(timeLimit) + " s) reached";
        case EarlyEnd::INTERRUPT:
            return std::string("the run received a second SIGINT");
        case EarlyEnd::SIGNAL:
        case EarlyEnd::NONE:
        case EarlyEnd::TERMINAL_STOP:
            break;
        }
        return "the run received " + SignalRecord::signalName(SignalRecord::getTermination());
    };

    const EarlyEnd beforeStart = BlackboxProcess::earlyEndOf(timeLimit);
    if (EarlyEnd::NONE != beforeStart)
    {
        return notEvaluated("Warning", "not started: " + reasonOf(beforeStart) +
                                           ": the blackbox executable was not started");
    }

    // Every block would fail alike, each of its points taken for a failure
    // of the blackbox: the run cannot go on. A run that ends anyway ends as
    // it was asked to, above.
    if (!written || !closed)
    {
        const int error = (0 != openError)    ? openError
                          : (0 != writeError) ? writeError
                                              : closeError;
        QARNO_THROW(EvalNotStartedException,
                    "The blackbox executable cannot be started: its input file cannot be "
                    "written in the folder " +
                        dirname(tmpFile) + " (TMP_DIR)" +
                        (0 != error ? std::string(": ") + std::strerror(error) : std::string()));
    }

    if (const int error = isUserCommand ? 0 : whyNotExecutable(exe); 0 != error)
    {
        QARNO_THROW(EvalNotStartedException, "The blackbox executable " + exe +
                                                 " cannot be started: " + std::strerror(error));
    }

    BlackboxProcess process(command);
    if (!process.started())
    {
        const int error = process.startError();
        QARNO_THROW(EvalNotStartedException,
                    "The blackbox executable cannot be started" +
                        (0 != error ? std::string(": ") + std::strerror(error) : std::string()));
    }

    std::vector<OutputLine> lines(block.size());
    OutputSplitter splitter(lines);
    EarlyEnd early = process.readOutput(timeLimit, splitter);
    int exitStatus = -1;
    if (EarlyEnd::NONE == early)
    {
        early = process.wait(timeLimit, exitStatus);
    }
    if (EarlyEnd::TERMINAL_STOP == early)
    {
        // It read /dev/tty or set the terminal from its process group: it
        // would wait for ever, and the run with it. A failure of its own.
        process.endStoppedByTerminal();
        const std::string what =
            std::string("was stopped by ") +
            (SIGTTIN == process.terminalStop() ? "SIGTTIN" : "SIGTTOU") +
            " and ended: it read or set the terminal, which a blackbox executable cannot do (it "
            "runs in a process group of its own, its standard input /dev/null)";
        for (size_t i = 0; i < block.size(); ++i)
        {
            EvalPoint& point = *block[i];
            evalOk[i] = false;
            point.setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
            const std::string msg = "Warning: the blackbox executable " + what +
                                    " for point: " + point.roundTripDisplay();
            OutputQueue::addIfShown(OutputLevel::LEVEL_WARNING, [&] { return msg; });
            writeWarning(msg);
            FirstEvalFailure::record(point, "the blackbox executable " + what);
        }
        return answer();
    }
    if (EarlyEnd::NONE != early)
    {
        // The signal the run received goes on to the program's group; a
        // closed output of the run, a time limit, an interrupt that the
        // program may ignore or a batch system's warning or a timer's signal
        // (SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF, SIGVTALRM, which may
        // mean something else to it, or dump its core) end it with SIGTERM.
        const int termination = SignalRecord::getTermination();
        process.endAsTheRunStops((EarlyEnd::SIGNAL == early && SIGHUP == termination) ? SIGHUP
                                                                                      : SIGTERM);
        return notEvaluated("Warning", "not completed: " + reasonOf(early) +
                                           ": the blackbox executable was ended");
    }
    if (process.statusTakenElsewhere())
    {
        // A wait of the program's own code for any child (waitpid(-1) in
        // another thread) took the status: whether the program succeeded is
        // unknown, which is no failure of it. Later calls start it from a
        // helper that keeps its status.
        return notEvaluated("Warning",
                            "not completed: the exit status of the blackbox executable was taken "
                            "elsewhere in the program (a wait for any child process), so that "
                            "whether it succeeded is unknown");
    }
    // A stop of the whole job reaches each of its processes, the program
    // sometimes a moment before the run: a program that died of such a
    // signal is looked at once the stop that may follow came, or did not.
    const bool stopped = 0 != exitStatus && BlackboxProcess::StopOfRun::RECORDED ==
                                                process.waitForStopAfter(exitStatus);
    const int termination = SignalRecord::getTermination();
    if (stopped)
    {
        // The interrupt that the run passed on (or that reached the program
        // from the terminal), or a signal sent to the whole job, most likely
        // ended it: not a failure of its own.
        return notEvaluated("Warning",
                            "not completed: the run received " +
                                SignalRecord::signalName(0 != termination ? termination : SIGINT) +
                                " and the blackbox executable " +
                                BlackboxProcess::describeEnd(exitStatus));
    }

    if (BlackboxProcess::killedByClosedError(exitStatus))
    {
        // The run's standard error, which it writes to, has no reader any
        // more: no failure of its own, and every program that the run
        // starts would meet the same end. The run ends as its own SIGPIPE
        // ends it, also where it writes nothing more there or does not take
        // that signal (ignored, or blocked in its thread: its writes then
        // fail without it), rather than start program after program, none
        // of them counted.
        SignalRecord::setTermination(SIGPIPE);
        return notEvaluated("Warning", "not completed: the blackbox executable " +
                                           BlackboxProcess::describeEnd(exitStatus) +
                                           ": the run's standard error, which it writes to, has "
                                           "no reader any more");
    }

    // The lines go to the points by their place only when there is one per
    // point: a line skipped, added (a blank or debug line) or cut in two
    // would give every point after it the values of another. Such a block
    // fails whole, none of its lines taken. A block of one point takes its
    // first line, whatever follows: no other point can get it.
    const size_t nbPoints = block.size();
    const size_t nbLines = splitter.lineCount();
    const bool linesTaken = 1 == nbPoints || (!splitter.endless() && nbLines == nbPoints);
    if (!linesTaken)
    {
        const std::string what =
            splitter.endless()
                ? "the output of the blackbox executable for the " + std::to_string(nbPoints) +
                      " points of its block goes on without end"
                : "the blackbox executable printed " + std::to_string(nbLines) +
                      (1 == nbLines ? " line" : " lines") + " for the " + std::to_string(nbPoints) +
                      " points of its block";
        for (auto& point : block)
        {
            point->setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
            writeWarning("Warning: Evaluation error with point " + point->displayInFull() + ": " +
                         what +
                         " (one line per point is needed, in the order of its input file): "
                         "none is taken");
            if (0 == exitStatus)
            {
                FirstEvalFailure::record(*point, what);
            }
        }
    }

    // Points whose line was read, matched the output types and gave an
    // objective: only they take their status from h once the program ended
    // well; the others keep the error found here.
    std::vector<bool> usable(block.size(), false);
    for (size_t i = 0; linesTaken && i < nbPoints; ++i)
    {
        EvalPoint& point = *block[i];
        OutputLine& line = lines[i];
        if (OutputLine::Kind::TEXT != line.kind)
        {
            point.setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
            std::string what = ": output is empty";
            if (OutputLine::Kind::TOO_LONG == line.kind)
            {
                what = ": output line longer than " + std::to_string(MAX_OUTPUT_LINE) + " bytes";
            }
            else if (OutputLine::Kind::CUT == line.kind)
            {
                what = ": output not read, the output of the blackbox executable goes on without "
                       "end";
            }
            writeWarning("Warning: Evaluation error with point " + point.displayInFull() + what);
            if (0 == exitStatus)
            {
                FirstEvalFailure::record(point, "the blackbox executable" + what);
            }
            continue;
        }

        // A program that ends its lines with CR LF: the CR belongs to the
        // line end, not to the output.
        if (!line.text.empty() && '\r' == line.text.back())
        {
            line.text.pop_back();
        }
        const BBOutput output(line.text, true);
        if (nullptr == point.getEval(_evalType))
        {
            point.setEvalStatus(EvalStatusType::EVAL_IN_PROGRESS, _evalType);
        }
        Eval& eval = *point.getEval(_evalType);
        eval.setBBOutputAndRecompute(output, bbOutputType);
        evalOk[i] = true;
        try
        {
            blackboxCounts[i] = output.getCountEval(bbOutputType);
        }
        catch (const Exception& e)
        {
            // A CNT_EVAL field that is no boolean word: the output cannot be
            // trusted, not even to leave the evaluation out of the count.
            eval.setEvalStatus(EvalStatusType::EVAL_ERROR);
            writeWarning("Warning: Evaluation error with point " + point.displayInFull() + ": " +
                         messagePart(e));
            continue;
        }
        const EvalStatusType status = eval.getEvalStatus();
        usable[i] = EvalStatusType::EVAL_ERROR != status && EvalStatusType::EVAL_FAILED != status;
        if (!usable[i] && 0 == exitStatus)
        {
            FirstEvalFailure::recordUnusableOutput(point, eval, bbOutputType,
                                                   "the blackbox executable printed an output");
        }
    }

    for (size_t i = 0; i < block.size(); ++i)
    {
        EvalPoint& point = *block[i];
        if (0 == exitStatus)
        {
            if (usable[i])
            {
                const double h = point.getEval(_evalType)->getH().todouble();
                const bool hOver = hMax.isDefined() && h > hMax.todouble() + Double::getEpsilon();
                point.setEvalStatus(
                    hOver ? EvalStatusType::EVAL_CONS_H_OVER : EvalStatusType::EVAL_OK, _evalType);
            }
            continue;
        }
        evalOk[i] = false;
        point.setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
        const std::string msg = "Warning: the blackbox executable " +
                                BlackboxProcess::describeEnd(exitStatus) +
                                " for point: " + point.roundTripDisplay();
        OutputQueue::addIfShown(OutputLevel::LEVEL_WARNING, [&] { return msg; });
        writeWarning(msg);
        FirstEvalFailure::record(point, "the blackbox executable " +
                                            BlackboxProcess::describeEnd(exitStatus));
    }
    return answer();
}

// ---------------------------------------------------------------------------

void Evaluator::initializeTmpFiles(const std::string& tmpDir)
{
    std::string dir = tmpDir;
    ensureDirPath(dir);

    _tmpFiles.clear();
    tmpFilePrefixes.clear();
    createdTmpFiles.clear();

    const size_t nbThreads = 1;
    for (size_t t = 0; t < nbThreads; ++t)
    {
        const std::string name =
            dir + "qarnotmp." + std::to_string(::getpid()) + "." + std::to_string(t);
        _tmpFiles.push_back(name);
        tmpFilePrefixes.push_back(name);
        createdTmpFiles.emplace_back();
    }
}

void Evaluator::removeTmpFiles()
{
    for (size_t t = 0; t < _tmpFiles.size() && t < createdTmpFiles.size(); ++t)
    {
        // Only the file created here: whatever now holds the name otherwise
        // is someone else's.
        struct stat info;
        if (createdTmpFiles[t] && 0 == ::lstat(_tmpFiles[t].c_str(), &info) &&
            sameFile(info, *createdTmpFiles[t]))
        {
            std::remove(_tmpFiles[t].c_str());
        }
    }
    _tmpFiles.clear();
    tmpFilePrefixes.clear();
    createdTmpFiles.clear();
}

} // namespace QARNO_4_0_0
