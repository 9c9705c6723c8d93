/*
 * Fits a surrogate model to a shared training set and answers predictions in the caller's units.
 * build() builds the training set, then runs the derived hooks init_private, optional parameter
 * tuning and build_private. It marks the model ready only after all three succeed, and skips the
 * refit while the training set's version is unchanged. Predictions copy and scale the query, hand
 * it to a derived predict_private in scaled space, and unscale the results. In-sample and
 * cross-validation matrices and per-distance-type training distances are cached lazily;
 * reset_metrics and build discard them.
 */
#include "teskora/Surrogate.hpp"

#include "teskora/Diagnostics.hpp"
#include "teskora/Exception.hpp"
#include "teskora/Utils.hpp"

#include <cmath>
#include <limits>

namespace TESKORA
{

namespace
{

// Sentinel for entries no model value could fill: NaN predictions and deviations become
// +HUGE_VALUE, NaN improvements -HUGE_VALUE.
const double HUGE_VALUE = std::numeric_limits<double>::max();

// Replaces every NaN entry of M by v.
void replaceNan(Matrix* M, double v)
{
    // A null matrix is an output the caller did not ask for, so it is skipped.
    if (M)
        M->replace_nan(v);
}

// Gives M the shape q x m (zeros) unless it already has it.
void shape(Matrix* M, const std::string& name, int q, int m)
{
    // A matrix that already has the right shape keeps its contents; callers that need a known
    // value fill it afterwards.
    if (M && (M->get_nb_rows() != q || M->get_nb_cols() != m))
        *M = Matrix(name, q, m);
}

// A query point must be a point: scaled, a NaN or infinite coordinate
// turns into a huge or NaN distance that every model answers with a
// finite-looking number or +-DBL_MAX, the distance to the closest point
// with 1.3e154 and the exclusion penalty with 0, never with a word of what
// went wrong.
void refuseNonFinite(const Matrix& XX, const char* caller)
{
    // Stops at the first non-finite entry and names its column and row, e.g. "predict():
    // non-finite coordinate 2 in query point 0".
    for (int i = 0; i < XX.get_nb_rows(); ++i)
        for (int j = 0; j < XX.get_nb_cols(); ++j)
            if (!std::isfinite(XX.get(i, j)))
                TESKORA_THROW(std::string(caller) + "(): non-finite coordinate " + itos(j) +
                              " in query point " + itos(i));
}

} // namespace

// The three constructors differ only in what _param is built from; each ends in init().
Surrogate::Surrogate(TrainingSet& trainingset, const Surrogate_Parameters& param)
    : _trainingset(trainingset), _param(param)
{
    init();
}

Surrogate::Surrogate(TrainingSet& trainingset, const model_t& mt)
    : _trainingset(trainingset), _param(mt)
{
    init();
}

Surrogate::Surrogate(TrainingSet& trainingset, const std::string& definition)
    : _trainingset(trainingset), _param(definition)
{
    init();
}

void Surrogate::init()
{
    _n = _trainingset.get_input_dim();
    _m = _trainingset.get_output_dim();
    _p_ts = 0;
    _p_ts_old = 0;
    _p = 0;
    _p_old = 0;
    _ready = false;
    _Zhs = _Shs = _Zvs = _Svs = nullptr;
    // The single entry -1 means every training point is selected, as build() and everyPoint()
    // test.
    _selected_points = {-1};
    _display = false;
    _ts_version = -1;
    _ts_version_old = -1;
    _tuning = false;
    // One cache slot per distance type, all invalid until get_training_distances() fills them.
    _training_distances.assign(NB_DISTANCE_TYPES, Matrix());
    _training_distances_valid.assign(NB_DISTANCE_TYPES, false);
}

Surrogate::~Surrogate()
{
    // Frees the four lazily allocated prediction matrices.
    reset_metrics();
    if (_out.is_open())
        _out.close();
}

// ---------------------------------------------------------------- build and readiness

bool Surrogate::build()
{
    // Any output name other than "NULL" (case-insensitive) turns on the diagnostic file written
    // after each fit.
    _display = !streqi(_param.get_output(), "NULL");
    _param.check();
    // The training set is built first, so the point count and version read next are current.
    _trainingset.build();
    _p_ts = _trainingset.get_nb_points();
    _ts_version = _trainingset.get_version();

    // Nothing changed since the latest fit: keep it, with its caches. The
    // training set's modification count tells, not its point count: a
    // refill with as many different points needs a refit.
    if (_ready && _ts_version == _ts_version_old)
        return true;

    _ready = false;
    // A refit may see different points, so every cached training distance is dropped.
    _training_distances_valid.assign(NB_DISTANCE_TYPES, false);
    // With a selection such as {3, 5, 7}, _p is 3; with the {-1} sentinel it is the whole point
    // count.
    _p = (_selected_points.size() == 1 && _selected_points.front() == -1)
             ? _trainingset.get_nb_points()
             : static_cast<int>(_selected_points.size());
    // With fewer than two points the build fails early; _ready stays false, so check_ready throws
    // until a later build succeeds.
    if (_p <= 1)
        return false;
    // Cached matrices and metrics belong to the previous fit and go before the derived hooks run.
    reset_metrics();
    if (!init_private())
        return false;
    // Tuning runs only when a positive number of trials is configured; a failed tuning leaves the
    // model not ready.
    if (_param.get_nb_parameter_optimization() > 0 && !optimize_parameters())
    {
        _ready = false;
        return false;
    }
    if (!build_private())
    {
        _ready = false;
        return false;
    }
    // The counts and version are recorded only after a successful fit, so a failed build never
    // matches the next call's version check.
    _p_ts_old = _p_ts;
    _p_old = _p;
    _ts_version_old = _ts_version;

    if (_display)
    {
        // A file that cannot be written never fails the build.
        std::ostream& out = diag_stream();
        const std::string file = _param.get_output();
        // Opened in append mode, so each build adds its report after earlier ones.
        _out.open(file.c_str(), std::ios::out | std::ios::app);
        if (_out.fail())
            out << "Out.fail1!!!" << std::endl;
        out << "Write in " << file << std::endl;
        if (_out.fail())
            out << "Out.fail2!!!" << std::endl;
        display(_out);
        if (_out.fail())
            out << "Out.fail3!!!" << std::endl;
        _out.close();
        // Clears any fail bits so the next build's open starts from a clean stream.
        _out.clear();
    }
    _ready = true;
    return true;
}

void Surrogate::check_ready(const std::string& s) const
{
    if (_ready)
    {
        _trainingset.check_ready("From Surrogate ()");
        // Fitted on 10 points, a training set that now holds 11, or whose version moved, makes the
        // model not ready.
        if (_p_ts >= _trainingset.get_nb_points() && _ts_version == _trainingset.get_version())
            return;
    }
    display(diag_stream());
    diag_stream() << "Surrogate: NOT READY! (" << s << ")" << std::endl;
    TESKORA_THROW("check_ready(): Not ready!");
}

void Surrogate::check_ready(const std::string& file, const std::string& function,
                            const int& line) const
{
    check_ready(file + "::" + function + "::" + itos(line));
}

void Surrogate::check_ready() const
{
    check_ready(std::string());
}

// Default hook with nothing to prepare; models that need setup override it.
bool Surrogate::init_private()
{
    return true;
}

// ---------------------------------------------------------------- predictions

void Surrogate::predict(const Matrix& XX, Matrix* ZZ)
{
    // Order of checks: readiness, input dimension, finite coordinates; then prediction on a scaled
    // copy and unscaling of ZZ in place.
    check_ready(__FILE__, "predict", __LINE__);
    if (XX.get_nb_cols() != _n)
    {
        display(diag_stream());
        TESKORA_THROW("predict(): dimension error");
    }
    refuseNonFinite(XX, "predict");
    *ZZ = Matrix("ZZ", XX.get_nb_rows(), _m);
    Matrix XXs = XX;
    _trainingset.X_scale(XXs);
    predict_private(XXs, ZZ);
    _trainingset.Z_unscale(ZZ);
}

void Surrogate::predict(const Matrix& XX, Matrix* ZZ, Matrix* std, Matrix* ei, Matrix* cdf)
{
    check_ready(__FILE__, "predict", __LINE__);
    if (XX.get_nb_cols() != _n)
    {
        display(diag_stream());
        TESKORA_THROW("predict(): dimension error");
    }
    refuseNonFinite(XX, "predict");
    const int q = XX.get_nb_rows();
    *ZZ = Matrix("ZZ", q, _m);
    Matrix XXs = XX;
    XXs.set_name("XXs");
    _trainingset.X_scale(XXs);
    // The optional outputs are filled entry by entry: give them the shape.
    shape(std, "std", q, _m);
    shape(ei, "ei", q, _m);
    shape(cdf, "cdf", q, _m);
    if (ei)
        ei->fill(-HUGE_VALUE);

    predict_private(XXs, ZZ, std, ei, cdf);

    // A constant output is predicted as its value (0 in scaled space).
    for (int j = 0; j < _m; ++j)
        if (_trainingset.get_Z_nbdiff(j) == 1)
            ZZ->set_col(0.0, j);

    // NaN results get fixed values: ZZ and std become HUGE_VALUE, ei -HUGE_VALUE, cdf 0.
    replaceNan(ZZ, HUGE_VALUE);
    replaceNan(std, HUGE_VALUE);
    replaceNan(ei, -HUGE_VALUE);
    replaceNan(cdf, 0.0);

    ZZ->set_name("ZZ");
    _trainingset.Z_unscale(ZZ);
    if (std)
    {
        std->set_name("std");
        // Deviations and improvements go through ZE_unscale, not the Z_unscale used for the
        // predictions themselves.
        _trainingset.ZE_unscale(std);
    }
    if (ei)
    {
        ei->set_name("ei");
        _trainingset.ZE_unscale(ei);
        // Expected improvement is kept only for objective outputs; every other output's column is
        // zeroed.
        for (int j = 0; j < _m; ++j)
            if (_trainingset.get_bbo(j) != OBJ)
                ei->set_col(0.0, j);
    }
    if (cdf)
        cdf->set_name("cdf");
}

// Default uncertainty model: the deviation grows with the distance to the closest training point,
// offset by the fit's RMSE.
void Surrogate::predict_private(const Matrix& XXs, Matrix* ZZs, Matrix* std, Matrix* ei,
                                Matrix* cdf)
{
    check_ready(__FILE__, "predict_private", __LINE__);
    const int q = XXs.get_nb_rows();
    const double fs_min = _trainingset.get_fs_min();

    // ei and cdf are computed from the predictions: a caller that asks for
    // them without a matrix for the predictions gets a temporary one.
    Matrix ownZZs("ZZs", q, _m);
    if (!ZZs && (ei || cdf))
        ZZs = &ownZZs;
    if (ZZs)
        predict_private(XXs, ZZs);
    // With no deviation, ei or cdf requested, the predictions are all there is to compute.
    if (!std && !ei && !cdf)
        return;
    Matrix ownStd("std", q, _m);
    // ei and cdf both need the deviation, so a temporary one is used when the caller passed none.
    if (!std)
        std = &ownStd;
    std->fill(-HUGE_VALUE);
    if (ei)
        ei->fill(-HUGE_VALUE);
    if (cdf)
        cdf->fill(-HUGE_VALUE);

    Matrix dtc = _trainingset.get_distance_to_closest(XXs);
    dtc.set_name("dtc");

    for (int j = 0; j < _m; ++j)
    {
        // Everything here is in scaled units: the distance to the closest
        // point in scaled inputs, the RMSE in scaled outputs (the metric is
        // kept in output units). The caller unscales the sum once, so that
        // the deviation follows the outputs' units.
        const double rmse = get_metric(RMSE, j) / _trainingset.ZE_unscale(1.0, j);
        // For example, a distance of 0.2 and a scaled RMSE of 0.05 give a deviation of 0.25.
        for (int i = 0; i < q; ++i)
            std->set(i, j, dtc.get(i, 0) + rmse);
        switch (_trainingset.get_bbo(j))
        {
        case OBJ:
            for (int i = 0; i < q; ++i)
            {
                if (cdf)
                    cdf->set(i, j, normcdf(fs_min, ZZs->get(i, j), std->get(i, j)));
                if (ei)
                    ei->set(i, j, normei(ZZs->get(i, j), std->get(i, j), fs_min));
            }
            break;
        case CON:
            if (cdf)
            {
                // The constraint threshold 0 is moved into scaled space so it is compared with the
                // scaled prediction.
                const double c0 = _trainingset.Z_scale(0.0, j);
                for (int i = 0; i < q; ++i)
                    cdf->set(i, j, normcdf(c0, ZZs->get(i, j), std->get(i, j)));
            }
            break;
        // For DUM outputs, cdf and ei keep their -HUGE_VALUE fill.
        case DUM:
            break;
        }
    }
}

// ---------------------------------------------------------------- cached matrices

Matrix* Surrogate::get_matrix_Zhs()
{
    // Computed once per fit, on the model's own training inputs, and freed by reset_metrics.
    if (!_Zhs)
    {
        check_ready(__FILE__, "get_matrix_Zhs", __LINE__);
        _Zhs = new Matrix("Zhs", _p, _m);
        predict_private(get_matrix_Xs(), _Zhs);
        _Zhs->replace_nan(HUGE_VALUE);
        _Zhs->set_name("Zhs");
    }
    return _Zhs;
}

Matrix* Surrogate::get_matrix_Shs()
{
    if (!_Shs)
    {
        check_ready(__FILE__, "get_matrix_Shs", __LINE__);
        _Shs = new Matrix("Shs", _p, _m);
        // Only the deviation is asked for; no predictions are written.
        predict_private(get_matrix_Xs(), nullptr, _Shs, nullptr, nullptr);
        _Shs->replace_nan(HUGE_VALUE);
        _Shs->set_name("Shs");
    }
    return _Shs;
}

Matrix* Surrogate::get_matrix_Svs()
{
    if (!_Svs)
    {
        // Needs only the training set, not a fitted model: every entry of row i is the scaled
        // distance to point i's nearest other point, and with one point it stays HUGE_VALUE.
        _trainingset.check_ready(__FILE__, "get_matrix_Svs", __LINE__);
        _Svs = new Matrix("Svs", _p, _m);
        // The distance of each point to its nearest other point.
        for (int i = 0; i < _p; ++i)
        {
            double nearest = HUGE_VALUE;
            for (int k = 0; k < _p; ++k)
                if (k != i)
                    nearest = std::min(nearest, _trainingset.get_Ds(i, k));
            _Svs->set_row(nearest, i);
        }
    }
    return _Svs;
}

Matrix Surrogate::get_matrix_Zh()
{
    check_ready();
    // The caches stay in scaled units; callers get unscaled copies.
    return _trainingset.Z_unscale(*get_matrix_Zhs());
}

Matrix Surrogate::get_matrix_Zv()
{
    check_ready();
    return _trainingset.Z_unscale(*get_matrix_Zvs());
}

Matrix Surrogate::get_matrix_Sh()
{
    check_ready();
    return _trainingset.ZE_unscale(*get_matrix_Shs());
}

Matrix Surrogate::get_matrix_Sv()
{
    check_ready();
    return _trainingset.ZE_unscale(*get_matrix_Svs());
}

namespace
{

bool everyPoint(const std::list<int>& selection)
{
    return selection.size() == 1 && selection.front() == -1;
}

} // namespace

const Matrix& Surrogate::get_matrix_Xs()
{
    _trainingset.build();
    _trainingset.check_ready(__FILE__, __FUNCTION__, __LINE__);
    // With every point selected, the training set's own matrix is returned; otherwise the selected
    // rows are copied into a member, which the next call overwrites.
    if (everyPoint(_selected_points))
        return _trainingset.get_matrix_Xs();
    _selectedXs = _trainingset.get_matrix_Xs().get_rows(_selected_points);
    return _selectedXs;
}

const Matrix& Surrogate::get_matrix_Zs()
{
    _trainingset.build();
    _trainingset.check_ready(__FILE__, __FUNCTION__, __LINE__);
    if (everyPoint(_selected_points))
        return _trainingset.get_matrix_Zs();
    _selectedZs = _trainingset.get_matrix_Zs().get_rows(_selected_points);
    return _selectedZs;
}

Matrix Surrogate::get_matrix_Ds()
{
    _trainingset.build();
    _trainingset.check_ready(__FILE__, __FUNCTION__, __LINE__);
    return _trainingset.get_matrix_Ds().get(_selected_points, _selected_points);
}

const Matrix& Surrogate::get_training_distances(distance_t dt)
{
    const int k = static_cast<int>(dt);
    // The distance table's own refusal of an unknown type.
    if (k < 0 || k >= NB_DISTANCE_TYPES)
        TESKORA_THROW("Undefined type");
    // Computed once per distance type per fit; build() marks every slot invalid.
    if (!_training_distances_valid[k])
    {
        const Matrix& Xs = get_matrix_Xs();
        _training_distances[k] = _trainingset.get_distances(Xs, Xs, dt);
        _training_distances_valid[k] = true;
    }
    return _training_distances[k];
}

Matrix Surrogate::get_exclusion_area_penalty(const Matrix& XX, double tc) const
{
    refuseNonFinite(XX, "get_exclusion_area_penalty");
    Matrix XXs = XX;
    XXs.set_name("XXs");
    _trainingset.X_scale(XXs);
    // The query copy is scaled so it is compared with the training set's scaled points.
    return _trainingset.get_exclusion_area_penalty(XXs, tc);
}

Matrix Surrogate::get_distance_to_closest(const Matrix& XX) const
{
    refuseNonFinite(XX, "get_distance_to_closest");
    Matrix XXs = XX;
    XXs.set_name("XXs");
    _trainingset.X_scale(XXs);
    return _trainingset.get_distance_to_closest(XXs);
}

void Surrogate::reset_metrics()
{
    delete _Zhs;
    delete _Shs;
    delete _Zvs;
    delete _Svs;
    // Nulling the pointers makes the lazy getters recompute after the next fit.
    _Zhs = _Shs = _Zvs = _Svs = nullptr;
    _metrics.clear();
}

// ---------------------------------------------------------------- diagnostics

void Surrogate::display(std::ostream& out) const
{
    out << "Surrogate: " << _param.get_string() << std::endl;
    out << "ready: " << (_ready ? 1 : 0) << std::endl;
    out << "n: " << _n << " (input dim)" << std::endl;
    out << "m: " << _m << " (output dim)" << std::endl;
    out << "p: " << _p << " (nb points)" << std::endl;
    out << "Metrics:" << std::endl;
    for (const auto& entry : _metrics)
    {
        // Each metric is printed as its first row, one value per output.
        out << "  " << metric_type_to_str(entry.first) << " = [ ";
        const Matrix& v = entry.second;
        for (int j = 0; j < v.get_nb_cols(); ++j)
            out << v.get(0, j) << " ";
        out << "]" << std::endl;
    }
    // Model-specific details follow the common ones.
    display_private(out);
}

void Surrogate::info() const
{
    _trainingset.info();
}

bool Surrogate::add_points(const Matrix&, const Matrix&)
{
    // Always throws: a surrogate never takes points directly.
    TESKORA_THROW("add_points: forbiden.");
}

bool Surrogate::add_point(const double*, const double*)
{
    TESKORA_THROW("add_point: forbiden.");
}

} // namespace TESKORA
