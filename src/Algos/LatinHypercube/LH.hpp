#ifndef QARNO_ALGOS_LATINHYPERCUBE_LH_HPP
#define QARNO_ALGOS_LATINHYPERCUBE_LH_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Algos/Algorithm.hpp"
#include "Algos/IterationUtils.hpp"

namespace QARNO_4_0_0
{

/// One-shot Latin-hypercube sampling of the bounded variable space: LH_EVAL
/// points drawn between LOWER_BOUND and UPPER_BOUND (both complete), each
/// evaluated once, in the order of the point comparison. The sample holds no
/// more points than the evaluation budgets allow (MAX_BB_EVAL 20 gives a
/// sample of 20 points, whatever LH_EVAL says). No mesh, no mega-iteration,
/// no barrier of its own; the evaluated points stay in the cache.
///
/// A sample may hold millions of points: it is kept as bare coordinates
/// (8 bytes each, and 4 bytes a point for the order; 12 bytes a coordinate
/// and 4 a point at most while it is drawn and sorted), and handed to the
/// evaluation queue a few points at a time. MAX_TIME holds while
/// the sample is drawn and sorted, and between two such parts of it.
///
///     auto lh = std::make_shared<LH>(parent, std::make_shared<AlgoStopReasons<LHStopType>>(),
///                                    runParams, pbParams);
///     lh->start(); evc->run(); lh->run(); evc->stop(); lh->end();
///
/// Its start only draws the sample and its end does nothing: no
/// initialization step, no hot-restart file, no end-of-run report.
class LH : public Algorithm, public IterationUtils
{
public:
    LH(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
       const std::shared_ptr<RunParameters>& runParams,
       const std::shared_ptr<PbParameters>& pbParams);
    ~LH() override;

    /// Names the step "Latin Hypercube Sampling"; needs a parent.
    void init();

    /// Nothing of LH is kept in the hot-restart file.
    void readInformationForHotRestart() override {}

    /// Draws the sample, and makes its first points the trial points.
    /// Throws on an infinite LH_EVAL, an incomplete bound, or a sample that
    /// cannot fit in memory (`MemoryLimitException`). When MAX_TIME is
    /// reached (or the run is asked to end) before the sample is complete,
    /// the sample is empty.
    void generateTrialPoints() override;

protected:
    void startImp() override;
    /// Evaluates the points of the sample not in the cache yet, part after
    /// part, until the sample is done or the run must stop; true on a partial
    /// or full success.
    bool runImp() override;
    /// Writes the cache file: the sample's evaluations are paid for, and a
    /// later run reads them back. Nothing else of the end of an algorithm
    /// (the display of the best points, the hot-restart file) is done.
    void endImp() override;

private:
    /// The next points of the sample in order, as trial points; false when
    /// none is left.
    bool takeNextPoints();
    /// Sets the stop reason when MAX_TIME is reached.
    bool timeIsOut() const;

    size_t _n;
    size_t _maxTime;
    /// Points handed to the queue at a time: a whole number of blocks.
    size_t _partSize;
    /// The sample: coordinate i of point j at [j * n + i].
    std::vector<double> _coordinates;
    /// The points of the sample to evaluate (one of equal ones), in order.
    std::vector<uint32_t> _order;
    size_t _nextInOrder;
};

} // namespace QARNO_4_0_0

#endif
