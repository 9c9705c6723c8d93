// The main step in one process: the start (problem folder, algorithm choice,
// phase-one detection, X0 from the cache, the evaluation queue, the state
// left by an earlier run), the run and its end (main statistics file), the
// hot-restart dialog and the texts of the command line.

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Algos/PhaseOne/PhaseOne.hpp"
#include "Algos/Step.hpp"
#include "Algos/Subproblem.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Output/OutputDirectToFile.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/AllParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MainStepSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::ChangeDir;
using QarnoTest::EvaluatingTestAlgorithm;
using QarnoTest::FunctionEvaluator;
using QarnoTest::linesOf;
using QarnoTest::makeMainStepParameters;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::readTextFile;
using QarnoTest::StreamCapture;
using QarnoTest::TempDir;
using QarnoTest::TestMainStep;
using QarnoTest::writeTextFile;

/// f = x0 + x1 and every constraint x0 - 10, so that moving down improves.
std::shared_ptr<FunctionEvaluator> sumEvaluator(const std::string& bbOutputType)
{
    const BBOutputTypeList types = stringToBBOutputTypeList(bbOutputType);
    const size_t nbCons = types.size() - 1;
    return std::make_shared<FunctionEvaluator>(types,
                                               [nbCons](const EvalPoint& x)
                                               {
                                                   std::string line = (x[0] + x[1]).tostring();
                                                   for (size_t i = 0; i < nbCons; ++i)
                                                   {
                                                       line += " " + (x[0] - 10).tostring();
                                                   }
                                                   return line;
                                               });
}

std::unique_ptr<TestMainStep> makeMainStep(const std::shared_ptr<AllParameters>& params,
                                           const std::string& bbOutputType)
{
    auto mainStep = std::make_unique<TestMainStep>();
    mainStep->setAllParameters(params);
    mainStep->setEvaluator(sumEvaluator(bbOutputType));
    return mainStep;
}

/// start, run, end; standard output is caught and returned.
std::string runAll(MainStep& mainStep)
{
    StreamCapture out(std::cout);
    mainStep.start();
    mainStep.run();
    mainStep.end();
    OutputQueue::getInstance()->flush();
    return out.text();
}

using QarnoTest::contains;

TEST(MainStep, GivenParameterSetsAreTheOnesUsed)
{
    ProcessStateGuard guard;
    const auto params = std::make_shared<AllParameters>();
    MainStep built(params);
    MainStep replaced;
    replaced.setAllParameters(params);
    for (const MainStep* step : {&built, &replaced})
    {
        SCOPED_TRACE(step == &built ? "given to the constructor" : "set afterwards");
        EXPECT_EQ(params, step->getAllParameters());
        EXPECT_EQ(params->get_run_params(), step->getRunParams());
        EXPECT_EQ(params->get_pb_params(), step->getPbParams());
        EXPECT_EQ("Main", step->getName());
    }
}

TEST(MainStep, ProblemDirComesFromTheParameterFileName)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string paramText = "DIMENSION 2\nX0 ( 1 2 )\nBB_OUTPUT_TYPE OBJ\n";
    writeTextFile(dir.file("param.txt"), paramText);
    const std::string subDir = dir.file("pb1");
    ASSERT_EQ(0, ::mkdir(subDir.c_str(), 0700));
    writeTextFile(subDir + "/p.txt", paramText);

    ChangeDir inDir(dir.path());
    const struct
    {
        std::string fileName;
        std::string problemDir;
    } cases[] = {
        {"param.txt", "./"},
        {"pb1/p.txt", "pb1/"},
        {subDir + "/p.txt", subDir + "/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        ProcessStateGuard perCase;
        TestMainStep mainStep;
        mainStep.setParamFileName(c.fileName);
        mainStep.setEvaluator(sumEvaluator("OBJ"));
        mainStep.start();
        EXPECT_EQ(c.problemDir,
                  mainStep.getAllParameters()->getAttributeValue<std::string>("PROBLEM_DIR"));
        EXPECT_EQ(2u, mainStep.getAllParameters()->getAttributeValue<size_t>("DIMENSION"));
    }
}

TEST(MainStep, AlgorithmChoiceTable)
{
    const std::string lhText = "Opportunistic evaluation is disabled for LH when ran as a single "
                               "algorithm.";
    const std::string nmText = "Opportunistic evaluation is disabled for NM when ran as a single "
                               "algorithm.";
    const struct
    {
        std::string name;
        std::string bbOutputType;
        std::vector<std::string> lines;
        std::vector<AlgoKind> kinds;
        std::string message;
        bool opportunistic;
        bool ownPbParams;
        bool queueOpportunisticAfter;
    } cases[] = {
        {"LH", "OBJ", {"LH_EVAL 5"}, {AlgoKind::LH}, lhText, false, true, true},
        {"NM", "OBJ", {"NM_OPTIMIZATION yes"}, {AlgoKind::NM}, nmText, false, true, true},
        {"NM not opportunistic",
         "OBJ",
         {"NM_OPTIMIZATION yes", "OPPORTUNISTIC_EVAL no"},
         {AlgoKind::NM},
         "",
         false,
         true,
         false},
        {"SSD-MADS",
         "OBJ",
         {"SSD_MADS_OPTIMIZATION yes"},
         {AlgoKind::SSD_MADS},
         "",
         true,
         false,
         true},
        {"MADS", "OBJ PB", {}, {AlgoKind::MADS}, "", true, true, true},
        {"phase one", "OBJ EB", {}, {AlgoKind::PHASE_ONE, AlgoKind::MADS}, "", true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        auto lines = c.lines;
        lines.push_back("DISPLAY_DEGREE 3");
        auto params = makeMainStepParameters(c.bbOutputType, {1, 2}, lines);
        auto mainStep = makeMainStep(params, c.bbOutputType);
        {
            StreamCapture out(std::cout);
            mainStep->start();
            OutputQueue::getInstance()->flush();
            EXPECT_EQ(c.message == lhText, contains(out.text(), lhText));
            EXPECT_EQ(c.message == nmText, contains(out.text(), nmText));
        }
        EXPECT_EQ(c.kinds, mainStep->kindsCreated);
        ASSERT_EQ(c.kinds.size(), mainStep->getAlgos().size());

        // The run's parameters and the queue that evaluates agree.
        EXPECT_EQ(c.opportunistic, params->getAttributeValue<bool>("OPPORTUNISTIC_EVAL"));
        const auto& evc = EvcInterface::getEvaluatorControl();
        ASSERT_NE(nullptr, evc);
        EXPECT_EQ(c.opportunistic, evc->getOpportunisticEval(-1));

        // The first algorithm works on the run's own problem set or a copy.
        EXPECT_EQ(c.ownPbParams, mainStep->pbParamsGiven[0] == params->get_pb_params());
        if (2 == c.kinds.size())
        {
            EXPECT_FALSE(mainStep->getAlgos()[0]->getEndDisplay());
            EXPECT_TRUE(mainStep->getAlgos()[1]->getEndDisplay());
            EXPECT_EQ(params->get_pb_params(), mainStep->pbParamsGiven[1]);
            EXPECT_EQ(stringToBBOutputTypeList(c.bbOutputType), PhaseOne::_bboutputtypes);
        }

        // The queue serves the later runs of the process as it was.
        mainStep->end();
        EXPECT_EQ(c.queueOpportunisticAfter, evc->getOpportunisticEval(-1));
    }
}

TEST(MainStep, ModelMethodsAskedForAreNamedOnce)
{
    const struct
    {
        std::string name;
        std::vector<std::string> lines;
        std::string cerr;
    } cases[] = {
        {"quadratic-model algorithm",
         {"QUAD_MODEL_OPTIMIZATION yes"},
         "Warning: QUAD_MODEL_OPTIMIZATION is set, but this run uses MADS without the "
         "quadratic-model algorithm.\n"},
        // The sub-problems of SSD-MADS check copies of the run's parameters
        // again and again: still one message.
        {"both searches under SSD-MADS",
         {"QUAD_MODEL_SEARCH yes", "TESKORA_SEARCH yes", "SSD_MADS_OPTIMIZATION yes"},
         "Warning: QUAD_MODEL_SEARCH and TESKORA_SEARCH are set, but this run uses MADS without "
         "the "
         "quadratic-model search and the surrogate-model search.\n"},
        {"all three",
         {"QUAD_MODEL_OPTIMIZATION yes", "QUAD_MODEL_SEARCH yes", "TESKORA_SEARCH yes"},
         "Warning: QUAD_MODEL_OPTIMIZATION, QUAD_MODEL_SEARCH and TESKORA_SEARCH are set, but this "
         "run uses MADS without the quadratic-model algorithm, the quadratic-model search and the "
         "surrogate-model search.\n"},
        {"none", {}, ""},
        // Nelder-Mead alone has no search step to go without.
        {"Nelder-Mead", {"NM_OPTIMIZATION yes", "TESKORA_SEARCH yes"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        auto lines = c.lines;
        lines.push_back("MAX_BB_EVAL 12");
        MainStep mainStep;
        mainStep.setAllParameters(makeMainStepParameters("OBJ", {1, 2}, lines));
        mainStep.setEvaluator(sumEvaluator("OBJ"));
        CerrCapture err;
        runAll(mainStep);
        EXPECT_EQ(c.cerr, err.text());
    }
}

TEST(MainStep, PhaseOneDependsOnOutputTypesAndCache)
{
    const struct
    {
        std::string name;
        std::string bbOutputType;
        std::string cachedOutput;
        std::vector<AlgoKind> kinds;
    } cases[] = {
        {"PB constraints, empty cache", "OBJ PB PB", "", {AlgoKind::MADS}},
        {"EB, empty cache", "OBJ EB", "", {AlgoKind::PHASE_ONE, AlgoKind::MADS}},
        {"EB, infeasible cache point", "OBJ EB", "3 1", {AlgoKind::PHASE_ONE, AlgoKind::MADS}},
        {"EB, feasible cache point", "OBJ EB", "3 -1", {AlgoKind::MADS}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        std::vector<std::string> lines;
        if (!c.cachedOutput.empty())
        {
            writeTextFile(dir.file("cache.txt"), "CACHE_HITS 0\nBB_OUTPUT_TYPE " + c.bbOutputType +
                                                     "\n( 5 5 ) EVAL_OK ( " + c.cachedOutput +
                                                     " )\n");
            lines.push_back("CACHE_FILE " + dir.file("cache.txt"));
        }
        auto mainStep =
            makeMainStep(makeMainStepParameters(c.bbOutputType, {1, 2}, lines), c.bbOutputType);
        mainStep->start();
        EXPECT_EQ(c.kinds, mainStep->kindsCreated);
    }
}

TEST(MainStep, X0FromTheCache)
{
    const std::string noPoint = "Cache did not find a best point to initialize X0";
    const struct
    {
        std::string name;
        std::vector<double> x0;
        std::string cache; // lines of points, "OBJ PB" outputs
        std::vector<std::string> expectedX0;
        std::string error;
    } cases[] = {
        {"complete X0 kept", {1, 2}, "( 0 0 ) EVAL_OK ( 0 -10 )\n", {"( 1 2 )"}, ""},
        {"empty cache, X0 stays undefined", {}, "", {}, ""},
        {"best feasible point",
         {},
         "( 0 0 ) EVAL_OK ( 0 -10 )\n( 4 4 ) EVAL_OK ( 8 -6 )\n",
         {"( 0 0 )"},
         ""},
        {"best infeasible point within H_MAX_0",
         {},
         "( 12 0 ) EVAL_OK ( 12 2 )\n( 13 0 ) EVAL_OK ( 13 3 )\n",
         {"( 12 0 )"},
         ""},
        {"infeasible points beyond H_MAX_0", {}, "( 40 0 ) EVAL_OK ( 40 30 )\n", {}, noPoint},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        std::vector<std::string> lines = {"H_MAX_0 10"};
        if (!c.cache.empty())
        {
            writeTextFile(dir.file("cache.txt"), "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n" + c.cache);
            lines.push_back("CACHE_FILE " + dir.file("cache.txt"));
        }
        auto params = makeMainStepParameters("OBJ PB", c.x0, lines);
        auto mainStep = makeMainStep(params, "OBJ PB");
        if (!c.error.empty())
        {
            EXPECT_EQ(c.error, messageOf([&] { mainStep->start(); }));
            continue;
        }
        mainStep->start();
        const auto& x0s = params->getAttributeValue<ArrayOfPoint>("X0");
        ASSERT_EQ(1u, x0s.size());
        if (c.expectedX0.empty())
        {
            EXPECT_TRUE(x0s[0].toBeDefined());
        }
        else
        {
            EXPECT_EQ(c.expectedX0[0], x0s[0].display());
        }
    }
}

TEST(MainStep, InstalledQueueIsKept)
{
    ProcessStateGuard guard;
    QarnoTest::EvcOptions options;
    options.opportunistic = true;
    // The queue's own budget: the run's parameters do not reach it.
    options.maxBbEval = 3;
    auto ownEvaluator = sumEvaluator("OBJ");
    auto evc = std::make_shared<EvaluatorControl>(QarnoTest::makeEvcGlobalParameters(options));
    evc->init(ownEvaluator, QarnoTest::makeEvcParameters(options));
    EvcInterface::setEvaluatorControl(evc);

    auto params = makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 3"});
    auto mainStep = makeMainStep(params, "OBJ");
    runAll(*mainStep);

    EXPECT_EQ(evc, EvcInterface::getEvaluatorControl());
    // The caller's evaluator did the work; the main step's was never asked.
    EXPECT_EQ(3u, ownEvaluator->evaluatedPoints().size());
    EXPECT_TRUE(std::static_pointer_cast<FunctionEvaluator>(mainStep->getEvaluator())
                    ->evaluatedPoints()
                    .empty());
}

// An earlier run of the process may have ended by an interrupt or by an
// exception inside phase one: the flags, shared stop reasons, evaluation
// rules, solution-file switch and an empty cache's binding it left behind
// must not leak into the next run.
TEST(MainStep, StartsFromTheStateOfAFreshProcess)
{
    ProcessStateGuard guard;
    TempDir dir;
    writeTextFile(dir.file("cache.txt"),
                  "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( 0 0 ) EVAL_OK ( 0 -10 )\n");

    // What the earlier run left.
    QarnoTest::startCache({BBOutputType::OBJ});
    Step::_userInterrupt = true;
    Step::_userTerminate = true;
    AllStopReasons::_baseStopReason.set(BaseStopType::CTRL_C);
    AllStopReasons::_evalGlobalStopReason.set(EvalGlobalStopType::MAX_BB_EVAL_REACHED);
    Eval::_computeH = Eval::computeHPB;
    OutputDirectToFile::getInstance()->_writeSolutionFile = false;

    auto params = makeMainStepParameters("OBJ PB", {1, 2}, {"CACHE_FILE " + dir.file("cache.txt")});
    auto mainStep = makeMainStep(params, "OBJ PB");
    mainStep->start();

    EXPECT_FALSE(Step::_userInterrupt);
    EXPECT_FALSE(Step::_userTerminate);
    EXPECT_FALSE(AllStopReasons::_baseStopReason.checkTerminate());
    EXPECT_FALSE(AllStopReasons::_evalGlobalStopReason.checkTerminate());
    EXPECT_TRUE(OutputDirectToFile::getInstance()->_writeSolutionFile);

    // An extreme-barrier violation counts as infinite again.
    Eval eval;
    eval.setBBO("1 5", {BBOutputType::OBJ, BBOutputType::EB}, true);
    EXPECT_EQ(INF, Eval::_computeH(eval, {BBOutputType::OBJ, BBOutputType::EB}).todouble());

    // The empty cache took this run's file and output types.
    EXPECT_EQ(1u, CacheBase::getInstance()->size());
    EXPECT_EQ((BBOutputTypeList{BBOutputType::OBJ, BBOutputType::PB}), CacheSet::_bbOutputType);
    EXPECT_EQ(dir.file("cache.txt"), CacheBase::getInstance()->getFileName());
}

// A program may run the main step from parameter files any number of times
// in one process: each run reads its own file, as a Python call reads its
// own options, whatever the runs before it read.
TEST(MainStep, RunsFromParameterFilesOneAfterTheOther)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string first = dir.file("first.txt");
    const std::string second = dir.file("second.txt");
    writeTextFile(first,
                  "DIMENSION 2\nX0 ( 1 2 )\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 6\nDISPLAY_DEGREE 0\n");
    writeTextFile(second,
                  "DIMENSION 2\nX0 ( 4 3 )\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 9\nDISPLAY_DEGREE 0\n");
    const struct
    {
        const char* label;
        std::string secondFile;
        bool resetBetween;
        std::vector<double> secondX0;
        size_t secondMaxBbEval;
    } cases[] = {
        {"the same file again", first, false, {1, 2}, 6},
        {"the same file after a reset between optimisations", first, true, {1, 2}, 6},
        {"another file", second, false, {4, 3}, 9},
        {"another file after a reset between optimisations", second, true, {4, 3}, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard perCase;
        std::vector<std::vector<std::vector<double>>> evaluated;
        for (const std::string& file : {first, c.secondFile})
        {
            if (c.resetBetween && !evaluated.empty())
            {
                CerrCapture registryWarning;
                MainStep::resetComponentsBetweenOptimization();
            }
            MainStep mainStep;
            mainStep.setParamFileName(file);
            const auto evaluator = sumEvaluator("OBJ");
            mainStep.setEvaluator(evaluator);
            ASSERT_EQ("(no exception)", messageOf([&] { runAll(mainStep); }));
            evaluated.push_back(evaluator->evaluatedPoints());
            const auto& params = *mainStep.getAllParameters();
            EXPECT_EQ(file == first ? 6u : c.secondMaxBbEval,
                      params.getAttributeValue<size_t>("MAX_BB_EVAL"));
            EXPECT_EQ(
                Point(QarnoTest::makeArray(file == first ? std::vector<double>{1, 2} : c.secondX0))
                    .display(),
                params.getAttributeValue<ArrayOfPoint>("X0")[0].display());
        }
        ASSERT_EQ(6u, evaluated[0].size());
        if (c.resetBetween)
        {
            // Nothing of the first run is left: the second evaluates from
            // scratch with its own evaluator, the same points for the same
            // file.
            EXPECT_EQ(c.secondMaxBbEval, evaluated[1].size());
            if (c.secondFile == first)
            {
                EXPECT_EQ(evaluated[0], evaluated[1]);
            }
        }
        else if (c.secondFile != first)
        {
            // The cache keeps the first run's points; the second run
            // evaluates its own with its own evaluator and budget, not with
            // the queue of the first.
            EXPECT_FALSE(evaluated[1].empty());
            EXPECT_LE(evaluated[1].size(), c.secondMaxBbEval);
        }
    }
}

// The run's start forgets the parameter lines of earlier runs; the lines
// that the caller gave for this run before its start are still checked as
// the user's.
TEST(MainStep, LinesGivenBeforeTheStartAreCheckedAsTheUsers)
{
    TempDir dir;
    const std::string script = dir.file("not-executable.sh");
    writeTextFile(script, "echo 1\n");
    const struct
    {
        const char* label;
        std::string line;
        std::string message;
    } cases[] = {
        {"a blackbox executable that cannot run", "BB_EXE " + script,
         "BB_EXE needs to be an executable file: " + script},
        {"input types of another dimension", "BB_INPUT_TYPE ( R I I )",
         "Invalid Parameter. Error: BB_INPUT_TYPE R I I has dimension 3 which is different from "
         "problem dimension 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        // Made first: the check of its own parameters would see the line.
        const auto evaluator = sumEvaluator("OBJ");
        TestMainStep mainStep;
        mainStep.setAllParameters(makeMainStepParameters("OBJ", {1, 2}, {c.line}));
        mainStep.setEvaluator(evaluator);
        EXPECT_EQ(c.message, messageOf([&] { mainStep.start(); }));
    }
}

// MAX_TIME bounds the run, whenever the main step was built: a program may
// build it, then spend any time before the start (reading data, another
// run).
TEST(MainStep, MaxTimeCountsFromTheStartOfTheRun)
{
    TempDir dir;
    const std::string script = dir.file("sum.sh");
    writeTextFile(script, "#!/bin/sh\nawk '{ print $1 + $2 }' \"$1\"\n");
    ASSERT_EQ(0, ::chmod(script.c_str(), 0700));
    for (const bool blackboxExecutable : {false, true})
    {
        SCOPED_TRACE(blackboxExecutable ? "blackbox executable" : "evaluator of the program");
        ProcessStateGuard guard;
        std::vector<std::string> lines = {"MAX_TIME 1000", "MAX_BB_EVAL 5"};
        if (blackboxExecutable)
        {
            lines.push_back("BB_EXE " + script);
        }
        MainStep mainStep(makeMainStepParameters("OBJ", {1, 2}, lines));
        if (!blackboxExecutable)
        {
            mainStep.setEvaluator(sumEvaluator("OBJ"));
        }
        // Built a long time before the start.
        QarnoTest::ageRunClock(2000);
        runAll(mainStep);
        EXPECT_EQ(5u, EvcInterface::getEvaluatorControl()->getBbEval());
        EXPECT_FALSE(AllStopReasons::_baseStopReason.checkTerminate())
            << AllStopReasons::_baseStopReason.getStopReasonAsString();
    }
}

TEST(MainStep, CacheHoldingPointsIsKept)
{
    ProcessStateGuard guard;
    TempDir dir;
    writeTextFile(dir.file("other.txt"),
                  "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n( 7 7 ) EVAL_OK ( 14 )\n"
                  "( 8 8 ) EVAL_OK ( 16 )\n");
    auto& cache = QarnoTest::startCache({BBOutputType::OBJ});
    cache.insert(QarnoTest::makeBBPoint({3, 3}, "6", {BBOutputType::OBJ}));

    // The run's own cache file adds its points to those kept, and is the
    // file the run writes them into.
    auto params = makeMainStepParameters("OBJ", {1, 2}, {"CACHE_FILE " + dir.file("other.txt")});
    auto mainStep = makeMainStep(params, "OBJ");
    mainStep->start();
    EXPECT_EQ(3u, CacheBase::getInstance()->size());
    EvalPoint kept;
    EXPECT_EQ(1u, CacheBase::getInstance()->find(Point(QarnoTest::makeArray({3, 3})), kept));
    EXPECT_EQ(dir.file("other.txt"), CacheBase::getInstance()->getFileName());
}

TEST(MainStep, CacheInstalledWithItsFileServesARunOnThatFile)
{
    // The caller installed the cache with its file, which the cache holds:
    // a run on that file is the cache's, not another run's.
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = dir.file("cache.txt");
    auto& cache = QarnoTest::startCache({BBOutputType::OBJ}, file);
    cache.insert(QarnoTest::makeBBPoint({3, 3}, "6", {BBOutputType::OBJ}));

    auto params = makeMainStepParameters("OBJ", {1, 2}, {"CACHE_FILE " + file, "MAX_BB_EVAL 5"});
    auto mainStep = makeMainStep(params, "OBJ");
    runAll(*mainStep);
    EXPECT_TRUE(contains(readTextFile(file), "( 3 3 ) EVAL_OK ( 6 )\n")) << readTextFile(file);
    EXPECT_FALSE(QarnoTest::pathExists(file + ".lock"));
}

TEST(MainStep, RunsWithACacheFileLeaveTheUmaskOfAnotherThreadAlone)
{
    // A program's other thread makes files under umask 022 while runs with
    // a cache file go on in this one: every file it makes has mode 644,
    // never the 666 of a umask set to 0 for a moment. Each run writes a new
    // cache file, whose mode comes from the umask.
    ProcessStateGuard guard;
    TempDir dir;
    const mode_t previous = ::umask(022);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<int> otherModes{0};
    std::thread maker(
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                const std::string name = dir.file("made" + std::to_string(i % 8) + ".txt");
                ::unlink(name.c_str());
                const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                struct stat st;
                if (fd < 0 || 0 != ::fstat(fd, &st) || 0644 != (st.st_mode & 07777))
                {
                    otherModes.fetch_add(1);
                }
                if (fd >= 0)
                {
                    ::close(fd);
                }
                made.fetch_add(1);
            }
        });
    // The runs start once the other thread is at work.
    const bool atWork = QarnoTest::waitFor([&] { return made.load() > 0; }, 60);
    for (int run = 0; atWork && run < 1000; ++run)
    {
        const std::string cache = dir.file("cache" + std::to_string(run) + ".txt");
        auto params =
            makeMainStepParameters("OBJ", {1, 2}, {"CACHE_FILE " + cache, "MAX_BB_EVAL 2"});
        auto mainStep = makeMainStep(params, "OBJ");
        runAll(*mainStep);
        MainStep::resetComponentsBetweenOptimization();
        struct stat st;
        const bool written = (0 == ::stat(cache.c_str(), &st));
        EXPECT_TRUE(written) << cache;
        if (!written || 0644 != (st.st_mode & 07777))
        {
            ADD_FAILURE() << cache << " has mode " << std::oct << (st.st_mode & 07777);
            break;
        }
    }
    stop.store(true);
    maker.join();
    ::umask(previous);
    EXPECT_TRUE(atWork);
    EXPECT_EQ(0, otherModes.load());
}

TEST(MainStep, AProcessForkedDuringARunWritesNoneOfItsFiles)
{
    // A program's evaluator forks a helper that comes back into the run
    // before it does anything else: that copy ends there, with the
    // exception that says so, and writes none of the run's files (cache,
    // hot restart, history, statistics, solution, main statistics) on its
    // way out, whatever algorithm writes them. Each file is as it was
    // before the fork once the copy has ended.
    const struct
    {
        const char* label;
        std::vector<std::string> lines;
    } cases[] = {
        {"MADS", {}},
        {"Latin hypercube sampling", {"LH_EVAL 20"}},
        {"Nelder-Mead", {"NM_OPTIMIZATION yes"}},
    };
    const pid_t parent = ::getpid();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        TempDir dir;
        const std::vector<std::string> files = {"cache.txt", "hot.txt", "h.txt",
                                                "st.txt",    "sol.txt", "main.txt"};
        std::vector<std::string> lines = {"CACHE_FILE " + dir.file("cache.txt"),
                                          "HOT_RESTART_WRITE_FILES yes",
                                          "HOT_RESTART_FILE " + dir.file("hot.txt"),
                                          "HISTORY_FILE " + dir.file("h.txt"),
                                          "STATS_FILE " + dir.file("st.txt") + " BBE OBJ",
                                          "SOLUTION_FILE " + dir.file("sol.txt"),
                                          "MAIN_STATS_FILE " + dir.file("main.txt"),
                                          "LOWER_BOUND * -5",
                                          "UPPER_BOUND * 5",
                                          "MAX_BB_EVAL 20"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const auto texts = [&dir, &files]
        {
            std::vector<std::string> all;
            for (const auto& file : files)
            {
                all.push_back(QarnoTest::pathExists(dir.file(file)) ? readTextFile(dir.file(file))
                                                                    : std::string("(none)"));
            }
            return all;
        };
        int calls = 0;
        std::vector<std::string> before;
        std::vector<std::string> after;
        int childStatus = -1;
        auto evaluator =
            std::make_shared<FunctionEvaluator>(stringToBBOutputTypeList("OBJ"),
                                                [&](const EvalPoint& x)
                                                {
                                                    if (++calls == 3 && ::getpid() == parent)
                                                    {
                                                        before = texts();
                                                        const pid_t child = ::fork();
                                                        if (child > 0)
                                                        {
                                                            childStatus =
                                                                QarnoTest::reapChild(child, 60);
                                                            after = texts();
                                                        }
                                                    }
                                                    return (x[0] * x[0] + x[1] * x[1]).tostring();
                                                });
        auto mainStep = std::make_unique<MainStep>();
        mainStep->setAllParameters(makeMainStepParameters("OBJ", {1, 2}, lines));
        mainStep->setEvaluator(evaluator);
        const std::string end = messageOf([&mainStep] { runAll(*mainStep); });
        if (::getpid() != parent)
        {
            // The copy: its run ends as it comes back, no call after the
            // fork's.
            ::_exit((contains(end, "This process was forked inside the evaluator") && 3 == calls)
                        ? 0
                        : 1);
        }
        EXPECT_EQ("(no exception)", end);
        EXPECT_TRUE(WIFEXITED(childStatus) && 0 == WEXITSTATUS(childStatus)) << childStatus;
        ASSERT_EQ(files.size(), after.size());
        for (size_t i = 0; i < files.size(); ++i)
        {
            EXPECT_EQ(before[i], after[i]) << files[i];
        }
        // The run itself wrote them (a Latin-hypercube run writes no
        // hot-restart file).
        for (const auto& file : files)
        {
            EXPECT_TRUE("hot.txt" == file || QarnoTest::pathExists(dir.file(file))) << file;
        }
    }
}

TEST(MainStep, MainStatsFile)
{
    const struct
    {
        std::string name;
        size_t nbEval;
        std::string notCounted;
    } cases[] = {
        {"7 blackbox evaluations and 2 cache hits out of 9", 9, "0"},
        {"fewer evaluations than their parts", 5, "-4"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        const std::string file = dir.file("main_stats.txt");
        auto mainStep =
            makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAIN_STATS_FILE " + file}), "OBJ");
        mainStep->start();
        const auto& evc = EvcInterface::getEvaluatorControl();
        evc->setBbEval(7);
        CacheBase::_nbCacheHits.store(2);
        evc->setNbEval(c.nbEval);
        mainStep->displayDetailedStats();

        const auto lines = linesOf(readTextFile(file));
        ASSERT_EQ(16u, lines.size());
        EXPECT_EQ("", lines.front());
        EXPECT_EQ("", lines.back());
        const std::vector<std::string> labels = {
            "Total real time (s):",
            "Blackbox evaluations:",
            "Cache hits:",
            "Total number of evaluations:",
            "Blackbox evaluations that are not counted:",
            "Blackbox evaluations that are not ok:",
            "Blackbox feasible evaluations:",
            "Blackbox feasible success evaluations:",
            "Block evaluations:",
            "Total surrogate evaluations:",
            "PhaseOne success evaluations:",
            "Index of the best feasible evaluation:",
            "Index of the best infeasible evaluation:",
            "Index of evaluation block containing the best feasible solution:",
        };
        // The longest row is the last label with a one-digit value: every
        // value ends one blank after it.
        const size_t width = 1 + labels.back().size() + 1 + 1;
        for (size_t i = 0; i < labels.size(); ++i)
        {
            SCOPED_TRACE(labels[i]);
            const std::string& row = lines[i + 1];
            EXPECT_EQ(" " + labels[i], row.substr(0, labels[i].size() + 1));
            EXPECT_EQ(width, row.size());
        }
        EXPECT_EQ(" 7", lines[2].substr(lines[2].size() - 2));
        EXPECT_EQ(" 2", lines[3].substr(lines[3].size() - 2));
        EXPECT_EQ(" " + c.notCounted, lines[5].substr(lines[5].size() - c.notCounted.size() - 1));
    }
}

TEST(MainStep, MainStatsFileNotWrittenOrNotOpened)
{
    ProcessStateGuard guard;
    TempDir dir;
    ChangeDir inDir(dir.path());
    {
        auto mainStep =
            makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 1"}), "OBJ");
        runAll(*mainStep);
    }
    // The default "-" names no file.
    EXPECT_EQ("", readTextFile(dir.file("-")));

    // The folder of the file goes away during the run, after the start
    // found the file could be written (with the lock file by which the run
    // holds it).
    ProcessStateGuard second;
    ASSERT_EQ(0, ::mkdir(dir.file("gone").c_str(), 0700));
    const std::string missing = dir.file("gone/stats.txt");
    auto mainStep = makeMainStep(
        makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 1", "MAIN_STATS_FILE " + missing}),
        "OBJ");
    CerrCapture err;
    StreamCapture out(std::cout);
    mainStep->start();
    mainStep->run();
    ASSERT_EQ(2u, std::filesystem::remove_all(dir.file("gone")));
    mainStep->end();
    OutputQueue::getInstance()->flush();
    EXPECT_TRUE(contains(err.text(), "Warning: could not open main stats file " + missing + "\n"))
        << err.text();
}

TEST(MainStep, UsageAndVersionTexts)
{
    ProcessStateGuard guard;
    MainStep mainStep;
    const struct
    {
        const char* exeName;
        std::string shown;
    } cases[] = {
        {"/opt/tools/runner", "runner"},
        {"runner", "runner"},
        {"C:\\tools\\runner.exe", "runner.exe"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.exeName);
        StreamCapture out(std::cout);
        mainStep.displayUsage(c.exeName);
        OutputQueue::getInstance()->flush();
        const std::string& n = c.shown;
        EXPECT_EQ("Run QARNO      : " + n + " parameters_file\n" + "Info           : " + n +
                      " -i\n" + "Help           : " + n + " -h [keyword]\n" +
                      "Version        : " + n + " -v\n" + "Usage          : " + n + " -u\n\n\n",
                  out.text().substr(out.text().find("Run QARNO")));
    }
    StreamCapture out(std::cout);
    mainStep.displayVersion();
    OutputQueue::getInstance()->flush();
    EXPECT_TRUE(contains(out.text(), "Version 4.0.0 Beta 2 Release. Not using OpenMP. Not using "
                                     "TESKORA.\n"));
}

TEST(MainStep, InfoShowsTheNoticeFile)
{
    ProcessStateGuard guard;
    std::string notice;
    ASSERT_TRUE(readAllFile(notice, MainStep::noticeFileName()));
    EXPECT_TRUE(contains(notice, "4.0.0"));
    MainStep mainStep;
    StreamCapture out(std::cout);
    mainStep.displayInfo();
    OutputQueue::getInstance()->flush();
    EXPECT_TRUE(contains(out.text(), notice));
}

/// A run of the test algorithm from X0 ( 1 2 ): one evaluation for the
/// start, two per mega-iteration; a SIGINT after mega-iteration 0.
std::unique_ptr<TestMainStep> interruptedRun(const std::vector<std::string>& lines)
{
    auto allLines = lines;
    allLines.push_back("OPPORTUNISTIC_EVAL no");
    allLines.push_back("MAX_ITERATIONS 5");
    auto mainStep = makeMainStep(makeMainStepParameters("OBJ", {1, 2}, allLines), "OBJ");
    mainStep->afterMegaIteration = [](size_t k)
    {
        if (0 == k)
        {
            std::raise(SIGINT);
        }
    };
    return mainStep;
}

TEST(MainStep, HotRestartFromTheCallbackContinuesWithTheNewBudget)
{
    ProcessStateGuard guard;
    Step::addCallback(CallbackType::HOT_RESTART, [](std::vector<std::string>& paramLines)
                      { paramLines.push_back("MAX_BB_EVAL 200"); });
    auto mainStep = interruptedRun({"MAX_BB_EVAL 4", "HOT_RESTART_ON_USER_INTERRUPT yes"});
    const std::string out = runAll(*mainStep);

    EXPECT_TRUE(contains(out, "QARNO caught User interruption.\nPlease wait...\n")) << out;
    EXPECT_TRUE(contains(out, "Hot restart: read parameters update\n")) << out;
    EXPECT_FALSE(contains(out, "Enter a parameter file name,"));
    EXPECT_EQ(200u, mainStep->getAllParameters()->getAttributeValue<size_t>("MAX_BB_EVAL"));
    // Beyond the first budget of 4: 1 + 5 mega-iterations of 2.
    EXPECT_EQ(11u, EvcInterface::getEvaluatorControl()->getBbEval());
    EXPECT_FALSE(Step::_userInterrupt);
}

TEST(MainStep, HotRestartFromTheCallbackTakesOnlyWhatTheRunCanApply)
{
    // The lines that the run cannot apply are said and refused, the run's
    // parameters left as they were; the others apply, in their order.
    // The statistics file of the run, whose quoted name holds a blank, given
    // again is the same file; a count that cannot be read is said.
    ProcessStateGuard guard;
    TempDir dir;
    const std::string statsFile = "STATS_FILE \"" + dir.file("st c.txt") + "\" BBE OBJ";
    Step::addCallback(CallbackType::HOT_RESTART,
                      [statsFile](std::vector<std::string>& paramLines)
                      {
                          paramLines = {"BB_OUTPUT_TYPE OBJ PB", "DIMENSION 3", "MAX_BB_EVAL 200",
                                        "BB_MAX_BLOCK_SIZE 0",   "DIMENSION 2", statsFile,
                                        "MAX_ITERATIONS 5.0"};
                      });
    auto mainStep =
        interruptedRun({"MAX_BB_EVAL 4", "HOT_RESTART_ON_USER_INTERRUPT yes", statsFile});
    CerrCapture err;
    const std::string out = runAll(*mainStep);

    EXPECT_TRUE(contains(out, "Hot restart: read parameters update\n")) << out;
    EXPECT_EQ("Warning: BB_OUTPUT_TYPE cannot change during a run: the line \"BB_OUTPUT_TYPE OBJ "
              "PB\" is refused, and the run goes on as it was\n"
              "Warning: DIMENSION cannot change during a run: the line \"DIMENSION 3\" is "
              "refused, and the run goes on as it was\n"
              "Warning: Parameter BB_MAX_BLOCK_SIZE must be positive: the line is refused, and "
              "the run goes on as it was\n"
              "Warning: the value of MAX_ITERATIONS, \"5.0\", cannot be read: Invalid format for "
              "size_t parameter: MAX_ITERATIONS; the line is ignored\n",
              err.text());
    EXPECT_TRUE(std::filesystem::exists(dir.file("st c.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("st")));
    const auto& params = mainStep->getAllParameters();
    EXPECT_EQ(1u, params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE").size());
    EXPECT_EQ(2u, params->getAttributeValue<size_t>("DIMENSION"));
    EXPECT_EQ(1u, params->getAttributeValue<size_t>("BB_MAX_BLOCK_SIZE"));
    EXPECT_EQ(200u, params->getAttributeValue<size_t>("MAX_BB_EVAL"));
    EXPECT_FALSE(params->toBeChecked());
    // Beyond the first budget of 4: 1 + 5 mega-iterations of 2.
    EXPECT_EQ(11u, EvcInterface::getEvaluatorControl()->getBbEval());
}

TEST(MainStep, InterruptWithoutHotRestartEndsTheRun)
{
    ProcessStateGuard guard;
    auto mainStep = interruptedRun({});
    const std::string out = runAll(*mainStep);

    EXPECT_TRUE(contains(out, "QARNO caught User interruption.\nPlease wait...\n")) << out;
    EXPECT_FALSE(contains(out, "Hot restart"));
    EXPECT_TRUE(Step::_userTerminate);
    EXPECT_EQ(BaseStopType::CTRL_C, AllStopReasons::_baseStopReason.get());
    EXPECT_EQ(3u, EvcInterface::getEvaluatorControl()->getBbEval());
}

/// Replaces the content of standard input for the life of the object.
class StdinFrom
{
public:
    explicit StdinFrom(const std::string& text) : _in(text), _previous(std::cin.rdbuf(_in.rdbuf()))
    {
    }
    ~StdinFrom()
    {
        std::cin.rdbuf(_previous);
        std::cin.clear();
    }

private:
    std::istringstream _in;
    std::streambuf* _previous;
};

TEST(MainStep, HotRestartDialogOnStandardInput)
{
    TempDir dir;
    writeTextFile(dir.file("update.txt"), "MAX_BB_EVAL 200\nMAX_ITERATIONS 3\n");
    const std::string prompt = "Hot restart\nEnter a parameter file name,\n"
                               "or enter parameter values, ending with CTRL-D.\n";
    const struct
    {
        std::string name;
        std::string input;
        std::string shown;
    } cases[] = {
        {"parameter lines", "MAX_BB_EVAL 200\n\nMAX_ITERATIONS 3", ""},
        {"parameter file", dir.file("update.txt") + "\n",
         "Reading parameter file: " + dir.file("update.txt") + "\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        StdinFrom input(c.input);
        auto mainStep = interruptedRun({"MAX_BB_EVAL 4", "HOT_RESTART_ON_USER_INTERRUPT yes"});
        const std::string out = runAll(*mainStep);

        EXPECT_TRUE(contains(out, prompt + c.shown)) << out;
        const auto& params = mainStep->getAllParameters();
        EXPECT_EQ(200u, params->getAttributeValue<size_t>("MAX_BB_EVAL"));
        EXPECT_EQ(3u, params->getAttributeValue<size_t>("MAX_ITERATIONS"));
        // Mega-iterations 0, 1 and 2.
        EXPECT_EQ(7u, EvcInterface::getEvaluatorControl()->getBbEval());
    }
}

TEST(MainStep, HotRestartDialogTakesWhatItCanReadAndGoesOn)
{
    // The update line that the dialog cannot take is said and left out, and
    // input that is no text ends the dialog as the end of input does: the
    // lines before stay, and the run goes on.
    const struct
    {
        std::string name;
        std::string input;
        std::string warning;
    } cases[] = {
        {"a quote left open", "MAX_BB_EVAL 200\nMAX_ITERATIONS 3 \"\n",
         "Warning: Invalid parameter: MAX_ITERATIONS: a quote (\") is left open: MAX_ITERATIONS "
         "3 \"; the line is ignored\n"},
        {"a NUL byte", std::string("MAX_BB_EVAL 200\nMAX_ITERATIONS 3\0\n", 34),
         "Warning: the hot restart dialog ends: its input holds a NUL byte\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        StdinFrom input(c.input);
        auto mainStep = interruptedRun({"MAX_BB_EVAL 4", "HOT_RESTART_ON_USER_INTERRUPT yes"});
        CerrCapture err;
        runAll(*mainStep);

        EXPECT_TRUE(contains(err.text(), c.warning)) << err.text();
        const auto& params = mainStep->getAllParameters();
        EXPECT_EQ(200u, params->getAttributeValue<size_t>("MAX_BB_EVAL"));
        EXPECT_EQ(5u, params->getAttributeValue<size_t>("MAX_ITERATIONS"));
        // Mega-iterations 0 to 4.
        EXPECT_EQ(11u, EvcInterface::getEvaluatorControl()->getBbEval());
    }
}

TEST(MainStep, RunResultAndATerminatingFirstAlgorithm)
{
    ProcessStateGuard guard;
    {
        // One algorithm: its run() result (it improved) is the run's.
        auto mainStep =
            makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 3"}), "OBJ");
        mainStep->start();
        EXPECT_TRUE(mainStep->run());
        mainStep->end();
    }

    ProcessStateGuard second;
    // Phase one uses the whole budget: MADS never starts.
    auto params =
        makeMainStepParameters("OBJ EB", {20, 2}, {"MAX_BB_EVAL 3", "OPPORTUNISTIC_EVAL no"});
    auto mainStep = makeMainStep(params, "OBJ EB");
    mainStep->start();
    ASSERT_EQ(2u, mainStep->getAlgos().size());
    auto phaseOne = std::dynamic_pointer_cast<EvaluatingTestAlgorithm>(mainStep->getAlgos()[0]);
    auto mads = std::dynamic_pointer_cast<EvaluatingTestAlgorithm>(mainStep->getAlgos()[1]);
    ASSERT_NE(nullptr, mads);
    mainStep->run();
    EXPECT_EQ(std::vector<size_t>{0}, phaseOne->megaIterationsRun);
    EXPECT_TRUE(mads->megaIterationsRun.empty());
    EXPECT_EQ(3u, EvcInterface::getEvaluatorControl()->getBbEval());
    mainStep->end();
    EXPECT_TRUE(mainStep->getAlgos().empty());
}

TEST(MainStep, ClearErrorsBeforeAnyAlgorithmRuns)
{
    ProcessStateGuard guard;
    {
        MainStep mainStep;
        mainStep.setAllParameters(nullptr);
        EXPECT_EQ("Using Library mode. Parameters must be set prior to running MainStep step.",
                  messageOf([&] { mainStep.start(); }));
    }
}

volatile std::sig_atomic_t embeddingCalls = 0;
void embeddingHandler(int)
{
    embeddingCalls = embeddingCalls + 1;
}

void (*currentSigintHandler())(int)
{
    struct sigaction current = {};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler;
}

bool runHandlesSigint()
{
    struct sigaction current = {};
    sigaction(SIGINT, nullptr, &current);
    return 0 != (current.sa_flags & SA_SIGINFO) && &Step::userInterrupt == current.sa_sigaction;
}

TEST(MainStep, SignalHandlersOnlyForTheRun)
{
    ProcessStateGuard guard;
    auto* previous = std::signal(SIGINT, embeddingHandler);
    {
        auto mainStep =
            makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 1"}), "OBJ");
        mainStep->start();
        EXPECT_TRUE(runHandlesSigint());
        mainStep->run();
        mainStep->end();
        EXPECT_EQ(&embeddingHandler, currentSigintHandler());
    }
    {
        // A start that fails: the handlers come back with the step's end.
        MainStep failing;
        failing.setParamFileName("/nonexistent/qarno/param.txt");
        failing.setEvaluator(sumEvaluator("OBJ"));
        EXPECT_NE("(no exception)", messageOf([&] { failing.start(); }));
    }
    EXPECT_EQ(&embeddingHandler, currentSigintHandler());
    std::signal(SIGINT, previous);
}

/// Ends its step as it goes, as a program's guard of a run does (its
/// destructor, which may not throw, after the program's own end()).
struct EndsAtDestruction
{
    MainStep& step;
    ~EndsAtDestruction() { step.end(); }
};

// An end() of a step whose run ended returns, and touches nothing of the
// process: not the run that another step holds since. A step that never
// held a run has none to end.
TEST(MainStep, ASecondEndReturnsWhereTheRunEnded)
{
    ProcessStateGuard guard;
    auto first = makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 3"}), "OBJ");
    runAll(*first);
    EXPECT_EQ("(no exception)", messageOf([&] { first->end(); }));

    // The run of another step holds its cache file (its lock file) to its end.
    TempDir dir;
    const std::vector<std::string> held = {"cache.txt.lock"};
    auto second =
        makeMainStep(makeMainStepParameters(
                         "OBJ", {1, 2}, {"MAX_BB_EVAL 6", "CACHE_FILE " + dir.file("cache.txt")}),
                     "OBJ");
    {
        StreamCapture out(std::cout);
        second->start();
        EXPECT_EQ("(no exception)", messageOf([&] { first->end(); }));
        EXPECT_EQ(held, QarnoTest::lockFilesIn(dir.path()));
        second->run();
        EXPECT_EQ("(no exception)", messageOf([&] { first->end(); }));
        EXPECT_EQ(held, QarnoTest::lockFilesIn(dir.path()));
        {
            EndsAtDestruction guardOfTheRun{*second};
            second->end();
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
    EXPECT_FALSE(QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).empty());

    MainStep neverStarted;
    EXPECT_EQ("MainStep: no run to end. start() must run before end().",
              messageOf([&] { neverStarted.end(); }));
}

TEST(MainStep, ResetComponentsBetweenOptimization)
{
    ProcessStateGuard guard;
    auto mainStep = makeMainStep(makeMainStepParameters("OBJ", {1, 2}, {"MAX_BB_EVAL 3"}), "OBJ");
    mainStep->start();
    mainStep->run();
    ASSERT_LT(0u, CacheBase::getInstance()->size());
    ASSERT_LT(0u, SubproblemManager::size());

    // While the step holds the run, whose end still needs them, the reset
    // is refused and touches nothing.
    const size_t cached = CacheBase::getInstance()->size();
    const size_t subproblems = SubproblemManager::size();
    EXPECT_TRUE(contains(messageOf([] { MainStep::resetComponentsBetweenOptimization(); }),
                         "A run is already under way in this process"));
    EXPECT_EQ(cached, CacheBase::getInstance()->size());
    EXPECT_EQ(subproblems, SubproblemManager::size());
    mainStep->end();

    // An entry that an algorithm left alive by an exception would leave.
    const int leftBy = 0;
    SubproblemManager::addSubproblem(reinterpret_cast<const Algorithm*>(&leftBy),
                                     Subproblem(QarnoTest::makeCheckedPbParams(2), Point(2)));
    {
        CerrCapture registryWarning;
        MainStep::resetComponentsBetweenOptimization();
    }
    EXPECT_EQ(0u, CacheBase::getInstance()->size());
    EXPECT_EQ(0u, SubproblemManager::size());
    EvalPoint point(Point(QarnoTest::makeArray({1, 1})));
    point.updateTag();
    EXPECT_EQ(1u, point.getTag());
}

} // namespace
