// A program that embeds the library and waits in a system call of its own
// while a run of its is under way, as programs do, and gets a signal there:
// whether its call went on, or failed with EINTR, is what it says.
//
//     program_blocking_calls WHERE DISPOSITION SIGNAL
//
// WHERE:
//   pipe: at its AT-th call (the fifth) eval_x starts a simulator with popen,
//       in a session of its own (a Ctrl-C at the terminal does not reach
//       it), which makes the file "inside" and prints the value once the
//       file "go" exists; eval_x reads it with fscanf; a read that fails
//       fails the evaluation. Prints "read: ok" or "read: failed" (with the
//       error).
//   console: main reads its standard input, the named pipe "input", with
//       std::getline(std::cin) while a worker thread runs the library; at
//       its AT-th call eval_x makes "inside" and waits until "go" exists.
//       Prints "line: TEXT" for each line read up to "quit", or "input
//       ended" when getline fails; then joins the worker.
// DISPOSITION, of SIGNAL (SIGINT or SIGTERM), set before the run:
//   default: none of the program's own;
//   restart: a handler set with std::signal (which sets SA_RESTART);
//   no-restart: a handler set with sigaction, without SA_RESTART.
//   The handler makes the file "handled".
//
// Then prints "handler calls N" and "run: ended" or "run:" with the text of
// the exception that ended the run. The run writes c.txt, h.txt and
// main.txt in the working directory.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"
#include "tools/ProgramSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTools::makeFile;
using QarnoTools::runOnce;

constexpr long AT = 5;

bool gPipe = false;
volatile std::sig_atomic_t gHandlerCalls = 0;
std::string gRead = "read: not reached";

void programHandler(int /*signalValue*/)
{
    gHandlerCalls = gHandlerCalls + 1;
    makeFile("handled");
}

bool setDisposition(const std::string& disposition, int signalValue)
{
    if ("restart" == disposition)
    {
        return SIG_ERR != std::signal(signalValue, programHandler);
    }
    if ("no-restart" == disposition)
    {
        struct sigaction action = {};
        action.sa_handler = programHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return 0 == sigaction(signalValue, &action, nullptr);
    }
    return "default" == disposition;
}

/// The simulator's value, read from its pipe; false when the read failed.
bool readFromSimulator(double value, double& read)
{
    const std::string command =
        "exec setsid sh -c 'touch inside; while [ ! -e go ]; do sleep 0.01; done; echo " +
        std::to_string(value) + "'";
    FILE* simulator = ::popen(command.c_str(), "r");
    if (nullptr == simulator)
    {
        gRead = "read: no simulator";
        return false;
    }
    errno = 0;
    const int got = std::fscanf(simulator, "%lf", &read);
    const int error = errno;
    ::pclose(simulator);
    gRead = (1 == got) ? "read: ok" : std::string("read: failed (") + std::strerror(error) + ")";
    return 1 == got;
}

class ProgramEvaluator : public Evaluator
{
public:
    explicit ProgramEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params())
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        const double a = x[0].todouble() - 0.5;
        const double b = x[1].todouble() + 0.5;
        double value = a * a + b * b;
        countEval = true;
        if (++_calls == AT)
        {
            if (gPipe)
            {
                double read = 0;
                if (!readFromSimulator(value, read))
                {
                    return false;
                }
                value = read;
            }
            else
            {
                makeFile("inside");
                while (0 != ::access("go", F_OK))
                {
                    ::usleep(10000);
                }
            }
        }
        x.setBBO(std::to_string(value), "OBJ");
        return true;
    }

private:
    mutable long _calls = 0;
};

std::shared_ptr<AllParameters> parameters()
{
    auto params = QarnoTools::problemParameters(60);
    params->readParamLine("CACHE_FILE c.txt");
    params->readParamLine("HISTORY_FILE h.txt");
    params->readParamLine("MAIN_STATS_FILE main.txt");
    params->checkAndComply();
    return params;
}

/// main's reading of its input while the worker runs.
void readInput()
{
    for (std::string line; std::getline(std::cin, line);)
    {
        std::cout << "line: " << line << std::endl;
        if ("quit" == line)
        {
            return;
        }
    }
    std::cout << "input ended" << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string where = (argc > 1) ? argv[1] : "";
    const std::string signalName = (argc > 3) ? argv[3] : "";
    const int signalValue = ("SIGINT" == signalName)    ? SIGINT
                            : ("SIGTERM" == signalName) ? SIGTERM
                                                        : 0;
    if (4 != argc || ("pipe" != where && "console" != where) || 0 == signalValue ||
        !setDisposition(argv[2], signalValue))
    {
        std::fprintf(stderr, "usage: program_blocking_calls pipe|console "
                             "default|restart|no-restart SIGINT|SIGTERM\n");
        return 2;
    }
    gPipe = "pipe" == where;

    const auto params = parameters();
    const auto evaluator = std::make_shared<ProgramEvaluator>(params);
    std::string run;
    if (gPipe)
    {
        run = runOnce(params, evaluator);
        std::cout << gRead << "\n";
    }
    else
    {
        // Never at its end: the program itself holds it open for writing.
        const int input = ::open("input", O_RDWR);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
        {
            return 3;
        }
        std::thread worker([&params, &evaluator, &run] { run = runOnce(params, evaluator); });
        readInput();
        worker.join();
    }
    std::cout << "handler calls " << static_cast<int>(gHandlerCalls) << "\nrun: " << run
              << std::endl;
    return 0;
}
