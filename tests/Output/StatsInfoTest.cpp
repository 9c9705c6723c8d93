// Statistics lines: the keywords and their texts, the words of a format with
// their display formats, the line for each keyword, the separators, the
// alignment of the objective and h columns, the comment, the success mark,
// the header and the display filters.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Output/DisplayStatsType.hpp"
#include "Output/StatsInfo.hpp"
#include "Util/ArrayOfString.hpp"
#include "Util/Utils.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::makeArray;
using QarnoTest::ProcessStateGuard;
using QarnoTest::UNDEF;
using QarnoTest::wordsOf;

namespace
{

// Builds the ArrayOfString of format words from text, with a blank as the separator argument;
// every test turns its format string into words through here before calling display,
// displayForFile or displayHeader.
ArrayOfString words(const std::string& text)
{
    return ArrayOfString(text, " ");
}

/// One evaluation with every field set, counters above 1000 included.
StatsInfo filledRecord()
{
    // Each counter gets a different number so that an output line shows which setter fed which
    // column, as BBE 1234 against EVAL 1300; the four-digit values are the ones a grouping locale
    // would split, as NumbersIgnoreTheProgramLocale checks.
    StatsInfo stats;
    stats.setObj(3.14159);
    stats.setConsH(0.5);
    stats.setHMax(2.0);
    stats.setBBE(1234);
    stats.setFeasBBE(1001);
    stats.setInfBBE(233);
    stats.setRelSucc(14);
    stats.setPhaseOneSucc(15);
    stats.setAlgoBBE(6);
    stats.setBlkEva(1100);
    stats.setBlkSize(8);
    // The text holds a double blank, and the tests expect it back with both blanks, so the BBO
    // column writes the stored text as it stands.
    stats.setBBO("3.14159  0.5 fail");
    stats.setEval(1300);
    stats.setCacheHits(66);
    stats.setCacheSize(1240);
    stats.setIterNum(17);
    stats.setTime(3);
    // Both mesh indices are undefined, so MESH_INDEX shows "- -": one dash per coordinate.
    stats.setMeshIndex(makeArray({UNDEF, UNDEF}));
    stats.setMeshSize(makeArray({0.5, 0.125}));
    stats.setFrameSize(makeArray({1, 2}));
    stats.setLap(21);
    stats.setSgte(22);
    stats.setTotalSgte(23);
    // The solution has two coordinates, which is why most solution formats in the tests have two
    // entries, one precision per coordinate.
    stats.setSol(Point(makeArray({1.25, -2.5})));
    stats.setThreadAlgo(0);
    stats.setThreadNum(3);
    stats.setSuccess(true);
    stats.setComment("(Phase One)");
    stats.setGenStep("Poll");
    // The SUCCESS_TYPE column shows this value as "Full success (dominating)".
    stats.setSuccessType(SuccessType::FULL_SUCCESS);
    return stats;
}

/// Decimal comma and digit grouping, as a program's locale may have them.
class CommaNumpunct : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The grouping string "\3" asks for groups of three digits, so a stream imbued with this facet
    // would write 1234 as "1.234" and 0.5 as "0,5".
    std::string do_grouping() const override { return "\3"; }
};

/// Installs a global locale with a decimal comma and grouping for its life.
class CommaLocale
{
public:
    // std::locale::global returns the locale it replaces, which is kept in _previous. The new
    // locale copies the classic one and swaps in only the numpunct facet; a facet built with the
    // default reference count of 0 is owned and deleted by the locale.
    CommaLocale()
        : _previous(std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct)))
    {
    }
    // Restoring the previous global locale here keeps the comma locale from leaking into tests
    // that run later in the same process.
    ~CommaLocale() { std::locale::global(_previous); }
    // Copying is deleted, so only one object restores the saved locale, and it does so once.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    std::locale _previous;
};

} // namespace

TEST(StatsInfo, KeywordTextsAndTheWordsRead)
{
    ProcessStateGuard guard;
    // DELTA_M and DELTA_F have texts of their own but read as the columns
    // they stand for.
    const struct
    {
        DisplayStatsType type;
        const char* text;
        DisplayStatsType read;
    } cases[] = {
        {DisplayStatsType::OBJ, "OBJ", DisplayStatsType::OBJ},
        {DisplayStatsType::CONS_H, "CONS_H", DisplayStatsType::CONS_H},
        {DisplayStatsType::H_MAX, "H_MAX", DisplayStatsType::H_MAX},
        {DisplayStatsType::BBE, "BBE", DisplayStatsType::BBE},
        {DisplayStatsType::FEAS_BBE, "FEAS_BBE", DisplayStatsType::FEAS_BBE},
        {DisplayStatsType::INF_BBE, "INF_BBE", DisplayStatsType::INF_BBE},
        {DisplayStatsType::ALGO_BBE, "ALGO_BBE", DisplayStatsType::ALGO_BBE},
        {DisplayStatsType::BLK_EVA, "BLK_EVA", DisplayStatsType::BLK_EVA},
        {DisplayStatsType::BLK_SIZE, "BLK_SIZE", DisplayStatsType::BLK_SIZE},
        {DisplayStatsType::LAP, "LAP", DisplayStatsType::LAP},
        {DisplayStatsType::SGTE, "SGTE", DisplayStatsType::SGTE},
        {DisplayStatsType::TOTAL_SGTE, "TOTAL_SGTE", DisplayStatsType::TOTAL_SGTE},
        {DisplayStatsType::BBO, "BBO", DisplayStatsType::BBO},
        {DisplayStatsType::EVAL, "EVAL", DisplayStatsType::EVAL},
        {DisplayStatsType::REL_SUCC, "REL_SUCC", DisplayStatsType::REL_SUCC},
        {DisplayStatsType::PHASE_ONE_SUCC, "PHASE_ONE_SUCC", DisplayStatsType::PHASE_ONE_SUCC},
        {DisplayStatsType::CACHE_HITS, "CACHE_HITS", DisplayStatsType::CACHE_HITS},
        {DisplayStatsType::CACHE_SIZE, "CACHE_SIZE", DisplayStatsType::CACHE_SIZE},
        {DisplayStatsType::ITER_NUM, "ITER_NUM", DisplayStatsType::ITER_NUM},
        {DisplayStatsType::TIME, "TIME", DisplayStatsType::TIME},
        {DisplayStatsType::MESH_INDEX, "MESH_INDEX", DisplayStatsType::MESH_INDEX},
        {DisplayStatsType::MESH_SIZE, "MESH_SIZE", DisplayStatsType::MESH_SIZE},
        {DisplayStatsType::DELTA_M, "DELTA_M", DisplayStatsType::MESH_SIZE},
        {DisplayStatsType::FRAME_SIZE, "FRAME_SIZE", DisplayStatsType::FRAME_SIZE},
        {DisplayStatsType::DELTA_F, "DELTA_F", DisplayStatsType::FRAME_SIZE},
        {DisplayStatsType::SOL, "SOL", DisplayStatsType::SOL},
        {DisplayStatsType::THREAD_ALGO, "THREAD_ALGO", DisplayStatsType::THREAD_ALGO},
        {DisplayStatsType::THREAD_NUM, "THREAD_NUM", DisplayStatsType::THREAD_NUM},
        {DisplayStatsType::GEN_STEP, "GEN_STEP", DisplayStatsType::GEN_STEP},
        {DisplayStatsType::SUCCESS_TYPE, "SUCCESS_TYPE", DisplayStatsType::SUCCESS_TYPE},
        {DisplayStatsType::USER, "USER", DisplayStatsType::USER},
    };
    // value counts the rows, so the rows must stay in the enum's order. Each enumerator's integer
    // must equal its row index, from 0 for OBJ to 30 for USER.
    int value = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value++, static_cast<int>(c.type));
        EXPECT_EQ(c.text, StatsInfo::displayStatsTypeToString(c.type));
        // format starts non-empty, so the next check proves that reading a bare keyword clears the
        // format it returns instead of leaving the old text.
        std::string format = "stale";
        EXPECT_EQ(c.read, StatsInfo::stringToDisplayStatsType(c.text, format));
        EXPECT_EQ("", format);
    }
    // The 31 rows cover 0 to 30, so 31 is one past USER, and its text is "UNDEFINED".
    EXPECT_EQ("UNDEFINED", StatsInfo::displayStatsTypeToString(static_cast<DisplayStatsType>(31)));
}

TEST(StatsInfo, WordsWithAndWithoutDisplayFormats)
{
    ProcessStateGuard guard;
    // A leading printf-style conversion is cut off the word and returned in format, and the rest
    // is matched without regard to case. Poll_Size and DELTA_P read as FRAME_SIZE. A word with no
    // known keyword reads as USER but still gives up its format, as "%.2fFOO" yields "%.2f". A
    // lone "%", or one at the end of a word, yields no format.
    const struct
    {
        const char* word;
        DisplayStatsType type;
        const char* format;
    } cases[] = {
        {"obj", DisplayStatsType::OBJ, ""},
        {"%.2fobj", DisplayStatsType::OBJ, "%.2f"},
        {"%5.1fOBJ", DisplayStatsType::OBJ, "%5.1f"},
        {"%.3ECONS_H", DisplayStatsType::CONS_H, "%.3E"},
        {"%dBBE", DisplayStatsType::BBE, "%d"},
        {"%12gH_MAX", DisplayStatsType::H_MAX, "%12g"},
        {"delta_m", DisplayStatsType::MESH_SIZE, ""},
        {"Poll_Size", DisplayStatsType::FRAME_SIZE, ""},
        {"DELTA_P", DisplayStatsType::FRAME_SIZE, ""},
        {"delta_f", DisplayStatsType::FRAME_SIZE, ""},
        {"(", DisplayStatsType::USER, ""},
        {"OBJECTIVE", DisplayStatsType::USER, ""},
        {"%.2fFOO", DisplayStatsType::USER, "%.2f"},
        {"100%", DisplayStatsType::USER, ""},
        {"%", DisplayStatsType::USER, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        // As above, "stale" shows that every call overwrites format, including with an empty one.
        std::string format = "stale";
        EXPECT_EQ(c.type, StatsInfo::stringToDisplayStatsType(c.word, format));
        EXPECT_EQ(c.format, format);
    }
}

TEST(StatsInfo, EachKeywordAloneWithoutPrecisions)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    // No precisions: the objective has 0 decimals in a field of 3, h and
    // hMax the default form, arrays and points the default form.
    const struct
    {
        const char* word;
        const char* expected;
    } cases[] = {
        {"OBJ", "  3"},
        {"CONS_H", "0.5"},
        {"H_MAX", "2"},
        {"BBE", "1234"},
        {"bbe", "1234"},
        {"FEAS_BBE", "1001"},
        {"INF_BBE", "233"},
        {"ALGO_BBE", "6"},
        {"BLK_EVA", "1100"},
        {"BLK_SIZE", "8"},
        {"LAP", "21"},
        {"SGTE", "22"},
        {"TOTAL_SGTE", "23"},
        {"BBO", "3.14159  0.5 fail"},
        {"EVAL", "1300"},
        {"REL_SUCC", "14"},
        {"PHASE_ONE_SUCC", "15"},
        {"CACHE_HITS", "66"},
        {"CACHE_SIZE", "1240"},
        {"ITER_NUM", "17"},
        {"TIME", "3"},
        {"MESH_INDEX", "- -"},
        {"MESH_SIZE", "0.5 0.125"},
        {"DELTA_M", "0.5 0.125"},
        {"FRAME_SIZE", "1 2"},
        {"DELTA_F", "1 2"},
        {"POLL_SIZE", "1 2"},
        {"DELTA_P", "1 2"},
        {"SOL", "1.25 -2.5"},
        {"THREAD_ALGO", "0"},
        {"THREAD_NUM", "3"},
        {"GEN_STEP", "Poll"},
        {"SUCCESS_TYPE", "Full success (dominating)"},
        {"Evaluation:", "Evaluation:"},
        {"%.2fFOO", "%.2fFOO"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        // The arguments are the format words, the solution format, the objective width, the h
        // width, the success-mark flag and the comment flag. Lowercase "bbe" gives the same text
        // as "BBE". Non-keywords such as "Evaluation:" and "%.2fFOO" are copied as written.
        // DELTA_M, POLL_SIZE and DELTA_P give the same fields as the size columns they read as.
        EXPECT_EQ(c.expected, stats.display(words(c.word), ArrayOfDouble(), 0, 0, false, false));
    }
}

TEST(StatsInfo, FormatsOfTheObjectiveAndHColumns)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    // The display format replaces precision and width; on other columns it
    // is ignored.
    const struct
    {
        const char* word;
        const char* expected;
    } cases[] = {
        {"%.2fOBJ", "3.14"},      {"%8.3fOBJ", "   3.142"},  {"%eOBJ", "3.141590e+00"},
        {"%5.1fobj", "  3.1"},    {"%.1ECONS_H", "5.0E-01"}, {"%dH_MAX", "2"},
        {"%6.2fH_MAX", "  2.00"}, {"%5dBBE", "1234"},        {"%.1fSOL", "  1.25  -2.5"},
    };
    // The widths of 30 are not applied once a word carries its own format: "%8.3fOBJ" gives eight
    // characters and "%.2fOBJ" gives four. "%5dBBE" still prints "1234" with no pad, "%dH_MAX"
    // prints 2.0 as "2", and "%.1fSOL" gives the same text as SOL under the solution format {2,
    // 1}.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.expected,
                  stats.display(words(c.word), makeArray({2, 1}), 30, 30, false, false));
    }
}

TEST(StatsInfo, PrecisionsAndWidthsOfTheColumns)
{
    ProcessStateGuard guard;
    StatsInfo stats = filledRecord();
    // The objective takes the largest precision of the solution format
    // (truncated); h takes it too unless the objective column is narrower
    // than the h column. Columns are right-aligned in their widths and never
    // cut.
    const struct
    {
        std::vector<double> solFormat;
        size_t objWidth;
        size_t hWidth;
        const char* format;
        const char* expected;
    } cases[] = {
        {{2, 1}, 0, 0, "OBJ", "  3.14"},
        {{2, 1}, 10, 8, "OBJ", "      3.14"},
        {{1.9, 0.5}, 0, 0, "OBJ", "  3.1"},
        {{UNDEF, 2}, 0, 0, "OBJ", "  3.14"},
        {{2, 1}, 2, 0, "OBJ", "3.14"},
        {{2, 1}, 10, 8, "CONS_H", "    0.5 "},
        {{2, 1}, 4, 8, "CONS_H", "     0.5"},
        {{}, 0, 6, "H_MAX", "     2"},
        {{2, 1}, 10, 8, "H_MAX", "    2   "},
        {{2, 1}, 0, 0, "SOL", "  1.25  -2.5"},
        {{2, 1}, 0, 0, "MESH_SIZE", "  0.5    0.1"},
    };
    // Worked cases: with {2, 1} the largest precision is 2, so 3.14159 shows as "3.14". With {1.9,
    // 0.5} the largest is 1.9, truncated to 1, giving "3.1". An undefined entry is skipped, so
    // {UNDEF, 2} gives 2. An objective width of 2 is smaller than "3.14", yet nothing is cut. With
    // precision 2, h 0.5 shows as "0.5 " and 2 as "2   ": blanks stand in for the missing
    // decimals. MESH_SIZE uses one precision per coordinate, so 0.125 with one decimal reads
    // "0.1".
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format + (" " + std::to_string(c.objWidth)) + " " +
                     std::to_string(c.hWidth));
        EXPECT_EQ(c.expected, stats.display(words(c.format), makeArray(c.solFormat), c.objWidth,
                                            c.hWidth, false, false));
    }
}

TEST(StatsInfo, AnInfiniteHKeepsItsColumnNarrow)
{
    ProcessStateGuard guard;
    // An infinite h or H_MAX (a point that violates an EB constraint, the
    // threshold at the start) used to fill some 330 characters.
    StatsInfo stats = filledRecord();
    stats.setConsH(INF);
    stats.setHMax(INF);
    // Two columns of width 10 and a separating blank.
    EXPECT_EQ("    inf        inf   ",
              stats.display(words("CONS_H H_MAX"), makeArray({2, 1}), 10, 10, false, false));
    // Without a precision (the h columns of a screen whose objective column
    // is the narrower) the word too, as in the statistics file: before,
    // "1.79769e+308".
    EXPECT_EQ("   inf    inf",
              stats.display(words("CONS_H H_MAX"), makeArray({2, 1}), 0, 6, false, false));
    // With neither a solution format nor widths, each column is just its text, and a single blank
    // joins them.
    EXPECT_EQ("inf inf", stats.display(words("CONS_H H_MAX"), ArrayOfDouble(), 0, 0, false, false));
    stats.setHMax(-INF);
    // A negative infinity keeps its sign and is written as "-inf".
    EXPECT_EQ("-inf", stats.display(words("H_MAX"), ArrayOfDouble(), 0, 0, false, false));
}

TEST(StatsInfo, FileLineWritesEachNumberInItsShortestText)
{
    ProcessStateGuard guard;
    // The statistics, history and solution files keep every digit of a
    // value and no more: the shortest text that reads back as it.
    const struct
    {
        const char* label;
        double obj;
        double h;
        std::vector<double> sol;
        const char* format;
        const char* expected;
    } cases[] = {
        {"tiny objective", 1e-24, 0, {1, 2}, "BBE OBJ", "1234 1e-24"},
        {"every digit", 1.2345678901234567e-14, 0, {1, 2}, "OBJ", "1.2345678901234567e-14"},
        {"grid values", 0.1, 0, {1.0000002, -0.3}, "OBJ SOL", "0.1 1.0000002 -0.3"},
        {"-0 is 0", -0.0, 0, {-0.0, 2}, "OBJ SOL", "0 0 2"},
        {"large values", 2.5e300, 15040357.6761, {1, 2}, "OBJ CONS_H", "2.5e+300 15040357.6761"},
        {"infinite h", 1, INF, {1, 2}, "CONS_H H_MAX", "inf 2"},
        {"arrays", 1, 0, {1, 2}, "MESH_SIZE FRAME_SIZE", "0.5 0.125 1 2"},
        {"points in parentheses", 1, 0, {0.1, 2}, "BBE ( SOL ) OBJ", "1234\t( 0.1 2 )\t1"},
        {"a word's own format is kept", 3.14159, 0, {1, 2}, "%.2fOBJ", "3.14"},
        {"no comment, no mark", 1, 0, {1, 2}, "OBJ", "1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts from filledRecord, so BBE 1234, H_MAX 2 and the mesh and frame sizes
        // come from there. displayForFile takes only the words: no widths, precision, mark or
        // comment. 0.1 is written as "0.1", -0.0 as "0", and the parentheses get the same tabs as
        // on screen.
        StatsInfo stats = filledRecord();
        stats.setObj(c.obj);
        stats.setConsH(c.h);
        stats.setSol(Point(makeArray(c.sol)));
        EXPECT_EQ(c.expected, stats.displayForFile(words(c.format)));
    }
    // A default record has no objective and no hMax, and each undefined value is written as "-".
    EXPECT_EQ("- -", StatsInfo().displayForFile(words("OBJ H_MAX")));
}

TEST(StatsInfo, ObjectiveColumnAlignsLinesOnceItsWidthIsKnown)
{
    ProcessStateGuard guard;
    // The output queue widens the objective column to the widest objective
    // shown so far: lines formatted with that width line up.
    const ArrayOfDouble solFormat = makeArray({2});
    const double objectives[] = {3.14159, -1234.5, 0.0, 12.0};
    size_t width = 0;
    // Each display is given the width found so far. Because a column is never cut, a longer
    // objective returns a longer line, and width grows to the widest text. The second loop then
    // checks that every line is that width plus "7" and a blank.
    for (double obj : objectives)
    {
        StatsInfo stats;
        stats.setObj(obj);
        width =
            std::max(width, stats.display(words("OBJ"), solFormat, width, 0, false, false).size());
    }
    for (double obj : objectives)
    {
        SCOPED_TRACE(obj);
        StatsInfo stats;
        stats.setBBE(7);
        stats.setObj(obj);
        const std::string line = stats.display(words("BBE OBJ"), solFormat, width, 0, false, false);
        EXPECT_EQ(2 + width, line.size()) << "[" << line << "]";
    }
    EXPECT_EQ(8u, width); // "-1234.5" and a blank for the missing decimal
}

TEST(StatsInfo, SeparatorsAroundParentheses)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    const struct
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"BBE EVAL ( SOL ) OBJ CONS_H", "1234 1300\t( 1.25 -2.5 )\t  3 0.5"},
        {"( SOL )", "( 1.25 -2.5 )"},
        {"SOL ) ( BBE", "1.25 -2.5 )\t( 1234"},
        {"BBE ( ( BBE", "1234\t(\t( 1234"},
        {"BBE [ SOL ]", "1234 [ 1.25 -2.5 ]"},
    };
    // A tab replaces the blank after a closing parenthesis and before an opening one, including
    // between two "(". Square brackets get ordinary blanks. Inside the parentheses, a blank
    // separates "(" from the first coordinate.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.expected, stats.display(words(c.format), ArrayOfDouble(), 0, 0, false, false));
    }
}

TEST(StatsInfo, CommentAndSuccessMark)
{
    ProcessStateGuard guard;
    const struct
    {
        bool success;
        const char* comment;
        bool markSuccess;
        bool appendComment;
        const char* expected;
    } cases[] = {
        {true, "(Phase One)", true, true, "1234 (Phase One) *"},
        {true, "(Phase One)", false, true, "1234 (Phase One)"},
        {true, "(Phase One)", true, false, "1234 *"},
        {true, "(Phase One)", false, false, "1234"},
        {false, "(Phase One)", true, true, "1234 (Phase One)"},
        {true, "", true, true, "1234 *"},
        {false, "", true, true, "1234"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.expected));
        StatsInfo stats = filledRecord();
        stats.setSuccess(c.success);
        stats.setComment(c.comment);
        // The "*" appears only when the record is a success and markSuccess is set. The comment
        // appears only when appendComment is set and the comment is non-empty, and it comes before
        // the mark.
        EXPECT_EQ(c.expected, stats.display(words("BBE"), ArrayOfDouble(), 0, 0, c.markSuccess,
                                            c.appendComment));
    }
}

TEST(StatsInfo, EmptyFormatShowsBbeAndObjWithTheCommentButNoMark)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    // With an empty word list the line is BBE and OBJ followed by the comment, even though
    // appendComment is false, and it has no "*" even though markSuccess is true. OBJ without a
    // precision takes a field of 3, and the h width of 9 plays no part.
    EXPECT_EQ("1234   3 (Phase One)",
              stats.display(ArrayOfString(), ArrayOfDouble(), 0, 9, true, false));
    // The objective width of 10 with precision 2 gives six blanks and "3.14" after "1234 ".
    EXPECT_EQ("1234       3.14 (Phase One)",
              stats.display(ArrayOfString(), makeArray({2}), 10, 40, true, false));
    // The header of an empty word list names the two columns shown by default.
    EXPECT_EQ("BBE OBJ", stats.displayHeader(ArrayOfString(), ArrayOfDouble(), 0));
}

TEST(StatsInfo, HeaderNamesTheWordsWithoutTheirFormats)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    const struct
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"BBE OBJ", "BBE OBJ"},
        {"BBE %.2fOBJ %5.1fcons_h", "BBE OBJ cons_h"},
        {"%5.1fOBJ", "OBJ"},
        {"DELTA_M POLL_SIZE", "DELTA_M POLL_SIZE"},
        {"BBE ( SOL ) OBJ", "BBE ( SOL ) OBJ"},
        {"Point: %.2fFOO 100%", "Point: FOO 100%"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // Formats are dropped from the header, but each keyword keeps the spelling and case it was
        // written with ("cons_h"). Other words stay as they are, and the width of 25 adds no
        // padding.
        EXPECT_EQ(c.expected, stats.displayHeader(words(c.format), makeArray({2, 1}), 25));
    }
}

TEST(StatsInfo, DisplayFilters)
{
    ProcessStateGuard guard;
    const struct
    {
        double obj; // NaN: undefined
        size_t bbe;
        double h; // NaN: undefined
        bool success;
        bool displayInfeasible;
        bool displayUnsuccessful;
        bool expected;
    } cases[] = {
        // An undefined objective is never shown, not even the first one.
        {UNDEF, 1, 0, true, true, true, false},
        {UNDEF, 0, 0, true, true, true, false},
        // The first evaluation is always shown.
        {1, 0, 5, false, false, false, true},
        {1, 1, UNDEF, false, false, false, true},
        // Feasibility within the tolerance.
        {1, 2, 1e-14, false, false, true, true},
        {1, 2, -1e-14, false, false, true, true},
        {1, 2, 1e-12, false, false, true, false},
        {1, 2, UNDEF, true, false, true, false},
        {1, 2, 1e-12, false, true, true, true},
        {1, 2, UNDEF, false, true, true, true},
        // Successes.
        {1, 2, 0, false, false, false, false},
        {1, 2, 0, true, false, false, true},
        {1, 2, 3, true, true, false, true},
        {1, 2, 3, false, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "obj " << c.obj << " bbe " << c.bbe << " h " << c.h << " success "
                     << c.success << " flags " << c.displayInfeasible << c.displayUnsuccessful);
        StatsInfo stats;
        // c.obj == c.obj is false only for NaN, so undefined rows skip the setter and leave the
        // record's default undefined value.
        if (c.obj == c.obj)
        {
            stats.setObj(c.obj);
        }
        if (c.h == c.h)
        {
            stats.setConsH(c.h);
        }
        stats.setBBE(c.bbe);
        stats.setSuccess(c.success);
        EXPECT_EQ(c.expected, stats.alwaysDisplay(c.displayInfeasible, c.displayUnsuccessful));
    }
}

TEST(StatsInfo, FreshRecordShowsUndefinedValuesWithoutFailing)
{
    ProcessStateGuard guard;
    const StatsInfo stats;
    // A fresh record shows OBJ as "-" in a field of 3, the h columns as "-" and BBE as 0. It has
    // no comment and no mark, even with both flags set.
    EXPECT_EQ("  - - - 0",
              stats.display(words("OBJ CONS_H H_MAX BBE"), ArrayOfDouble(), 0, 0, true, true));
    // With an explicit format, an undefined value is printed as "NaN" rather than "-".
    EXPECT_EQ("NaN NaN",
              stats.display(words("%.2fOBJ %eCONS_H"), ArrayOfDouble(), 0, 0, true, true));
    // An empty point and an empty output leave empty columns.
    EXPECT_EQ("(  )\tNot evaluated yet  |",
              stats.display(words("( SOL ) SUCCESS_TYPE BBO |"), makeArray({2}), 0, 0, true, true));
    EXPECT_EQ("(  |  )", stats.display(words("( SOL | BBO )"), makeArray({2}), 0, 0, true, true));
    // With no solution format and no sizes, MESH_SIZE gives an empty field, as does the empty
    // GEN_STEP; the blanks that join the columns remain.
    EXPECT_EQ("  -  ",
              stats.display(words("OBJ MESH_SIZE GEN_STEP"), ArrayOfDouble(), 0, 0, true, true));
}

TEST(StatsInfo, NumbersIgnoreTheProgramLocale)
{
    ProcessStateGuard guard;
    const StatsInfo stats = filledRecord();
    const ArrayOfString format = words("BBE EVAL CACHE_SIZE ( SOL ) OBJ %.3fOBJ CONS_H MESH_SIZE");
    // This reference line is built under the locale the process already has. The same call must
    // then give the same text while CommaLocale is active, so there is no "1.234" grouping and no
    // decimal comma in any column.
    const std::string classic = stats.display(format, makeArray({2, 1}), 0, 0, true, true);
    EXPECT_EQ("1234 1300 1240\t(   1.25  -2.5 )\t  3.14 3.142   0.5    0.5    0.1 (Phase One) *",
              classic);
    // The comma locale stays global until the end of the test, when its destructor puts the
    // earlier locale back.
    CommaLocale comma;
    EXPECT_EQ(classic, stats.display(format, makeArray({2, 1}), 0, 0, true, true));
}

TEST(StatsInfo, AColumnOfCoordinatesHasAFieldPerCoordinateWhateverTheRecordHolds)
{
    ProcessStateGuard guard;
    // A point evaluated outside a mesh (a starting point of an algorithm
    // without one, a Latin hypercube or Nelder-Mead point) has no sizes:
    // its line still holds one field per coordinate of the point, "-", so
    // that every line of a file is a row of the same table. Before, the
    // column was empty and the next columns moved left.
    StatsInfo sized = filledRecord();
    StatsInfo bare = filledRecord();
    // Clearing all three arrays leaves bare without sizes while its two-coordinate solution stays.
    // The file line then writes one "-" per coordinate for each size column: two for each of
    // MESH_INDEX, DELTA_M, DELTA_F, POLL_SIZE and DELTA_P.
    bare.setMeshIndex(ArrayOfDouble());
    bare.setMeshSize(ArrayOfDouble());
    bare.setFrameSize(ArrayOfDouble());
    const struct
    {
        const char* format;
        const char* file;
    } cases[] = {
        {"BBE OBJ FRAME_SIZE MESH_SIZE MESH_INDEX", "1234 3.14159 - - - - - -"},
        {"MESH_INDEX BBE", "- - 1234"},
        {"DELTA_M OBJ", "- - 3.14159"},
        {"DELTA_F POLL_SIZE DELTA_P OBJ", "- - - - - - 3.14159"},
        {"FRAME_SIZE ( SOL ) OBJ", "- -\t( 1.25 -2.5 )\t3.14159"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.file, bare.displayForFile(words(c.format)));
        // The display shows as many fields as for a record with sizes.
        const size_t fields =
            wordsOf(sized.display(words(c.format), makeArray({2, 1}), 0, 0, false, false)).size();
        const std::string shown =
            bare.display(words(c.format), makeArray({2, 1}), 0, 0, false, false);
        EXPECT_EQ(fields, wordsOf(shown).size()) << "[" << shown << "]";
        EXPECT_EQ(wordsOf(sized.displayForFile(words(c.format))).size(), wordsOf(c.file).size());
    }
}
