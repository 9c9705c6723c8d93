#include "Param/EvalParameters.hpp"

#include <exception>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Param/InvalidParameter.hpp"
#include "Param/RunParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// keyword, type, default, short info, help, help keywords,
// algoCompatibilityCheck, restartAttribute, uniqueEntry
const std::vector<AttributeDefinition>& definitionTable()
{
    static const OutlivesExit<std::vector<AttributeDefinition>> table(std::vector<
                                                                      AttributeDefinition>{
        {"BB_EXE", "std::string", "", " Blackbox executable ",
         " \n"
         " . Name of the blackbox executable\n"
         "  \n"
         " . Required in batch mode, not used in library mode\n"
         "  \n"
         " . One executable may give several outputs\n"
         "  \n"
         " . Single or double quotes and the '$' sign allow names or commands with blanks\n"
         "  \n"
         " . A '$' in first position makes the name global: no path is added to it\n"
         "  \n"
         " . Argument: one string\n"
         "  \n"
         " . Example: BB_EXE bb.exe\n"
         "  \n"
         " . Example: BB_EXE '$nice bb.exe'\n"
         "  \n"
         " . Example: BB_EXE '$python bb.py'\n"
         "  \n"
         " . Default: empty\n\n",
         "  basic blackbox blackboxes bb exe executable executables binary output outputs batch  ",
         "false", "false", "true"},
        {"BB_OUTPUT_TYPE", "QARNO::BBOutputTypeList", "OBJ",
         " Type of outputs provided by the blackboxes ",
         " \n"
         " . Types of the blackbox outputs, one type per output\n"
         "  \n"
         " . OBJ: objective value to minimize; exactly one OBJ (this build minimises one "
         "objective)\n"
         "  \n"
         " . PB: constraint <= 0 treated with the progressive barrier\n"
         "  \n"
         " . EB: constraint <= 0 treated with the extreme barrier\n"
         "  \n"
         " . NOTHING: the output is ignored\n"
         "  \n"
         " . EXTRA_O and -: the same as NOTHING\n"
         "  \n"
         " . Equality constraints are not supported natively\n"
         "  \n"
         " . Bounds on the variables are given by LOWER_BOUND and UPPER_BOUND\n"
         "  \n"
         " . Argument: a list of types\n"
         "  \n"
         " . Example: BB_OUTPUT_TYPE OBJ EB EB\n"
         "  \n"
         " . with BB_EXE bb.exe, for a blackbox executable that writes three values\n"
         "  \n"
         " . Default: OBJ\n\n",
         "  basic bb exe blackbox blackboxs output outputs constraint constraints type types  ",
         "false", "false", "true"},
    });
    return *table;
}

// POSIX grants execute permission on directories too: a blackbox must be a
// regular file (a link to one included) that the process may execute.
bool isExecutableFile(const std::string& path)
{
    struct stat info;
    return 0 == ::stat(path.c_str(), &info) && S_ISREG(info.st_mode) && checkExeFile(path);
}

} // namespace

void EvalParameters::init()
{
    initFromTable("Eval", definitionTable());
}

void EvalParameters::checkAndComply(const std::shared_ptr<RunParameters>& run)
{
    checkInfo();

    if (!toBeChecked())
    {
        return;
    }

    // The "$" that marks a command is taken off here, and only here, once:
    // the evaluator runs what this check leaves, a command as it stands and
    // a program path quoted. A value this check produced itself (a path it
    // completed, which may begin with "$" when the folder's name does, or a
    // command whose own text begins with "$") is never read again.
    std::string bbExe = getSpValue<std::string>("BB_EXE", false, false);
    const bool alreadyTaken = _bbExeTaken && bbExe == _bbExeChecked;
    if (!alreadyTaken)
    {
        _bbExeTaken = false;
        _bbExeIsCommand = false;
        // In library mode the evaluator is a callback: a BB_EXE nobody gave
        // is not used and not checked, but a command set directly is still
        // one.
        const bool given = isSetByUser("BB_EXE");
        if (given && bbExe.empty())
        {
            QARNO_THROW(Exception, "BB_EXE is not defined");
        }
        if (!bbExe.empty() && '$' == bbExe[0])
        {
            // A command, such as an interpreter and its script: taken as
            // it stands, without a directory and without the file check.
            bbExe.erase(0, 1);
            if (given && bbExe.empty())
            {
                QARNO_THROW(Exception, "BB_EXE is not defined");
            }
            setSpValueDefault<std::string>("BB_EXE", bbExe);
            _bbExeIsCommand = true;
        }
        else if (given)
        {
            completeFileName(bbExe, RunParameters::problemDirPrefix(run));
            setSpValueDefault<std::string>("BB_EXE", bbExe);
            if (!isExecutableFile(bbExe))
            {
                QARNO_THROW(Exception, "BB_EXE needs to be an executable file: " + bbExe);
            }
        }
        _bbExeChecked = bbExe;
        _bbExeTaken = true;
    }

    const BBOutputTypeList& bbOutputType =
        getSpValue<BBOutputTypeList>("BB_OUTPUT_TYPE", false, false);
    if (bbOutputType.empty())
    {
        setSpValueDefault<BBOutputTypeList>("BB_OUTPUT_TYPE", {BBOutputType::OBJ});
    }
    else
    {
        std::string types = BBOutputTypeListToString(bbOutputType);
        types.erase(types.find_last_not_of(' ') + 1);
        const size_t nbObj = getNbObj(bbOutputType);
        if (0 == nbObj)
        {
            // Nothing to minimise: every run would end without a result.
            QARNO_THROW(InvalidParameter,
                        "Parameters check: BB_OUTPUT_TYPE \"" + types +
                            "\" has no objective: one output must be of type OBJ");
        }
        if (nbObj > 1)
        {
            // The run would minimise the first one and drop the others
            // without a word.
            QARNO_THROW(InvalidParameter,
                        "Parameters check: BB_OUTPUT_TYPE \"" + types + "\" has " + itos(nbObj) +
                            " objectives: this build minimises one objective (one OBJ)");
        }
    }

    _toBeChecked = false;
}

void EvalParameters::copyParameters(const Parameters& params)
{
    Parameters::copyParameters(params);
    if (const auto* eval = dynamic_cast<const EvalParameters*>(&params))
    {
        _bbExeChecked = eval->_bbExeChecked;
        _bbExeTaken = eval->_bbExeTaken;
        _bbExeIsCommand = eval->_bbExeIsCommand;
    }
}

bool EvalParameters::isBbExeCommand() const
{
    return _bbExeTaken && _bbExeIsCommand &&
           getSpValue<std::string>("BB_EXE", false, false) == _bbExeChecked;
}

} // namespace QARNO_4_0_0
