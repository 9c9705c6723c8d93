/*
 * Gathers seven parameter sets (run, problem, cache, display, eval, and the global and per-thread
 * evaluator control sets) behind one object whose sets all share one store of read lines. A line
 * or a file is written into that store and then read by the set that knows the keyword, while
 * typed get and set calls go to the first set that registers the name. checkAndComply checks the
 * sets in an order where each receives only the sets already checked, and then checks the output
 * files against each other and against every file the run reads. Values are read or set first,
 * then checked, then displayed; display warns when the check was skipped. The int accessors map -1
 * and the largest int to the unlimited size_t count and back.
 */
#include "Param/AllParameters.hpp"

#include <climits>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>

#include <sys/stat.h>

#include "Param/CacheParameters.hpp"
#include "Param/DisplayParameters.hpp"
#include "Param/EvalParameters.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/EvaluatorControlParameters.hpp"
#include "Param/ParameterEntry.hpp"
#include "Param/Parameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/ArrayOfString.hpp"
#include "Util/Exception.hpp"
#include "Util/FileUtils.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// Every banner of the help is one line of 79 characters.
const char* const DASHES =
    "-------------------------------------------------------------------------------";
// displayHelp writes each banner between two DASHES lines; developer mode uses only this banner,
// and otherwise the basic and advanced ones.
const char* const DEVELOPPER_BANNER =
    "----------------------------- DEVELOPPER PARAMETERS ---------------------------";
const char* const BASIC_BANNER =
    "-------------------------------- BASIC PARAMETERS -----------------------------";
const char* const ADVANCED_BANNER =
    "------------------------------ ADVANCED PARAMETERS ----------------------------";

// Counts given as int: -1 and the largest int both mean no limit; any other
// value is taken as it is (a negative one wraps around).
size_t countFromInt(int count)
{
    // Worked values: -1 and INT_MAX both give the largest size_t, 50 gives 50, and -2 wraps to the
    // largest size_t minus one.
    if (-1 == count || INT_MAX == count)
    {
        return std::numeric_limits<size_t>::max();
    }
    return static_cast<size_t>(count);
}

// Counts read as int: what does not fit below the largest int (no limit
// included) reads as -1.
int countToInt(size_t count)
{
    // Worked values: 100 gives 100, while INT_MAX and the largest size_t both give -1. So
    // set_MAX_BB_EVAL(-1) followed by get_max_bb_eval() returns -1 again.
    return (count < static_cast<size_t>(INT_MAX)) ? static_cast<int>(count) : -1;
}

} // namespace

// Each set is a separate instance owned through shared_ptr, and _entries is the one store that
// they all read.
AllParameters::AllParameters()
    : _runParams(std::make_shared<RunParameters>()), _pbParams(std::make_shared<PbParameters>()),
      _cacheParams(std::make_shared<CacheParameters>()),
      _dispParams(std::make_shared<DisplayParameters>()),
      _evalParams(std::make_shared<EvalParameters>()),
      _evaluatorControlGlobalParams(std::make_shared<EvaluatorControlGlobalParameters>()),
      _evaluatorControlParams(std::make_shared<EvaluatorControlParameters>()),
      _entries(std::make_shared<ParameterEntries>())
{
    // Each set reads the lines given to this object, and no others.
    for (Parameters* set : everySet())
    {
        // read() fills _entries and then asks each set to read its entries, so this sharing has to
        // be in place before the first read, or the sets would read a store that stays empty.
        set->shareEntries(_entries);
    }
}

AllParameters::~AllParameters() = default;

// ---------------------------------------------------------------------------
// Typed access
// ---------------------------------------------------------------------------

Parameters* AllParameters::findTypedAccessOwner(const std::string& name) const
{
    // The search order decides ownership: if two sets registered the same name, the first set in
    // this list would serve all typed access to it.
    Parameters* const sets[] = {_evalParams.get(),
                                _evaluatorControlGlobalParams.get(),
                                _evaluatorControlParams.get(),
                                _runParams.get(),
                                _pbParams.get(),
                                _dispParams.get(),
                                _cacheParams.get()};
    for (Parameters* set : sets)
    {
        if (set->isRegisteredAttribute(name))
        {
            return set;
        }
    }
    // A null result makes every caller of this method throw rather than touch a set.
    return nullptr;
}

template <typename T> void AllParameters::setAttributeValue(std::string name, T value)
{
    // Lookup is by registration, so an unknown name throws here instead of creating an attribute.
    Parameters* owner = findTypedAccessOwner(name);
    if (nullptr == owner)
    {
        QARNO_THROW(Exception, "setAttributeValue: attribute " + name + " is not registered");
    }
    // The value is moved into the owner, so the caller's copy is not kept.
    owner->setAttributeValue<T>(name, std::move(value));
}

template <typename T> const T& AllParameters::getAttributeValue(const std::string& name) const
{
    const Parameters* owner = findTypedAccessOwner(name);
    if (nullptr == owner)
    {
        QARNO_THROW(Exception, "getAttributeValue: attribute " + name + " is not registered");
    }
    return owner->getAttributeValue<T>(name, false);
}

// ---------------------------------------------------------------------------
// Lines, files and the joint check
// ---------------------------------------------------------------------------

bool AllParameters::readParamLine(const std::string& line)
{
    // The entry is parsed here only to learn the keyword; the owning set
    // parses the line again into the store of this object.
    const std::string name = ParameterEntry(line, true).getName();

    // Routing uses getAttribute, in an order that differs from typed access (cache first); the
    // first set that knows the keyword takes the line and its result is returned.
    Parameters* const sets[] = {_cacheParams.get(),
                                _dispParams.get(),
                                _evalParams.get(),
                                _evaluatorControlParams.get(),
                                _evaluatorControlGlobalParams.get(),
                                _pbParams.get(),
                                _runParams.get()};
    for (Parameters* set : sets)
    {
        if (set->getAttribute(name))
        {
            return set->readParamLine(line, true);
        }
    }
    // An unknown keyword is reported on standard error and gives false instead of an exception, so
    // the caller decides whether to go on.
    StandardError() << "Unknown parameter: " << name << std::endl;
    return false;
}

// The file path is recorded only after the file is read into the shared store without throwing;
// checkOutputFiles later forbids writing over any recorded path.
void AllParameters::read(const std::string& paramFile, bool overwrite, bool resetAllEntries)
{
    Parameters::readParamFileAndSetEntries(paramFile, overwrite, resetAllEntries, *_entries);
    _paramFiles.push_back(paramFile);

    // Each set reads the entries in turn. An exception from one set stops the sets after it from
    // reading the file's values.
    Parameters* const sets[] = {_runParams.get(),
                                _pbParams.get(),
                                _evalParams.get(),
                                _evaluatorControlGlobalParams.get(),
                                _evaluatorControlParams.get(),
                                _cacheParams.get(),
                                _dispParams.get()};
    for (Parameters* set : sets)
    {
        try
        {
            set->readEntries(false);
        }
        catch (const UnreadableParameterValue& e)
        {
            // A line given alone earlier is no line of a file.
            if (e.getParamLine() <= 0)
            {
                // A line number of zero or less marks an entry given through readParamLine rather
                // than a file, so it is rethrown unchanged.
                throw;
            }
            // Named as the user finds it: the file, its line, the keyword
            // and the text, then why the text is no value of that keyword.
            throw Exception(e.getParamFile(), static_cast<size_t>(e.getParamLine()),
                            "Parameters file '" + e.getParamFile() + "': line " +
                                itos(e.getParamLine()) + ": " + e.named());
        }
    }
}

void AllParameters::forgetParamLines()
{
    // Erases every entry of the store that all seven sets share, so the lines are gone for each
    // set at once.
    _entries->eraseAll();
}

void AllParameters::checkAndComply()
{
    if (!toBeChecked())
    {
        // When no set needs a check, the output files are not checked again either.
        return;
    }
    // Each set is given only sets checked before it: it reads them with the
    // checked read. A set that is not to be checked returns at once. The
    // problem's check compares with the run's EPSILON, not with the one
    // that the value types hold from a set checked before (or the default
    // in a fresh process): the run set hands it over first.
    _pbParams->checkAndComply(_runParams->handOverEpsilon());
    // Dependency order: global evaluator control needs the problem set, and the run set needs both
    // of those. The remaining sets need the run set, and display also needs the problem set.
    // Reordering these calls would hand a set an unchecked one.
    _evaluatorControlGlobalParams->checkAndComply(_pbParams);
    _runParams->checkAndComply(_evaluatorControlGlobalParams, _pbParams);
    _evaluatorControlParams->checkAndComply(_runParams);
    _evalParams->checkAndComply(_runParams);
    _cacheParams->checkAndComply(_runParams);
    _dispParams->checkAndComply(_runParams, _pbParams);
    // Runs last because it reads the cache, run, display and eval values only after they have been
    // checked.
    checkOutputFiles();
}

// The copy gets its own store from its constructor, not this object's entries; only the values of
// each set and the list of parameter files are carried over.
std::unique_ptr<AllParameters> AllParameters::copy() const
{
    auto copy = std::make_unique<AllParameters>();
    const auto from = everySet();
    const auto to = copy->everySet();
    // everySet returns the same order for both objects, so index i pairs like sets.
    for (size_t i = 0; i < from.size(); ++i)
    {
        to[i]->copyParameters(*from[i]);
    }
    copy->_paramFiles = _paramFiles;
    return copy;
}

bool AllParameters::holdsSameValue(const AllParameters& other, const std::string& name) const
{
    const Parameters* mine = findTypedAccessOwner(name);
    const Parameters* theirs = other.findTypedAccessOwner(name);
    // A name unknown to either object throws, rather than counting as a difference.
    if (nullptr == mine || nullptr == theirs)
    {
        QARNO_THROW(Exception, "holdsSameValue: attribute " + name + " is not registered");
    }
    return mine->holdsSameValue(*theirs, name);
}

// Lists each output file in use, with its keyword. The last flag is set only for a hot restart
// file that is read and not written, so that file is exempt from the overwrite check against
// inputs.
std::vector<AllParameters::OutputFile> AllParameters::outputFiles() const
{
    std::vector<OutputFile> files;
    const std::string cacheFile = _cacheParams->getAttributeValue<std::string>("CACHE_FILE");
    if (!cacheFile.empty())
    {
        files.push_back({"CACHE_FILE", cacheFile, true, false});
    }
    const bool writeHotRestart = _runParams->getAttributeValue<bool>("HOT_RESTART_WRITE_FILES");
    const std::string hotRestartFile =
        _runParams->getAttributeValue<std::string>("HOT_RESTART_FILE");
    // The hot restart file counts only when it is named and is either read or written.
    if (!hotRestartFile.empty() &&
        (writeHotRestart || _runParams->getAttributeValue<bool>("HOT_RESTART_READ_FILES")))
    {
        files.push_back({"HOT_RESTART_FILE", hotRestartFile, true, !writeHotRestart});
    }
    const ArrayOfString& statsFile = _dispParams->getAttributeValue<ArrayOfString>("STATS_FILE");
    // Only the first word of STATS_FILE is the file name; an empty array or an empty first word
    // means no statistics file.
    if (statsFile.size() > 0 && !statsFile[0].empty())
    {
        files.push_back({"STATS_FILE", statsFile[0], false, false});
    }
    const std::string mainStatsFile =
        _dispParams->getAttributeValue<std::string>("MAIN_STATS_FILE");
    // "-" is excluded along with the empty name, so it never takes part in the same-file checks.
    if (!mainStatsFile.empty() && "-" != mainStatsFile)
    {
        files.push_back({"MAIN_STATS_FILE", mainStatsFile, false, false});
    }
    for (const char* keyword : {"HISTORY_FILE", "SOLUTION_FILE"})
    {
        const std::string name = _dispParams->getAttributeValue<std::string>(keyword);
        if (!name.empty())
        {
            files.push_back({keyword, name, false, false});
        }
    }
    return files;
}

// Throws on the first conflict found, naming both keywords and paths.
void AllParameters::checkOutputFiles() const
{
    const std::vector<OutputFile> files = outputFiles();
    // Each unordered pair is tested once (j starts after i). For example, CACHE_FILE and
    // HISTORY_FILE naming the same regular file throw; both naming /dev/null do not, provided
    // keepsText is false for it.
    for (size_t i = 0; i < files.size(); ++i)
    {
        for (size_t j = i + 1; j < files.size(); ++j)
        {
            // A device or a pipe (/dev/null) keeps nothing that one of two
            // writers could destroy.
            if (sameFile(files[i].name, files[j].name) && keepsText(files[i].name))
            {
                QARNO_THROW(Exception, "Parameters check: " + files[i].keyword + " " +
                                           files[i].name + " and " + files[j].keyword + " " +
                                           files[j].name +
                                           " are the same file: each would destroy what "
                                           "the other holds");
            }
        }
    }

    // Each file the run reads, and how the message names it.
    std::vector<std::pair<std::string, std::string>> inputs;
    // Only the files that read() recorded are listed; lines given through readParamLine have no
    // file.
    for (const auto& paramFile : _paramFiles)
    {
        inputs.emplace_back(paramFile, "the parameter file " + paramFile);
    }
    // BB_EXE is considered only when the user set it; a default value adds nothing.
    if (_evalParams->isSetByUser("BB_EXE"))
    {
        const std::string bbExe = _evalParams->getAttributeValue<std::string>("BB_EXE");
        if (!_evalParams->isBbExeCommand())
        {
            // When BB_EXE is not a command, the whole string is taken as the program's path.
            inputs.emplace_back(bbExe, "the blackbox program BB_EXE " + bbExe);
        }
        else
        {
            // A command names its files (an interpreter's script, its data)
            // among its words, taken from the folder it runs in: each word
            // that is a regular file there is the run's as much as a
            // program is.
            std::istringstream words(bbExe);
            // Words split on whitespace. Example: python3 'run.py' data.txt gives python3, run.py
            // and data.txt, and each one that is a regular file relative to the working folder is
            // added. A quoted name that contains blanks splits into pieces with unmatched quotes,
            // so it is not stripped.
            for (std::string word; words >> word;)
            {
                if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') &&
                    word.back() == word.front())
                {
                    word = word.substr(1, word.size() - 2);
                }
                struct stat st;
                // A word that does not exist or is not a regular file (an option, a missing name)
                // is skipped without error.
                if (0 == ::stat(word.c_str(), &st) && S_ISREG(st.st_mode))
                {
                    inputs.emplace_back(word, word + ", a file of the blackbox command BB_EXE \"" +
                                                  bbExe + "\"");
                }
            }
        }
    }
    for (const auto& file : files)
    {
        // A file the run only reads cannot write over an input, so it is left out of this check.
        if (file.readOnly)
        {
            continue;
        }
        for (const auto& input : inputs)
        {
            if (sameFile(file.name, input.first))
            {
                // The message names the output by keyword and path, and the input as described
                // when it was listed.
                QARNO_THROW(Exception, "Parameters check: " + file.keyword + " " + file.name +
                                           " is " + input.second + ": the run would write over it");
            }
        }
    }
}

bool AllParameters::toBeChecked() const
{
    const Parameters* const sets[] = {_pbParams.get(),
                                      _evalParams.get(),
                                      _evaluatorControlGlobalParams.get(),
                                      _evaluatorControlParams.get(),
                                      _runParams.get(),
                                      _cacheParams.get(),
                                      _dispParams.get()};
    for (const Parameters* set : sets)
    {
        // A missing set counts as needing a check, so the joint check is not skipped because of
        // it.
        if (nullptr == set || set->toBeChecked())
        {
            return true;
        }
    }
    return false;
}

// The order of this array is what copy relies on to pair the sets of two objects.
std::array<Parameters*, 7> AllParameters::everySet() const
{
    return {_runParams.get(),
            _pbParams.get(),
            _cacheParams.get(),
            _dispParams.get(),
            _evalParams.get(),
            _evaluatorControlGlobalParams.get(),
            _evaluatorControlParams.get()};
}

void AllParameters::resetToDefaultValues()
{
    for (Parameters* set : everySet())
    {
        set->resetToDefaultValues();
    }
}

// Stops at the first pair that is not compatible. Compatibility is asked of this object's set,
// given the other object's set of the same kind.
bool AllParameters::isAlgoCompatible(const AllParameters& allParameters) const
{
    // The cache sets are not compared: a cache does not change the algorithm.
    const std::pair<const Parameters*, const Parameters*> pairs[] = {
        {_pbParams.get(), allParameters._pbParams.get()},
        {_dispParams.get(), allParameters._dispParams.get()},
        {_runParams.get(), allParameters._runParams.get()},
        {_evaluatorControlGlobalParams.get(), allParameters._evaluatorControlGlobalParams.get()},
        {_evaluatorControlParams.get(), allParameters._evaluatorControlParams.get()},
        {_evalParams.get(), allParameters._evalParams.get()}};
    for (const auto& pair : pairs)
    {
        if (!pair.first->isAlgoCompatible(pair.second))
        {
            return false;
        }
    }
    return true;
}

// Each set adds the text of its own attributes that were set, in this fixed order.
std::string AllParameters::getSetAttributeAsString() const
{
    const Parameters* const sets[] = {_runParams.get(),
                                      _pbParams.get(),
                                      _evalParams.get(),
                                      _evaluatorControlGlobalParams.get(),
                                      _evaluatorControlParams.get(),
                                      _cacheParams.get(),
                                      _dispParams.get()};
    std::string record;
    for (const Parameters* set : sets)
    {
        record += set->getSetAttributeAsString();
    }
    if (record.empty())
    {
        // An empty record means no set reported any attribute, and that is stated instead of an
        // empty line.
        record = "All attributes have default value";
    }
    return record;
}

void AllParameters::display(std::ostream& os, bool helpInfo)
{
    // Unchecked values are still displayed, after the warning.
    if (toBeChecked())
    {
        StandardError() << "Warning: AllParameters::display(): Parameters are not checked."
                        << std::endl;
    }
    const std::pair<const char*, const Parameters*> sections[] = {
        {"----- RUN PARAMETERS -----", _runParams.get()},
        {"----- PROBLEM PARAMETERS -----", _pbParams.get()},
        {"----- EVAL PARAMETERS -----", _evalParams.get()},
        {"----- EVALUATOR CONTROL PARAMETERS (GLOBAL) -----", _evaluatorControlGlobalParams.get()},
        {"----- EVALUATOR CONTROL PARAMETERS (BY MAIN THREAD)-----", _evaluatorControlParams.get()},
        {"----- CACHE PARAMETERS -----", _cacheParams.get()},
        {"----- DISPLAY PARAMETERS -----", _dispParams.get()}};
    for (const auto& section : sections)
    {
        os << section.first << std::endl;
        section.second->display(os, helpInfo);
    }
}

// Each set writes its matching entries into a basic text and an advanced text, which are assembled
// here under banners.
void AllParameters::displayHelp(const std::string& helpSubject, bool developer, std::ostream& os)
{
    std::ostringstream ossBasic;
    std::ostringstream ossAdvanced;
    const Parameters* const sets[] = {_evalParams.get(),
                                      _evaluatorControlGlobalParams.get(),
                                      _evaluatorControlParams.get(),
                                      _runParams.get(),
                                      _pbParams.get(),
                                      _cacheParams.get(),
                                      _dispParams.get()};
    for (const Parameters* set : sets)
    {
        set->displayHelp(helpSubject, developer, ossBasic, ossAdvanced);
    }
    const std::string basic = ossBasic.str();
    const std::string advanced = ossAdvanced.str();

    // In developer mode the advanced text is not shown, and an empty basic text means that no help
    // was found.
    if (developer)
    {
        // Developer mode shows the developer parameters only, gathered in
        // the first text.
        if (basic.empty())
        {
            os << "No help found for " << helpSubject << std::endl << std::endl;
            return;
        }
        os << DASHES << std::endl
           << DEVELOPPER_BANNER << std::endl
           << DASHES << std::endl
           << basic << std::endl
           << std::endl;
        return;
    }

    // Outside developer mode, help is missing only when both texts are empty; each non-empty one
    // gets its own banner.
    if (basic.empty() && advanced.empty())
    {
        os << "No help found for " << helpSubject << std::endl << std::endl;
        return;
    }
    if (!basic.empty())
    {
        os << DASHES << std::endl
           << BASIC_BANNER << std::endl
           << DASHES << std::endl
           << std::endl
           << basic << std::endl
           << std::endl;
    }
    if (!advanced.empty())
    {
        os << DASHES << std::endl
           << ADVANCED_BANNER << std::endl
           << DASHES << std::endl
           << std::endl
           << advanced << std::endl
           << std::endl;
    }
}

// ---------------------------------------------------------------------------
// Convenience accessors
// ---------------------------------------------------------------------------

void AllParameters::set_DIMENSION(size_t dimension)
{
    setAttributeValue<size_t>("DIMENSION", dimension);
}

void AllParameters::set_MAX_BB_EVAL(int maxBbEval)
{
    // Example: set_MAX_BB_EVAL(-1) stores the largest size_t, the unlimited count.
    setAttributeValue<size_t>("MAX_BB_EVAL", countFromInt(maxBbEval));
}

void AllParameters::set_MAX_EVAL(int maxEval)
{
    setAttributeValue<size_t>("MAX_EVAL", countFromInt(maxEval));
}

void AllParameters::set_MAX_ITERATIONS(int maxIterations)
{
    setAttributeValue<size_t>("MAX_ITERATIONS", countFromInt(maxIterations));
}

void AllParameters::set_SEED(int seed)
{
    setAttributeValue<int>("SEED", seed);
}

void AllParameters::set_DISPLAY_DEGREE(int displayDegree)
{
    setAttributeValue<int>("DISPLAY_DEGREE", displayDegree);
}

void AllParameters::set_X0(const Point& x0)
{
    setAttributeValue<Point>("X0", x0);
}

void AllParameters::set_UNDEF_STR(const std::string& undefStr)
{
    setAttributeValue<std::string>("UNDEF_STR", undefStr);
}

void AllParameters::set_INF_STR(const std::string& infStr)
{
    setAttributeValue<std::string>("INF_STR", infStr);
}

void AllParameters::set_TMP_DIR(const std::string& tmpDir)
{
    setAttributeValue<std::string>("TMP_DIR", tmpDir);
}

void AllParameters::set_BB_EXE(const std::string& bbExe)
{
    setAttributeValue<std::string>("BB_EXE", bbExe);
}

void AllParameters::set_DISPLAY_ALL_EVAL(bool displayAllEval)
{
    setAttributeValue<bool>("DISPLAY_ALL_EVAL", displayAllEval);
}

void AllParameters::set_ADD_SEED_TO_FILE_NAMES(bool addSeedToFileNames)
{
    setAttributeValue<bool>("ADD_SEED_TO_FILE_NAMES", addSeedToFileNames);
}

void AllParameters::set_BB_INPUT_TYPE(const std::vector<BBInputType>& bbInputType)
{
    setAttributeValue<BBInputTypeList>("BB_INPUT_TYPE", bbInputType);
}

void AllParameters::set_BB_OUTPUT_TYPE(const std::vector<BBOutputType>& bbOutputType)
{
    setAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE", bbOutputType);
}

void AllParameters::set_EPSILON(const Double& epsilon)
{
    setAttributeValue<Double>("EPSILON", epsilon);
}

void AllParameters::set_MIN_MESH_SIZE(const ArrayOfDouble& minMeshSize)
{
    setAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE", minMeshSize);
}

void AllParameters::set_MIN_POLL_SIZE(const ArrayOfDouble& minPollSize)
{
    // The poll size of the programming interface is the frame size.
    setAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE", minPollSize);
}

void AllParameters::set_INITIAL_MESH_SIZE(const ArrayOfDouble& initialMeshSize)
{
    setAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE", initialMeshSize);
}

void AllParameters::set_INITIAL_POLL_SIZE(const ArrayOfDouble& initialPollSize)
{
    // As with MIN_POLL_SIZE, the initial poll size is stored under INITIAL_FRAME_SIZE.
    setAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE", initialPollSize);
}

void AllParameters::set_LOWER_BOUND(const ArrayOfDouble& lb)
{
    setAttributeValue<ArrayOfDouble>("LOWER_BOUND", lb);
}

void AllParameters::set_UPPER_BOUND(const ArrayOfDouble& ub)
{
    setAttributeValue<ArrayOfDouble>("UPPER_BOUND", ub);
}

void AllParameters::set_GRANULARITY(const ArrayOfDouble& granularity)
{
    setAttributeValue<ArrayOfDouble>("GRANULARITY", granularity);
}

void AllParameters::set_DISPLAY_STATS(ArrayOfString displayStats)
{
    setAttributeValue<ArrayOfString>("DISPLAY_STATS", std::move(displayStats));
}

void AllParameters::set_STATS_FILE(ArrayOfString statsFile)
{
    setAttributeValue<ArrayOfString>("STATS_FILE", std::move(statsFile));
}

std::string AllParameters::get_problem_dir() const
{
    return getAttributeValue<std::string>("PROBLEM_DIR");
}

std::string AllParameters::get_undef_str() const
{
    return getAttributeValue<std::string>("UNDEF_STR");
}

std::string AllParameters::get_inf_str() const
{
    return getAttributeValue<std::string>("INF_STR");
}

std::string AllParameters::get_tmp_dir() const
{
    return getAttributeValue<std::string>("TMP_DIR");
}

std::string AllParameters::get_bb_exe() const
{
    return getAttributeValue<std::string>("BB_EXE");
}

int AllParameters::get_max_bb_eval() const
{
    // An unlimited or too large count reads back as -1, as countToInt shows.
    return countToInt(getAttributeValue<size_t>("MAX_BB_EVAL"));
}

int AllParameters::get_max_iterations() const
{
    return countToInt(getAttributeValue<size_t>("MAX_ITERATIONS"));
}

int AllParameters::get_dimension() const
{
    // DIMENSION is cast directly to int, without the -1 mapping of the counts.
    return static_cast<int>(getAttributeValue<size_t>("DIMENSION"));
}

Double AllParameters::get_epsilon() const
{
    return getAttributeValue<Double>("EPSILON");
}

int AllParameters::get_display_degree() const
{
    return getAttributeValue<int>("DISPLAY_DEGREE");
}

bool AllParameters::get_display_all_eval() const
{
    return getAttributeValue<bool>("DISPLAY_ALL_EVAL");
}

bool AllParameters::get_add_seed_to_file_names() const
{
    return getAttributeValue<bool>("ADD_SEED_TO_FILE_NAMES");
}

const ArrayOfDouble& AllParameters::get_initial_mesh_size() const
{
    return getAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE");
}

const ArrayOfDouble& AllParameters::get_initial_poll_size() const
{
    return getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE");
}

const ArrayOfDouble& AllParameters::get_min_mesh_size() const
{
    return getAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE");
}

const ArrayOfDouble& AllParameters::get_min_poll_size() const
{
    // Reads MIN_FRAME_SIZE, the keyword that set_MIN_POLL_SIZE writes.
    return getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE");
}

const ArrayOfDouble& AllParameters::get_lb() const
{
    return getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
}

const ArrayOfDouble& AllParameters::get_ub() const
{
    return getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
}

const ArrayOfDouble& AllParameters::get_granularity() const
{
    return getAttributeValue<ArrayOfDouble>("GRANULARITY");
}

ArrayOfString AllParameters::get_display_stats() const
{
    return getAttributeValue<ArrayOfString>("DISPLAY_STATS");
}

ArrayOfString AllParameters::get_stats_file() const
{
    return getAttributeValue<ArrayOfString>("STATS_FILE");
}

const std::vector<Point>& AllParameters::get_x0s() const
{
    // The same X0 keyword is read here as a list of points, and by get_x0 as a single point; the
    // owning set's typed getter decides what each type returns.
    return getAttributeValue<ArrayOfPoint>("X0");
}

const Point& AllParameters::get_x0() const
{
    return getAttributeValue<Point>("X0");
}

const std::vector<BBInputType>& AllParameters::get_bb_input_type() const
{
    return getAttributeValue<BBInputTypeList>("BB_INPUT_TYPE");
}

const std::vector<BBOutputType>& AllParameters::get_bb_output_type() const
{
    return getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");
}

void AllParameters::resetStatsFile()
{
    // Only STATS_FILE goes back to its default; every other display value stays.
    _dispParams->resetToDefaultValue("STATS_FILE");
}

void AllParameters::reset_bounds()
{
    // Both bounds go back to their defaults together, so neither keeps a value sized for an old
    // problem.
    _pbParams->resetToDefaultValue("LOWER_BOUND");
    _pbParams->resetToDefaultValue("UPPER_BOUND");
}

// ---------------------------------------------------------------------------
// Instantiations of the typed pair
// ---------------------------------------------------------------------------

#define QARNO_ALLPARAMETERS_TYPED_ACCESS(T)                                                        \
    template void AllParameters::setAttributeValue<T>(std::string, T);                             \
    template const T& AllParameters::getAttributeValue<T>(const std::string&) const;

// Instantiates the typed set and get pair for every parameter type that the macro lists, so that
// code elsewhere can call these templates, which are defined only in this file.
QARNO_FOR_EACH_PARAMETER_TYPE(QARNO_ALLPARAMETERS_TYPED_ACCESS)

#undef QARNO_ALLPARAMETERS_TYPED_ACCESS

} // namespace QARNO_4_0_0
