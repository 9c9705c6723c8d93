// The qarno program: one optimisation from a parameter file, or the help,
// usage, version and notice texts (see Algos/CommandLine.hpp).

#include <exception>
#include <iostream>

#include "Algos/CommandLine.hpp"
#include "Algos/MainStep.hpp"
#include "Algos/ProcessState.hpp"
#include "Util/StandardOutput.hpp"

int main(int argc, char** argv)
{
    int status = 1;
    try
    {
        QARNO_4_0_0::MainStep mainStep;
        status = QARNO_4_0_0::runCommandLine(argc, argv, mainStep);
    }
    catch (const std::exception& e)
    {
        // Building the main step failed: nothing ran.
        QARNO_4_0_0::StandardError() << "Error: " << e.what() << std::endl;
    }
    // The main step is gone, and with it the run's signal handlers and the
    // holds of its files; its queue and cache go now, not at the process's
    // exit, where they would go in no set order.
    QARNO_4_0_0::releaseRunState();
    return QARNO_4_0_0::passOnStopSignal(status);
}
