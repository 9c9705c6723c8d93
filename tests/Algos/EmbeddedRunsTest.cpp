// Runs as a C++ program that embeds the library makes them, through the
// installed headers: an evaluator with its own eval_x, the parameters read
// line by line, the main step's start, run and end. The exit of a process
// whose run ended on the evaluator's exception, two threads that start runs
// at once, and a cache kept from one run to the next.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::RunningProgram;
using QarnoTest::TempDir;

// The evaluator throws at its k-th call; the program catches the exception
// from the run and returns 0 from main. Whatever the run left (points still
// queued, points that entered the cache, a main step ended or not), the
// process's exit destroys it without a fault: the exit status is main's.
TEST(EmbeddedRuns, ProcessExitsCleanlyAfterTheEvaluatorThrew)
{
    TempDir dir;
    for (const char* kind : {"error", "int"})
    {
        for (const bool callEnd : {false, true})
        {
            for (int k = 1; k <= 14; ++k)
            {
                SCOPED_TRACE(std::string(kind) + " at call " + std::to_string(k) +
                             (callEnd ? ", end() called" : ", no end()"));
                std::vector<std::string> args{std::to_string(k), kind};
                if (callEnd)
                {
                    args.emplace_back("end");
                }
                RunningProgram program(QARNO_RUN_ENDS_ON_THROW, args, dir.path());
                const auto result = program.finish(60);
                EXPECT_EQ(0, result.termSignal) << result.out << result.err;
                EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
                EXPECT_EQ(0u, result.out.find("caught, ")) << result.out;
            }
        }
    }
}

} // namespace
