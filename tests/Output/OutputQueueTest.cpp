// The output queue: levels per display degree, nested blocks and their
// indentation, the cut of deep blocks, statistics lines on the screen and in
// the statistics file, and the queue's life across the runs of one process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Output/OutputInfo.hpp"
#include "Output/OutputLevel.hpp"
#include "Output/OutputQueue.hpp"
#include "Output/StatsInfo.hpp"
#include "Param/AllParameters.hpp"
#include "Param/DisplayParameters.hpp"
#include "Util/ArrayOfString.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::linesOf;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::StreamCapture;
using QarnoTest::TempDir;
using QarnoTest::UNDEF;

namespace
{

// Largest size_t. Given as DISPLAY_HEADER, it means the header is never repeated, which the
// HeaderRhythm case "INF: never" expects. Other tests use it to keep header lines out of the
// screen text they compare.
const size_t INF_SIZE_T = std::numeric_limits<size_t>::max();

/// The display settings a test cares about; the rest keep their defaults.
struct Settings
{
    // Degree 2 shows levels up to LEVEL_NORMAL, as DisplayDegreeChoosesTheLevelsShown checks, so
    // normal block records and statistics lines reach the screen by default.
    int degree = 2;
    size_t header = 40;
    // Block records deeper than this are cut to a line of dots. The value 20 matches the depth the
    // queue keeps before initParameters, as BeforeInitialisationBlocksDeeperThanTwentyAreCut
    // shows.
    size_t maxStepLevel = 20;
    bool allEval = false;
    bool infeasible = false;
    // True lets unsuccessful evaluations show. DisplayFlagsFilterScreenAndFile sets it to false to
    // see them hidden from screen and file alike.
    bool unsuccessful = true;
    std::string statsFile;                // STATS_FILE words, blank separated
    // These two words give the header line "BBE OBJ" that HeaderRhythm counts as H, and two
    // columns on each screen line, such as "1 100".
    std::string displayStats = "BBE OBJ"; // DISPLAY_STATS words
    std::vector<double> granularity;      // empty: none (SOL_FORMAT 6 per variable)
};

Settings atDegree(int degree)
{
    Settings s;
    s.degree = degree;
    return s;
}

/// Checked display parameters of a problem of dimension 2 (X0 at the
/// origin), file names kept as given (no seed inserted).
std::shared_ptr<DisplayParameters> checkedDisplay(const Settings& s)
{
    AllParameters all;
    all.set_DIMENSION(2);
    all.set_X0(Point(2, Double(0.0)));
    all.set_ADD_SEED_TO_FILE_NAMES(false);
    all.setAttributeValue<int>("DISPLAY_DEGREE", s.degree);
    all.setAttributeValue<size_t>("DISPLAY_HEADER", s.header);
    all.setAttributeValue<size_t>("MAX_DISPLAY_STEP_LEVEL", s.maxStepLevel);
    all.setAttributeValue<bool>("DISPLAY_ALL_EVAL", s.allEval);
    all.setAttributeValue<bool>("DISPLAY_INFEASIBLE", s.infeasible);
    all.setAttributeValue<bool>("DISPLAY_UNSUCCESSFUL", s.unsuccessful);
    all.setAttributeValue<ArrayOfString>("STATS_FILE", ArrayOfString(s.statsFile, " "));
    all.setAttributeValue<ArrayOfString>("DISPLAY_STATS", ArrayOfString(s.displayStats, " "));
    // Granularity is set only when a test gives one, so otherwise the default solution format
    // stays in force.
    if (!s.granularity.empty())
    {
        // SOL_FORMAT is derived from it: the number of decimals per variable.
        all.set_GRANULARITY(QarnoTest::makeArray(s.granularity));
    }
    {
        // The run checks speak about granular variables; not our business.
        StreamCapture quiet(std::cout);
        // Runs inside the capture, so whatever checkAndComply prints never mixes with the screen
        // text the tests compare. The display parameters are read only after it has run.
        all.checkAndComply();
    }
    return all.get_display_params();
}

void initQueue(const Settings& s)
{
    // Each call starts a new run of the single queue. TwoRunsInOneProcess shows that a second call
    // truncates the statistics file and resets the column widths, while queued records and the
    // header count carry over.
    OutputQueue::getInstance()->initParameters(checkedDisplay(s));
}

/// One record of a layout table.
struct Rec
{
    OutputLevel level;
    std::vector<std::string> lines;
    // With start, the record's lines end in " {" and later records sit four blanks deeper. With
    // end, they begin with "} " one level up. With both, the block closes and a new one opens,
    // giving "} Next {".
    bool start;
    bool end;
};

// Every record goes through the static Add with "Step" as its origin, its lines copied in order,
// so a two-line record stays one queue element with two lines.
void addAll(const std::vector<Rec>& records)
{
    for (const Rec& r : records)
    {
        ArrayOfString lines;
        for (const std::string& line : r.lines)
        {
            lines.add(line);
        }
        OutputQueue::Add(OutputInfo("Step", lines, r.level, r.start, r.end));
    }
}

// Neither flag is set, so the record prints at the current depth without braces.
Rec normal(const std::string& text)
{
    return {OutputLevel::LEVEL_NORMAL, {text}, false, false};
}
Rec blockOpen(const std::string& text)
{
    return {OutputLevel::LEVEL_NORMAL, {text}, true, false};
}
Rec blockClose(const std::string& text)
{
    return {OutputLevel::LEVEL_NORMAL, {text}, false, true};
}

/// One evaluation to report: feasible (h 0) unless told otherwise; NaN
/// leaves a value undefined.
std::unique_ptr<StatsInfo> makeStats(size_t bbe, double obj, double h = 0.0, bool success = false)
{
    auto stats = std::make_unique<StatsInfo>();
    stats->setBBE(bbe);
    // x == x is false only for NaN, so a NaN argument skips the setter and the field stays as a
    // fresh StatsInfo has it. The same holds for h below.
    if (obj == obj)
    {
        stats->setObj(obj);
    }
    if (h == h)
    {
        stats->setConsH(h);
    }
    // A success shows even when DISPLAY_UNSUCCESSFUL is false, and its screen line then ends in
    // "*".
    stats->setSuccess(success);
    return stats;
}

/// A statistics record as the evaluation queue makes it.
OutputInfo statsRecord(std::unique_ptr<StatsInfo> stats)
{
    // LEVEL_STATS is the level whose records turn into statistics lines on the screen and in the
    // statistics file.
    OutputInfo info("EvaluatorControl", "Evaluated point", OutputLevel::LEVEL_STATS);
    info.setStatsInfo(std::move(stats));
    return info;
}

/// The text without the column layout: runs of blanks become one blank,
/// blanks at a line start or end and next to a tab go.
std::string squeezed(const std::string& text)
{
    // Example: "  1   2.5 \n" becomes "1 2.5\n". The leading blanks are dropped while out is
    // empty, the later blanks of the run follow a blank, and the blank before the newline is
    // popped when the newline arrives.
    std::string out;
    for (char ch : text)
    {
        // A blank is dropped at the start of the text and after a blank, a tab or a newline, so
        // columns padded to width collapse to single blanks.
        if (ch == ' ' &&
            (out.empty() || out.back() == ' ' || out.back() == '\t' || out.back() == '\n'))
        {
            continue;
        }
        // A blank already kept is removed when a tab or newline follows it, so tab-separated file
        // lines and line ends come out without stray blanks.
        if ((ch == '\t' || ch == '\n') && !out.empty() && out.back() == ' ')
        {
            out.pop_back();
        }
        out += ch;
    }
    // The last blank of a text that ends without a newline goes too.
    if (!out.empty() && out.back() == ' ')
    {
        out.pop_back();
    }
    return out;
}

std::string fileText(const std::string& name)
{
    std::ifstream in(name);
    std::ostringstream oss;
    // An empty file gives "", which the tests take as nothing written to it.
    oss << in.rdbuf();
    return oss.str();
}

/// A text whose conversion counts how often it is made.
struct CountingText
{
    // Mutable so the const toString can count. The count tells whether the queue built the text at
    // all.
    mutable int conversions = 0;
    std::string toString() const
    {
        ++conversions;
        return "expensive debug text";
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Levels
// ---------------------------------------------------------------------------

TEST(OutputQueueLevels, DisplayDegreeChoosesTheLevelsShown)
{
    ProcessStateGuard guard;
    const struct
    {
        int degree;
        OutputLevel maxLevel;
        // Each shown message is its level's int value, so "1 2 3 4 6" at degree 2 are ERROR to
        // NORMAL. At degree 5, the line "Output all 9 elements." counts the eight level messages
        // plus the statistics text.
        const char* shown; // the levels whose message is shown, in queue order
    } cases[] = {
        {0, OutputLevel::LEVEL_NONE, ""},
        {1, OutputLevel::LEVEL_VERY_HIGH, "1 2 "},
        {2, OutputLevel::LEVEL_NORMAL, "1 2 3 4 6 "},
        {3, OutputLevel::LEVEL_INFO, "1 2 3 4 6 7 "},
        {4, OutputLevel::LEVEL_DEBUG, "1 2 3 4 6 7 9 "},
        {5, OutputLevel::LEVEL_FULL_DEBUG, "Output all 9 elements.|1 2 3 4 6 7 9 10 "},
    };
    const OutputLevel levels[] = {OutputLevel::LEVEL_ERROR,   OutputLevel::LEVEL_VERY_HIGH,
                                  OutputLevel::LEVEL_WARNING, OutputLevel::LEVEL_HIGH,
                                  OutputLevel::LEVEL_NORMAL,  OutputLevel::LEVEL_INFO,
                                  OutputLevel::LEVEL_DEBUG,   OutputLevel::LEVEL_FULL_DEBUG};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("degree " + std::to_string(c.degree));
        // Each degree starts from the load state, so the level set by the previous case cannot
        // show through.
        ProcessStateGuard::resetToLoadState();
        initQueue(atDegree(c.degree));
        auto& queue = OutputQueue::getInstance();
        EXPECT_EQ(c.maxLevel, queue->getMaxLevel());

        StreamCapture out(std::cout);
        for (OutputLevel level : levels)
        {
            // goodLevel agrees with comparing the level to the maximum with <=, for every listed
            // level at every degree.
            EXPECT_EQ(level <= c.maxLevel, queue->goodLevel(level));
            queue->add(std::to_string(static_cast<int>(level)), level);
        }
        // A plain text at the statistics level never shows: only its
        // statistics line would.
        queue->add("stats text", OutputLevel::LEVEL_STATS);
        queue->flush();

        std::string shown;
        for (const std::string& line : linesOf(out.text()))
        {
            // rfind at position 0 matches only at the start, so it is a prefix test. The "Output
            // all" line is followed by "|" and every other line by a blank.
            shown += (line.rfind("Output all", 0) == 0) ? line + "|" : line + " ";
        }
        EXPECT_EQ(c.shown, shown);
    }
}

TEST(OutputQueueLevels, UnknownDegreeIsReportedAndShowsNormalMessages)
{
    ProcessStateGuard guard;
    // -1 lies below, and 6 and 42 lie above, the degrees 0 to 5 that the previous test covers.
    const int degrees[] = {-1, 6, 42};
    for (int degree : degrees)
    {
        SCOPED_TRACE(degree);
        auto& queue = OutputQueue::getInstance();
        // Degree 0 comes first, so LEVEL_NORMAL afterwards can only come from the fallback for the
        // unknown degree, not from a degree left set before.
        queue->setDisplayDegree(0);
        CerrCapture err;
        queue->setDisplayDegree(degree);
        EXPECT_EQ("Unrecognized display degree to set: " + std::to_string(degree) + "\n",
                  err.text());
        EXPECT_EQ(OutputLevel::LEVEL_NORMAL, queue->getMaxLevel());
    }
}

TEST(OutputQueueLevels, HiddenDebugMessageIsNeverFormatted)
{
    ProcessStateGuard guard;
    const struct
    {
        int degree;
        int conversions;
        const char* shown;
    } cases[] = {
        {0, 0, ""},
        {2, 0, ""},
        {4, 1, "expensive debug text\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.degree);
        ProcessStateGuard::resetToLoadState();
        initQueue(atDegree(c.degree));
        CountingText text;
        StreamCapture out(std::cout);
        // The lambda runs only when LEVEL_DEBUG is shown. It never runs at degrees 0 and 2 and
        // runs once at degree 4, where its text is flushed like a plain message.
        OutputQueue::addIfShown(OutputLevel::LEVEL_DEBUG, [&text] { return text.toString(); });
        OutputQueue::getInstance()->flush();
        EXPECT_EQ(c.conversions, text.conversions);
        EXPECT_EQ(c.shown, out.text());
    }
}

TEST(OutputQueueLevels, StatisticsReachTheStatsFileAtDegreeZero)
{
    ProcessStateGuard guard;
    TempDir dir;
    Settings s = atDegree(0);
    // The file holds the columns BBE and OBJ, so the record with BBE 1 and objective 2.5 becomes
    // the file line "1 2.5" once the blanks are squeezed.
    s.statsFile = dir.file("stats.txt") + " BBE OBJ";
    initQueue(s);
    auto& queue = OutputQueue::getInstance();

    // Levels up to the statistics level pass for the file's sake; the
    // display still shows nothing.
    EXPECT_TRUE(queue->goodLevel(OutputLevel::LEVEL_ERROR));
    // LEVEL_STATS passes even though degree 0 shows nothing, because the stats file needs its
    // records. LEVEL_NORMAL is refused, so only levels up to the statistics level go through.
    EXPECT_TRUE(queue->goodLevel(OutputLevel::LEVEL_STATS));
    EXPECT_FALSE(queue->goodLevel(OutputLevel::LEVEL_NORMAL));

    StreamCapture out(std::cout);
    OutputQueue::Add(statsRecord(makeStats(1, 2.5)));
    // In the file as soon as it is added, as the evaluation ends.
    EXPECT_EQ("1 2.5\n", squeezed(fileText(dir.file("stats.txt"))));
    queue->add("an error", OutputLevel::LEVEL_ERROR);
    queue->flush();
    // The error passed goodLevel yet never reaches the screen at degree 0, and the flush leaves
    // the file as Add wrote it.
    EXPECT_EQ("", out.text());
    EXPECT_EQ("1 2.5\n", squeezed(fileText(dir.file("stats.txt"))));
}

// ---------------------------------------------------------------------------
// Blocks and indentation
// ---------------------------------------------------------------------------

TEST(OutputQueueBlocks, NestedBlocksIndentFourBlanksPerLevel)
{
    ProcessStateGuard guard;
    // At degree 2, LEVEL_INFO records are hidden, and so are their start and end flags: the
    // "hidden block flags" case shows no indentation.
    const Rec hiddenOpen{OutputLevel::LEVEL_INFO, {"hidden start"}, true, false};
    const Rec hiddenClose{OutputLevel::LEVEL_INFO, {"hidden end"}, false, true};
    const struct
    {
        const char* name;
        std::vector<Rec> records;
        // In "block of several lines", every line of a start record gets " {" and every line of an
        // end record gets "} ". The depth changes once per record, so "two {" is not indented and
        // "} three" sits at depth 0.
        const char* expected;
    } cases[] = {
        {"nested",
         {blockOpen("Start A"), normal("a"), blockOpen("Start B"),
          Rec{OutputLevel::LEVEL_WARNING, {"b1", "b2"}, false, false}, blockClose("End B"),
          normal("a again"), blockClose("End A"), normal("top")},
         "Start A {\n"
         "    a\n"
         "    Start B {\n"
         "        b1\n"
         "        b2\n"
         "    } End B\n"
         "    a again\n"
         "} End A\n"
         "top\n"},
        {"close and open at once",
         {blockOpen("First"), normal("x"), Rec{OutputLevel::LEVEL_NORMAL, {"Next"}, true, true},
          normal("y"), blockClose("Last")},
         "First {\n"
         "    x\n"
         "} Next {\n"
         "    y\n"
         "} Last\n"},
        {"hidden block flags have no effect",
         {hiddenOpen, normal("not indented"), hiddenClose, normal("still not indented")},
         "not indented\n"
         "still not indented\n"},
        {"block of several lines",
         {Rec{OutputLevel::LEVEL_NORMAL, {"one", "two"}, true, false},
          Rec{OutputLevel::LEVEL_NORMAL, {"three", "four"}, false, true}},
         "one {\n"
         "two {\n"
         "} three\n"
         "} four\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard::resetToLoadState();
        initQueue(atDegree(2));
        StreamCapture out(std::cout);
        addAll(c.records);
        OutputQueue::getInstance()->flush();
        EXPECT_EQ(c.expected, out.text());
        // Balanced starts and ends bring the depth back to 0 after each case.
        EXPECT_EQ(0, OutputQueue::getInstance()->getIndentLevel());
    }
}

TEST(OutputQueueBlocks, DeepBlocksAreCutWithALineOfDots)
{
    ProcessStateGuard guard;
    // Eight blanks are depth 2 times four, followed by forty dots.
    const std::string cutLine = std::string(8, ' ') + std::string(40, '.') + "\n";

    // With MAX_DISPLAY_STEP_LEVEL 1, every record shown at depth 2 becomes
    // one line of dots (a record of two lines too), deeper records show
    // nothing, and the depth still follows every block start and end.
    Settings s = atDegree(2);
    // Trace with 1 as the limit. "A {" at depth 0 and "B {" at depth 1 show. The start of C, the
    // end of C and the two-line record b1 b2 all sit at depth 2 and give the three cut lines. c,
    // c1 c2, D and d sit deeper and give none.
    s.maxStepLevel = 1;
    initQueue(s);
    StreamCapture out(std::cout);
    addAll({blockOpen("A"), blockOpen("B"), blockOpen("C"), normal("c"),
            Rec{OutputLevel::LEVEL_NORMAL, {"c1", "c2"}, false, false}, blockOpen("D"), normal("d"),
            blockClose("D"), blockClose("C"),
            Rec{OutputLevel::LEVEL_NORMAL, {"b1", "b2"}, false, false}, blockClose("B"),
            blockClose("A"), normal("top")});
    OutputQueue::getInstance()->flush();
    EXPECT_EQ("A {\n"
              "    B {\n" +
                  cutLine + cutLine + cutLine +
                  "    } B\n"
                  "} A\n"
                  "top\n",
              out.text());
    // The depth is back at 0 although most starts and ends were cut, so the count went on through
    // them.
    EXPECT_EQ(0, OutputQueue::getInstance()->getIndentLevel());
}

TEST(OutputQueueBlocks, BeforeInitialisationBlocksDeeperThanTwentyAreCut)
{
    ProcessStateGuard guard;
    StreamCapture out(std::cout);
    std::vector<Rec> records;
    // The 22 starts L0 to L21, with no ends, plus "deepest" make the 23 queued elements counted by
    // the "Output all" line.
    for (int i = 0; i < 22; ++i)
    {
        records.push_back(blockOpen("L" + std::to_string(i)));
    }
    records.push_back(normal("deepest"));
    addAll(records);
    OutputQueue::getInstance()->flush();

    const std::vector<std::string> lines = linesOf(out.text());
    // L0 to L20 are shown, L21 (depth 21) is cut, "deepest" shows nothing.
    ASSERT_EQ(23u, lines.size());
    EXPECT_EQ("Output all 23 elements.", lines[0]);
    // L20 at depth 20 is indented 80 blanks. L21 at depth 21 becomes the dotted line indented 84.
    EXPECT_EQ(std::string(80, ' ') + "L20 {", lines[21]);
    EXPECT_EQ(std::string(84, ' ') + std::string(40, '.'), lines[22]);
    // No block was closed, so the depth stays at 22 after the flush.
    EXPECT_EQ(22, OutputQueue::getInstance()->getIndentLevel());
}

TEST(OutputQueueBlocks, MoreEndsThanStartsIsReportedOnceAndNothingIsShownTwice)
{
    ProcessStateGuard guard;
    initQueue(atDegree(2));
    auto& queue = OutputQueue::getInstance();
    StreamCapture out(std::cout);
    addAll({blockOpen("A"), blockClose("End A"), normal("shown once"), blockClose("stray end"),
            normal("after")});

    // The flush throws at the stray end. What came before it is already on the screen.
    EXPECT_EQ("OutputQueue has more block ends than block starts.",
              messageOf([&] { queue->flush(); }));
    EXPECT_EQ("A {\n} End A\nshown once\n", out.text());
    EXPECT_EQ(0, queue->getIndentLevel());

    // The next flush goes on with what came after the faulty record.
    queue->flush();
    EXPECT_EQ("A {\n} End A\nshown once\nafter\n", out.text());
    EXPECT_EQ("(no exception)", messageOf([&] { queue->flush(); }));
}

TEST(OutputQueueDeathTest, FlushAtProcessEndReportsInsteadOfThrowing)
{
    ProcessStateGuard guard;
    // The instance is destroyed with the process; its flush meets a stray
    // block end. The process must still end normally.
    EXPECT_EXIT(
        {
            std::cout.rdbuf(nullptr); // the child's display is of no interest
            OutputQueue::getInstance()->add(
                OutputInfo("Step", "stray end", OutputLevel::LEVEL_NORMAL, false, true));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "OutputQueue has more block ends than block starts\\.");
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TEST(OutputQueueLifecycle, OutputAllElementsOnlyWhileEverythingIsShown)
{
    ProcessStateGuard guard;
    const struct
    {
        const char* name;
        int degree; // -1: before initParameters
        const char* expected;
    } cases[] = {
        {"before initialisation", -1, "Output all 3 elements.\none\ntwo\nthree\n"},
        {"degree 5", 5, "Output all 3 elements.\none\ntwo\nthree\n"},
        {"degree 4", 4, "one\ntwo\nthree\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard::resetToLoadState();
        // Before initParameters and at degree 5, the flush opens with "Output all 3 elements."; at
        // degree 4 it does not.
        if (c.degree >= 0)
        {
            initQueue(atDegree(c.degree));
        }
        StreamCapture out(std::cout);
        auto& queue = OutputQueue::getInstance();
        queue->flush(); // an empty queue writes nothing
        addAll({normal("one"), normal("two"), normal("three")});
        queue->flush();
        EXPECT_EQ(c.expected, out.text());
    }
}

TEST(OutputQueueLifecycle, InitParametersNeedsDisplayParameters)
{
    ProcessStateGuard guard;
    // Init with a null pointer throws with this message.
    EXPECT_EQ("OutputQueue::initParameters: Display Parameters are NULL",
              messageOf([] { OutputQueue::getInstance()->initParameters(nullptr); }));
}

TEST(OutputQueueLifecycle, StatisticsNeedDisplayParameters)
{
    ProcessStateGuard guard;
    auto& queue = OutputQueue::getInstance();
    const auto stats = makeStats(1, 2.0);
    EXPECT_EQ("OutputQueue: Display Parameters are NULL",
              messageOf([&] { queue->flushStatsToStdout(stats.get()); }));
    // A null record returns without throwing even before initialisation. A real one throws, since
    // there are no display parameters to format it with.
    EXPECT_EQ("(no exception)", messageOf([&] { queue->flushStatsToStdout(nullptr); }));
}

TEST(OutputQueueLifecycle, AddMsgAndSolUsesTheSolutionFormatOfTheQueue)
{
    ProcessStateGuard guard;
    const Point sol = []
    {
        Point p(2);
        p[0] = 1.23456;
        p[1] = -2.0;
        return p;
    }();

    OutputInfo info("Mads", "", OutputLevel::LEVEL_HIGH);
    EXPECT_EQ("OutputQueue: Display Parameters are NULL",
              messageOf([&] { info.addMsgAndSol("Best feasible solution:     ", sol); }));
    EXPECT_EQ(1u, info.getMsg().size());

    Settings s = atDegree(2);
    // Granularity 0.01 gives two decimals and 1.0 gives none, so 1.23456 prints as 1.23 and -2.0
    // as -2.
    s.granularity = {0.01, 1.0};
    initQueue(s);
    info.addMsgAndSol("Best feasible solution:     ", sol);
    ASSERT_EQ(2u, info.getMsg().size());
    const std::string line = info.getMsg()[1];
    // The prefix is kept exactly, blanks included, and the coordinates follow inside "( ".
    EXPECT_EQ(0u, line.find("Best feasible solution:     ( ")) << line;
    // Two decimals for the first coordinate, none for the second.
    EXPECT_EQ("Best feasible solution: ( 1.23 -2 )", squeezed(line));
}

TEST(OutputQueueLifecycle, TwoRunsInOneProcess)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string statsName = dir.file("stats.txt");
    Settings s = atDegree(2);
    s.header = 3;
    // The file's only column is BBE, so its lines are "1" to "4" while the screen shows BBE and
    // OBJ.
    s.statsFile = statsName + " BBE";
    auto& queue = OutputQueue::getInstance();

    StreamCapture out(std::cout);
    initQueue(s);
    for (size_t bbe = 1; bbe <= 4; ++bbe)
    {
        OutputQueue::Add(statsRecord(makeStats(bbe, 100.0 * static_cast<double>(bbe))));
    }
    queue->flush();
    // Added after the flush, this message is still queued when the second initQueue runs.
    queue->add("left by the first run", OutputLevel::LEVEL_NORMAL);
    EXPECT_EQ("1\n2\n3\n4\n", fileText(statsName));
    // 400 takes three characters, so the objective column is at least that wide after the first
    // run.
    EXPECT_LE(3u, queue->getObjWidth()); // widened by "400"

    // The second run shows what the first left, truncates the statistics
    // file, starts the widths again from OBJ_WIDTH and goes on with the
    // header rhythm: its lines are the 5th and 6th of the process, so the
    // header comes back before the 7th.
    initQueue(s);
    // The second run truncates the file at init, before any record reaches it.
    EXPECT_EQ("", fileText(statsName));
    EXPECT_EQ(0u, queue->getObjWidth()); // OBJ_WIDTH
    for (size_t bbe = 1; bbe <= 3; ++bbe)
    {
        OutputQueue::Add(statsRecord(makeStats(bbe, 7.0)));
    }
    queue->flush();
    EXPECT_EQ("1\n2\n3\n", fileText(statsName));
    EXPECT_EQ(7u, queue->getStatsLineCount());

    EXPECT_EQ("BBE OBJ\n"
              "1 100\n"
              "2 200\n"
              "3 300\n"
              "\n"
              "BBE OBJ\n"
              "4 400\n"
              "left by the first run\n"
              "1 7\n"
              "2 7\n"
              "\n"
              "BBE OBJ\n"
              "3 7\n",
              squeezed(out.text()));
}

// ---------------------------------------------------------------------------
// Statistics lines
// ---------------------------------------------------------------------------

TEST(OutputQueueStats, HeaderRhythm)
{
    ProcessStateGuard guard;
    const struct
    {
        const char* name;
        int degree;
        size_t header;
        size_t nbLines;
        // 0 means the header comes only at the start. INF, degree 3 and degree 4 give no header at
        // all.
        std::vector<size_t> headerBefore; // 0-based line numbers
    } cases[] = {
        {"every 40 lines", 2, 40, 81, {0, 40, 80}}, {"every 3 lines", 2, 3, 7, {0, 3, 6}},
        {"every line", 2, 1, 3, {0, 1, 2}},         {"0: once", 2, 0, 5, {0}},
        {"INF: never", 2, INF_SIZE_T, 5, {}},       {"degree 3: never", 3, 2, 5, {}},
        {"degree 4: never", 4, 2, 5, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard::resetToLoadState();
        Settings s = atDegree(c.degree);
        s.header = c.header;
        initQueue(s);
        StreamCapture out(std::cout);
        for (size_t i = 0; i < c.nbLines; ++i)
        {
            OutputQueue::Add(statsRecord(makeStats(i + 1, 1.0)));
        }
        OutputQueue::getInstance()->flush();

        // H header, E empty line, L statistics line.
        std::string expected;
        size_t h = 0;
        for (size_t i = 0; i < c.nbLines; ++i)
        {
            if (h < c.headerBefore.size() && c.headerBefore[h] == i)
            {
                expected += (i == 0) ? "H" : "EH";
                ++h;
            }
            expected += "L";
        }
        std::string kinds;
        for (const std::string& line : linesOf(out.text()))
        {
            // Any non-empty line other than the header counts as a statistics line.
            kinds += line.empty() ? "E" : (line == "BBE OBJ" ? "H" : "L");
        }
        EXPECT_EQ(expected, kinds);
    }
}

TEST(OutputQueueStats, DisplayFlagsFilterScreenAndFile)
{
    ProcessStateGuard guard;
    const struct
    {
        const char* name;
        bool allEval;
        bool infeasible;
        bool unsuccessful;
        size_t bbe;
        double obj;
        double h;
        bool success;
        bool onScreen;
        bool inFile;
    } cases[] = {
        {"feasible", false, false, true, 5, 1.0, 0.0, false, true, true},
        {"unsuccessful hidden", false, false, false, 5, 1.0, 0.0, false, false, false},
        {"success passes", false, false, false, 5, 1.0, 0.0, true, true, true},
        {"first evaluation always", false, false, false, 1, 1.0, 3.0, false, true, true},
        {"all eval: screen only", true, false, false, 5, 1.0, 0.0, false, true, false},
        {"infeasible hidden", false, false, true, 5, 1.0, 0.5, false, false, false},
        {"infeasible shown", false, true, true, 5, 1.0, 0.5, false, true, true},
        {"h below the tolerance is feasible", false, false, true, 5, 1.0, 1e-14, false, true, true},
        {"undefined h is not feasible", false, false, true, 5, 1.0, UNDEF, false, false, false},
        {"undefined objective", false, true, true, 1, UNDEF, 0.0, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard::resetToLoadState();
        TempDir dir;
        Settings s = atDegree(2);
        s.allEval = c.allEval;
        s.infeasible = c.infeasible;
        s.unsuccessful = c.unsuccessful;
        // With no header, the screen text is empty exactly when the statistics line is hidden.
        s.header = INF_SIZE_T;
        s.statsFile = dir.file("stats.txt") + " BBE";
        initQueue(s);
        StreamCapture out(std::cout);
        // BBE 1 shows even when infeasible and unsuccessful. DISPLAY_ALL_EVAL adds the line to the
        // screen only. An h of 1e-14 counts as feasible. An undefined h or objective keeps the
        // line off both screen and file.
        OutputQueue::Add(statsRecord(makeStats(c.bbe, c.obj, c.h, c.success)));
        OutputQueue::getInstance()->flush();
        EXPECT_EQ(c.onScreen, !out.text().empty()) << out.text();
        EXPECT_EQ(c.inFile, !fileText(dir.file("stats.txt")).empty());
        // The line count follows the screen only, not the file.
        EXPECT_EQ(c.onScreen ? 1u : 0u, OutputQueue::getInstance()->getStatsLineCount());
    }
}

TEST(OutputQueueStats, StatsFileHasShortestNumbersAndNoHeaderMarkOrComment)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string statsName = dir.file("stats.txt");
    Settings s = atDegree(2);
    // The file's columns are BBE, the solution in parentheses, and OBJ. The file separates them
    // with tabs, as in "1\t( 0.1 2 )\t0.1", while the screen keeps DISPLAY_STATS.
    s.statsFile = statsName + " BBE ( SOL ) OBJ";
    s.displayStats = "BBE OBJ";
    s.granularity = {0.01, 0.01};
    initQueue(s);

    auto stats = makeStats(1, 0.1, 0.0, true);
    Point sol(2);
    sol[0] = 0.1;
    sol[1] = 2.0;
    stats->setSol(sol);
    stats->setComment("(comment)");

    StreamCapture out(std::cout);
    OutputQueue::Add(statsRecord(std::move(stats)));
    OutputQueue::getInstance()->flush();

    // The screen: header, the objective at the solution format's precision,
    // the comment and the success mark.
    EXPECT_EQ("BBE OBJ\n1 0.1 (comment) *\n", squeezed(out.text()));
    // The file: each number in the shortest text that reads back as it,
    // nothing else (before, "0.10000000000000000555").
    EXPECT_EQ("1\t( 0.1 2 )\t0.1\n", fileText(statsName));
}

TEST(OutputQueueStats, ColumnsOnlyGrow)
{
    ProcessStateGuard guard;
    Settings s = atDegree(2);
    s.header = INF_SIZE_T;
    // The columns come in this order with no decimals from granularity 1.0, so lines read OBJ,
    // CONS_H, BBE, as in "12345 678 2".
    s.displayStats = "OBJ CONS_H BBE";
    // DISPLAY_INFEASIBLE lets these records show, since all of them have an h above zero.
    s.infeasible = true;
    s.granularity = {1.0, 1.0};
    initQueue(s);
    StreamCapture out(std::cout);
    OutputQueue::Add(statsRecord(makeStats(1, 1.0, 2.0)));
    OutputQueue::Add(statsRecord(makeStats(2, 12345.0, 678.0)));
    OutputQueue::Add(statsRecord(makeStats(3, 1.0, 2.0)));
    OutputQueue::getInstance()->flush();

    const std::vector<std::string> lines = linesOf(out.text());
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("1 2 1\n12345 678 2\n1 2 3\n", squeezed(out.text()));
    // The wide record widens the columns for good: the narrow record after
    // it lines up with it, right-aligned.
    // After the wide record the narrow one keeps its columns, right-aligned.
    EXPECT_EQ("12345 678 2", lines[1]);
    // The objective column keeps width 5 and the h column width 3 from the second record, so 1 and
    // 2 are padded to "    1" and "  2".
    EXPECT_EQ("    1   2 3", lines[2]);
    EXPECT_EQ(5u, OutputQueue::getInstance()->getObjWidth());
    EXPECT_EQ(3u, OutputQueue::getInstance()->getHWidth());
}

TEST(OutputQueueStats, UnopenableStatsFileIsReportedAndTheRunGoesOn)
{
    ProcessStateGuard guard;
    TempDir dir;
    // The directory no-such-dir is never made, so the file cannot be opened.
    const std::string statsName = dir.file("no-such-dir/stats.txt");
    Settings s = atDegree(2);
    s.header = INF_SIZE_T;
    s.statsFile = statsName + " BBE OBJ";

    CerrCapture err;
    StreamCapture out(std::cout);
    // Init does not throw. It prints one warning on the standard error, and getStatsFileName still
    // reports the name.
    EXPECT_EQ("(no exception)", messageOf([&] { initQueue(s); }));
    EXPECT_EQ("Warning: could not open stats file " + statsName + "\n", err.text());
    EXPECT_EQ(statsName, OutputQueue::getInstance()->getStatsFileName());

    OutputQueue::Add(statsRecord(makeStats(1, 3.0)));
    EXPECT_EQ("(no exception)", messageOf([] { OutputQueue::getInstance()->flush(); }));
    // The screen line still comes out, with no header since DISPLAY_HEADER is INF.
    EXPECT_EQ("1 3\n", squeezed(out.text()));
}
