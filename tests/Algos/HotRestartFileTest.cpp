/*
 * Checks the hot-restart file of a top algorithm. Saving writes the current mega-iteration block,
 * the evaluation counters and the three words of the random generator. Reading takes these back,
 * or refuses the whole text. HotRestartRun builds one run: an evaluator-control harness, a main
 * step, and a test algorithm whose run parameters carry the read and write flags and the file
 * name. It also puts a feasible and an infeasible point into the process-wide cache, and
 * setMegaIteration then gives the algorithm a mega-iteration whose barrier holds both points. The
 * counters and generator words are process-wide state, so every test opens a ProcessStateGuard
 * first, and the reading tests preset them to values a partial read would leave visible.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <dirent.h>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Algos/Algorithm.hpp"
#include "Algos/MegaIteration.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/RNG.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using namespace QarnoTest;

namespace
{

using Coords = std::vector<std::vector<double>>;

// The three words of the random generator, taken together so one assertion compares the whole
// state after a read.
struct RngWords
{
    uint32_t x, y, z;
    bool operator==(const RngWords& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Lets gtest print both sides when two RngWords differ.
std::ostream& operator<<(std::ostream& os, const RngWords& w)
{
    return os << "(" << w.x << " " << w.y << " " << w.z << ")";
}

// Reads the static words of RNG directly, with no draw in between, so the test sees exactly what
// the reader stored.
RngWords rngWords()
{
    return {RNG::_x, RNG::_y, RNG::_z};
}

/// The names in a directory, "." and ".." aside.
std::vector<std::string> namesIn(const std::string& dir)
{
    // If the directory cannot be opened, the list stays empty; names come in readdir order, which
    // is not sorted.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str()))
    {
        while (const dirent* e = ::readdir(d))
        {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
            {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    return names;
}

/// A run with a cache holding a feasible and an infeasible point, and a
/// top algorithm with the hot-restart flags given on the file `file`.
struct HotRestartRun
{
    // The problem has two variables. The file name may be empty when a test feeds the algorithm a
    // stream through operator>> instead of a file.
    HotRestartRun(bool readFiles, bool writeFiles, const std::string& file)
        : run(), main("Main"),
          algo(&main, "Test Algorithm", makeHotRestartRunParams(2, readFiles, writeFiles, file),
               makeCheckedPbParams(2))
    {
        algo.libraryRun = true;
        // The cache is a single process-wide instance, so these insertions outlast the run object.
        CacheBase::getInstance()->insert(feasible);
        CacheBase::getInstance()->insert(infeasible);
    }

    /// The algorithm's current mega-iteration := k with a barrier of both points.
    void setMegaIteration(size_t k)
    {
        // The barrier has an infinite threshold and lists both points, which is why a written file
        // has one X_FEAS and one X_INF line.
        auto barrier = std::make_shared<Barrier>(INF, Point(2), EvalType::BB,
                                                 std::vector<EvalPoint>{feasible, infeasible});
        // Replaces the algorithm's mega-iteration; its number k is what the file then carries as
        // ITERATION_COUNT.
        algo.setMegaIteration(std::make_shared<TestMegaIteration>(&algo, k, barrier));
    }

    EvaluatorControl& evc() { return *run.evc; }

    // Members are initialised in declaration order, so both points exist before the constructor
    // body inserts them, and run is built before algo. The last argument is 0 for the point read
    // back as feasible and 2 for the one read back as infeasible.
    const EvalPoint feasible = makeEvalPoint({1.0, 2.0}, 1.0, 0.0);
    const EvalPoint infeasible = makeEvalPoint({3.0, 4.0}, 0.0, 2.0);
    EvcHarness run;
    RecordingStep main;
    TestAlgorithm algo;
};

} // namespace

TEST(HotRestartFile, WrittenThenReadBack)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::TempDir dir;
    const std::string file = dir.file("hotrestart.txt");
    {
        // The writing run lives in its own block, so it is destroyed before the file is read back
        // by a second run.
        HotRestartRun writing(false, true, file);
        writing.setMegaIteration(4);
        // Two cache hits, fewer than the 12 evaluations set below, so reading the same file later
        // is not refused for having fewer evaluations than hits.
        CacheBase::_nbCacheHits.store(2);
        writing.evc().setBbEval(9);
        writing.evc().setNbEval(12);
        RNG::_x = 11;
        RNG::_y = 22;
        // A word above 2^31 checks that the words go through the file as unsigned 32-bit values,
        // not signed ones.
        RNG::_z = 4000000000u;

        // An inner capture, so only the messages of the save itself are compared.
        StreamCapture out(std::cout);
        writing.algo.saveInformationForHotRestart();
        EXPECT_EQ("Save information for hot restart.\nWrite hot restart file.\n", out.text());
    }

    // Ten lines: the seven-line mega-iteration block ended by a blank line, then NB_EVAL,
    // NB_BB_EVAL and RNG.
    const auto lines = linesOf(QarnoTest::readTextFile(file));
    ASSERT_EQ(10u, lines.size()) << QarnoTest::readTextFile(file);
    // The keyword lines of the block end with a blank.
    EXPECT_EQ("MEGA_ITERATION ", lines[0]);
    EXPECT_EQ("ITERATION_COUNT 4", lines[1]);
    EXPECT_EQ("BARRIER ", lines[2]);
    // Only the start of the barrier lines is checked; the text of the points and of the threshold
    // is not pinned here.
    EXPECT_EQ(0u, lines[3].find("X_FEAS "));
    EXPECT_EQ(0u, lines[4].find("X_INF "));
    EXPECT_EQ(0u, lines[5].find("H_MAX "));
    EXPECT_EQ("", lines[6]);
    EXPECT_EQ("NB_EVAL 12", lines[7]);
    EXPECT_EQ("NB_BB_EVAL 9", lines[8]);
    EXPECT_EQ("RNG 11 22 4000000000", lines[9]);

    // A later run in the same process, from a fresh state.
    ProcessStateGuard::resetToLoadState();
    // The generator words are static, so without the reset above the words set by the writer would
    // still be in place and the last check could pass without reading the file.
    HotRestartRun reading(true, false, file);
    // The hit count is set again after the reset, so that NB_EVAL 12 is not below it.
    CacheBase::_nbCacheHits.store(2);
    reading.algo.readInformationForHotRestart();
    const auto& mega = reading.algo.getMegaIteration();
    ASSERT_NE(nullptr, mega);
    EXPECT_EQ(4u, mega->getK());
    EXPECT_EQ((Coords{{1, 2}}), QarnoTest::coordsOf(mega->getBarrier()->getAllXFeas()));
    EXPECT_EQ((Coords{{3, 4}}), QarnoTest::coordsOf(mega->getBarrier()->getAllXInf()));
    EXPECT_EQ(9u, reading.evc().getBbEval());
    EXPECT_EQ(12u, reading.evc().getNbEval());
    EXPECT_EQ((RngWords{11, 22, 4000000000u}), rngWords());
}

TEST(HotRestartFile, ReaderTakesTheCountersAndTheStateOfAWholeFile)
{
    // bb and nb are the expected NB_BB_EVAL and NB_EVAL counts. For example, in the fourth case
    // NB_EVAL 5000000000 gives nb and NB_BB_EVAL 4000000000 gives bb.
    struct Case
    {
        const char* label;
        std::string text;
        size_t bb;
        size_t nb;
        RngWords words;
    };
    // Variants the reader accepts. 9223372036854775807 is 2^63−1, the top of the accepted count
    // range, and 4294967295 is the largest 32-bit word.
    const Case cases[] = {
        {"no final line end after the RNG words",
         "NB_EVAL 3\nNB_BB_EVAL 2\nRNG 7 8 9",
         2,
         3,
         {7, 8, 9}},
        {"lines in another order, a value ending the file",
         "RNG 7 8 9\nNB_BB_EVAL 2\nNB_EVAL 3",
         2,
         3,
         {7, 8, 9}},
        {"blank lines, blanks and CRLF line ends",
         "\r\n  NB_EVAL  3 \r\n\n\tNB_BB_EVAL 2\r\nRNG 7 8 9\r\n\n",
         2,
         3,
         {7, 8, 9}},
        {"counts beyond 32 bits",
         "NB_EVAL 5000000000\nNB_BB_EVAL 4000000000\nRNG 7 8 9\n",
         4000000000u,
         5000000000u,
         {7, 8, 9}},
        {"the largest counts and words",
         "NB_EVAL 9223372036854775807\nNB_BB_EVAL 9223372036854775807\nRNG 4294967295 0 "
         "4294967295\n",
         9223372036854775807u,
         9223372036854775807u,
         {4294967295u, 0, 4294967295u}},
        {"a run that evaluated nothing", "NB_EVAL 0\nNB_BB_EVAL 0\nRNG 1 2 3\n", 0, 0, {1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case gets its own guard and temporary directory, so no state or file carries over
        // from one case to the next.
        ProcessStateGuard guard;
        StreamCapture quiet(std::cout);
        QarnoTest::TempDir dir;
        const std::string file = dir.file("hotrestart.txt");
        QarnoTest::writeTextFile(file, c.text);
        // Only read, never written: the reader needs no more.
        ASSERT_EQ(0, ::chmod(file.c_str(), 0444));
        HotRestartRun reading(true, false, file);
        // The counters are preset to 50 and 60, which no case expects, so a case whose counters
        // were not read would fail.
        reading.evc().setBbEval(50);
        reading.evc().setNbEval(60);

        CerrCapture err;
        reading.algo.readInformationForHotRestart();
        // An accepted file is read without any message on the error stream.
        EXPECT_EQ("", err.text());
        EXPECT_EQ(c.bb, reading.evc().getBbEval());
        EXPECT_EQ(c.nb, reading.evc().getNbEval());
        EXPECT_EQ(c.words, rngWords());
    }
}

TEST(HotRestartFile, ReaderRefusesEveryLineItCannotUseAndNamesIt)
{
    // A count taken as 0, a state of the generator left as it was, a line
    // passed over: the run that goes on from the file would spend the
    // budget of both runs again, or draw other points than the run it
    // continues. Every such text is refused before anything of it is used,
    // naming the line at fault.
    const std::string count = "must be followed by one whole number from 0 to 9223372036854775807";
    // The refusal text for any RNG line; the counter refusal above is prefixed by its keyword in
    // each message.
    const std::string words = "RNG must be followed by three whole numbers from 0 to 4294967295";
    // A valid ending that the cases append after their own line, so only the line under test can
    // be at fault.
    const std::string tail = "NB_BB_EVAL 4\nRNG 7 8 9\n";
    struct Case
    {
        const char* label;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "it holds no state of a run: it is empty"},
        {"blank lines only", "\n \n\t\n", "it holds no state of a run: it is empty"},
        {"one word", "hello", "line 1 (\"hello\"): \"hello\" is no keyword of a hot restart file"},
        {"NB_EVAL only", "NB_EVAL 12\n", "it ends at line 1 without its NB_BB_EVAL and RNG lines"},
        {"cut after NB_BB_EVAL", "NB_EVAL 12\nNB_BB_EVAL 4\n",
         "it ends at line 2 without its RNG line"},
        {"no NB_EVAL", "\n" + tail, "it ends at line 3 without its NB_EVAL line"},
        {"a misspelt keyword", "NB_EVAL 5\nNB_BB_EWAL 4\nRNG 7 8 9\n",
         "line 2 (\"NB_BB_EWAL 4\"): \"NB_BB_EWAL\" is no keyword of a hot restart file"},
        {"a lower-case keyword", "nb_eval 5\n" + tail,
         "line 1 (\"nb_eval 5\"): \"nb_eval\" is no keyword of a hot restart file"},
        {"a line after the counters", "NB_EVAL 5\n" + tail + "FOO 1\n",
         "line 4 (\"FOO 1\"): \"FOO\" is no keyword of a hot restart file"},
        {"a word", "NB_EVAL abc\n" + tail, "line 1 (\"NB_EVAL abc\"): NB_EVAL " + count},
        {"negative", "NB_EVAL -5\n" + tail, "line 1 (\"NB_EVAL -5\"): NB_EVAL " + count},
        {"a sign", "NB_EVAL +5\n" + tail, "line 1 (\"NB_EVAL +5\"): NB_EVAL " + count},
        {"fractional", "NB_EVAL 1e3\n" + tail, "line 1 (\"NB_EVAL 1e3\"): NB_EVAL " + count},
        {"2^63", "NB_EVAL 9223372036854775808\n" + tail,
         "line 1 (\"NB_EVAL 9223372036854775808\"): NB_EVAL " + count},
        {"beyond 64 bits", "NB_EVAL 5\nNB_BB_EVAL 18446744073709551616\nRNG 7 8 9\n",
         "line 2 (\"NB_BB_EVAL 18446744073709551616\"): NB_BB_EVAL " + count},
        {"no value: the next line is not it", "NB_EVAL 5\nNB_BB_EVAL\n4\nRNG 7 8 9\n",
         "line 2 (\"NB_BB_EVAL\"): NB_BB_EVAL " + count},
        {"two values", "NB_EVAL 5 6\n" + tail, "line 1 (\"NB_EVAL 5 6\"): NB_EVAL " + count},
        {"a repeated line", "NB_EVAL 5\nNB_EVAL 5\n" + tail,
         "line 2 (\"NB_EVAL 5\"): a second NB_EVAL line"},
        {"RNG words", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG a b c\n", "line 3 (\"RNG a b c\"): " + words},
        {"RNG two words", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG 1 2\n", "line 3 (\"RNG 1 2\"): " + words},
        {"RNG four words", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG 1 2 3 4\n",
         "line 3 (\"RNG 1 2 3 4\"): " + words},
        {"RNG negative", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG -1 0 0\n",
         "line 3 (\"RNG -1 0 0\"): " + words},
        {"RNG beyond 32 bits", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG 7 8 4294967296\n",
         "line 3 (\"RNG 7 8 4294967296\"): " + words},
        {"RNG 0 0 0", "NB_EVAL 5\nNB_BB_EVAL 4\nRNG 0 0 0\n",
         "line 3 (\"RNG 0 0 0\"): RNG 0 0 0 is a state the random generator cannot leave"},
        {"a block without count", "MEGA_ITERATION\nBARRIER\nH_MAX inf\n\nNB_EVAL 5\n" + tail,
         "the MEGA_ITERATION block of line 1 has no ITERATION_COUNT line"},
        {"a line of the block repeated or moved",
         "MEGA_ITERATION\nBARRIER\nH_MAX inf\nDELTA_FRAME_SIZE 1 1\nITERATION_COUNT 1\n\nNB_EVAL "
         "5\n" +
             tail,
         "line 4 (\"DELTA_FRAME_SIZE 1 1\"): a second DELTA_FRAME_SIZE line, or one out of its "
         "place"},
        {"a second threshold", "MEGA_ITERATION\nITERATION_COUNT 1\nBARRIER\nH_MAX inf\nH_MAX 0\n",
         "line 5 (\"H_MAX 0\"): a second H_MAX line"},
        {"a count of the block", "MEGA_ITERATION\nITERATION_COUNT -1\nBARRIER\nH_MAX inf\n",
         "line 2 (\"ITERATION_COUNT -1\"): ITERATION_COUNT " + count},
        {"a value of the barrier", "MEGA_ITERATION\nITERATION_COUNT 1\nBARRIER\nH_MAX abc\n",
         "line 4 (\"H_MAX abc\"): H_MAX must be followed by one number"},
        {"a point of the barrier cut",
         "MEGA_ITERATION\nITERATION_COUNT 1\nBARRIER\nX_FEAS ( 1 2\nH_MAX inf\n",
         "line 4 (\"X_FEAS ( 1 2\"): Expecting \")\", got \"2\""},
        {"text after a point of the barrier",
         "MEGA_ITERATION\nITERATION_COUNT 1\nBARRIER\nX_FEAS ( 1 2 ) 3\nH_MAX inf\nNB_EVAL 5\n" +
             tail,
         "line 4 (\"X_FEAS ( 1 2 ) 3\"): unexpected text after the point of X_FEAS: \"3\""},
        {"a count that another line left over",
         "MEGA_ITERATION\nITERATION_COUNT 1\nBARRIER NB_EVAL 5\n" + tail,
         "line 3 (\"BARRIER NB_EVAL 5\"): NB_EVAL must begin its line"},
        {"a second block", "MEGA_ITERATION\nITERATION_COUNT 1\nMEGA_ITERATION\n",
         "line 3 (\"MEGA_ITERATION\"): a second MEGA_ITERATION line"},
        {"control characters and long lines are quoted escaped and cut",
         "NB_EVAL 5\x1b[2J" + std::string(100, '7') + "\n" + tail,
         "line 1 (\"NB_EVAL 5\\x1b[2J" + std::string(47, '7') + "...\"): NB_EVAL " + count},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        StreamCapture quiet(std::cout);
        // No file name: the text comes through operator>> on a stream. A mega-iteration numbered 3
        // is set so the block cases have one to read into.
        HotRestartRun reading(true, false, "");
        reading.setMegaIteration(3);
        reading.evc().setBbEval(50);
        reading.evc().setNbEval(60);
        // These words differ from every case's values, so a read that stored any RNG words would
        // show.
        RNG::setState(11, 22, 33);

        std::istringstream file(c.text);
        BoundedLineBuffer lines(*file.rdbuf(), 1000, nullptr);
        std::istream in(&lines);
        CerrCapture err;
        // messageOf gives the message of what the read threw; refusals are thrown, not printed, as
        // the empty error capture confirms.
        EXPECT_EQ(c.message, messageOf([&] { in >> reading.algo; }));
        EXPECT_EQ("", err.text());
        // Nothing of the text was taken.
        EXPECT_EQ(50u, reading.evc().getBbEval());
        EXPECT_EQ(60u, reading.evc().getNbEval());
        EXPECT_EQ((RngWords{11, 22, 33}), rngWords());
    }
}

TEST(HotRestartFile, FewerEvaluationsThanCacheHitsAreRefused)
{
    // The evaluations of a run include the cache hits of the cache file it
    // wrote at the same time: fewer come from another run's file.
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::TempDir dir;
    const std::string file = dir.file("hotrestart.txt");
    // Three evaluations against the 12 hits of the cache file below: the check that refuses this
    // file.
    QarnoTest::writeTextFile(file, "NB_EVAL 3\nNB_BB_EVAL 2\nRNG 1 2 3\n");
    const std::string cacheFile = dir.file("cache.txt");
    QarnoTest::writeTextFile(cacheFile, "CACHE_HITS 12\nBB_OUTPUT_TYPE OBJ PB\n");
    // Starting the cache from that file is what makes 12 the hit count the reader compares
    // against.
    QarnoTest::startCache({BBOutputType::OBJ, BBOutputType::PB}, cacheFile);
    HotRestartRun reading(true, false, file);
    reading.evc().setBbEval(50);
    reading.evc().setNbEval(60);

    CerrCapture err;
    // The message names both the NB_EVAL value and the hit count.
    EXPECT_EQ("NB_EVAL 3 is smaller than the 12 cache hits of the cache file",
              messageOf([&] { reading.algo.readInformationForHotRestart(); }));
    EXPECT_EQ("", err.text());
    // The counters are left as they were.
    EXPECT_EQ(50u, reading.evc().getBbEval());
    EXPECT_EQ(60u, reading.evc().getNbEval());
}

TEST(HotRestartFile, NoMegaIterationToWriteOrToReadInto)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::TempDir dir;
    const std::string file = dir.file("hotrestart.txt");
    HotRestartRun run(false, true, file);
    run.evc().setBbEval(9);
    run.evc().setNbEval(12);

    // A run that ended before its first mega-iteration.
    run.algo.saveInformationForHotRestart();
    // With no mega-iteration, only the three counter lines are written. The RNG line expected here
    // is built from the generator's default words.
    EXPECT_EQ(
        (std::vector<std::string>{"NB_EVAL 12", "NB_BB_EVAL 9",
                                  "RNG " + itos(size_t(RNG::x_def)) + " " +
                                      itos(size_t(RNG::y_def)) + " " + itos(size_t(RNG::z_def))}),
        linesOf(QarnoTest::readTextFile(file)));

    // A mega-iteration block with nothing to read it into is reported, and
    // its lines are then refused as no lines of the file.
    run.evc().setBbEval(0);
    // The counters are zeroed so the last check shows whether the NB_EVAL 4 line was ever taken.
    run.evc().setNbEval(0);
    std::istringstream in("MEGA_ITERATION\nITERATION_COUNT 3\nNB_EVAL 4\n");
    CerrCapture err;
    // The block is reported on the error stream, then reading goes on and ITERATION_COUNT is
    // refused as a keyword of the file itself, so the NB_EVAL line is never reached.
    EXPECT_EQ("\"ITERATION_COUNT\" is no keyword of a hot restart file",
              messageOf([&] { in >> run.algo; }));
    EXPECT_EQ("Error: Reading a MegaIteration onto a NULL pointer\n", err.text());
    EXPECT_EQ(0u, run.evc().getNbEval());
}

TEST(HotRestartFile, SavingWritesTheCacheFileAndTheHotRestartFileWhenAsked)
{
    // Both flag values: the cache file is written either way, while the hot-restart file and the
    // console messages appear only with the flag.
    for (const bool writeFiles : {false, true})
    {
        SCOPED_TRACE(writeFiles ? "HOT_RESTART_WRITE_FILES" : "default");
        ProcessStateGuard guard;
        QarnoTest::TempDir dir;
        QarnoTest::startCache({BBOutputType::OBJ, BBOutputType::PB}, dir.file("cache.txt"));
        HotRestartRun run(false, writeFiles, dir.file("hotrestart.txt"));
        run.setMegaIteration(1);

        StreamCapture out(std::cout);
        run.algo.saveInformationForHotRestart();
        // checkReadFile is true when the file can be read.
        EXPECT_TRUE(checkReadFile(dir.file("cache.txt")));
        EXPECT_EQ(writeFiles, checkReadFile(dir.file("hotrestart.txt")));
        EXPECT_EQ(writeFiles, !out.text().empty());
    }
}

TEST(HotRestartFile, FailedWriteWarnsAndKeepsWhatWasThere)
{
    ProcessStateGuard guard;
    StreamCapture quiet(std::cout);
    QarnoTest::TempDir dir;
    // A directory in the place of the file: it cannot be replaced, whatever
    // the user's rights.
    const std::string target = dir.file("hotrestart.txt");
    ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
    HotRestartRun run(false, true, target);
    run.setMegaIteration(1);

    CerrCapture err;
    run.algo.saveInformationForHotRestart();
    // The failure is a warning on the error stream naming the class and the target path, not a
    // thrown error.
    EXPECT_EQ("Warning: N11QARNO_4_0_09AlgorithmE: Cannot write to file " + target + "\n",
              err.text());
    // stat shows the path is still there and is still a directory.
    struct stat st;
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No temporary file is left behind.
    EXPECT_EQ(std::vector<std::string>{"hotrestart.txt"}, namesIn(dir.path()));
}
