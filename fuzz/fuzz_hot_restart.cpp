// The hot-restart file reader of MADS on any text, for a problem of
// dimension 2 whose cache file holds a few evaluated points. A file that
// does not match the problem, or that the run cannot use, is refused with
// the library's error, the counters and the generator left as they were; a
// file taken holds one whole line of each count and of the generator's
// state, which the run takes. Nothing else may happen.

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "FuzzSupport.hpp"
#include "Math/RNG.hpp"
#include "Param/AllParameters.hpp"
#include "Param/EvaluatorControlParameters.hpp"
#include "Util/Exception.hpp"

using namespace QARNO_4_0_0;

namespace
{

struct Problem
{
    QarnoFuzz::ScratchFile hotRestartFile{"hotrestart.txt"};
    QarnoFuzz::ScratchFile cacheFile{"cache.txt"};
    std::shared_ptr<AllParameters> params;
    std::unique_ptr<MainStep> main;
};

Problem& problem()
{
    static Problem p;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QarnoFuzz::silenceStreams();
    Problem& p = problem();
    p.cacheFile.write("CACHE_HITS 2\n"
                      "BB_OUTPUT_TYPE OBJ PB\n"
                      "( 0 0 ) EVAL_OK ( 2 -3 )\n"
                      "( 1 1 ) EVAL_OK ( 0 -2 )\n"
                      "( 2 0 ) EVAL_OK ( 2 1 )\n"
                      "( 0 1 ) EVAL_FAILED ( x 0 )\n");
    p.params = std::make_shared<AllParameters>();
    for (const std::string line : {"DIMENSION 2", "X0 ( 0 0 )", "LOWER_BOUND * -5",
                                   "UPPER_BOUND * 5", "BB_OUTPUT_TYPE OBJ PB", "BB_EXE /bin/true",
                                   "HOT_RESTART_READ_FILES yes", "DISPLAY_DEGREE 0"})
    {
        p.params->readParamLine(line);
    }
    p.params->readParamLine("HOT_RESTART_FILE " + p.hotRestartFile.path());
    p.params->readParamLine("CACHE_FILE " + p.cacheFile.path());
    p.params->checkAndComply();

    CacheSet::setInstance(p.params->get_cache_params(),
                          p.params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"));
    auto evaluator = std::make_shared<Evaluator>(p.params->get_eval_params(), EvalType::BB,
                                                 EvalXDefined::USE_BB_EXE);
    auto evcParams = std::make_shared<EvaluatorControlParameters>();
    evcParams->copyParameters(*p.params->get_evc_params());
    evcParams->checkAndComply(nullptr);
    auto evc = std::make_shared<EvaluatorControl>(p.params->get_evc_global_params());
    evc->init(evaluator, evcParams);
    EvcInterface::setEvaluatorControl(evc);
    p.main = std::make_unique<MainStep>();
    return 0;
}

namespace
{

/// The numbers of the one line of `text` that is `keyword` followed by
/// `count` whole numbers, read apart from the library; none when there is
/// no such line, or more than one line begins with `keyword`.
std::optional<std::vector<uint64_t>> wholeLine(const std::string& text, const std::string& keyword,
                                               size_t count)
{
    std::optional<std::vector<uint64_t>> found;
    size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || keyword != word)
        {
            continue;
        }
        ++lines;
        std::vector<uint64_t> values;
        while (words >> word)
        {
            uint64_t value = 0;
            const auto res = std::from_chars(word.data(), word.data() + word.size(), value);
            if (res.ec != std::errc() || res.ptr != word.data() + word.size())
            {
                return std::nullopt;
            }
            values.push_back(value);
        }
        if (values.size() == count)
        {
            found = values;
        }
    }
    return (1 == lines) ? found : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Problem& p = problem();
    const std::string text = QarnoFuzz::textOf(data, size);
    p.hotRestartFile.write(text);
    const auto& evc = EvcInterface::getEvaluatorControl();
    const size_t hits = CacheBase::_nbCacheHits.load();
    evc->setBbEval(50);
    evc->setNbEval(60);
    RNG::setState(11, 22, 33);
    const auto stateIs = [](uint32_t x, uint32_t y, uint32_t z)
    { return RNG::_x == x && RNG::_y == y && RNG::_z == z; };

    Mads mads(p.main.get(), std::make_shared<AlgoStopReasons<MadsStopType>>(),
              p.params->get_run_params(), p.params->get_pb_params());
    try
    {
        mads.readHotRestartFileAtStart();
    }
    catch (const Exception&)
    {
        if (50 != evc->getBbEval() || 60 != evc->getNbEval() ||
            hits != CacheBase::_nbCacheHits.load() || !stateIs(11, 22, 33))
        {
            QarnoFuzz::propertyFailed("a refused file changed the counters or the generator");
        }
        return 0;
    }
    const auto nbEval = wholeLine(text, "NB_EVAL", 1);
    const auto nbBbEval = wholeLine(text, "NB_BB_EVAL", 1);
    const auto rng = wholeLine(text, "RNG", 3);
    if (!nbEval || !nbBbEval || !rng)
    {
        QarnoFuzz::propertyFailed("a file without one whole line of each count and of the "
                                  "generator's state was taken");
    }
    if ((*nbBbEval)[0] != evc->getBbEval() || (*nbEval)[0] != evc->getNbEval() ||
        !stateIs(11, 22, 33))
    {
        QarnoFuzz::propertyFailed("the counts taken are not those of the file");
    }
    mads.readInformationForHotRestart();
    if (!stateIs(static_cast<uint32_t>((*rng)[0]), static_cast<uint32_t>((*rng)[1]),
                 static_cast<uint32_t>((*rng)[2])))
    {
        QarnoFuzz::propertyFailed("the generator's state is not that of the file");
    }
    // The next input starts from the cache hits of this one's start.
    CacheBase::_nbCacheHits.store(hits);
    return 0;
}
