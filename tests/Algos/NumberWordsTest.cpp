// One table of words through every reader of numbers that a run did not
// write itself or reads back: a field of a blackbox output, a coordinate and
// an output of a cache record, a value of a hot-restart file. A word counts
// as a number only when the whole word is one: "-1.5.5" of a damaged cache
// file is no -1.5, "23.89062527.828125" (two values that a parallel blackbox
// glued together) is no 23.890625, whatever the word begins with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "Algos/Mads/Mads.hpp"
#include "Algos/MegaIteration.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/BBOutput.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/Double.hpp"
#include "Math/RNG.hpp"
#include "Type/BBOutputType.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::contains;
using QarnoTest::coordsOf;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::readTextFile;
using QarnoTest::StreamCapture;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

namespace
{

enum class Kind
{
    NUMBER,    // one number whole: read as `value`
    UNDEFINED, // a word of an undefined value: no number where one is needed
    NONE       // only a leading part is a number, or none: no number
};

struct Word
{
    const char* text;
    Kind kind;
    double value;
};

const Word WORDS[] = {
    // Kept as they read today: numbers with signs, points and exponents,
    // the texts of infinity and of undefined values.
    {"5", Kind::NUMBER, 5},
    {"-3", Kind::NUMBER, -3},
    {"+2.5", Kind::NUMBER, 2.5},
    {".5", Kind::NUMBER, 0.5},
    {"5.", Kind::NUMBER, 5},
    {"1e5", Kind::NUMBER, 1e5},
    {"1E-3", Kind::NUMBER, 1e-3},
    {"2.5e+2", Kind::NUMBER, 250},
    {"-0", Kind::NUMBER, 0},
    {"1e400", Kind::NUMBER, DBL_MAX},
    {"inf", Kind::NUMBER, DBL_MAX},
    {"+INF", Kind::NUMBER, DBL_MAX},
    {"-inf", Kind::NUMBER, -DBL_MAX},
    {"NaN", Kind::UNDEFINED, 0},
    {"nan", Kind::UNDEFINED, 0},
    {"-", Kind::UNDEFINED, 0},
    // Damaged words, a leading part of which a number: none.
    {"...", Kind::NONE, 0},
    {"+.", Kind::NONE, 0},
    {"-.", Kind::NONE, 0},
    {"1.2.3", Kind::NONE, 0},
    {"4.5.6", Kind::NONE, 0},
    {"-1.5.5", Kind::NONE, 0},
    {"1e5e3", Kind::NONE, 0},
    {"1E+", Kind::NONE, 0},
    {"23.89062527.828125", Kind::NONE, 0},
    // Words that were no number already.
    {"1,5", Kind::NONE, 0},
    {"1,5,5", Kind::NONE, 0},
    {"3;", Kind::NONE, 0},
    {"0x10", Kind::NONE, 0},
};

std::string traceOf(const Word& w)
{
    return std::string("'") + w.text + "'";
}

/// The number that the leading part of the word forms (what a reader that
/// takes a leading part would make of it), 0 when none does.
double leadingPart(const char* text)
{
    const char* begin = ('+' == *text) ? text + 1 : text;
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(begin, text + std::strlen(text), value, std::chars_format::general);
    return (std::errc() == read.ec) ? value : 0.0;
}

const BBOutputTypeList OBJ_ONLY = {BBOutputType::OBJ};

} // namespace

TEST(NumberWords, ABlackboxFieldIsANumberOnlyWhole)
{
    ProcessStateGuard guard;
    for (const Word& w : WORDS)
    {
        SCOPED_TRACE(traceOf(w));
        Eval eval;
        CerrCapture err;
        eval.setBBOutputAndRecompute(BBOutput(w.text, true), OBJ_ONLY);
        if (Kind::NUMBER == w.kind)
        {
            EXPECT_EQ(EvalStatusType::EVAL_OK, eval.getEvalStatus()) << err.text();
            ASSERT_TRUE(eval.getF().isDefined());
            EXPECT_EQ(w.value, eval.getF().todouble());
            continue;
        }
        // A failed evaluation, said as such: never a point with a value. A
        // number written with a decimal comma (a locale's) is said to be one.
        EXPECT_EQ(EvalStatusType::EVAL_FAILED, eval.getEvalStatus());
        EXPECT_FALSE(eval.getF().isDefined());
        const std::string hint =
            (0 == std::strcmp("1,5", w.text))
                ? " (a number is written with a point: LC_ALL=C for awk, printf and the like)"
                : "";
        EXPECT_EQ("Warning: Evaluation failed: output 1 (OBJ) is not a number: \"" +
                      std::string(w.text) + "\" in raw output: " + w.text + hint + "\n",
                  err.text());
    }
}

TEST(NumberWords, ACacheRecordWithAWordThatIsNoNumberIsNoOtherPoint)
{
    // The record of ( 1 x ) whose coordinate is damaged is skipped with its
    // line, never taken as the record of another point; an output that is no
    // number is a failed evaluation of its point, as the blackbox field is.
    for (const Word& w : WORDS)
    {
        SCOPED_TRACE(traceOf(w));
        ProcessStateGuard guard;
        TempDir dir;
        const std::string file = dir.file("cache.txt");
        writeTextFile(file, "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n( 1 " + std::string(w.text) +
                                " ) EVAL_OK ( 3 )\n( 2 0 ) EVAL_OK ( " + w.text + " )\n");
        CerrCapture err;
        CacheBase& cache = QarnoTest::startCache(OBJ_ONLY, file);
        std::vector<EvalPoint> points;
        cache.getAllPoints(points);
        std::vector<std::vector<double>> expected = {{2, 0}};
        if (Kind::NUMBER == w.kind)
        {
            expected.push_back({1, w.value});
            EXPECT_EQ(std::string::npos, err.text().find("line 3")) << err.text();
        }
        else
        {
            EXPECT_TRUE(contains(err.text(), "Warning: cache file " + file +
                                                 ", line 3 cannot be read and is skipped: the "
                                                 "point ( 1 - ) has a coordinate that is no "
                                                 "number\n"))
                << err.text();
        }
        std::vector<std::vector<double>> got = coordsOf(points);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, got);

        EvalPoint output;
        ASSERT_EQ(1u, cache.find(Point(QarnoTest::makeArray({2, 0})), output));
        const Eval& eval = *output.getEval(EvalType::BB);
        if (Kind::NUMBER == w.kind)
        {
            EXPECT_EQ(EvalStatusType::EVAL_OK, eval.getEvalStatus());
            ASSERT_TRUE(eval.getF().isDefined());
            EXPECT_EQ(w.value, eval.getF().todouble());
        }
        else
        {
            EXPECT_EQ(EvalStatusType::EVAL_FAILED, eval.getEvalStatus());
            EXPECT_FALSE(eval.getF().isDefined());
        }
    }
}

namespace
{

/// The message of reading the hot-restart file `text` through MADS with
/// the cache holding `cached` (OBJ PB outputs), and the threshold read when
/// it was gone on from ("(no exception)").
struct HotRestartReading
{
    std::string message;
    double hMax = -1;
};

HotRestartReading readHotRestart(const std::string& text,
                                 const std::vector<std::vector<double>>& cached)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = dir.file("hotrestart.txt");
    writeTextFile(file, text);
    QarnoTest::EvcHarness algoRun;
    QarnoTest::MadsUnderTest madsRun(2, {"HOT_RESTART_READ_FILES yes", "HOT_RESTART_FILE " + file});
    for (const auto& coords : cached)
    {
        CacheBase::getInstance()->insert(QarnoTest::makeMadsPoint(coords, 2, 0));
    }
    StreamCapture quiet(std::cout);
    CerrCapture err;
    HotRestartReading reading;
    reading.message = messageOf([&] { madsRun.mads->readHotRestartFileAtStart(); });
    const std::string prefix = "The hot restart file " + file + " does not match this problem: ";
    if (0 == reading.message.rfind(prefix, 0))
    {
        reading.message = reading.message.substr(prefix.size());
    }
    const auto& mega = madsRun.mads->getMegaIteration();
    if (nullptr != mega && nullptr != mega->getBarrier())
    {
        reading.hMax = mega->getBarrier()->getHMax().todouble();
    }
    return reading;
}

const std::string COUNTERS = "NB_EVAL 9\nNB_BB_EVAL 7\nRNG 101 202 303\n";

} // namespace

TEST(NumberWords, AHotRestartValueIsANumberOnlyWhole)
{
    for (const Word& w : WORDS)
    {
        SCOPED_TRACE(traceOf(w));
        const std::string word = w.text;

        // The threshold of the barrier.
        const std::string hMaxLine = "H_MAX " + word;
        const HotRestartReading threshold = readHotRestart(
            "MEGA_ITERATION\nITERATION_COUNT 3\nBARRIER\nX_FEAS ( 1 1 ) EVAL_OK ( 2 0 )\n" +
                hMaxLine + "\n" + COUNTERS,
            {{1, 1}});
        const std::string at = "line 5 (\"" + hMaxLine + "\"): ";
        if (Kind::NUMBER == w.kind && w.value >= 0)
        {
            EXPECT_EQ("(no exception)", threshold.message);
            EXPECT_EQ(w.value, threshold.hMax);
        }
        else if (Kind::NUMBER == w.kind)
        {
            EXPECT_TRUE(contains(threshold.message, at + "Barrier: hMax must be positive"))
                << threshold.message;
        }
        else if (Kind::UNDEFINED == w.kind)
        {
            EXPECT_EQ(at + "Barrier: hMax is not defined.", threshold.message);
        }
        else
        {
            EXPECT_EQ(at + "H_MAX must be followed by one number", threshold.message);
        }
        if (Kind::NONE != w.kind)
        {
            continue;
        }

        // A coordinate of a barrier point, refused even when the point that
        // its leading part would make is in the cache.
        const std::string pointLine = "X_FEAS ( 1 " + word + " ) EVAL_OK ( 2 0 )";
        EXPECT_EQ("line 4 (\"" + pointLine + "\"): the point ( 1 - ) of X_FEAS has a coordinate " +
                      "that is no number",
                  readHotRestart("MEGA_ITERATION\nITERATION_COUNT 3\nBARRIER\n" + pointLine +
                                     "\nH_MAX inf\n" + COUNTERS,
                                 {{1, 1}, {1, leadingPart(w.text)}})
                      .message);

        // A size of the mesh.
        const std::string frameLine = "DELTA_FRAME_SIZE 1 " + word;
        EXPECT_EQ("line 4 (\"" + frameLine + "\"): DELTA_FRAME_SIZE holds \"" + word +
                      "\", which is no number",
                  readHotRestart("MEGA_ITERATION\nMAIN_MESH\nDELTA_MESH_SIZE 1 1\n" + frameLine +
                                     "\nITERATION_COUNT 3\nBARRIER\nX_FEAS ( 1 1 ) EVAL_OK ( 2 0 "
                                     ")\nH_MAX inf\n" +
                                     COUNTERS,
                                 {{1, 1}})
                      .message);
    }
}

namespace
{

constexpr double HANG_GUARD_SECONDS = 120;

} // namespace

TEST(NumberWords, ABlackboxOutputWithAFieldThatIsNoNumberIsAFailedEvaluationThroughQarno)
{
    // "5.0 ... ..." under OBJ PB EB was a feasible point, written to the
    // solution file, exit 0: the fields read as 0. Now the evaluation of the
    // starting point fails, naming the field, and the run says so.
    const struct
    {
        const char* output;
        std::string field; // "" when every field is a number
    } cases[] = {
        {"5.0 ... ...", "output 2 (PB) is not a number: \"...\""},
        {"5.0 +. -1", "output 2 (PB) is not a number: \"+.\""},
        {"5.0 -1 1.2.3", "output 3 (EB) is not a number: \"1.2.3\""},
        {"1e5e3 -1 -1", "output 1 (OBJ) is not a number: \"1e5e3\""},
        {"23.89062527.828125 -1 -1", "output 1 (OBJ) is not a number: \"23.89062527.828125\""},
        {"5.0 -1e0 -.5", ""},
        {"+5. -inf -1E-3", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        TempDir dir;
        writeTextFile(dir.file("bb.sh"),
                      "#!/bin/sh\necho x >> calls.log\necho \"" + std::string(c.output) + "\"\n");
        ::chmod(dir.file("bb.sh").c_str(), 0700);
        writeTextFile(dir.file("p.txt"), "DIMENSION 2\nX0 ( 0 -1 )\nLOWER_BOUND * -5\n"
                                         "UPPER_BOUND * 5\nBB_EXE bb.sh\n"
                                         "BB_OUTPUT_TYPE OBJ PB EB\nSOLUTION_FILE sol.txt\n"
                                         "ADD_SEED_TO_FILE_NAMES no\nMAX_BB_EVAL 1\n");
        QarnoTest::RunningProgram qarno(QarnoTest::qarnoExe(), {"p.txt"}, dir.path());
        const QarnoTest::ProcessResult result = qarno.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(1u, QarnoTest::linesOf(readTextFile(dir.file("calls.log"))).size());
        if (c.field.empty())
        {
            EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
            EXPECT_EQ(0u, readTextFile(dir.file("sol.txt")).rfind("0 -1 ", 0));
            continue;
        }
        EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
        EXPECT_TRUE(contains(result.err,
                             "Error: QARNO run failed: the evaluation of the starting point ( 0 -1 "
                             ") failed: the blackbox executable printed an output that cannot be "
                             "used: " +
                                 c.field + " in raw output: " + c.output + "\n"))
            << result.err;
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("sol.txt")));
    }
}
