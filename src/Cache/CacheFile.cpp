#include "Cache/CacheFile.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "Cache/CacheSet.hpp"
#include "Eval/Eval.hpp"
#include "Math/Point.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/Exception.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/SignalStopException.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// No record of a cache file comes near this length (a point of a million
/// coordinates takes some 25 MB): a longer line is damage, such as a file
/// that goes on without a line end, and is not read into memory whole.
constexpr size_t MAX_CACHE_LINE_LENGTH = 64 * 1024 * 1024;

} // namespace

void CacheFile::writePoints(std::ostream& out, const CacheSet& cache)
{
    // In the order of their evaluations, those read from the file first, as
    // it listed them: the run that reads the file back numbers them so
    // (`readText`), and reports the first evaluated among equal points as
    // an uninterrupted run would.
    std::vector<const EvalPoint*> points;
    for (const auto& p : cache._cache)
    {
        const Eval* bb = p.getEval(EvalType::BB);
        if (bb != nullptr && bb->goodForCacheFile())
        {
            points.push_back(&p);
        }
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const EvalPoint* a, const EvalPoint* b)
                     { return a->getBbEvalOrder() < b->getBbEvalOrder(); });
    for (const EvalPoint* p : points)
    {
        out << *p << '\n';
    }
}

void CacheFile::recomputeFH(EvalPoint& evalPoint)
{
    Eval* bb = evalPoint.getEval(EvalType::BB);
    if (bb == nullptr)
    {
        return;
    }
    const EvalStatusType recorded = bb->getEvalStatus();
    const BBOutput bbOutput = bb->getBBOutput();
    // A failed evaluation keeps what the blackbox left, often nothing: its
    // output was reported when the evaluation failed, not again here.
    const bool failed =
        recorded == EvalStatusType::EVAL_FAILED || recorded == EvalStatusType::EVAL_ERROR;
    bb->setBBOutputAndRecompute(bbOutput, CacheSet::_bbOutputType, !failed);
    if (recorded == EvalStatusType::EVAL_FAILED &&
        bb->getEvalStatus() != EvalStatusType::EVAL_FAILED)
    {
        // A failed evaluation whose output reads well is one the evaluator
        // itself declared failed (the file does not keep that flag):
        // interpreted as such, f is undefined again.
        bb->setBBOutputAndRecompute(BBOutput(bbOutput.getBBO(), false), CacheSet::_bbOutputType,
                                    false);
    }
    // The status read back is the one written, so that a point is neither
    // evaluated again nor taken as usable against its record. Only an
    // EVAL_OK that its output cannot support (no objective: a hand-edited
    // file) keeps what the output says.
    if (recorded != EvalStatusType::EVAL_OK)
    {
        bb->setEvalStatus(recorded);
    }
}

void CacheFile::writeText(std::ostream& out, const CacheSet& cache,
                          const std::vector<EvalPoint>& goneOnFrom)
{
    // Every line is complete when the stream ends: the file replaces the
    // previous one only then, so flushing line by line would buy nothing.
    out << "CACHE_HITS " << itos(CacheBase::_nbCacheHits.load()) << '\n';
    out << "BB_OUTPUT_TYPE " << typesText(CacheSet::_bbOutputType) << '\n';
    writePoints(out, cache);
    // The points a run goes on from must be evaluated points of the file:
    // a run without the cache evaluated them without keeping them.
    std::vector<const EvalPoint*> written;
    for (const EvalPoint& p : goneOnFrom)
    {
        const Eval* bb = p.getEval(EvalType::BB);
        if (bb == nullptr || !bb->goodForCacheFile())
        {
            continue;
        }
        EvalPoint cached;
        const Eval* cachedBb =
            (0 != cache.find(p, cached)) ? cached.getEval(EvalType::BB) : nullptr;
        const auto same = [&p](const EvalPoint* q)
        { return static_cast<const Point&>(*q) == static_cast<const Point&>(p); };
        if ((cachedBb != nullptr && cachedBb->goodForCacheFile()) ||
            std::any_of(written.begin(), written.end(), same))
        {
            continue;
        }
        out << p << '\n';
        written.push_back(&p);
    }
    out.flush();
}

std::string CacheFile::typesText(const BBOutputTypeList& types)
{
    std::string text = BBOutputTypeListToString(types);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void CacheFile::readText(std::istream& in, const std::string& fileName, CacheSet& cache)
{
    const std::string source = fileName.empty() ? "cache text" : "cache file " + fileName;
    const auto where = [&source](size_t lineNumber)
    { return source + ", line " + itos(lineNumber); };

    // With the run's problem known, the text must be a cache file of that
    // problem: the points of another one would be taken as this one's, and
    // the file would be replaced by this run's points at its end.
    const size_t dimension = cache._runProblem.dimension;
    const bool forRun = (dimension > 0);
    const size_t hitsBefore = CacheSet::_nbCacheHits.load();
    const auto forget = [&]()
    {
        cache.destroy();
        cache._pointSize = 0;
        CacheSet::_nbCacheHits.store(hitsBefore);
        CacheSet::_bbOutputType = cache._runOutputTypes;
    };
    const auto refuse = [&](const std::string& what)
    {
        forget();
        QARNO_THROW(Exception, what);
    };
    const std::string leftAsItIs = ". The file is left as it is; give this run another CACHE_FILE.";

    // A damaged file can hold any number of bad lines: the first ones are
    // named, the others counted. They are told once the whole text is
    // read: a text refused as another problem's needs no more words.
    constexpr size_t MAX_NAMED_SKIPS = 10;
    std::vector<std::string> namedSkips;
    size_t nbSkipped = 0;
    const auto skip = [&](size_t lineNumber, const std::string& reason)
    {
        if (++nbSkipped <= MAX_NAMED_SKIPS)
        {
            namedSkips.push_back("Warning: " + where(lineNumber) +
                                 " cannot be read and is skipped: " + reason);
        }
    };
    const auto tellSkips = [&]()
    {
        for (const auto& text : namedSkips)
        {
            StandardError() << text << std::endl;
        }
        if (nbSkipped > MAX_NAMED_SKIPS)
        {
            StandardError() << "Warning: " << source << ": " << itos(nbSkipped - MAX_NAMED_SKIPS)
                            << " more lines cannot be read and are skipped" << std::endl;
        }
    };

    size_t nbRecords = 0;
    size_t nbRead = 0;
    // The grid points of the records that lay a rounding off them.
    std::set<Point, bool (*)(const Point&, const Point&)> roundedRecords(&Point::weakLess);
    // The records of each other dimension than the run's.
    std::map<size_t, size_t> otherDimensions;
    bool firstLine = true;

    // A large file takes long to read: a signal or a Ctrl-C received
    // meanwhile ends the reading, and the run, at once.
    const std::sig_atomic_t interruptsBefore = SignalRecord::getInterrupts();
    std::string line;
    size_t lineNumber = 0;
    // A NUL byte is a byte of its record, which the record readers refuse:
    // the bytes after it are no new line.
    for (LineRead read = readBoundedLine(in, line, MAX_CACHE_LINE_LENGTH); LineRead::END != read;
         read = readBoundedLine(in, line, MAX_CACHE_LINE_LENGTH))
    {
        ++lineNumber;
        if (LineRead::TOO_LONG == read)
        {
            // No record is that long: damage, such as a file that goes on
            // without a line end, which is not read further.
            refuse("The " + where(lineNumber) + " is longer than " + itos(MAX_CACHE_LINE_LENGTH) +
                   " bytes" + leftAsItIs);
        }
        EvaluationGate::stopIfExiting();
        const int termination = SignalRecord::getTermination();
        if (0 != termination || SignalRecord::getInterrupts() != interruptsBefore)
        {
            forget();
            throw SignalStopException::readingStopped(QARNO_SOURCE_FILE, __LINE__, "the " + source,
                                                      lineNumber);
        }
        // With its line end, so that the readers see the end of a record
        // as they see it inside a file, not as the end of the input.
        std::istringstream words(line + '\n');
        words.imbue(std::locale::classic());
        std::string first;
        if (!(words >> first))
        {
            continue; // an empty line
        }

        if (forRun && firstLine && "CACHE_HITS" != first)
        {
            // Every cache file begins with its hit count.
            refuse("The file " + fileName +
                   " is not a cache file: a cache file begins with the line \"CACHE_HITS\", "
                   "this one with \"" +
                   escapeControlChars(line.substr(0, 40)) + "\"" + leftAsItIs);
        }
        firstLine = false;

        if ("CACHE_HITS" == first)
        {
            std::uint64_t hits = 0;
            std::string rest;
            if (!readUnsigned(words, hits) || (words >> rest))
            {
                skip(lineNumber, "\"CACHE_HITS\" must be followed by one number");
                continue;
            }
            CacheSet::_nbCacheHits.store(static_cast<size_t>(hits));
            continue;
        }

        if ("BB_OUTPUT_TYPE" == first)
        {
            // The types give every point its meaning: a point read under
            // wrong ones would be wrong, so an unknown one stops the reading.
            BBOutputTypeList types;
            std::string word;
            while (words >> word)
            {
                try
                {
                    types.push_back(stringToBBOutputType(word));
                }
                catch (const Exception& e)
                {
                    QARNO_THROW(Exception,
                                where(lineNumber) + ": " + escapeControlChars(e.getMessage()));
                }
            }
            // A file written without types (by a cache that had none)
            // holds points of any problem: they take the run's types.
            if (forRun && !types.empty() && types != cache._runOutputTypes)
            {
                refuse("The cache file " + fileName +
                       " belongs to another problem: its BB_OUTPUT_TYPE is \"" + typesText(types) +
                       "\", this run's is \"" + typesText(cache._runOutputTypes) + "\"" +
                       leftAsItIs);
            }
            if (!forRun || !types.empty())
            {
                CacheSet::_bbOutputType = types;
            }
            continue;
        }

        ++nbRecords;
        words.clear();
        words.seekg(0);
        try
        {
            EvalPoint evalPoint;
            EvalPoint recorded;
            words >> evalPoint;
            std::string rest;
            if (words >> rest)
            {
                skip(lineNumber, (nullptr == evalPoint.getEval(EvalType::BB)
                                      ? "expecting an evaluation status after the point, got \""
                                      : "unexpected text after the output: \"") +
                                     escapeControlChars(rest) + "\"");
            }
            else if (nullptr == evalPoint.getEval(EvalType::BB))
            {
                // A record cut after its point: kept, the point would be
                // taken as one never evaluated, neither evaluated again nor
                // written back.
                skip(lineNumber, "expecting an evaluation status after the point, got the end "
                                 "of the line");
            }
            else if (!evalPoint.getEval(EvalType::BB)->goodForCacheFile())
            {
                // Such a status belongs to a run under way: a point kept with
                // it would never be evaluated.
                std::ostringstream status;
                status << evalPoint.getEvalStatus(EvalType::BB);
                skip(lineNumber, "a cache file holds no point with status " + status.str());
            }
            else if (forRun && evalPoint.size() != dimension)
            {
                ++otherDimensions[evalPoint.size()];
                skip(lineNumber, "the point has " + itos(evalPoint.size()) + " coordinate" +
                                     (1 == evalPoint.size() ? "" : "s") + ", this problem has " +
                                     itos(dimension));
            }
            else if (!evalPoint.isComplete())
            {
                // A coordinate that is not one number whole ("-1.5.5"):
                // the record of a point that no run evaluated, never the
                // record of the point its first digits make.
                skip(lineNumber, "the point " + evalPoint.roundTripDisplay() +
                                     " has a coordinate that is no number");
            }
            else
            {
                // A record of an earlier version may lie a rounding off its
                // grid point (a fixed variable taken as its X0 text gave
                // it): it is that grid point's. A record of the same grid
                // point that a later version evaluated again adds nothing,
                // not even a cache hit; a point written twice counts one.
                const bool placed = forRun && cache.placeRoundingsOnRunGrids(evalPoint);
                if ((placed || roundedRecords.count(evalPoint) > 0) &&
                    cache.find(evalPoint, recorded) > 0)
                {
                    ++nbRead;
                    continue;
                }
                if (placed)
                {
                    roundedRecords.insert(evalPoint);
                }
                // The file lists its points in the order of their evaluations.
                evalPoint.setBbEvalOrder(++cache._nbBbEvalRecords);
                cache.insert(evalPoint);
                ++nbRead;
            }
        }
        catch (const Exception& e)
        {
            skip(lineNumber, e.getMessage());
        }
    }

    if (forRun)
    {
        // A record of another dimension among the run's is damaged; more of
        // them than of the run's make another problem's file.
        for (const auto& [otherDimension, count] : otherDimensions)
        {
            if (count > nbRead)
            {
                refuse("The cache file " + fileName +
                       " belongs to another problem: " + itos(count) + " of its " +
                       itos(nbRecords) + " records have " + itos(otherDimension) +
                       (1 == otherDimension ? " coordinate" : " coordinates") +
                       ", this problem has DIMENSION " + itos(dimension) + leftAsItIs);
            }
        }
        if (nbRecords > 0 && 0 == nbRead)
        {
            tellSkips();
            refuse("None of the " + itos(nbRecords) + " records of the cache file " + fileName +
                   " can be read (see the warnings above)" + leftAsItIs);
        }
    }
    tellSkips();

    cache.processOnAllPoints(recomputeFH);
}

} // namespace QARNO_4_0_0
