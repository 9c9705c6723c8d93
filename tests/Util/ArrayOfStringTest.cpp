/*
 * Tests ArrayOfString and Clock: how text is split into words, how arrays are shown, searched and
 * compared, how edits and out-of-range indexes behave, how two arrays are combined into padded
 * lines, and the Clock's whole-second count since its reset. Each test builds arrays from literal
 * text and separators and checks the results against expected words or strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "Util/ArrayOfString.hpp"
#include "Util/Clock.hpp"
#include "Util/Exception.hpp"

using QARNO_4_0_0::ArrayOfString;
using QARNO_4_0_0::Clock;
using QARNO_4_0_0::Exception;

namespace
{

TEST(ArrayOfString, Splitting)
{
    // Runs of separators count as one break, and leading or trailing ones give no empty words. An
    // empty separator set keeps the whole text as one word, and every character in the set
    // separates on its own.
    const struct
    {
        const char* text;
        const char* separators;
        std::vector<std::string> words;
    } cases[] = {
        {"  a b  cd ", " ", {"a", "b", "cd"}},
        {"", " ", {}},
        {"   ", " ", {}},
        {"one", " ", {"one"}},
        {"a b", "", {"a b"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"x ", " ", {"x"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "' on '" + c.separators + "'");
        // The static splitter and the constructor must give the same words, so both are checked on
        // each case.
        EXPECT_EQ(c.words, ArrayOfString::splitString(c.text, c.separators));
        const ArrayOfString arr(c.text, c.separators);
        ASSERT_EQ(c.words.size(), arr.size());
        for (size_t i = 0; i < arr.size(); ++i)
        {
            EXPECT_EQ(c.words[i], arr[i]);
        }
    }
}

TEST(ArrayOfString, DisplayFindAndEquality)
{
    // The empty array shows as " - ", while an array holding one empty string shows as nothing.
    EXPECT_EQ(" - ", ArrayOfString().display());
    EXPECT_EQ("word", ArrayOfString("word", " ").display());
    EXPECT_EQ("", ArrayOfString(1, "").display());
    EXPECT_EQ("OBJ EB PB", ArrayOfString("OBJ  EB PB", " ").display());

    std::ostringstream out;
    out << ArrayOfString("a b", " ");
    EXPECT_EQ("a b", out.str());

    // find matches case by case and returns the first index: "b" in "a b b" gives 1, and a missing
    // word gives -1.
    EXPECT_EQ(-1, ArrayOfString().find("x"));
    EXPECT_EQ(-1, ArrayOfString("OBJ", " ").find("obj"));
    EXPECT_EQ(1, ArrayOfString("a b b", " ").find("b"));

    // Equality compares the words themselves, so doubled spaces in the source text do not matter,
    // but word order and word count do.
    EXPECT_EQ(ArrayOfString("a b", " "), ArrayOfString("a  b", " "));
    EXPECT_NE(ArrayOfString("a b", " "), ArrayOfString("b a", " "));
    EXPECT_NE(ArrayOfString("a b", " "), ArrayOfString("a", " "));
}

TEST(ArrayOfString, EditingAndBounds)
{
    ArrayOfString arr("a b c", " ");
    // Erasing index 3 of a three-word array returns false and leaves the array as it was.
    EXPECT_FALSE(arr.erase(3));
    EXPECT_EQ("a b c", arr.display());
    EXPECT_TRUE(arr.erase(0));
    EXPECT_EQ("b c", arr.display());
    // replace stores "two words" as one element without splitting it; display then joins the
    // elements with spaces.
    arr.replace(1, "two words");
    arr.add("d");
    EXPECT_EQ("b two words d", arr.display());

    // For the empty array the upper bound is its size minus one, which wraps around to the largest
    // size_t.
    const struct
    {
        ArrayOfString arr;
        size_t index;
        const char* message;
    } cases[] = {
        {ArrayOfString("a b c", " "), 3, "ArrayOfString: index = 3 is out of bounds [0, 2]"},
        {ArrayOfString(), 0, "ArrayOfString: index = 0 is out of bounds [0, 18446744073709551615]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        try
        {
            (void)c.arr[c.index];
            FAIL() << "no exception";
        }
        catch (const Exception& e)
        {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
        // A replace that throws must leave the copy equal to the original.
        ArrayOfString copy = c.arr;
        EXPECT_THROW(copy.replace(c.index, "x"), Exception);
        EXPECT_EQ(c.arr, copy);
    }
}

TEST(ArrayOfString, CombineAndAddPadding)
{
    ArrayOfString names;
    names.add("Blackbox evaluations:");
    names.add("Total:");
    ArrayOfString values;
    values.add("12");
    values.add("120");

    // The first line is a bare newline. Values are right-aligned: "Total:" (6 characters) and
    // "120" (3) get 15 spaces, so the line reaches 24 characters, like "Blackbox evaluations: 12".
    const ArrayOfString lines = ArrayOfString::combineAndAddPadding(names, values);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("\n", lines[0]);
    EXPECT_EQ("Blackbox evaluations: 12\n", lines[1]);
    EXPECT_EQ("Total:" + std::string(15, ' ') + "120\n", lines[2]);
    // Every line is as long as the widest pair plus one before its newline.
    EXPECT_EQ(lines[1].size(), lines[2].size());

    std::ostringstream out;
    out << lines;
    // Streaming puts a space between elements, so each line after the first starts with a space.
    EXPECT_EQ("\n Blackbox evaluations: 12\n Total:" + std::string(15, ' ') + "120\n", out.str());

    const ArrayOfString empty =
        ArrayOfString::combineAndAddPadding(ArrayOfString(), ArrayOfString());
    ASSERT_EQ(1u, empty.size());
    EXPECT_EQ("\n", empty[0]);

    // Arrays of sizes 2 and 3 cannot be paired, so the call must throw.
    try
    {
        ArrayOfString::combineAndAddPadding(ArrayOfString(2, "a"), ArrayOfString(3, "b"));
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(
                                         "s1 and s2 must have the same of number of elements."));
    }
}

TEST(Clock, CountsWholeSecondsFromReset)
{
    // Whole seconds of the wall clock: at most the time that passed around
    // the reset and the count, plus the second that may begin meanwhile,
    // however long the machine took.
    const auto before = std::chrono::steady_clock::now();
    Clock::reset();
    const size_t counted = Clock::getRealTime();
    const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - before;
    EXPECT_LE(static_cast<double>(counted), passed.count() + 1);
}

} // namespace
