#ifndef QARNO_ALGOS_MAINSTEP_HPP
#define QARNO_ALGOS_MAINSTEP_HPP

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Algos/ProcessEnding.hpp"
#include "Algos/SignalHandlerGuard.hpp"
#include "Algos/Step.hpp"
#include "Util/FileLock.hpp"

namespace QARNO_4_0_0
{

class AllParameters;
class AllStopReasons;
class Algorithm;
class Evaluator;
class PbParameters;

/// The algorithms a run may be made of, in the order of the choice rules.
enum class AlgoKind
{
    LH,
    NM,
    SSD_MADS,
    PHASE_ONE,
    MADS
};

/// "LH", "NM", "SSD-MADS", "PhaseOne", "MADS".
std::string algoKindToString(AlgoKind kind);

/// The root of the step tree: one optimisation run, from its parameters to
/// its evaluated points.
///
///     MainStep mainStep;
///     mainStep.setAllParameters(params);    // or setParamFileName("runs/pb1/param.txt")
///     mainStep.setEvaluator(evaluator);      // optional: BB_EXE otherwise
///     mainStep.start();
///     mainStep.run();
///     mainStep.end();
///
/// The start checks the parameters, configures the output, binds the cache
/// and the evaluation queue of the process (one the caller installed, or a
/// new one: the one an earlier main step made holds that run's evaluator,
/// budgets and counters), completes X0 from the cache and chooses the
/// algorithms. The
/// run takes them one after the other; the end writes MAIN_STATS_FILE.
///
/// A run starts from the state of a fresh process whatever an earlier run
/// of the process left (an exception included): interrupt flags, shared stop
/// reasons, the parameter lines read (the file of the run is read into the
/// emptied store of its `AllParameters`), the evaluation rules that phase one
/// swaps, the solution-file switch, the cache hits, and the binding of an
/// empty cache. The signal handlers of the run are in place from the start
/// to the end (or the destruction) of the step, and the handlers found
/// before are put back afterwards. MAX_TIME counts from the start, however
/// long after the construction it comes; read at the start (and after a
/// hot-restart dialog), it also bounds the wait for a blackbox executable
/// (`Evaluator::setTimeLimit`).
///
/// One run at a time in a process: the cache, the evaluation queue, the
/// output queue and the interrupt flags are the process's. A main step holds
/// the run of the process (`RunClaim`) from its start to its end, or to its
/// destruction when `end()` does not run; a start while another main step
/// holds it (in another thread, or from inside the evaluator of that run)
/// is refused before it touches anything, with an `Exception` that says so,
/// and the run under way goes on unharmed. So is a start in a process forked
/// while a run was under way, and so is the reset between optimisations.
/// Its start, run and end are called from one thread.
class MainStep : public Step
{
public:
    MainStep();
    /// With the caller's parameter sets: none are built only to be dropped.
    explicit MainStep(const std::shared_ptr<AllParameters>& allParams);
    ~MainStep() override;

    /// Claims the run of the process, then starts it; refused while another
    /// run is under way (see above). A step started again keeps its claim.
    void start() override;
    /// Ends the run, then gives up the run of the process. After a refused
    /// start, `run()` and `end()` throw the refusal again. Once the run has
    /// ended, a next `end()` returns, doing nothing; a step that never held
    /// a run has none to end, and its `end()` throws.
    void end() override;

    /// The sets built by the constructor are dropped.
    void setAllParameters(const std::shared_ptr<AllParameters>& allParams);
    const std::shared_ptr<AllParameters>& getAllParameters() const { return _allParams; }

    /// A parameter file to read at start; its folder becomes PROBLEM_DIR.
    void setParamFileName(const std::string& paramFileName) { _paramFileName = paramFileName; }
    const std::string& getParamFileName() const { return _paramFileName; }

    /// The history files that earlier runs of the process wrote, for a
    /// caller that starts every run from a fresh history writer (the Python
    /// module): this run may add to one of them, when it goes on from a
    /// hot-restart file, but not start it anew; its start refuses it then,
    /// before it writes any file.
    void setEarlierHistoryFiles(std::vector<std::string> files)
    {
        _earlierHistoryFiles = std::move(files);
    }

    /// Without an evaluator, the start makes the blackbox-executable one.
    void setEvaluator(const std::shared_ptr<Evaluator>& evaluator) { _evaluator = evaluator; }
    const std::shared_ptr<Evaluator>& getEvaluator() const { return _evaluator; }

    /// The algorithms chosen by the start, in run order.
    const std::vector<std::shared_ptr<Algorithm>>& getAlgos() const { return _algos; }

    /// For a run whose evaluation does not return (an objective that blocks
    /// in the run's thread) in a process that must end: writes the files as
    /// an exception ending the run does (`endOnTheWayOut`), with every
    /// evaluation completed, and gives them up, from another thread while
    /// the run's own stays in the evaluation and never comes back into the
    /// run.
    void endWhileEvaluating() noexcept;

    /// The dialog of a hot restart after a user interrupt: parameter lines
    /// from the HOT_RESTART callback, or a file name or lines on standard
    /// input.
    void hotRestartOnUserInterrupt() override;

    /// Refuses the run, naming the file and the reason, when an output file
    /// cannot be written where the run will write it: found before the
    /// first evaluation rather than once the budget is spent.
    void checkOutputFilesWritable() const;
    /// Creates the cache of the process when there is none; an empty cache
    /// is bound to this run (parameters, output types, file), one that holds
    /// points keeps them: refused when their output types are not the
    /// run's, it takes the run's cache file (none when the run names none),
    /// which is the only one the run writes. Either way the cache serves
    /// this run's problem (dimension, bounds, granularity, fixed variables)
    /// from then on, and a cache file of another problem is refused.
    void createCache() const;
    /// True when the cache has no feasible blackbox point and BB_OUTPUT_TYPE
    /// holds an EB constraint.
    bool detectPhaseOne() const;
    /// An X0 that is missing or not complete becomes the best cache points
    /// (feasible, else infeasible within H_MAX_0); an empty cache changes
    /// nothing.
    void updateX0sFromCache() const;

    /// Writes MAIN_STATS_FILE (nothing for "-" or an empty name).
    void displayDetailedStats() const;
    /// Writes the run's reported feasible point (`CacheBase::findReportedPoint`)
    /// to the solution file, so that the file holds the point the final
    /// display shows and `minimize` returns, whatever the run wrote there on
    /// its way. Nothing without a feasible point or a solution file.
    void writeSolutionFile() const;

    /// What a front end says of a run that gives no solution, when the cache
    /// holds no feasible point of the run's problem. When points were
    /// evaluated: "no feasible point: " with the number of blackbox
    /// evaluations and the least constraint violation found (h with every
    /// constraint, EB included, counted as PB), at which point. When none
    /// could be: "QARNO run failed: " and why: the evaluation of the starting
    /// point failed, with the reason its evaluator gave (`FirstEvalFailure`),
    /// or a starting point that the cache file holds as failed in an earlier
    /// run (and that is not evaluated again), or no point was evaluated at
    /// all, with the stop reason when there is one.
    std::string noSolutionMessage() const;

    /// The help of the keywords matching `helpSubject` (all for an empty one).
    void displayHelp(const std::string& helpSubject = "", bool devHelp = false);
    void displayUsage(const char* exeName) const;
    void displayVersion() const;
    /// The notice file of the library, when it can be read.
    void displayInfo() const;

    int getNumThreads() const { return 1; }
    void setNumThreads() const {}
    void printNumThreads() const {}

    /// Between two optimisations in one process: what every run resets at
    /// its start (`resetRunState`), and the cache's points and the tags of
    /// evaluation points; the cache itself and the evaluation queue stay.
    /// It holds the run of the process while it resets: while a main step
    /// holds it (another thread's run, a call from inside the evaluator, a
    /// step started and not yet ended or destroyed), or in a process forked
    /// during a run, it is refused with the exception of a refused start,
    /// and the run under way goes on unharmed.
    static void resetComponentsBetweenOptimization();

    /// The notice file read by `displayInfo`.
    static std::string noticeFileName();

protected:
    void init(const std::shared_ptr<AllParameters>& allParams);

    void startImp() override;
    bool runImp() override;
    void endImp() override;

    /// Builds one algorithm of the run with the main step as parent; the
    /// stop reasons and problem parameters come from the choice rules. The
    /// algorithms that this build does not hold throw an `Exception`.
    virtual std::shared_ptr<Algorithm>
    createAlgorithm(AlgoKind kind, std::shared_ptr<AllStopReasons> stopReasons,
                    const std::shared_ptr<PbParameters>& pbParams);

    std::string _paramFileName;
    std::shared_ptr<AllParameters> _allParams;
    std::shared_ptr<Evaluator> _evaluator;
    std::vector<std::shared_ptr<Algorithm>> _algos;

private:
    /// Builds `_algos` by the choice rules.
    void chooseAlgorithms();
    /// Refuses, before anything of the run is evaluated, a search whose
    /// points cannot fit in memory, even counted within the run's
    /// evaluation budgets: each search of `Search::methodTable` says what
    /// its size settings need.
    void checkSearchesFitInMemory() const;
    /// LH and NM alone evaluate every point they generate: OPPORTUNISTIC_EVAL
    /// off in the run's parameters and on the evaluation queue.
    void disableOpportunisticEval(const std::string& algoName);
    /// Puts back the queue's opportunistic flag changed for this run.
    void restoreQueueOpportunisticEval() noexcept;
    /// When an exception ends the run (an error, a second Ctrl-C, an
    /// objective that ends the program): the files of the run are written
    /// as at its end, with every evaluation completed so far: the cache file
    /// and the hot-restart file of `algo`, the top algorithm under way, the
    /// solution file, the main statistics file and the statistics lines
    /// still queued. Nothing when the run `evaluated` nothing and was not
    /// asked to stop.
    void endOnTheWayOut(const Algorithm& algo, bool evaluated) noexcept;
    std::shared_ptr<PbParameters> copyOfPbParams() const;
    /// Why a starting point failed, when the cache holds it as failed (read
    /// from the cache file of an earlier run): "the evaluation of the
    /// starting point ( 0 0 ) failed in an earlier run, as the cache file
    /// ... records", with what its output says; empty when no starting
    /// point is so held.
    std::string earlierFailureOfStartingPoint() const;
    /// Opens the statistics and history files of the run: to add to their
    /// lines when it `goesOn` from a hot-restart file, else truncated (and
    /// refused when an earlier run of the process wrote that history file).
    void openStatsAndHistoryFiles(bool goesOn);
    /// Holds every file the run writes: the cache, history, statistics,
    /// solution, main statistics and hot-restart files (`FileLock`), in the
    /// order of what the files are, so that two runs never write one file
    /// together. Refuses the run, naming the file, when another run holds
    /// one, in this process or another; the files taken until then are
    /// given up. Called before the run opens or truncates any of them.
    void holdOutputFiles();
    /// Gives the files up: at the end of the run, once they are written, or
    /// at the destruction of the step after a failure.
    void releaseOutputFiles() noexcept;

    /// Takes the run of the process for this step (`_holdsRun`); throws,
    /// touching nothing, when another step holds it.
    void claimRun();
    /// Gives it up, when this step holds it.
    void giveUpRun() noexcept;

    /// This step holds the run of the process.
    bool _holdsRun = false;
    /// Its end() ended the run it held: a next end() has nothing to end.
    bool _runEnded = false;
    /// Why its start was refused, empty when it was not: the process-wide
    /// objects are another run's.
    std::string _refusal;
    std::unique_ptr<SignalHandlerGuard> _signalHandlers;
    /// For a run whose evaluations run in the process, from its start to
    /// its end: takes a signal that ends the process during one of them.
    std::unique_ptr<EndRequestWatcher> _endRequests;
    /// The top algorithm under way and the blocks evaluated before the run,
    /// for `endWhileEvaluating`.
    const Algorithm* _algoUnderWay = nullptr;
    size_t _blocksBefore = 0;
    /// The files of `holdOutputFiles`.
    std::vector<std::unique_ptr<FileLock>> _outputFileHolds;
    /// The cache file among them, which the cache then leaves to the run.
    std::string _heldCacheFile;
    /// The queue's opportunistic flag before this run switched it off.
    std::optional<bool> _queueOpportunisticEval;
    /// See `setEarlierHistoryFiles`.
    std::vector<std::string> _earlierHistoryFiles;
};

} // namespace QARNO_4_0_0

#endif
