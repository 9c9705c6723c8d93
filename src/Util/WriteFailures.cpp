#include "Util/WriteFailures.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"

namespace QARNO_4_0_0
{

namespace
{

std::vector<std::string>& failedFiles()
{
    static OutlivesExit<std::vector<std::string>> files;
    return *files;
}

} // namespace

void WriteFailures::record(const std::string& fileName)
{
    if (!has(fileName))
    {
        failedFiles().push_back(fileName);
    }
}

const std::vector<std::string>& WriteFailures::files()
{
    return failedFiles();
}

bool WriteFailures::has(const std::string& fileName)
{
    const auto& files = failedFiles();
    return std::find(files.begin(), files.end(), fileName) != files.end();
}

void WriteFailures::reset()
{
    failedFiles().clear();
}

bool WriteFailures::standardOutputLost() noexcept
{
    // Given up by a stop: the display has a gap.
    if (StandardOutput::givenUp())
    {
        return true;
    }
    StandardOutput::flush();
    // std::cout writes through the C stream (synchronised with stdio): a
    // failed write leaves its mark on either.
    return std::cout.fail() || 0 != std::ferror(stdout);
}

void WriteFailures::forgetStandardOutputLoss() noexcept
{
    std::cout.clear();
    std::clearerr(stdout);
}

} // namespace QARNO_4_0_0
