// The qarno command line over a main step whose algorithms are the test
// algorithm of tests/support/MainStepSupport.hpp: the end-to-end tests run
// it as a child process, as a user runs qarno. The waits of a stop for an
// output are noted in waits.txt (`QarnoTools::watchOutputWaits`).

#include <exception>
#include <iostream>

#include "Algos/CommandLine.hpp"
#include "support/MainStepSupport.hpp"
#include "tools/ProgramSupport.hpp"

int main(int argc, char** argv)
{
    QarnoTools::watchOutputWaits();
    int status = 1;
    try
    {
        QarnoTest::TestMainStep mainStep;
        status = QARNO_4_0_0::runCommandLine(argc, argv, mainStep);
    }
    catch (const std::exception& e)
    {
        std::cerr << "Error: " << e.what() << std::endl;
    }
    return QARNO_4_0_0::passOnStopSignal(status);
}
