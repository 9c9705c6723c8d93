/*
 * Checks how one parameter line becomes an upper-cased keyword plus value words, how a
 * ParameterEntries store chains entries that share a keyword, and how whole files and single lines
 * are read into the process-wide store. ParameterEntry objects are built straight from text and
 * inspected through their getters. ParameterEntries keeps them by keyword: a repeat is linked to
 * the end of its keyword's chain through getNext, and isUnique is cleared on the whole chain.
 * Parameters::readParamFileAndSetEntries and Parameters::readParamLine fill
 * Parameters::_paramEntries. Every test that uses ParameterEntries or that shared store opens with
 * a ProcessStateGuard, so it starts from an empty store, as GuardEmptiesTheStore checks.
 */
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Param/ParameterEntries.hpp"
#include "Param/ParameterEntry.hpp"
#include "Param/Parameters.hpp"
#include "Util/Exception.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;

namespace
{

// Binary mode keeps "\r\n" and every other byte as written, on platforms that translate line ends
// too. std::string carries its length, so embedded NUL bytes are written as well. The stream
// closes when this function returns, so the content is on disk before a reader opens the file.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The second argument true turns on comment removal, so '#' at the start of a word ends the line
// (compare WithoutCommentRemovalHashIsOrdinary). Entries are shared pointers because the store
// keeps and chains shared_ptr objects, and the tests compare pointer identity.
std::shared_ptr<ParameterEntry> entry(const std::string& line)
{
    return std::make_shared<ParameterEntry>(line, true);
}

// getAllValues ends every value with a space, so each result looks like "X0 ( 1 2 ) ", trailing
// space included. The input order is kept, which lets callers check the order that
// findAllNonInterpreted returns.
std::vector<std::string> names(const std::vector<std::shared_ptr<ParameterEntry>>& entries)
{
    std::vector<std::string> result;
    for (const auto& e : entries)
    {
        result.push_back(e->getName() + " " + e->getAllValues());
    }
    return result;
}

using Words = std::vector<std::string>;

} // namespace

// Rules shown by the table: the keyword is upper-cased; words split on any white space, CR
// included. One bracket is split off at the start or end of a word ("((1" gives "(" and "(1"). A
// pair of quotes groups text and is dropped, and text right after the closing quote starts a new
// word. An apostrophe inside a word is ordinary. An open quote or a keyword with no value makes
// the entry not ok, and keeps only the words before the quote. '#' starts a comment only at the
// start of a word.
TEST(ParameterEntryTest, ParsesKeywordAndValueWords)
{
    const struct
    {
        std::string line;
        std::string name;
        Words values;
        bool ok;
    } cases[] = {
        // keyword case and white space, carriage return included
        {"DIMENSION 2", "DIMENSION", {"2"}, true},
        {"dimension 2", "DIMENSION", {"2"}, true},
        {"\t Dimension \t 2  \r", "DIMENSION", {"2"}, true},
        {"DIMENSION\r", "DIMENSION", {}, false},
        {"", "", {}, false},
        {" \t\r\f\v", "", {}, false},
        // brackets
        {"X0 ( 0 0 0 )", "X0", {"(", "0", "0", "0", ")"}, true},
        {"X0 (0 0 0)", "X0", {"(", "0", "0", "0", ")"}, true},
        {"LOWER_BOUND [0 1]", "LOWER_BOUND", {"[", "0", "1", "]"}, true},
        {"K (1)", "K", {"(", "1", ")"}, true},
        {"K [0.5]", "K", {"[", "0.5", "]"}, true},
        {"K ()", "K", {"(", ")"}, true},
        {"K (1]", "K", {"(", "1", "]"}, true},
        {"K ((1", "K", {"(", "(1"}, true},
        {"K 1))", "K", {"1)", ")"}, true},
        {"K (", "K", {"("}, true},
        {"VARIABLE_GROUP 0-2", "VARIABLE_GROUP", {"0-2"}, true},
        {"(K) (v)", "(K)", {"(", "v", ")"}, true},
        // quotes of both kinds
        {"BB_EXE 'my solver.exe'", "BB_EXE", {"my solver.exe"}, true},
        {"BB_EXE \"a   b\"", "BB_EXE", {"a   b"}, true},
        {"BB_EXE 'a.txt'", "BB_EXE", {"a.txt"}, true},
        {"BB_EXE ''", "BB_EXE", {""}, true},
        {"BB_EXE \"\"", "BB_EXE", {""}, true},
        {"BB_EXE ' a b'", "BB_EXE", {" a b"}, true},
        {"BB_EXE 'a b'c", "BB_EXE", {"a b", "c"}, true},
        {"BB_EXE it's", "BB_EXE", {"it's"}, true},
        {"BB_EXE \"it's here\"", "BB_EXE", {"it's here"}, true},
        {"BB_EXE \"(a b)\"", "BB_EXE", {"(", "a b", ")"}, true},
        {"BB_EXE 'a # b'", "BB_EXE", {"a # b"}, true},
        {"'K' v", "'K'", {"v"}, true},
        // a quote left open
        {"BB_EXE 'a b", "BB_EXE", {}, false},
        {"BB_EXE '", "BB_EXE", {}, false},
        {"BB_EXE x 'a b", "BB_EXE", {"x"}, false},
        {"BB_EXE \"a b'", "BB_EXE", {}, false},
        // comments
        {"MAX_BB_EVAL 100 # budget", "MAX_BB_EVAL", {"100"}, true},
        {"MAX_BB_EVAL 100 #budget 'x", "MAX_BB_EVAL", {"100"}, true},
        {"# MAX_BB_EVAL 100", "", {}, false},
        {"#MAX_BB_EVAL 100", "", {}, false},
        {"K a#b", "K", {"a#b"}, true},
        {"MAX_BB_EVAL # 100", "MAX_BB_EVAL", {}, false},
        // odd bytes are ordinary characters
        {std::string("K a\0b c", 7), "K", {std::string("a\0b", 3), "c"}, true},
        {"K \x01\xff", "K", {"\x01\xff"}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("line: " + c.line);
        // The constructor parses at once; nothing here sets a file, line or chain, so the checks
        // below see the fresh-entry state.
        const ParameterEntry e(c.line, true);
        EXPECT_EQ(c.name, e.getName());
        EXPECT_EQ(c.values, e.getValues());
        EXPECT_EQ(c.ok, e.isOk());
        EXPECT_TRUE(e.isUnique());
        EXPECT_FALSE(e.hasBeenInterpreted());
        EXPECT_EQ(0, e.getLine());
        EXPECT_EQ("", e.getParamFile());
        EXPECT_EQ(nullptr, e.getNext());
    }
}

// With comment removal off, '#' is an ordinary character, and the keyword "#k" is still
// upper-cased to "#K".
TEST(ParameterEntryTest, WithoutCommentRemovalHashIsOrdinary)
{
    const ParameterEntry e("#k #v w", false);
    EXPECT_EQ("#K", e.getName());
    EXPECT_EQ((Words{"#v", "w"}), e.getValues());
    EXPECT_TRUE(e.isOk());
}

// display writes "NAME: " followed by each value in brackets and a space, so an empty quoted value
// shows as "[] ". An entry that is not ok displays nothing, yet getAllValues still lists the words
// it stored ("x " before the open quote).
TEST(ParameterEntryTest, DisplayAndAllValues)
{
    const struct
    {
        std::string line;
        std::string display;
        std::string allValues;
    } cases[] = {
        {"DIMENSION 2", "DIMENSION: [2] ", "2 "},
        {"X0 (1 2)", "X0: [(] [1] [2] [)] ", "( 1 2 ) "},
        {"BB_EXE ''", "BB_EXE: [] ", " "},
        {"DIMENSION", "", ""},
        {"BB_EXE x 'open", "", "x "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("line: " + c.line);
        const ParameterEntry e(c.line, true);
        std::ostringstream os;
        e.display(os);
        EXPECT_EQ(c.display, os.str());
        EXPECT_EQ(c.allValues, e.getAllValues());
    }
}

// Size checks: a 1 MiB word inside brackets is one value, and 100000 words stay 100000 values. A
// run of 100001 quotes becomes one word of 99999 quotes, the outer pair dropped. An open quote
// followed by 1 MiB of spaces leaves the entry not ok with no values.
TEST(ParameterEntryTest, VeryLongLinesParse)
{
    const std::string bigWord(1 << 20, 'x');
    const ParameterEntry e1("K (" + bigWord + ")", true);
    ASSERT_EQ(3u, e1.getNbValues());
    EXPECT_EQ(bigWord, e1.getValues()[1]);

    // Many words, and a long run of quote characters.
    std::string many = "K";
    for (int i = 0; i < 100000; ++i)
    {
        many += " 1";
    }
    EXPECT_EQ(100000u, ParameterEntry(many, true).getNbValues());
    const ParameterEntry e2("K " + std::string(100001, '\''), true);
    EXPECT_EQ((Words{std::string(99999, '\'')}), e2.getValues());
    const ParameterEntry e3("K 'x" + std::string(1 << 20, ' '), true);
    EXPECT_FALSE(e3.isOk());
    EXPECT_EQ(0u, e3.getNbValues());
}

TEST(ParameterEntriesTest, ChainsRepeatedKeywordsInOrderOfArrival)
{
    QarnoTest::ProcessStateGuard guard;
    ParameterEntries store;
    const auto seed1 = entry("SEED 1");
    const auto dim = entry("DIMENSION 2");
    const auto seed2 = entry("seed 2");
    const auto seed3 = entry("Seed 3");
    // The first SEED inserted becomes the chain head that find returns, and the later SEEDs are
    // appended behind it in order.
    store.insert(seed1);
    store.insert(dim);
    // With one SEED stored the head is still unique; it is the second insertion of the keyword
    // that clears the flag on the chain.
    EXPECT_TRUE(seed1->isUnique());
    store.insert(seed2);
    store.insert(seed3);

    // size counts entries, not keywords: three SEEDs and one DIMENSION give 4.
    EXPECT_EQ(4u, store.size());
    EXPECT_FALSE(seed1->isUnique());
    EXPECT_FALSE(seed2->isUnique());
    EXPECT_FALSE(seed3->isUnique());
    EXPECT_TRUE(dim->isUnique());
    EXPECT_EQ(seed2, seed1->getNext());
    EXPECT_EQ(seed3, seed2->getNext());
    EXPECT_EQ(nullptr, seed3->getNext());
    EXPECT_EQ(nullptr, dim->getNext());

    // A lookup reads its text like a line: first word, any case.
    const struct
    {
        std::string name;
        std::shared_ptr<ParameterEntry> found;
    } cases[] = {
        {"SEED", seed1},     {"seed", seed1},  {"  sEeD  other words", seed1},
        {"dimension", dim},  {"SEE", nullptr}, {"SEEDS", nullptr},
        {"# SEED", nullptr}, {"", nullptr},    {"X0", nullptr},
    };
    // find parses its argument the way a line is parsed, so it needs an exact keyword as the first
    // word. "SEE" and "SEEDS" miss, and "# SEED" is a comment with no keyword at all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE("name: " + c.name);
        EXPECT_EQ(c.found, store.find(c.name));
    }
}

TEST(ParameterEntriesTest, EraseRemovesTheWholeChain)
{
    QarnoTest::ProcessStateGuard guard;
    // Pass 0 erases the chain head and pass 1 erases the second SEED, showing that erasing any
    // member drops the whole chain.
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which);
        ParameterEntries store;
        const auto seed1 = entry("SEED 1");
        const auto seed2 = entry("SEED 2");
        store.insert(seed1);
        store.insert(entry("DIMENSION 2"));
        store.insert(seed2);
        store.erase(which == 0 ? seed1 : seed2);
        // Only DIMENSION remains, so both SEED entries were removed even though just one pointer
        // was passed.
        EXPECT_EQ(1u, store.size());
        EXPECT_EQ(nullptr, store.find("SEED"));
        EXPECT_NE(nullptr, store.find("DIMENSION"));
        // The removed entries keep their fields.
        EXPECT_EQ(seed2, seed1->getNext());
        EXPECT_FALSE(seed1->isUnique());

        // A keyword stored again after an erase starts a new chain.
        const auto seed3 = entry("SEED 3");
        store.insert(seed3);
        EXPECT_TRUE(seed3->isUnique());
        EXPECT_EQ(seed3, store.find("SEED"));

        // eraseAll empties the store, so neither the lookups by keyword nor the searches for
        // uninterpreted entries find anything.
        store.eraseAll();
        EXPECT_EQ(0u, store.size());
        EXPECT_EQ(nullptr, store.find("DIMENSION"));
        EXPECT_EQ(nullptr, store.findNonInterpreted());
        EXPECT_TRUE(store.findAllNonInterpreted().empty());
    }
}

TEST(ParameterEntriesTest, FindsNonInterpretedInKeywordThenArrivalOrder)
{
    QarnoTest::ProcessStateGuard guard;
    ParameterEntries store;
    const auto x0a = entry("X0 ( 1 2 )");
    const auto dim = entry("DIMENSION 2");
    const auto x0b = entry("X0 1 ( 3 4 )");
    const auto bbExe = entry("BB_EXE a.exe");
    store.insert(x0a);
    store.insert(dim);
    store.insert(x0b);
    store.insert(bbExe);

    // Order is by keyword in byte order (BB_EXE, DIMENSION, X0), then by arrival within a chain,
    // so x0a comes before x0b even though DIMENSION arrived between them.
    EXPECT_EQ((Words{"BB_EXE a.exe ", "DIMENSION 2 ", "X0 ( 1 2 ) ", "X0 1 ( 3 4 ) "}),
              names(store.findAllNonInterpreted()));
    // findNonInterpreted returns the first entry of that same order.
    EXPECT_EQ(bbExe, store.findNonInterpreted());

    // Marking entries interpreted only hides them from these searches; size still reports all 4 at
    // the end.
    bbExe->setHasBeenInterpreted(true);
    x0a->setHasBeenInterpreted(true);
    EXPECT_EQ((Words{"DIMENSION 2 ", "X0 1 ( 3 4 ) "}), names(store.findAllNonInterpreted()));
    EXPECT_EQ(dim, store.findNonInterpreted());

    dim->setHasBeenInterpreted(true);
    x0b->setHasBeenInterpreted(true);
    EXPECT_TRUE(store.findAllNonInterpreted().empty());
    EXPECT_EQ(nullptr, store.findNonInterpreted());
    EXPECT_EQ(4u, store.size());
}

TEST(ParameterEntriesTest, DisplayWritesOneLinePerEntry)
{
    QarnoTest::ProcessStateGuard guard;
    ParameterEntries store;
    store.insert(entry("X0 (1 2)"));
    store.insert(entry("dimension 2"));
    store.insert(entry("X0 1 ( 3 4 )"));
    std::ostringstream os;
    store.display(os);
    // Lines come out in keyword order with each chain in arrival order, so the DIMENSION line
    // inserted second is written first. Every entry's display line ends with a newline.
    EXPECT_EQ("DIMENSION: [2] \nX0: [(] [1] [2] [)] \nX0: [1] [(] [3] [4] [)] \n", os.str());
}

TEST(ParameterEntriesTest, LongChainIsReleasedWithoutDeepRecursion)
{
    // Releasing the head of a chain must not release the rest recursively:
    // a file of many lines of one keyword would exhaust the stack.
    QarnoTest::ProcessStateGuard guard;
    ParameterEntries store;
    for (int i = 0; i < 200000; ++i)
    {
        // 200000 identical lines build one chain 200000 entries long, the case that a recursive
        // release would turn into stack exhaustion.
        store.insert(entry("SEED 1"));
    }
    EXPECT_EQ(200000u, store.size());
    store.eraseAll();
    EXPECT_EQ(0u, store.size());

    for (int i = 0; i < 200000; ++i)
    {
        store.insert(entry("SEED 1"));
    }
    // Erasing through the head found by keyword drops all 200000 entries at once, leaving the
    // store empty.
    store.erase(store.find("SEED"));
    EXPECT_EQ(0u, store.size());
}

// ---------------------------------------------------------------------------
// Reading files and single lines into the shared store
// ---------------------------------------------------------------------------

TEST(ReadParamFileTest, StoresUsableLinesWithSourceAndLineNumber)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string path = dir.file("param.txt");
    // CR LF line ends, blank and comment lines, a line of white space, and a
    // last line without a line feed.
    writeFile(path, "dimension 2\r\n"
                    "\r\n"
                    "\n"
                    "   # a comment\r\n"
                    "X0 ( 1 2 ) # start\r\n"
                    "BB_EXE \"my bb.exe\"\r\n"
                    " \t \r\n"
                    "bb_output_type OBJ");
    // The first false means no overwrite and the second false means no reset, so the store from
    // the guard, which starts empty, simply gains the file's usable lines.
    Parameters::readParamFileAndSetEntries(path, false, false);

    auto& store = Parameters::_paramEntries;
    EXPECT_EQ(4u, store.size());
    const struct
    {
        std::string name;
        Words values;
        int line;
    } cases[] = {
        {"DIMENSION", {"2"}, 1},
        {"X0", {"(", "1", "2", ")"}, 5},
        {"BB_EXE", {"my bb.exe"}, 6},
        {"BB_OUTPUT_TYPE", {"OBJ"}, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto e = store.find(c.name);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.values, e->getValues());
        EXPECT_EQ(c.line, e->getLine());
        // Each entry records the path exactly as it was passed to the reader.
        EXPECT_EQ(path, e->getParamFile());
        EXPECT_TRUE(e->isUnique());
    }
}

TEST(ReadParamFileTest, InvalidLineThrowsWithFileAndLine)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const struct
    {
        std::string content;
        std::string message;
        int line;
        size_t storedBefore;
    } cases[] = {
        {"DIMENSION 2\n\nDIMENSION\nSEED 1\n", "Invalid parameter: DIMENSION", 3, 1},
        {"SEED 1\nmax_bb_eval # budget\n", "Invalid parameter: MAX_BB_EVAL", 2, 1},
        // A quote left open, before any value or after some: a value cut
        // short is none the user meant.
        {"A 1\nB 2\nC 3\n# c\n\n\nBB_EXE 'a b\nD 4\n",
         "Invalid parameter: BB_EXE at line 7: a quote (') is left open", 7, 3},
        {"BB_EXE \"\r\n", "Invalid parameter: BB_EXE at line 1: a quote (\") is left open", 1, 0},
        {"SEED 1\nMAX_BB_EVAL 7 \"\nD 4\n",
         "Invalid parameter: MAX_BB_EVAL at line 2: a quote (\") is left open", 2, 1},
        {"STATS_FILE st.txt \"BBE OBJ\n",
         "Invalid parameter: STATS_FILE at line 1: a quote (\") is left open", 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content);
        // The store is emptied by hand because the first read below does not reset it.
        Parameters::_paramEntries.eraseAll();
        const std::string path = dir.file("bad.txt");
        writeFile(path, c.content);
        std::string file;
        std::string what;
        // The first read runs with reset false and catches the Exception to inspect its full
        // what(), which contains "(path, line)". The second read, with reset true, goes through
        // messageOf to get the bare message and the reported file.
        try
        {
            Parameters::readParamFileAndSetEntries(path, false, false);
        }
        catch (const Exception& e)
        {
            what = e.what();
        }
        EXPECT_EQ(c.message,
                  QarnoTest::messageOf(
                      [&] { Parameters::readParamFileAndSetEntries(path, false, true); }, &file));
        EXPECT_EQ(path, file);
        // The file and the line of the failing line appear together, e.g. "(…/bad.txt, 7)" for the
        // open quote in case three, whose line count includes the comment and blank lines.
        EXPECT_NE(std::string::npos, what.find("(" + path + ", " + std::to_string(c.line) + ")"))
            << what;
        // The lines before the failing one are stored, the rest of the file
        // is not read.
        EXPECT_EQ(c.storedBefore, Parameters::_paramEntries.size());
    }
}

TEST(ReadParamFileTest, NonTextAndEndlessLinesAreRefusedAtTheirLine)
{
    // Refused as they are met, without reading on (/dev/zero is one endless
    // line of NUL bytes). The bound on a line leaves room for a starting point
    // of the largest dimension written with full precision.
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string path = dir.file("param.txt");
    // 64 MiB, 67108864 bytes, is the longest line accepted; the matching success case at the bound
    // is in LinesUpToTheBoundAndAByteOrderMarkAreRead.
    const size_t bound = 64 * 1024 * 1024;
    const struct
    {
        const char* name;
        std::string content;
        std::string message; // after "Parameters file '<path>'"
        int line;
        size_t storedBefore;
    } cases[] = {
        {"NUL on line 3", std::string("DIMENSION 2\nSEED 1\nX0 ( 1\0 2 )\n", 27),
         " is not a text file: a NUL byte on line 3", 3, 2},
        {"NUL first", std::string("\0\0\0\0", 4), " is not a text file: a NUL byte on line 1", 1,
         0},
        {"a line one byte beyond the bound", "SEED 1\n# " + std::string(bound - 1, 'x') + "\n",
         ": line 2 is longer than 67108864 bytes", 2, 1},
        {"a last line beyond the bound", "SEED 1\n\n" + std::string(bound + 1, 'x'),
         ": line 3 is longer than 67108864 bytes", 3, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Parameters::_paramEntries.eraseAll();
        writeFile(path, c.content);
        std::string file;
        EXPECT_EQ("Parameters file '" + path + "'" + c.message,
                  QarnoTest::messageOf(
                      [&] { Parameters::readParamFileAndSetEntries(path, false, false); }, &file));
        EXPECT_EQ(path, file);
        // The lines before the refused one stay stored, so the check happens line by line and not
        // over the whole file first.
        EXPECT_EQ(c.storedBefore, Parameters::_paramEntries.size());
    }
}

TEST(ReadParamFileTest, LinesUpToTheBoundAndAByteOrderMarkAreRead)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string path = dir.file("param.txt");
    const size_t bound = 64 * 1024 * 1024;
    const struct
    {
        const char* name;
        std::string content;
        Words dimension; // the values of the DIMENSION entry
        int line;
    } cases[] = {
        // An editor's UTF-8 byte-order mark is no part of the first keyword.
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "DIMENSION 2\nSEED 1\n",
         {"2"},
         1},
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF"
         "DIMENSION 3\r\n",
         {"3"},
         1},
        {"a line of the bound", "# " + std::string(bound - 2, 'x') + "\nDIMENSION 4\n", {"4"}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(path, c.content);
        // Reset is true so that the DIMENSION of one case does not linger into the next and get
        // found instead.
        Parameters::readParamFileAndSetEntries(path, false, true);
        const auto entry = Parameters::_paramEntries.find("DIMENSION");
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(c.dimension, entry->getValues());
        EXPECT_EQ(c.line, entry->getLine());
    }
}

TEST(ReadParamFileTest, UnopenableFileLeavesTheStoreUnchanged)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    // One stored entry gives the store a known content that a failed open must leave untouched.
    Parameters::readParamLine("SEED 3", "Standard Input", 0, false);
    const std::string missing = dir.file("missing.txt");
    const struct
    {
        std::string path;
    } cases[] = {{missing}, {dir.path()}, {""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        for (bool reset : {false, true})
        {
            EXPECT_EQ("Could not open parameters file '" + c.path + "'",
                      QarnoTest::messageOf(
                          [&] { Parameters::readParamFileAndSetEntries(c.path, false, reset); }));
            // Even with reset true the store still holds SEED 3, so the reset is applied only
            // after the file has been opened.
            EXPECT_EQ(1u, Parameters::_paramEntries.size());
        }
    }
}

TEST(ReadParamFileTest, OverwriteAndResetFlags)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string first = dir.file("first.txt");
    const std::string second = dir.file("second.txt");
    writeFile(first, "SEED 1\nSEED 2\nDIMENSION 3\n");
    writeFile(second, "SEED 4\n");
    auto& store = Parameters::_paramEntries;

    // Without overwrite every line is kept and chained.
    Parameters::readParamFileAndSetEntries(first, false, false);
    ASSERT_EQ(3u, store.size());
    const auto seed = store.find("seed");
    EXPECT_EQ((Words{"1"}), seed->getValues());
    EXPECT_FALSE(seed->isUnique());
    ASSERT_NE(nullptr, seed->getNext());
    EXPECT_EQ((Words{"2"}), seed->getNext()->getValues());

    // A second file adds to what is stored.
    Parameters::readParamFileAndSetEntries(second, false, false);
    EXPECT_EQ(4u, store.size());

    // With overwrite a later line replaces the whole chain.
    Parameters::readParamFileAndSetEntries(second, true, false);
    EXPECT_EQ(2u, store.size());
    EXPECT_EQ((Words{"4"}), store.find("SEED")->getValues());
    EXPECT_TRUE(store.find("SEED")->isUnique());

    // first.txt with overwrite: SEED 1 is replaced by SEED 2 and DIMENSION 3 replaces DIMENSION,
    // still 2 entries, and the last SEED line read wins.
    Parameters::readParamFileAndSetEntries(first, true, false);
    EXPECT_EQ(2u, store.size());
    EXPECT_EQ((Words{"2"}), store.find("SEED")->getValues());

    // Reset empties the store first.
    Parameters::readParamFileAndSetEntries(second, false, true);
    EXPECT_EQ(1u, store.size());
    EXPECT_EQ(nullptr, store.find("DIMENSION"));
}

TEST(ReadParamFileTest, FilesWithoutEntriesAndFilesOfOddBytes)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string path = dir.file("odd.txt");

    // An empty file, one with only blank lines and one with only comments store nothing and write
    // nothing to standard error.
    for (const std::string& content :
         {std::string(), std::string("\n\n  \r\n\t\n"), std::string("# only\n#comments")})
    {
        writeFile(path, content);
        CerrCapture err;
        Parameters::readParamFileAndSetEntries(path, false, true);
        EXPECT_EQ(0u, Parameters::_paramEntries.size());
        EXPECT_EQ("", err.text());
    }

    // Every byte value but NUL, quotes among them, in many lines: the reading
    // ends, either normally or with the library's message for a line with a
    // keyword and no value. With NUL, the file is no text file.
    for (const bool withNul : {false, true})
    {
        SCOPED_TRACE(withNul ? "with NUL" : "without NUL");
        std::string bytes;
        for (int round = 0; round < 4; ++round)
        {
            for (int b = 0; b < 256; ++b)
            {
                // Because 37 is odd, b * 37 mod 256 runs through all 256 byte values as b does, so
                // each round holds every byte once (NUL skipped when withNul is false), shifted by
                // round * 11.
                const char byte = static_cast<char>((b * 37 + round * 11) % 256);
                if (withNul || '\0' != byte)
                {
                    bytes += byte;
                }
            }
        }
        // A line of 200000 'x' between two copies of the bytes makes the reader cross a long line
        // as well.
        writeFile(path, bytes + std::string(200000, 'x') + "\n" + bytes);
        try
        {
            Parameters::readParamFileAndSetEntries(path, false, true);
            EXPECT_FALSE(withNul);
        }
        catch (const Exception& e)
        {
            // rfind(prefix, 0) == 0 tests that the message starts with the prefix: a non-text
            // refusal with NUL, otherwise a refused parameter.
            EXPECT_EQ(0u, QarnoTest::messageOf(e).rfind(withNul ? "Parameters file '" + path +
                                                                      "' is not a text file: "
                                                                : "Invalid parameter: ",
                                                        0))
                << QarnoTest::messageOf(e);
        }
    }
}

TEST(ReadParamLineTest, SingleLineWithoutAValueIsRefusedAsInAFile)
{
    // A keyword without its value, given directly, was said on standard
    // error and dropped: a budget left out without an error to catch.
    QarnoTest::ProcessStateGuard guard;
    auto& store = Parameters::_paramEntries;
    const struct
    {
        std::string line;
        std::string message;
        size_t stored;
    } cases[] = {
        {"DIMENSION", "Invalid parameter: DIMENSION", 0},
        {"# comment", "(no exception)", 0},
        {"", "(no exception)", 0},
        {"dimension 4", "(no exception)", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        store.eraseAll();
        CerrCapture err;
        EXPECT_EQ(c.message,
                  QarnoTest::messageOf(
                      [&] { Parameters::readParamLine(c.line, "Standard Input", 0, false); }));
        // Nothing is written to standard error in any case; the failure is reported only through
        // the exception.
        EXPECT_EQ("", err.text());
        EXPECT_EQ(c.stored, store.size());
    }
    const auto e = store.find("DIMENSION");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("Standard Input", e->getParamFile());
    EXPECT_EQ(0, e->getLine());

    // With a line number the same line is an error of that source.
    std::string file;
    EXPECT_EQ(
        "Invalid parameter: SEED",
        QarnoTest::messageOf([] { Parameters::readParamLine("seed", "p.txt", 3, false); }, &file));
    EXPECT_EQ("p.txt", file);
}

TEST(ReadParamLineTest, AQuoteLeftOpenIsRefusedNamingTheKeywordAndTheLine)
{
    // Dropped, the line would leave its keyword at another value without a
    // word (a budget, a bound, a fixed variable): a single line throws too,
    // and names itself, having no line number.
    QarnoTest::ProcessStateGuard guard;
    auto& store = Parameters::_paramEntries;
    const struct
    {
        std::string line;
        std::string message;
    } cases[] = {
        {"bb_exe 'never closed", "Invalid parameter: BB_EXE: a quote (') is left open: bb_exe "
                                 "'never closed"},
        {"  BB_EXE x 'never closed\r",
         "Invalid parameter: BB_EXE: a quote (') is left open: BB_EXE x 'never closed"},
        {"FIXED_VARIABLE 0 \"", "Invalid parameter: FIXED_VARIABLE: a quote (\") is left open: "
                                "FIXED_VARIABLE 0 \""},
        {"LOWER_BOUND * 2 \"a", "Invalid parameter: LOWER_BOUND: a quote (\") is left open: "
                                "LOWER_BOUND * 2 \"a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        store.eraseAll();
        EXPECT_EQ(c.message,
                  QarnoTest::messageOf(
                      [&] { Parameters::readParamLine(c.line, "Standard Input", 0, false); }));
        // The store stays empty even when words come before the open quote, so no part of the line
        // is kept.
        EXPECT_EQ(0u, store.size());
    }
}

TEST(ReadParamLineTest, OverwriteReplacesTheChain)
{
    QarnoTest::ProcessStateGuard guard;
    auto& store = Parameters::_paramEntries;
    Parameters::readParamLine("SEED 1", "Standard Input", 0, false);
    Parameters::readParamLine("SEED 2", "Standard Input", 0, false);
    EXPECT_EQ(2u, store.size());
    // Overwrite on a single line replaces the two-entry SEED chain with one unique entry.
    Parameters::readParamLine("seed 3", "Standard Input", 0, true);
    ASSERT_EQ(1u, store.size());
    EXPECT_EQ((Words{"3"}), store.find("SEED")->getValues());
    EXPECT_TRUE(store.find("SEED")->isUnique());
    EXPECT_EQ(nullptr, store.find("SEED")->getNext());

    // An unusable line with overwrite leaves the stored entry alone.
    EXPECT_EQ(
        "Invalid parameter: SEED",
        QarnoTest::messageOf([] { Parameters::readParamLine("SEED", "Standard Input", 0, true); }));
    EXPECT_EQ((Words{"3"}), store.find("SEED")->getValues());
}

TEST(ReadParamLineTest, GuardEmptiesTheStore)
{
    {
        // The inner guard lets an entry be stored; the second guard, made after the first is
        // destroyed, must see an empty store.
        QarnoTest::ProcessStateGuard guard;
        Parameters::readParamLine("SEED 1", "Standard Input", 0, false);
        EXPECT_EQ(1u, Parameters::_paramEntries.size());
    }
    QarnoTest::ProcessStateGuard guard;
    EXPECT_EQ(0u, Parameters::_paramEntries.size());
}
