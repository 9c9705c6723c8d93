#ifndef QARNO_PARAM_EVALPARAMETERS_HPP
#define QARNO_PARAM_EVALPARAMETERS_HPP

#include <memory>
#include <string>

#include "Param/Parameters.hpp"

namespace QARNO_4_0_0
{

class RunParameters;

/// The blackbox: its executable (`BB_EXE`) and the types of its outputs
/// (`BB_OUTPUT_TYPE`).
///
/// A `BB_EXE` given by the user is completed against the problem directory
/// and must be an executable file, unless it starts with "$": it is then a
/// command (an interpreter and a script, say) taken as it stands, without
/// that "$". The check takes the "$" off once; what it leaves is never read
/// for a "$" again.
class EvalParameters : public Parameters
{
public:
    EvalParameters() { init(); }
    ~EvalParameters() override = default;

    void init() override;

    /// `run` must have been checked when `BB_EXE` was given by the user.
    /// Checking again keeps what the check made of `BB_EXE` (a command
    /// taken from a "$" form, a completed path) as it is.
    void checkAndComply(const std::shared_ptr<RunParameters>& run);

    /// A copy keeps what the check of `params` made of `BB_EXE`: checked
    /// again, a command taken from a "$" form stays a command (its text
    /// would not pass for a file name), as in the set it copies.
    void copyParameters(const Parameters& params) override;

    /// Whether BB_EXE holds a command taken from a "$" form (run as it
    /// stands) rather than the path of an executable file (run quoted).
    bool isBbExeCommand() const;

private:
    /// What the last check made of `BB_EXE`: a command taken from a "$"
    /// form (the "$" removed) or a path. A later check finding this same
    /// value must take it neither for a file name nor for a "$" form again.
    std::string _bbExeChecked;
    bool _bbExeTaken = false;
    bool _bbExeIsCommand = false;
};

} // namespace QARNO_4_0_0

#endif
