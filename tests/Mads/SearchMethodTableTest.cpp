// The one table of search methods: the search builds its methods from it,
// the MADS runs that steps run inside themselves keep only the methods its
// rows keep there, and the main step asks its rows what memory they need.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Algos/InnerMadsRun.hpp"
#include "Algos/Mads/Search.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Type/LHSearchType.hpp"
#include "Util/MemoryLimit.hpp"
#include "support/StepSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;

namespace
{

const InnerRun INNER_RUNS[] = {InnerRun::QUAD_MODEL_OPTIMIZATION,
                               InnerRun::TESKORA_MODEL_OPTIMIZATION, InnerRun::PSD_POLLSTER};

std::string nameOf(InnerRun innerRun)
{
    switch (innerRun)
    {
    case InnerRun::QUAD_MODEL_OPTIMIZATION:
        return "quadratic-model optimisation";
    case InnerRun::TESKORA_MODEL_OPTIMIZATION:
        return "surrogate-model optimisation";
    case InnerRun::PSD_POLLSTER:
        return "pollster";
    }
    return "?";
}

/// Run parameters that ask for every search method that a parameter asks
/// for (the model searches included).
std::shared_ptr<RunParameters> everySearchAskedFor()
{
    auto run = QarnoTest::makeCheckedRunParams(2, false, false);
    for (const auto& method : Search::methodTable())
    {
        if ("LH_SEARCH" == method.keyword)
        {
            run->setAttributeValue("LH_SEARCH", LHSearchType("10 2"));
        }
        else if (!method.keyword.empty())
        {
            run->setAttributeValue(method.keyword, true);
        }
    }
    return run;
}

void check(RunParameters& run)
{
    auto evcGlobal = std::make_shared<EvaluatorControlGlobalParameters>();
    evcGlobal->checkAndComply(nullptr);
    QarnoTest::CerrCapture ignoreWarnings;
    run.checkAndComply(evcGlobal, QarnoTest::makeCheckedPbParams(2));
}

bool askedFor(const RunParameters& run, const std::string& keyword)
{
    return ("LH_SEARCH" == keyword) ? run.getAttributeValue<LHSearchType>(keyword).isEnabled()
                                    : run.getAttributeValue<bool>(keyword);
}

TEST(SearchMethodTable, InnerRunsKeepWhatTheRowsSay)
{
    for (const InnerRun innerRun : INNER_RUNS)
    {
        SCOPED_TRACE(nameOf(innerRun));
        auto run = everySearchAskedFor();
        Search::switchOffSearchesFor(innerRun, *run);
        check(*run);
        for (const auto& method : Search::methodTable())
        {
            if (method.keyword.empty())
            {
                continue;
            }
            SCOPED_TRACE(method.keyword);
            EXPECT_EQ(method.runsIn(innerRun), askedFor(*run, method.keyword));
        }
    }

    // As the inner runs decide it: the model searches never run inside a
    // model, Nelder-Mead not inside the quadratic model, the pollster only
    // polls.
    const struct
    {
        const char* keyword;
        bool inQuad;
        bool inTeskora;
        bool inPollster;
    } expected[] = {
        {"SPECULATIVE_SEARCH", true, true, false}, {"QUAD_MODEL_SEARCH", false, false, false},
        {"TESKORA_SEARCH", false, false, false},   {"LH_SEARCH", true, true, false},
        {"NM_SEARCH", false, true, false},
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.keyword);
        bool found = false;
        for (const auto& method : Search::methodTable())
        {
            if (method.keyword == e.keyword)
            {
                found = true;
                EXPECT_EQ(e.inQuad, method.runsIn(InnerRun::QUAD_MODEL_OPTIMIZATION));
                EXPECT_EQ(e.inTeskora, method.runsIn(InnerRun::TESKORA_MODEL_OPTIMIZATION));
                EXPECT_EQ(e.inPollster, method.runsIn(InnerRun::PSD_POLLSTER));
            }
        }
        EXPECT_TRUE(found);
    }
}

// What a row's switch did, for the method added below.
int newMethodSwitchedOff = 0;

TEST(SearchMethodTable, ANewSearchMethodStaysOutOfEveryInnerRun)
{
    // A row added with its keyword, factory and switch but no word on the
    // inner runs.
    std::vector<SearchMethodEntry> table = Search::methodTable();
    SearchMethodEntry added;
    added.keyword = "NEW_SEARCH";
    added.make = nullptr;
    added.switchOff = [](RunParameters&) { ++newMethodSwitchedOff; };
    table.push_back(added);

    for (const InnerRun innerRun : INNER_RUNS)
    {
        SCOPED_TRACE(nameOf(innerRun));
        newMethodSwitchedOff = 0;
        auto run = everySearchAskedFor();
        Search::switchOffSearchesFor(innerRun, *run, table);
        EXPECT_EQ(1, newMethodSwitchedOff);
    }
}

// The memory checks the rows of a table were asked, in order.
std::vector<std::string> memoryChecks;

TEST(SearchMethodTable, EachSearchWithASizeSettingSaysWhatMemoryItNeeds)
{
    // The check that the main step makes before a run asks the rows of the
    // table: each method whose size is a setting refuses a size that cannot
    // fit, even within the budget left, by its setting.
    const struct
    {
        const char* setting;
        const char* keyword;
        std::string begins;
    } sizes[] = {
        {"SPECULATIVE_SEARCH_MAX INF", "SPECULATIVE_SEARCH",
         "SPECULATIVE_SEARCH_MAX INF is too large: a speculative search of "},
        {"LH_SEARCH 1000000000 0", "LH_SEARCH",
         "LH_SEARCH 1000000000 0 is too large: a Latin-hypercube search of 1000000000 points of "
         "dimension 2 needs "},
    };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(size.setting);
        QarnoTest::ProcessStateGuard guard;
        auto run = std::make_shared<RunParameters>();
        ASSERT_TRUE(run->readParamLine(size.setting, true));
        check(*run);
        std::string said = "accepted";
        try
        {
            Search::checkFitsInMemory(*run, std::numeric_limits<size_t>::max(), 2);
        }
        catch (const MemoryLimitException& e)
        {
            said = QarnoTest::messageOf(e);
        }
        EXPECT_EQ(size.begins, said.substr(0, size.begins.size())) << said;
        bool found = false;
        for (const auto& method : Search::methodTable())
        {
            found =
                found || (method.keyword == size.keyword && nullptr != method.checkFitsInMemory);
        }
        EXPECT_TRUE(found);
        // Within a budget, the budget bounds what the search proposes.
        EXPECT_NO_THROW(Search::checkFitsInMemory(*run, 100, 2));
    }

    // A row added with a memory check is asked with the run's parameters,
    // the evaluations left and the dimension.
    std::vector<SearchMethodEntry> table = Search::methodTable();
    SearchMethodEntry added;
    added.keyword = "NEW_SEARCH";
    added.checkFitsInMemory = [](const RunParameters&, size_t evaluationsLeft, size_t n)
    { memoryChecks.push_back(std::to_string(evaluationsLeft) + " " + std::to_string(n)); };
    table.push_back(added);
    memoryChecks.clear();
    Search::checkFitsInMemory(*QarnoTest::makeCheckedRunParams(3, false, false), 40, 3, table);
    EXPECT_EQ(std::vector<std::string>{"40 3"}, memoryChecks);
}

TEST(SearchMethodTable, ModelOptimisationsStartFromTheTable)
{
    // The parameters of a model's inner run: the table's switches, any
    // constraint violation accepted at the start, no user callback.
    for (const InnerRun innerRun :
         {InnerRun::QUAD_MODEL_OPTIMIZATION, InnerRun::TESKORA_MODEL_OPTIMIZATION})
    {
        SCOPED_TRACE(nameOf(innerRun));
        const auto outer = everySearchAskedFor();
        check(*outer);
        const auto inner = InnerMadsRun::runParameters(*outer, innerRun);
        check(*inner);
        for (const auto& method : Search::methodTable())
        {
            if (!method.keyword.empty())
            {
                SCOPED_TRACE(method.keyword);
                EXPECT_EQ(method.runsIn(innerRun), askedFor(*inner, method.keyword));
            }
        }
        EXPECT_EQ(Double(INF), inner->getAttributeValue<Double>("H_MAX_0"));
        EXPECT_FALSE(inner->getAttributeValue<bool>("USER_CALLS_ENABLED"));
        // The outer run's set is not touched.
        EXPECT_TRUE(outer->getAttributeValue<bool>("USER_CALLS_ENABLED"));
    }
}

} // namespace
