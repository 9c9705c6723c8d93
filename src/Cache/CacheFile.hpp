#ifndef QARNO_CACHE_CACHEFILE_HPP
#define QARNO_CACHE_CACHEFILE_HPP

#include <iosfwd>
#include <string>
#include <vector>

#include "Type/BBOutputType.hpp"

namespace QARNO_4_0_0
{

class CacheSet;
class EvalPoint;

/// The text of the cache file of a `CacheSet`: the hit count, the output
/// types and one line per evaluated point.
///
///     CACHE_HITS 0
///     BB_OUTPUT_TYPE OBJ PB
///     ( 1 2 ) EVAL_OK ( 3.5 0 )
///
/// The cache opens, reads and replaces its file (`CacheSet::read`,
/// `CacheSet::write`); this class writes and reads the text.
class CacheFile
{
public:
    /// The whole text: `operator<<` of the cache; with `goneOnFrom`, those
    /// of its points that the cache does not hold follow its own
    /// (`CacheSet::write`).
    static void writeText(std::ostream& out, const CacheSet& cache,
                          const std::vector<EvalPoint>& goneOnFrom = {});
    /// The point lines: `CacheSet::displayPointsWithEval`.
    static void writePoints(std::ostream& out, const CacheSet& cache);
    /// Reads the text into the cache: `CacheSet::readText`.
    static void readText(std::istream& in, const std::string& fileName, CacheSet& cache);
    /// `CacheSet::recomputeFH`.
    static void recomputeFH(EvalPoint& evalPoint);
    /// The output types as the file gives them: their names, one blank
    /// between two, none after the last.
    static std::string typesText(const BBOutputTypeList& types);
};

} // namespace QARNO_4_0_0

#endif
