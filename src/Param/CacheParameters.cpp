/*
 * Declares the two cache keywords and checks the cache set against the run set. The check turns a
 * given CACHE_FILE into a name completed against the run's problem directory. When a hot restart
 * reads or writes files but no cache file was given, it picks a default name, warns on standard
 * error and completes that name too. A null run set counts as no hot restart. The work is done
 * only while the set is to be checked, and that flag is cleared last.
 */
#include "Param/CacheParameters.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// The cache file of a hot restart for which none was given.
const char* const DEFAULT_CACHE_FILE = "cache.txt";

// keyword, type, default, short info, help, help keywords,
// algoCompatibilityCheck, restartAttribute, uniqueEntry
const std::vector<AttributeDefinition>& definitionTable()
{
    static const OutlivesExit<std::vector<AttributeDefinition>> table(
        std::vector<AttributeDefinition>{
            {"MAX_CACHE_SIZE", "size_t", "INF",
             " Termination criterion on the number of evaluation points stored in the cache ",
             " \n"
             " . Maximum number of evaluation points in the cache\n"
             "  \n"
             " . Not in this build: the cache keeps every point, and a run does not stop on its "
             "size\n"
             "  \n"
             " . Argument: one positive integer\n"
             "  \n"
             " . Example: MAX_CACHE_SIZE 10000\n"
             "  \n"
             " . Default: INF\n\n",
             "  advanced termination cache  ", "false", "false", "true"},
            {"CACHE_FILE", "std::string", "", " Cache file name ",
             " \n"
             " . Cache file; it is created when it does not exist\n"
             "  \n"
             " . Argument: one string\n"
             "  \n"
             " . An empty string means no cache file\n"
             "  \n"
             " . Points already in the file are not evaluated again\n"
             "  \n"
             " . Example: CACHE_FILE cache.txt\n"
             "  \n"
             " . Default: empty (no cache file)\n\n",
             "  basic cache file  ", "false", "false", "true"},
        });
    return *table;
}

} // namespace

void CacheParameters::init()
{
    initFromTable("Cache", definitionTable());
}

void CacheParameters::checkAndComply(std::shared_ptr<RunParameters> run)
{
    checkInfo();

    // A set already checked returns here, so a second call changes nothing.
    if (!toBeChecked())
    {
        return;
    }

    std::string cacheFile = getSpValue<std::string>("CACHE_FILE", false, false);
    if (!cacheFile.empty())
    {
        // Completed before storing, so later readers get the name with the problem directory
        // prefixed.
        completeFileName(cacheFile, RunParameters::problemDirPrefix(run));
        setSpValueDefault<std::string>("CACHE_FILE", cacheFile);
    }

    // A hot restart reads or writes the cache: it always gets a file.
    const bool readFiles =
        (nullptr != run) && run->getAttributeValue<bool>("HOT_RESTART_READ_FILES");
    const bool writeFiles =
        (nullptr != run) && run->getAttributeValue<bool>("HOT_RESTART_WRITE_FILES");
    // For example, HOT_RESTART_WRITE_FILES true with CACHE_FILE empty gives "cache.txt", completed
    // against the problem directory; a name given by the user is kept as completed above.
    if ((readFiles || writeFiles) && cacheFile.empty())
    {
        cacheFile = DEFAULT_CACHE_FILE;
        // When both hot-restart flags are set, the warning names the write flag.
        StandardError() << "Warning: "
                        << (writeFiles ? "HOT_RESTART_WRITE_FILES" : "HOT_RESTART_READ_FILES")
                        << " is set. CACHE_FILE set to \"" << cacheFile << "\"" << std::endl;
        completeFileName(cacheFile, RunParameters::problemDirPrefix(run));
        setSpValueDefault<std::string>("CACHE_FILE", cacheFile);
    }

    // Cleared only after every step above, so an exception thrown before this line leaves the set
    // to be checked.
    _toBeChecked = false;
}

} // namespace QARNO_4_0_0
