#ifndef QARNO_EVAL_EVALUATOR_HPP
#define QARNO_EVAL_EVALUATOR_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Eval/EvalPoint.hpp"
#include "Math/Double.hpp"
#include "Type/EvalType.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

class EvalParameters;

/// How an evaluator evaluates: still undecided, point by point with
/// `eval_x`, or in blocks with the blackbox executable.
enum class EvalXDefined : int
{
    UNDEFINED = 0,
    EVAL_X_DEFINED = 1,
    USE_BB_EXE = 2
};

/// An evaluation that could not start for a reason of its own (no
/// temporary file where TMP_DIR says, no process for the blackbox
/// executable): the run cannot evaluate, and ends with this error rather
/// than take points it never evaluated for failures. Its points are not
/// evaluated; the queue gives them back as EVAL_NOT_STARTED, counted and
/// recorded nowhere. An evaluation that the run itself ends or does not
/// start (time limit, signal, interrupt) is no such error.
class EvalNotStartedException : public Exception
{
public:
    using Exception::Exception;
};

/// The program was asked to stop while a block was being evaluated (the
/// objective raised KeyboardInterrupt, SystemExit or another exception that
/// asks the program to stop; the interpreter is exiting): the run ends at
/// that point, at once, whatever step is under way. The evaluator has
/// settled the block as it would have on its return: the points evaluated
/// before, with `evalOk` per point and the `countEval` it was given, the
/// others EVAL_NOT_STARTED. The evaluation queue counts and records the
/// block as any other, then throws this on: no step makes another call, and
/// the run writes its files on the way out, as it does when a second
/// interrupt ends it.
class EvalStopRunException : public Exception
{
public:
    EvalStopRunException(const std::string& file, size_t line, const std::string& msg,
                         std::vector<bool> evalOk)
        : Exception(file, line, msg), _evalOk(std::move(evalOk))
    {
    }
    /// Per point of the block: evaluated and ok.
    const std::vector<bool>& evalOk() const { return _evalOk; }

private:
    std::vector<bool> _evalOk;
};

/// Turns points into outputs.
///
/// The evaluation queue hands it blocks of points whose evaluation of the
/// evaluator's type is EVAL_IN_PROGRESS; the evaluator stores each point's
/// raw output with `EvalPoint::setBBO` and answers, per point, whether the
/// evaluation ran and whether it counts toward the budgets. The queue then
/// decides the final statuses.
///
/// The base class evaluates with the blackbox executable BB_EXE: one run of
/// the program per block, given a temporary file of points (one line of
/// blank-separated coordinates per point), printing one output line per
/// point, in the order of the file (a `BlackboxProcess`, whose output an
/// `OutputSplitter` cuts into those lines and counts); an exit status other
/// than 0 fails the whole block, and so does another number of lines than of
/// points in a block of several points: a line skipped or added would give
/// the points after it the values of others. A block of one point takes the
/// first line. Subclasses replace `eval_block` (the Python callback) or
/// `eval_x` (point by point).
///
/// Bounds on the program: an output line longer than `MAX_OUTPUT_LINE`
/// bytes fails its point and is never held whole; output that goes on
/// 64 MiB beyond the lines of the block is not read further (the program
/// meets a closed pipe). Once the program has exited, the output it wrote
/// is taken: a process it left behind holding the pipe is not waited for.
/// The program runs in a process group of its own, to which the run passes
/// on the interrupts it receives. With a time limit (`setTimeLimit`,
/// MAX_TIME of the run), when the limit passes, the group is sent SIGTERM,
/// then SIGKILL two seconds later, and the run's stop reason becomes
/// "Maximum allowed time reached". A termination signal received by the run
/// (SIGHUP as it is, the others as SIGTERM: SIGPIPE, and the warnings of a
/// batch system, which may mean something else to the program) and the second
/// interrupt end the program the same way. The points of a block that the
/// run ended, or did not start for those reasons, are not evaluated:
/// EVAL_NOT_STARTED, never a failure that a cache file keeps; so is a block
/// whose program failed after the run received an interrupt or a
/// termination signal. A block that cannot start otherwise (its temporary
/// file cannot be written, the program cannot be started) throws
/// `EvalNotStartedException`. Without a time limit, a program that never
/// ends stops the run until a signal or a second interrupt ends it.
class Evaluator
{
public:
    /// The longest output line read for a point, its line end not counted.
    static constexpr size_t MAX_OUTPUT_LINE = size_t(1) << 20;
    /// `setTimeLimit` value for no limit.
    static constexpr size_t NO_TIME_LIMIT = static_cast<size_t>(-1);

    Evaluator(const std::shared_ptr<EvalParameters>& evalParams, EvalType evalType = EvalType::BB,
              EvalXDefined evalXDefined = EvalXDefined::EVAL_X_DEFINED);
    virtual ~Evaluator();

    /// Evaluates one point in place: stores its outputs in it (`setBBO`);
    /// sets countEval (false as it comes: true for an evaluation that counts
    /// among the blackbox evaluations); returns evalOk, false failing the
    /// evaluation whatever outputs were stored. The coordinates are those
    /// the run asked for, which it records: what an evaluator does to them
    /// is its own computation, which the run does not take.
    virtual bool eval_x(EvalPoint& x, const Double& hMax, bool& countEval) const;

    /// Evaluates a block of points in place; countEval gets one entry per
    /// point; returns evalOk per point. The queue refuses answers of another
    /// length than the block, and a block handed back with another number
    /// of points: which answer is whose cannot be told.
    virtual std::vector<bool> eval_block(std::vector<std::shared_ptr<EvalPoint>>& block,
                                         const Double& hMax, std::vector<bool>& countEval) const;

    /// For a block whose evaluation never returns (its thread stays in a
    /// call that runs in the process, which must end), from another thread
    /// while the block's thread is held in that call: the block as it stands
    /// between two of its calls, the evaluations completed before the call
    /// under way kept, that call and those after it EVAL_NOT_STARTED, with
    /// `evalOk` and `countEval` as `eval_block` would give them. `block` is
    /// the queue's own (the block of points given to the evaluator): where
    /// the queue opens the window of the block (`queueOpensBlockWindow`),
    /// the evaluator has copies of those points, which the program may
    /// still be writing, and never touched here; the points of the calls
    /// completed are put in `block` in their place. This class knows its
    /// calls of `eval_x`; of a block that the program's own `eval_block`
    /// has, no evaluation is known to be complete. False, touching nothing,
    /// for an evaluator that cannot say where its block is.
    virtual bool settleBlockUnderWay(std::vector<std::shared_ptr<EvalPoint>>& block,
                                     std::vector<bool>& evalOk, std::vector<bool>& countEval) const;

    /// Whether the evaluation queue calls `eval_block` as one call of the
    /// program's code (`ProgramCall`): in a window that it opens itself
    /// around the block, with copies of its points. True for the program's
    /// own `eval_block`, and for this class's, which leaves that window at
    /// once and opens one around each call of `eval_x`. False for the
    /// blackbox executable, which runs in a process of its own and acts on
    /// signals itself, and for an evaluator that opens the windows of its
    /// calls itself (the Python objective).
    virtual bool queueOpensBlockWindow() const;

    /// Ends the copy of the run in a process forked inside the program's
    /// code during a run, by the run's thread, that came back into the run
    /// (its exec failed, say; `ProgramCall::cameBackInFork`): that copy
    /// takes no part in the run of its parent. Throws
    /// `EvalStopRunException` saying so, with `evalOk` for the block.
    [[noreturn]] static void endForkedCopy(const std::vector<bool>& evalOk);

    /// The blackbox-executable protocol for a block.
    virtual std::vector<bool> evalXBBExe(std::vector<std::shared_ptr<EvalPoint>>& block,
                                         const Double& hMax, std::vector<bool>& countEval) const;

    const std::shared_ptr<EvalParameters>& getEvalParams() const { return _evalParams; }
    EvalType getEvalType() const { return _evalType; }
    EvalXDefined getEvalXDefined() const { return _evalXDefined; }

    /// Names the temporary file of each thread in `tmpDir` (the files are
    /// created when a block is evaluated).
    static void initializeTmpFiles(const std::string& tmpDir);
    /// Removes the temporary files and forgets their names.
    static void removeTmpFiles();

    /// The blackbox executable may run until `maxTime` seconds have passed
    /// since the start of the run (`Clock::reset`); `NO_TIME_LIMIT` (the
    /// default) for no limit. Process-wide: the main step sets MAX_TIME.
    static void setTimeLimit(size_t maxTime) { _timeLimit = maxTime; }
    static size_t getTimeLimit() { return _timeLimit; }

protected:
    std::shared_ptr<EvalParameters> _evalParams;
    mutable EvalXDefined _evalXDefined;
    EvalType _evalType;

    /// Temporary-file names, by thread number: the name that
    /// `initializeTmpFiles` gives until a block creates the file, then the
    /// name of the created file (that name and a unique suffix; created
    /// exclusively, mode 0600).
    static std::vector<std::string> _tmpFiles;

private:
    /// The block's points from `at` on are not evaluated (EVAL_NOT_STARTED),
    /// with neither `evalOk` nor `countEval`.
    void notEvaluatedFrom(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                          std::vector<bool>& evalOk, std::vector<bool>& countEval) const;

    /// The call of `eval_x` under way in the block and the block's answers
    /// so far, published before each call for `settleBlockUnderWay`, which
    /// reads them only while that call is under way; none outside this
    /// class's calls of `eval_x`. The gate of the call's window orders the
    /// reads after what was written before the window opened; the answers
    /// of a call are written once its window closed, which it does only
    /// where the run was not taken: never while they may be read.
    struct CallsUnderWay
    {
        /// The block this class was handed.
        const std::vector<std::shared_ptr<EvalPoint>>* points = nullptr;
        size_t at = 0;
        const std::vector<bool>* evalOk = nullptr;
        const std::vector<bool>* countEval = nullptr;
    };
    mutable CallsUnderWay _callsUnderWay;

    static size_t _timeLimit;
};

} // namespace QARNO_4_0_0

#endif
