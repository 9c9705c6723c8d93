/*
 * Drives surrogate-model optimisation on a shared training set. The constructor reads the
 * formulation and the feasibility method, then sizes an empty training set with one input column
 * per variable and one output column per model, and builds the surrogate on it through the TESKORA
 * factory. startImp switches the evaluator control to the surrogate success rule and takes the
 * starting barrier from the initialization step. runImp runs mega-iterations made by its factory
 * lambda, and endImp restores the default rule. Update steps write the training state through
 * addTrainingPoint, setModelBounds and setReady; isReady, getFMin and the extended bounds read it.
 * reset releases the surrogate before the training set it refers to.
 */
#include "Algos/TeskoraModel/TeskoraModel.hpp"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "Algos/EvcInterface.hpp"
#include "Algos/Initialization.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Algos/Termination.hpp"
#include "Algos/TeskoraModel/TeskoraModelEvaluator.hpp"
#include "Algos/TeskoraModel/TeskoraModelInitialization.hpp"
#include "Algos/TeskoraModel/TeskoraModelMegaIteration.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/BBOutput.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvalParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/ArrayOfString.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "teskora/Exception.hpp"
#include "teskora/SurrogateFactory.hpp"

namespace QARNO_4_0_0
{

TeskoraModel::TeskoraModel(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
                           const std::shared_ptr<RunParameters>& runParams,
                           const std::shared_ptr<PbParameters>& pbParams,
                           const std::shared_ptr<MeshBase>& mesh,
                           const std::shared_ptr<Barrier>& x0Barrier)
    : Algorithm(parentStep, std::move(stopReasons), runParams, pbParams), _x0Barrier(x0Barrier),
      _trainingSet(), _model(), _nbModels(0), _formulation(TeskoraModelFormulationType::UNDEFINED),
      _ready(false), _foundFeasible(false), _modelLowerBound(), _modelUpperBound(), _mesh(mesh)
{
    // setModelBounds merges each column of the training inputs into these arrays, so they must
    // hold one entry per variable before any update runs.
    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    _modelLowerBound = ArrayOfDouble(n);
    _modelUpperBound = ArrayOfDouble(n);
    // init reads the run parameters and allocates the training set and the surrogate, so an
    // invalid setting throws from the constructor itself.
    init();
}

TeskoraModel::~TeskoraModel()
{
    reset();
}

void TeskoraModel::init()
{
    setName("TeskoraModel");
    verifyParentNotNull();

    const auto formulation =
        _runParams->getAttributeValue<TeskoraModelFormulationType>("TESKORA_MODEL_FORMULATION");
    _formulation = formulation;
    const auto feasibility =
        _runParams->getAttributeValue<TeskoraModelFeasibilityType>("TESKORA_MODEL_FEASIBILITY");
    const auto definition =
        _runParams->getAttributeValue<ArrayOfString>("TESKORA_MODEL_DEFINITION");

    // The external formulation would optimise through a blackbox command of
    // its own, which this system does not run: refused before anything is
    // made.
    if (TeskoraModelFormulationType::EXTERN == formulation)
    {
        QARNO_THROW(Exception, "TeskoraModel: EXTERN formulation is not supported");
    }
    // FS and EIS are accepted only with method C, the one method that keeps a separate model for
    // each constraint.
    if ((TeskoraModelFormulationType::FS == formulation ||
         TeskoraModelFormulationType::EIS == formulation) &&
        TeskoraModelFeasibilityType::C != feasibility)
    {
        StandardError()
            << "ERROR : Formulations FS and EIS can only be used with FeasibilityMethod C"
            << std::endl;
        QARNO_THROW(TESKORA::Exception, "TeskoraModel: TESKORA_MODEL_FEASIBILITY not valid");
    }
    // Without a known method the number of outputs is meaningless (the
    // largest size_t): refused rather than sized.
    if (TeskoraModelFeasibilityType::C != feasibility &&
        TeskoraModelFeasibilityType::H != feasibility &&
        TeskoraModelFeasibilityType::B != feasibility &&
        TeskoraModelFeasibilityType::M != feasibility)
    {
        QARNO_THROW(Exception, "TeskoraModel: TESKORA_MODEL_FEASIBILITY not valid");
    }

    // Column 0 of the outputs is the objective. With method C each constraint gets its own column,
    // so 3 constraints give 4 models; H, B and M use 2 models, the objective plus one feasibility
    // measure.
    _nbModels = getNbModels(feasibility, getNbConstraints(getBBOutputType()));

    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    {
        // These zero-row matrices fix the column counts, n inputs and _nbModels outputs, that
        // every row added by the update step must match.
        const TESKORA::Matrix emptyX("empty_X", 0, static_cast<int>(n));
        const TESKORA::Matrix emptyZ("empty_Z", 0, static_cast<int>(_nbModels));
        _trainingSet = std::make_shared<TESKORA::TrainingSet>(emptyX, emptyZ);
    }
    // The factory reads the definition string against the training set; surrogate_delete is the
    // deleter, so the surrogate is released through the library's own function.
    _model = std::shared_ptr<TESKORA::Surrogate>(
        TESKORA::Surrogate_Factory(*_trainingSet, definition.display()), TESKORA::surrogate_delete);
    _initialization = std::make_unique<TeskoraModelInitialization>(this);
}

// Static so the update step can size its output rows exactly as the training set was sized.
// UNDEFINED, or any value outside the switch, yields the largest size_t; init refuses such methods
// before calling this.
size_t TeskoraModel::getNbModels(TeskoraModelFeasibilityType feasibility, size_t nbConstraints)
{
    switch (feasibility)
    {
    case TeskoraModelFeasibilityType::C:
        return nbConstraints + 1;
    case TeskoraModelFeasibilityType::H:
    case TeskoraModelFeasibilityType::B:
    case TeskoraModelFeasibilityType::M:
        return 2;
    case TeskoraModelFeasibilityType::UNDEFINED:
        StandardError() << "UNDEFINED TESKORA_MODEL_FEASIBILITY" << std::endl;
        return std::numeric_limits<size_t>::max();
    }
    return std::numeric_limits<size_t>::max();
}

BBOutputTypeList TeskoraModel::getBBOutputType()
{
    // Output types come from the evaluation parameters fetched with -1; with no evaluator control
    // or no parameters this throws rather than return an empty list.
    const auto& evc = EvcInterface::getEvaluatorControl();
    std::shared_ptr<EvalParameters> evalParams;
    if (nullptr != evc)
    {
        evalParams = evc->getEvalParams(-1);
    }
    if (nullptr == evalParams)
    {
        QARNO_THROW(Exception, "Error in TeskoraModel::getBBOutputType()");
    }
    return evalParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");
}

TeskoraModelFormulationType TeskoraModel::getFormulation() const
{
    // Until the model is ready, D is reported whatever was configured. EXTERN is reported as is,
    // matching isReady, which counts it as ready.
    if (TeskoraModelFormulationType::EXTERN == _formulation || _ready)
    {
        return _formulation;
    }
    return TeskoraModelFormulationType::D;
}

bool TeskoraModel::isReady() const
{
    // Readiness is cached in _ready: once true it stays true until reset or setReady changes it.
    if (_ready)
    {
        return true;
    }
    if (TeskoraModelFormulationType::EXTERN == _formulation)
    {
        _ready = true;
        return true;
    }
    if (nullptr == _trainingSet)
    {
        QARNO_THROW(Exception, "TeskoraModel::isReady : no training set");
    }
    // An unready training set ends the check here, and false is returned without being recorded.
    if (!_trainingSet->is_ready())
    {
        return false;
    }
    // check_ready runs before get_pvar is read. The model counts as ready only when get_pvar
    // exceeds 10 and the surrogate itself reports ready.
    _trainingSet->check_ready();
    _ready = _trainingSet->get_pvar() > 10 && nullptr != _model && _model->is_ready();
    return _ready;
}

void TeskoraModel::setModelBounds(const std::shared_ptr<TESKORA::Matrix>& X)
{
    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    // A null matrix, or one whose column count differs from the dimension, throws.
    if (nullptr == X || static_cast<size_t>(X->get_nb_cols()) != n)
    {
        QARNO_THROW(Exception, "TeskoraModel::setModelBounds() dimensions do not match");
    }
    // Merges the rows of X into the current box: per column, the bound becomes the running minimum
    // or maximum, and an undefined bound takes the first value. Undefined bounds and column values
    // 3, 1, 5 give lower 1 and upper 5; a later X with 7 in that column raises only the upper
    // bound to 7. An X with zero rows leaves the box unchanged.
    for (size_t j = 0; j < n; ++j)
    {
        Double lb = _modelLowerBound[j];
        Double ub = _modelUpperBound[j];
        for (int i = 0; i < X->get_nb_rows(); ++i)
        {
            const Double v = X->get(i, static_cast<int>(j));
            if (!lb.isDefined() || !(lb < v))
            {
                lb = v;
            }
            if (!ub.isDefined() || !(ub > v))
            {
                ub = v;
            }
        }
        _modelLowerBound[j] = lb;
        _modelUpperBound[j] = ub;
    }
}

namespace
{

// The problem bound, or, where it is undefined and the model box is known,
// the model box widened by its width (at least 10) on that side.
ArrayOfDouble extendedBound(const ArrayOfDouble& problemBound, const ArrayOfDouble& lower,
                            const ArrayOfDouble& upper, bool isLower)
{
    // Only undefined problem bounds are replaced, and only where the model box is defined on both
    // sides. A model box [2, 6] has width 4, below 10, so the margin is 10 and the bounds become
    // -8 and 16; a box [0, 30] has margin 30, giving -30 and 60.
    ArrayOfDouble bound(problemBound);
    for (size_t i = 0; i < bound.size() && i < lower.size(); ++i)
    {
        if (bound[i].isDefined() || !lower[i].isDefined() || !upper[i].isDefined())
        {
            continue;
        }
        const Double w = upper[i] - lower[i];
        const Double margin = (Double(10.0) > w) ? Double(10.0) : w;
        bound[i] = isLower ? lower[i] - margin : upper[i] + margin;
    }
    return bound;
}

} // namespace

ArrayOfDouble TeskoraModel::getExtendedLowerBound() const
{
    return extendedBound(_pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND"),
                         _modelLowerBound, _modelUpperBound, true);
}

ArrayOfDouble TeskoraModel::getExtendedUpperBound() const
{
    return extendedBound(_pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND"),
                         _modelLowerBound, _modelUpperBound, false);
}

Double TeskoraModel::getDeltaMNorm() const
{
    // Without a mesh the result is an undefined Double.
    if (nullptr == _mesh)
    {
        return Double();
    }
    // Euclidean norm of the mesh size vector: sizes (3, 4) give sqrt(9 + 16) = 5.
    Double sum = 0.0;
    const ArrayOfDouble delta = _mesh->getdeltaMeshSize();
    for (size_t i = 0; i < delta.size(); ++i)
    {
        sum += delta[i].pow2();
    }
    return sum.sqrt();
}

void TeskoraModel::checkHF(EvalPoint& x) const
{
    Double f = x.getF(EvalType::SGTE);
    Double h = x.getH(EvalType::SGTE);
    // A missing f is only reported; it is not recomputed here.
    if (!f.isDefined())
    {
        AddOutputWarning(
            "Warning: TeskoraModel::checkHF(): f is not defined and needs to be recomputed.");
    }
    // A missing h is recomputed from the outputs of the surrogate evaluation, when x has one.
    if (!h.isDefined())
    {
        const Eval* eval = x.getEval(EvalType::SGTE);
        if (nullptr != eval)
        {
            TeskoraModelEvaluator::evalH(eval->getBBOutput().getBBOAsArrayOfDouble(),
                                         getBBOutputType(), h);
        }
        AddOutputWarning(
            "Warning: TeskoraModel::checkHF(): h is not defined and needs to be recomputed.");
    }
    // If either value is still undefined, both are set to INF, so f and h always end defined.
    if (!f.isDefined() || !h.isDefined())
    {
        f = INF;
        h = INF;
    }
    x.setF(f, EvalType::SGTE);
    x.setH(h, EvalType::SGTE);
}

Double TeskoraModel::getFMin() const
{
    // Returns undefined when there is no ready training set, otherwise the library's smallest
    // objective among the training points. Both paths write a trace line to standard output.
    if (nullptr == _trainingSet || !_trainingSet->is_ready())
    {
        std::cout << "(getFMin : training set is not ready) " << std::endl;
        return Double();
    }
    std::cout << "(getFMin : training set is ready:) " << _trainingSet->get_nb_points() << ")"
              << std::endl;
    return _trainingSet->get_f_min();
}

std::vector<EvalPoint> TeskoraModel::getX0s() const
{
    // Without a starting barrier the list is empty. The optimize step falls back to these points
    // when no cached surrogate point lies within its bounds.
    if (nullptr == _x0Barrier)
    {
        return {};
    }
    return _x0Barrier->getAllPoints();
}

void TeskoraModel::info() const
{
    const std::string rule = "  #===================================================== #";
    std::cout << rule << std::endl;
    std::cout << "TeskoraModel::info" << std::endl;
    std::cout << "TeskoraModel : " << static_cast<const void*>(this) << std::endl;
    std::cout << "Model : " << static_cast<const void*>(_model.get()) << std::endl;
    std::cout << "Cache size : " << CacheBase::getInstance()->size() << std::endl;
    std::cout << "Found feasible : " << (_foundFeasible ? 1 : 0) << std::endl;
    std::cout << "Model Bounds, lower bounds : ( " << _modelLowerBound.display(ArrayOfDouble())
              << " "
              << ") , upper bounds : ( " << _modelUpperBound.display(ArrayOfDouble()) << " )"
              << std::endl;
    std::cout << "Model Extended Bounds, lower bounds : ( "
              << getExtendedLowerBound().display(ArrayOfDouble()) << " "
              << ") , upper bounds : ( " << getExtendedUpperBound().display(ArrayOfDouble()) << " )"
              << std::endl;
    std::cout << (_ready ? "teskoraModel model is ready" : "teskoraModel model is NOT ready")
              << std::endl;
    std::cout << rule << std::endl;
}

void TeskoraModel::reset()
{
    // The surrogate refers to the training set: it goes first.
    _model.reset();
    // Clearing _trainingPoints together with the training set keeps the duplicate check of
    // addTrainingPoint in step with the rows actually held.
    _trainingSet.reset();
    _trainingPoints.clear();
    _ready = false;
}

bool TeskoraModel::addTrainingPoint(const Point& x)
{
    // Points are keyed by their exact double coordinates. The insert reports false for a point
    // already recorded, and the update step then skips it; points that differ in any coordinate,
    // however slightly, both count as new.
    std::vector<double> coords;
    coords.reserve(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        coords.push_back(x[i].todouble());
    }
    return _trainingPoints.insert(std::move(coords)).second;
}

std::set<EvalPoint, EvalPointCompare> TeskoraModel::createOraclePoints()
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    // The surrogate success rule is set first so the trial points are generated under it; the
    // guard below restores the default rule even if generation throws.
    evc->setComputeSuccessTypeFunction(ComputeSuccessType::computeSuccessTypeSgte);
    std::set<EvalPoint, EvalPointCompare> points;
    {
        // The default rule comes back on every way out; the mega-iteration's
        // destruction clears the surrogate evaluations from the cache.
        struct DefaultRule
        {
            const std::shared_ptr<EvaluatorControl>& evc;
            ~DefaultRule()
            {
                evc->setComputeSuccessTypeFunction(ComputeSuccessType::defaultComputeSuccessType);
            }
        } rule{evc};
        // A mega-iteration at k 0 on the starting barrier is used only to generate trial points.
        // They are copied out before the block ends and the mega-iteration is destroyed.
        TeskoraModelMegaIteration megaIteration(this, 0, _x0Barrier, SuccessType::NOT_EVALUATED);
        megaIteration.generateTrialPoints();
        OutputQueue::getInstance()->flush();
        points = megaIteration.getTrialPoints();
    }
    return points;
}

void TeskoraModel::startImp()
{
    Algorithm::startImp();
    // The surrogate success rule holds for the whole run; endImp puts the default back.
    EvcInterface::getEvaluatorControl()->setComputeSuccessTypeFunction(
        ComputeSuccessType::computeSuccessTypeSgte);
    // Replaces the barrier given at construction with the one the initialization step built from
    // the evaluated X0 points.
    _x0Barrier = _initialization->getBarrier();
}

bool TeskoraModel::runImp()
{
    // A run that has already stopped skips the mega-iterations and goes straight to termination.
    if (!terminate(0))
    {
        MegaIterationState state;
        state.barrier = startingBarrier();
        // A surrogate-model mega-iteration raises its own k for each
        // iteration it runs: that k is the next one.
        runMegaIterations(state, KAdvance::OWN_K,
                          [this](const MegaIterationState& s) {
                              return std::make_unique<TeskoraModelMegaIteration>(
                                  this, s.k, s.barrier, s.success);
                          });
        // Kept for the hot-restart file.
        _megaIteration = std::make_shared<TeskoraModelMegaIteration>(this, state.k, state.barrier,
                                                                     state.success);
    }
    // Termination and the output flush run whether or not any mega-iteration ran.
    runTermination();
    OutputQueue::getInstance()->flush();
    // Its success shows in the barrier and the stop reasons, not here.
    return true;
}

void TeskoraModel::endImp()
{
    // Restores the default rule set in startImp, so later steps do not inherit the surrogate one.
    EvcInterface::getEvaluatorControl()->setComputeSuccessTypeFunction(
        ComputeSuccessType::defaultComputeSuccessType);
    Algorithm::endImp();
}

} // namespace QARNO_4_0_0
