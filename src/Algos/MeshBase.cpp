#include "Algos/MeshBase.hpp"

#include <istream>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>

#include "Math/Direction.hpp"
#include "Math/Grid.hpp"
#include "Param/PbParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

MeshBase::MeshBase(const std::shared_ptr<PbParameters>& pbParams)
    : _n(0), _pbParams(pbParams), _initialMeshSize(), _minMeshSize(), _initialFrameSize(),
      _minFrameSize()
{
    if (nullptr == _pbParams)
    {
        QARNO_THROW(Exception,
                    "A valid PbParameters must be provided to the MeshBase constructor.");
    }
    _n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    _initialMeshSize = _pbParams->getAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE");
    _minMeshSize = _pbParams->getAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE");
    _initialFrameSize = _pbParams->getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE");
    _minFrameSize = _pbParams->getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE");
}

MeshBase::~MeshBase() = default;

ArrayOfDouble MeshBase::allCoordinates(Double (MeshBase::*coordinate)(size_t) const) const
{
    ArrayOfDouble values(_n);
    for (size_t i = 0; i < _n; ++i)
    {
        values[i] = (this->*coordinate)(i);
    }
    return values;
}

ArrayOfDouble MeshBase::getRho() const
{
    return allCoordinates(&MeshBase::getRho);
}

ArrayOfDouble MeshBase::getdeltaMeshSize() const
{
    return allCoordinates(&MeshBase::getdeltaMeshSize);
}

ArrayOfDouble MeshBase::getDeltaFrameSize() const
{
    return allCoordinates(&MeshBase::getDeltaFrameSize);
}

ArrayOfDouble MeshBase::getDeltaFrameSizeCoarser() const
{
    return allCoordinates(&MeshBase::getDeltaFrameSizeCoarser);
}

void MeshBase::setDeltas(const ArrayOfDouble& deltaMeshSize, const ArrayOfDouble& deltaFrameSize)
{
    if (deltaMeshSize.size() != _n || deltaFrameSize.size() != _n)
    {
        // Indexing past the arrays would read memory that is not theirs.
        QARNO_THROW(Exception, "setDeltas: expecting arrays of size " + itos(_n) + ", got sizes " +
                                   itos(deltaMeshSize.size()) + " and " +
                                   itos(deltaFrameSize.size()));
    }
    for (size_t i = 0; i < _n; ++i)
    {
        setDeltas(i, deltaMeshSize[i], deltaFrameSize[i]);
    }
}

Double MeshBase::scaleAndProjectOnMesh(size_t /*i*/, const Double& /*l*/) const
{
    QARNO_THROW(Exception, "scaleAndProjectOnMesh() not defined for MeshBase.");
}

ArrayOfDouble MeshBase::scaleAndProjectOnMesh(const Direction& /*dir*/) const
{
    QARNO_THROW(Exception, "scaleAndProjectOnMesh() not defined for MeshBase.");
}

Point MeshBase::projectOnMesh(const Point& /*point*/, const Point& /*frameCenter*/) const
{
    QARNO_THROW(Exception, "projectOnMesh() not defined for MeshBase.");
}

bool MeshBase::verifyPointIsOnMesh(const Point& point, const Point& center) const
{
    if (center.size() < point.size())
    {
        QARNO_THROW(Exception, "verifyPointIsOnMesh: center of size " + itos(center.size()) +
                                   " is smaller than the point of size " + itos(point.size()));
    }
    const Double* const p = point.data();
    const Double* const q = center.data();
    for (size_t i = 0; i < point.size(); ++i)
    {
        // A coordinate equal to the centre's is on the mesh whatever the
        // mesh size: either the centre's is a multiple, or their difference
        // is 0. Poll points differ from their centre in few coordinates.
        if (Double::sameDefinedValue(p[i], q[i]))
        {
            continue;
        }
        Double x = p[i];
        const Double& c = q[i];
        const Double delta = getdeltaMeshSize(i);
        if (!c.isMultipleOf(delta))
        {
            x -= c;
        }
        if (!x.isMultipleOf(delta))
        {
            return false;
        }
    }
    return true;
}

bool MeshBase::centerBeyondItsSteps(const Point& center) const
{
    const auto& granularity = _pbParams->getAttributeValue<ArrayOfDouble>("GRANULARITY");
    const size_t n = center.size();
    if (n > _n || granularity.size() < n)
    {
        return false;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const Double delta = getdeltaMeshSize(i);
        if (!center[i].isDefined() || !delta.isDefined())
        {
            continue;
        }
        const double c = center[i].todouble();
        const double step = delta.todouble();
        const double away = (c < 0.0) ? c - step : c + step;
        if (away == c || !Grid(granularity[i]).holds(away))
        {
            return true;
        }
    }
    return false;
}

bool isMeshKeyword(const std::string& word)
{
    return "DELTA_MESH_SIZE" == word || "DELTA_FRAME_SIZE" == word;
}

std::ostream& operator<<(std::ostream& os, const MeshBase& mesh)
{
    // Each size as the shortest text that reads back as the same double:
    // the next run rebuilds its mesh from them, and finds the mantissa and
    // exponent of a size only from its exact value.
    os << "DELTA_MESH_SIZE " << mesh.getdeltaMeshSize().roundTripText() << std::endl;
    os << "DELTA_FRAME_SIZE " << mesh.getDeltaFrameSize().roundTripText() << std::endl;
    return os;
}

namespace
{

/// Reads the n values of `keyword`, the rest of its line; a mesh of another
/// dimension (fewer or more values) throws, naming the keyword and n, and so
/// does a word that is not one number whole, naming it ("0.5.5" is no 0.5).
void readSizes(std::istream& is, const std::string& keyword, ArrayOfDouble& sizes)
{
    const auto wrongCount = [&keyword, &sizes]()
    {
        return Exception(QARNO_SOURCE_FILE, __LINE__,
                         keyword + " does not hold " + itos(sizes.size()) +
                             " values, one per variable");
    };
    std::string rest;
    std::getline(is, rest);
    std::istringstream values(rest);
    values.imbue(std::locale::classic());
    std::string word;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        if (!(values >> word))
        {
            throw wrongCount();
        }
        if (!sizes[i].atof(word))
        {
            throw Exception(QARNO_SOURCE_FILE, __LINE__,
                            keyword + " holds \"" + escapeControlChars(word.substr(0, 40)) +
                                "\", which is no number");
        }
    }
    if (values >> word)
    {
        throw wrongCount();
    }
}

} // namespace

std::istream& operator>>(std::istream& is, MeshBase& mesh)
{
    const size_t n = mesh.getSize();
    ArrayOfDouble deltaMeshSize(n);
    ArrayOfDouble deltaFrameSize(n);
    bool meshSizeRead = false;
    bool frameSizeRead = false;
    std::string token;
    // Once both sizes are read the mesh is set, before the next line is
    // looked at: a mesh that does not suit the problem is refused on its
    // own lines.
    while (!(meshSizeRead && frameSizeRead) && is >> token && is.good())
    {
        if ("DELTA_MESH_SIZE" == token && !meshSizeRead)
        {
            readSizes(is, token, deltaMeshSize);
            meshSizeRead = true;
        }
        else if ("DELTA_FRAME_SIZE" == token && !frameSizeRead)
        {
            readSizes(is, token, deltaFrameSize);
            frameSizeRead = true;
        }
        else
        {
            // The token belongs to the enclosing reader.
            for (size_t i = 0; i < token.size(); ++i)
            {
                is.unget();
            }
            break;
        }
    }
    mesh.setDeltas(deltaMeshSize, deltaFrameSize);
    return is;
}

} // namespace QARNO_4_0_0
