/*
 * Rebuilds the quadratic model of the nearest QuadModelIteration ancestor from points in the
 * cache. runImp selects cached points whose blackbox evaluation is complete and usable and which
 * lie in a box around the frame center. The box half-width is the mesh frame size times
 * MODEL_RADIUS_FACTOR in each coordinate. The coordinates and the objective and constraint values
 * of the selected points go into matrices, which reset the training set before the model is built.
 * Fewer points than TESKORA_MIN_POINTS_FOR_MODEL sets NOT_ENOUGH_POINTS, but building still goes
 * ahead. _frameCenter and _radiuses are set in runImp and read by isValidForIncludeInModel during
 * the cache scan.
 */
#include "Algos/QuadModel/QuadModelUpdate.hpp"

#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/CacheInterface.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/MeshBase.hpp"
#include "Algos/QuadModel/QuadModelAlgo.hpp"
#include "Algos/QuadModel/QuadModelIteration.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"
#include "teskora/Exception.hpp"
#include "teskora/Matrix.hpp"

namespace QARNO_4_0_0
{

QuadModelUpdate::QuadModelUpdate(const Step* parentStep, OutputLevel displayLevel)
    : Step(parentStep), _displayLevel(displayLevel), _frameCenter(nullptr), _radiuses()
{
    init();
}

QuadModelUpdate::~QuadModelUpdate() = default;

void QuadModelUpdate::init()
{
    setName("QuadModel Update");
    verifyParentNotNull();
}

bool QuadModelUpdate::isValidForUpdate(const EvalPoint& x) const
{
    // Only a complete blackbox output qualifies, since every constraint column must be filled.
    const Eval* eval = x.getEval(EvalType::BB);
    if (nullptr == eval || !eval->isBBOutputComplete())
    {
        return false;
    }
    const EvalStatusType status = eval->getEvalStatus();
    // A point whose constraint violation is over the threshold is accepted as well, provided its
    // objective is defined.
    return (EvalStatusType::EVAL_OK == status || EvalStatusType::EVAL_CONS_H_OVER == status) &&
           eval->getF().isDefined();
}

bool QuadModelUpdate::isValidForIncludeInModel(const EvalPoint& x) const
{
    // This only warns; a null center is rejected below, and the comparison handles the rest.
    if (nullptr == _frameCenter || !_frameCenter->isComplete() || !_radiuses.isComplete())
    {
        StandardError()
            << "QuadModelUpdate : isValidForIncludeInModel : frameCenter or radiuses not defined  "
            << std::endl;
    }
    if (!isValidForUpdate(x))
    {
        return false;
    }
    if (nullptr == _frameCenter)
    {
        return false;
    }
    // The test is per coordinate: with center (0, 0) and radiuses (1, 2), the point (0.5, -1.5) is
    // included and (1.5, 0) is not.
    return (x - *_frameCenter).abs() <= _radiuses;
}

bool QuadModelUpdate::runImp()
{
    const QuadModelIteration* iteration = nullptr;
    // The search stops at the first algorithm step, so a QuadModelIteration belonging to an
    // enclosing algorithm is never used.
    for (const Step* s = getParentStep(); nullptr != s; s = s->getParentStep())
    {
        iteration = dynamic_cast<const QuadModelIteration*>(s);
        if (nullptr != iteration || s->isAnAlgorithm())
        {
            break;
        }
    }
    if (nullptr == iteration)
    {
        QARNO_THROW(Exception, "Update must have a Iteration among its ancestors.");
    }

    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    const BBOutputTypeList bbot = QuadModelAlgo::getBBOutputType();
    const size_t m = getNbConstraints(bbot);

    TESKORA::Matrix rowX("row_X", 1, static_cast<int>(n));
    // Each row of Z holds the objective in column 0, followed by one column per constraint.
    TESKORA::Matrix rowZ("row_Z", 1, static_cast<int>(m + 1));
    // Both matrices start with no rows and gain one row for each selected point.
    TESKORA::Matrix addX("add_X", 0, static_cast<int>(n));
    TESKORA::Matrix addZ("add_Z", 0, static_cast<int>(m + 1));

    const auto trainingSet = iteration->getTrainingSet();
    const auto model = iteration->getModel();

    const auto& queue = OutputQueue::getInstance();
    const bool showDetail = queue->goodLevel(_displayLevel);
    if (showDetail)
    {
        AddOutputInfo("Review of the cache", _displayLevel);
    }

    // Without a mesh the radiuses stay at the largest double, so every valid cached point lies
    // inside the box.
    _radiuses = ArrayOfDouble(n, std::numeric_limits<double>::max());
    std::vector<EvalPoint> selected;

    if (EvcInterface::getEvaluatorControl()->getUseCache(-1))
    {
        const auto frameCenter = iteration->getFrameCenter();
        // This pointer is what the filter passed to find reads while scanning the cache.
        _frameCenter = frameCenter.get();
        CacheInterface cacheInterface(this);
        if (nullptr != frameCenter)
        {
            EvalPoint found;
            if (0 == cacheInterface.find(*frameCenter, found, EvalType::UNDEFINED))
            {
                // A frame center missing from the cache is inserted so that the cache holds it.
                cacheInterface.smartInsert(*frameCenter, 1, EvalType::BB);
            }
        }
        if (const auto mesh = iteration->getMesh())
        {
            _radiuses = mesh->getDeltaFrameSize();
            // Radius equals frame size times factor, so a frame size of 0.5 and a factor of 2 give
            // a radius of 1.
            _radiuses *= _runParams->getAttributeValue<Double>("MODEL_RADIUS_FACTOR");
        }
        cacheInterface.find([this](const EvalPoint& x) { return isValidForIncludeInModel(x); },
                            selected, true);
    }

    const size_t nbSelected = selected.size();
    const size_t minimum = _runParams->getAttributeValue<size_t>("TESKORA_MIN_POINTS_FOR_MODEL");
    const bool showInfo = queue->goodLevel(OutputLevel::LEVEL_INFO);
    // Too few points only records the reason; the model is still built from the points found.
    if (nbSelected < minimum)
    {
        AlgoStopReasons<ModelStopType>::get(_stopReasons)
            ->_algoStopReason.set(ModelStopType::NOT_ENOUGH_POINTS);
        if (showInfo)
        {
            AddOutputInfo("QuadModel has not enough points to build model",
                          OutputLevel::LEVEL_INFO);
        }
    }
    if (showInfo)
    {
        AddOutputInfo("Found " + std::to_string(nbSelected) + " point" +
                          (nbSelected > 1 ? "s" : "") + " in cache of size " +
                          std::to_string(CacheBase::getInstance()->size()),
                      OutputLevel::LEVEL_INFO);
    }

    for (const EvalPoint& x : selected)
    {
        if (showDetail)
        {
            AddOutputInfo("xNew = " + x.display(ArrayOfDouble()), _displayLevel);
        }
        for (size_t j = 0; j < n; ++j)
        {
            rowX.set(0, static_cast<int>(j), x[j].todouble());
        }
        addX.add_rows(rowX);

        const Eval* eval = x.getEval(EvalType::BB);
        // The evaluation is non-null here because isValidForUpdate required it.
        rowZ.set(0, 0, eval->getF().todouble());
        const ArrayOfDouble outputs = eval->getBBOutput().getBBOAsArrayOfDouble();
        int column = 1;
        // Only outputs typed as constraints are copied, in order. With output types OBJ, PB, EB,
        // the objective goes to column 0, PB to column 1 and EB to column 2.
        for (size_t k = 0; k < outputs.size() && k < bbot.size(); ++k)
        {
            if (isConstraint(bbot[k]))
            {
                rowZ.set(0, column, outputs[k].todouble());
                ++column;
            }
        }
        addZ.add_rows(rowZ);
    }

    bool refused = false;
    if (addX.get_nb_rows() > 0)
    {
        if (showDetail)
        {
            AddOutputInfo("Add points to training set...", _displayLevel);
        }
        // Only reached with at least one new row.
        trainingSet->partial_reset_and_add_points(addX, addZ);
        if (showDetail)
        {
            AddOutputInfo("OK.", _displayLevel);
            AddOutputInfo("Build model from training set...", _displayLevel);
        }
        // Points the surrogate library refuses (an output with no usable
        // value among more than ten points) leave the iteration without a
        // model, as too few points do; they never end the run.
        try
        {
            model->build();
        }
        catch (const TESKORA::Exception& e)
        {
            refused = true;
            AddOutputWarning(std::string("Warning: the quadratic model could not be built: ") +
                             e.what());
        }
        if (showDetail && !refused)
        {
            AddOutputInfo("OK.", _displayLevel);
        }
    }

    // A refused build is never ready. When no points were added, readiness reflects the model as
    // it already stood.
    const bool ready = !refused && model->is_ready();
    if (showInfo)
    {
        AddOutputInfo("New nb of points: " + std::to_string(trainingSet->get_nb_points()),
                      OutputLevel::LEVEL_INFO);
        AddOutputInfo(std::string("Ready: ") + boolToString(ready), OutputLevel::LEVEL_INFO);
    }
    return ready;
}

} // namespace QARNO_4_0_0
