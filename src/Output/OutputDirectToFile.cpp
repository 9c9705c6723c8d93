#include "Output/OutputDirectToFile.hpp"

#include "Math/Double.hpp"
#include "Output/StatsInfo.hpp"
#include "Param/DisplayParameters.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

std::unique_ptr<OutputDirectToFile> OutputDirectToFile::_single;
bool OutputDirectToFile::_hasBeenInitialized = false;

OutputDirectToFile::OutputDirectToFile()
    : _writeSolutionFile(true), _params(), _outputFormat("SOL BBO", " "), _solutionFile(),
      _historyFile(), _history("history file", ": the history is incomplete")
{
}

OutputDirectToFile::~OutputDirectToFile() = default;

const std::unique_ptr<OutputDirectToFile>& OutputDirectToFile::getInstance()
{
    if (!_single)
    {
        _single.reset(new OutputDirectToFile());
    }
    return _single;
}

void OutputDirectToFile::resetInstance()
{
    _single.reset();
    _hasBeenInitialized = false;
}

void OutputDirectToFile::init(const std::shared_ptr<DisplayParameters>& displayParams,
                              bool appendToHistoryFile)
{
    std::string historyFile;
    if (displayParams)
    {
        historyFile = displayParams->getAttributeValue<std::string>("HISTORY_FILE");
    }

    // A run that adds to the file destroys nothing of it.
    if (_hasBeenInitialized && !appendToHistoryFile)
    {
        checkHistoryFileFree(historyFile, _historyFile);
    }

    if (!displayParams)
    {
        QARNO_THROW(Exception, "OutputDirectToFile::initParameters: Display Parameters are NULL");
    }

    // Everything is read before anything changes, so that a failed read
    // leaves the previous configuration in place.
    std::string solutionFile = displayParams->getAttributeValue<std::string>("SOLUTION_FILE");

    _params = displayParams;
    _historyFile = std::move(historyFile);
    _solutionFile = std::move(solutionFile);
    // A run starts with the solution file in use, even when an earlier run
    // ended inside phase one, which switches it off.
    _writeSolutionFile = true;

    initHistoryFile(appendToHistoryFile);
    _hasBeenInitialized = true;
}

void OutputDirectToFile::checkHistoryFileFree(const std::string& historyFile,
                                              const std::string& earlierHistoryFile)
{
    // Truncating the file would destroy what an earlier run of this process
    // wrote to it.
    if (!historyFile.empty() && historyFile == earlierHistoryFile)
    {
        QARNO_THROW(Exception, "OutputDirectToFile::init: the history file " + historyFile +
                                   " is already written by an earlier run of this process");
    }
}

void OutputDirectToFile::initHistoryFile(bool append)
{
    // The file of an earlier run is closed even when this run sets none:
    // otherwise its records would go on reaching that file.
    _history.close();
    if (!_historyFile.empty())
    {
        _history.open(_historyFile, append);
    }
}

void OutputDirectToFile::write(const StatsInfo& stats, bool writeInSolutionFile,
                               bool writeInHistoryFile)
{
    if (!goodToWrite())
    {
        return;
    }
    if (!_params)
    {
        QARNO_THROW(Exception, "OutputDirectToFile: Display Parameters are NULL");
    }

    const bool toHistory = writeInHistoryFile && _history.takesLines();
    const bool toSolution = writeInSolutionFile && _writeSolutionFile && !_solutionFile.empty();
    if (!toHistory && !toSolution)
    {
        return;
    }

    const std::string line = stats.displayForFile(_outputFormat);
    // The solution file first: written whole, it may be written again.
    // Once the history line is added, nothing of this record is left to
    // fail, so that a record that failed (memory that ran out) is written
    // again whole, its history line once.
    if (toSolution)
    {
        RunFile::writeWhole("solution file", _solutionFile, line + '\n');
    }
    if (toHistory)
    {
        _history.addLine(line);
    }
}

} // namespace QARNO_4_0_0
