// A blackbox executable for the tests of the blackbox-executable protocol.
//
//     test_bb_exe [MODE] FILE
//
// Reads FILE, one point per line (blank-separated coordinates), and prints
// one line per point. Without MODE on the command line the mode comes from
// the environment variable QARNO_TEST_BB_MODE (default "normal"). For a
// point x the normal line is "f c" with f = sum of the x_i and c = x_1 - 10,
// which suits BB_OUTPUT_TYPE "OBJ PB". When QARNO_TEST_BB_LOG names a file,
// each run appends to it a line holding the number of points it read; when
// QARNO_TEST_BB_POINTS_LOG names a file, each point read is appended to it,
// one line of coordinates per point. When QARNO_TEST_BB_MODE_EVERY is k (and
// the runs are logged), the mode acts on the runs whose number is a multiple
// of k only; the other runs are normal.
//
// Modes:
//   normal     "f c" per point, exit status 0
//   echo       the coordinates as read, at full precision
//   exit1      the normal lines, then exit status 1
//   exit3      "f c" with 1000 taken off f (a value below any the normal
//              lines give), then exit status 3: a simulation that prints
//              its values and fails in its clean-up
//   segv       the same lines, then killed by SIGSEGV (without a core file)
//   fewer      the line of the first point only
//   blankfirst a blank line, then the normal lines
//   debugfirst a line "evaluating N points", then the normal lines
//   wrapped    the normal lines, the first one cut in two after its first
//              field by a backslash and a newline, as bc wraps a long number
//   blanklast  the normal lines, then a blank line
//   nonewline  the normal lines, the last one without its newline
//   silent     nothing
//   cnt0       "f c 0" for the first point, "f c 1" for the others
//   cntbad     "f c maybe"
//   nan        "f nan"
//   fail       "fail", no number
//   cr         the normal lines, each ended by a lone CR instead of a newline
//   long       "f c" with f written with 3000 decimals
//   extra      the normal lines followed by a megabyte of further lines
//   kill       killed by SIGKILL after reading its file
//   quad       "f" with f = sum of (x_i - 1)^2, for BB_OUTPUT_TYPE OBJ
//   negsum     "f" with f = - sum of the x_i, without a bottom, for
//              BB_OUTPUT_TYPE OBJ
//   noisy      "f" with f = sum of x_i^2 plus a normal noise of deviation
//              0.01, drawn anew by each run (seeded by its process id), for
//              BB_OUTPUT_TYPE OBJ
//   perm       "m l": m = permission bits of FILE, l = 0 for a regular file
//              (not a link) with one name, else 1
//   sigparent  the first line, a pause, SIGUSR1 to the process whose id is
//              in QARNO_TEST_SIGNAL_PID, a pause, then the other lines
//   interrupt  the normal lines; the run whose number (its line in
//              QARNO_TEST_BB_LOG) is QARNO_TEST_INTERRUPT_AT first sends
//              SIGINT to the process whose id is in QARNO_TEST_SIGNAL_PID,
//              as a user's Ctrl-C during that evaluation, which it ignores
//              itself when the run passes it on: its evaluation completes
//   interrupted the same, but that run then waits until a signal ends it:
//              the Ctrl-C that the run passes on, as a program that dies of
//              it
//   hang       starts a child that sleeps 30 s holding the output open, then
//              (when QARNO_TEST_SIGNAL_PID is set) sends the signal numbered
//              QARNO_TEST_SIGNAL (default SIGUSR1) to that process, waits
//              for the child, and prints the normal lines; when
//              QARNO_TEST_BB_PIDS names a file, its own process id and the
//              child's are appended to it, one per line
//   longline   a line of 2 MiB of "x" for the first point, normal lines for
//              the others
//   atbound    the normal line of the first point padded with blanks between
//              its fields to 1 MiB exactly (the evaluator's bound on a line,
//              its end not counted), normal lines for the others
//   overbound  the same, one blank longer
//   endless    100 MiB of "0" without a line end, then exit status 0
//   linesthenendless
//              the normal lines, then 80 MB of "0" without a line end; a
//              closed output does not end it (SIGPIPE ignored): exit
//              status 0
//   saveonterm a simulation that saves its state when it is asked to end:
//              appends its process id to QARNO_TEST_BB_PIDS, waits for
//              SIGTERM, then takes 0.2 s to save (well within the run's
//              grace before SIGKILL) and appends "saved" to that file
//   maskonterm a simulation that saves its state on SIGTERM by a handler of
//              its own: appends the line "SigBlk: ..." of its
//              /proc/self/status (the signals it started with blocked) and
//              its process id to QARNO_TEST_BB_PIDS, waits (60 s at most)
//              for SIGTERM, then appends "saved"; exit status 1
//   rmtmp      the normal lines, then removes the folder named by
//              QARNO_TEST_BB_REMOVE (the run's TMP_DIR), so that the next
//              evaluation cannot start

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// In the sanitizer build the leak check at exit stops the process under a
// tracer of its own, a process of the blackbox's group; a run's signals that
// reach the group then (the Ctrl-C it passes on, with the SIGCONT that wakes
// a stopped program, which cancels the tracer's stop) can leave the tracer
// waiting for ever, and the run with it. This small program's leaks are of
// no interest: its check is off. Asked at the exit itself, whatever the
// options say: the test command's ASAN_OPTIONS=detect_leaks=1 is read after
// any default options of the program, and would turn it on again.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{

std::vector<std::vector<double>> readPoints(const char* path)
{
    std::vector<std::vector<double>> points;
    FILE* in = std::fopen(path, "r");
    if (nullptr == in)
    {
        return points;
    }
    std::string line;
    int c = 0;
    while (EOF != (c = std::fgetc(in)))
    {
        if ('\n' != c)
        {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<double> point;
        const char* p = line.c_str();
        char* end = nullptr;
        for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end))
        {
            point.push_back(v);
            p = end;
        }
        points.push_back(point);
        line.clear();
    }
    std::fclose(in);
    return points;
}

double sum(const std::vector<double>& x)
{
    double s = 0;
    for (double v : x)
    {
        s += v;
    }
    return s;
}

double first(const std::vector<double>& x)
{
    return x.empty() ? 0.0 : x[0];
}

void printNormal(const std::vector<double>& x)
{
    std::printf("%.17g %.17g\n", sum(x), first(x) - 10);
}

/// The normal line of x with blanks between its fields, `length` bytes
/// without its line end.
void printPadded(const std::vector<double>& x, size_t length)
{
    char f[64];
    char c[64];
    std::snprintf(f, sizeof(f), "%.17g", sum(x));
    std::snprintf(c, sizeof(c), "%.17g", first(x) - 10);
    const std::string blanks(length - std::strlen(f) - std::strlen(c), ' ');
    std::printf("%s%s%s\n", f, blanks.c_str(), c);
}

/// Appends `line` and a line end to the file `path`, when there is one.
void appendTo(const char* path, const std::string& line)
{
    if (nullptr == path)
    {
        return;
    }
    if (FILE* out = std::fopen(path, "a"))
    {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: test_bb_exe [MODE] FILE\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    const char* envMode = std::getenv("QARNO_TEST_BB_MODE");
    std::string mode = argc >= 3 ? argv[1] : (nullptr != envMode ? envMode : "normal");
    const auto points = readPoints(file);
    size_t runNumber = 0;
    if (const char* log = std::getenv("QARNO_TEST_BB_LOG"))
    {
        if (FILE* out = std::fopen(log, "a"))
        {
            std::fprintf(out, "%zu\n", points.size());
            std::fclose(out);
        }
        if (FILE* in = std::fopen(log, "r"))
        {
            for (int c = std::fgetc(in); EOF != c; c = std::fgetc(in))
            {
                runNumber += ('\n' == c) ? 1 : 0;
            }
            std::fclose(in);
        }
    }
    if (const char* every = std::getenv("QARNO_TEST_BB_MODE_EVERY"))
    {
        const long k = std::atol(every);
        if (k > 0 && 0 != runNumber % static_cast<size_t>(k))
        {
            mode = "normal";
        }
    }
    if ("interrupt" == mode || "interrupted" == mode)
    {
        const char* at = std::getenv("QARNO_TEST_INTERRUPT_AT");
        const char* pid = std::getenv("QARNO_TEST_SIGNAL_PID");
        if (nullptr != at && nullptr != pid && runNumber == static_cast<size_t>(std::atol(at)))
        {
            const bool dies = "interrupted" == mode;
            signal(SIGINT, dies ? SIG_DFL : SIG_IGN);
            kill(static_cast<pid_t>(std::atol(pid)), SIGINT);
            while (dies)
            {
                pause();
            }
        }
    }

    if (const char* log = std::getenv("QARNO_TEST_BB_POINTS_LOG"))
    {
        if (FILE* out = std::fopen(log, "a"))
        {
            for (const auto& x : points)
            {
                for (size_t j = 0; j < x.size(); ++j)
                {
                    std::fprintf(out, j > 0 ? " %.17g" : "%.17g", x[j]);
                }
                std::fprintf(out, "\n");
            }
            std::fclose(out);
        }
    }

    if ("kill" == mode)
    {
        raise(SIGKILL);
    }
    if ("saveonterm" == mode)
    {
        const char* log = std::getenv("QARNO_TEST_BB_PIDS");
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        // Blocked before the process id says that it waits: the signal
        // that comes after is taken by sigwait.
        sigprocmask(SIG_BLOCK, &term, nullptr);
        appendTo(log, std::to_string(getpid()));
        int taken = 0;
        sigwait(&term, &taken);
        struct timespec save = {0, 200000000};
        while (0 != nanosleep(&save, &save))
        {
        }
        appendTo(log, "saved");
        return 1;
    }
    if ("maskonterm" == mode)
    {
        const char* log = std::getenv("QARNO_TEST_BB_PIDS");
        static volatile sig_atomic_t asked = 0;
        signal(SIGTERM, [](int) { asked = 1; });
        if (FILE* status = std::fopen("/proc/self/status", "r"))
        {
            char line[256];
            while (nullptr != std::fgets(line, sizeof(line), status))
            {
                if (0 == std::strncmp(line, "SigBlk:", 7))
                {
                    line[std::strcspn(line, "\n")] = '\0';
                    appendTo(log, line);
                }
            }
            std::fclose(status);
        }
        appendTo(log, std::to_string(getpid()));
        for (int waited = 0; 0 == asked && waited < 6000; ++waited)
        {
            struct timespec pause = {0, 10000000};
            nanosleep(&pause, nullptr);
        }
        if (0 != asked)
        {
            appendTo(log, "saved");
        }
        return 1;
    }
    if ("hang" == mode)
    {
        const pid_t child = fork();
        if (0 == child)
        {
            struct timespec left = {30, 0};
            while (0 != nanosleep(&left, &left))
            {
            }
            _exit(0);
        }
        if (const char* log = std::getenv("QARNO_TEST_BB_PIDS"))
        {
            if (FILE* out = std::fopen(log, "a"))
            {
                std::fprintf(out, "%ld\n%ld\n", static_cast<long>(getpid()),
                             static_cast<long>(child));
                std::fclose(out);
            }
        }
        if (const char* pid = std::getenv("QARNO_TEST_SIGNAL_PID"))
        {
            const char* number = std::getenv("QARNO_TEST_SIGNAL");
            kill(static_cast<pid_t>(std::atol(pid)),
                 nullptr != number ? std::atoi(number) : SIGUSR1);
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0)
        {
        }
    }
    if ("endless" == mode)
    {
        const std::string zeros(1 << 20, '0');
        for (int k = 0; k < 100; ++k)
        {
            std::fwrite(zeros.data(), 1, zeros.size(), stdout);
        }
        std::fflush(stdout);
        return 0;
    }
    if ("linesthenendless" == mode)
    {
        signal(SIGPIPE, SIG_IGN);
        for (const auto& x : points)
        {
            printNormal(x);
        }
        const std::string zeros(1000000, '0');
        for (int k = 0; k < 80; ++k)
        {
            std::fwrite(zeros.data(), 1, zeros.size(), stdout);
        }
        std::fflush(stdout);
        return 0;
    }
    if ("silent" == mode)
    {
        return 0;
    }
    if ("blankfirst" == mode)
    {
        std::printf("\n");
    }
    if ("debugfirst" == mode)
    {
        std::printf("evaluating %zu points\n", points.size());
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& x = points[i];
        if ("echo" == mode)
        {
            for (size_t j = 0; j < x.size(); ++j)
            {
                std::printf(j > 0 ? " %.17g" : "%.17g", x[j]);
            }
            std::printf("\n");
        }
        else if ("quad" == mode)
        {
            double f = 0;
            for (double v : x)
            {
                f += (v - 1) * (v - 1);
            }
            std::printf("%.17g\n", f);
        }
        else if ("negsum" == mode)
        {
            std::printf("%.17g\n", -sum(x));
        }
        else if ("noisy" == mode)
        {
            static std::mt19937 noiseSource(static_cast<unsigned>(getpid()));
            std::normal_distribution<double> noise(0.0, 0.01);
            double f = 0;
            for (double v : x)
            {
                f += v * v;
            }
            std::printf("%.17g\n", f + noise(noiseSource));
        }
        else if ("exit3" == mode || "segv" == mode)
        {
            std::printf("%.17g %.17g\n", sum(x) - 1000, first(x) - 10);
        }
        else if ("cnt0" == mode)
        {
            std::printf("%.17g %.17g %d\n", sum(x), first(x) - 10, i == 0 ? 0 : 1);
        }
        else if ("cntbad" == mode)
        {
            std::printf("%.17g %.17g maybe\n", sum(x), first(x) - 10);
        }
        else if ("nan" == mode)
        {
            std::printf("%.17g nan\n", sum(x));
        }
        else if ("fail" == mode)
        {
            std::printf("fail\n");
        }
        else if ("cr" == mode)
        {
            std::printf("%.17g %.17g\r", sum(x), first(x) - 10);
        }
        else if ("long" == mode)
        {
            std::printf("%.3000f %.17g\n", sum(x), first(x) - 10);
        }
        else if ("perm" == mode)
        {
            struct stat info;
            const bool ok = 0 == lstat(file, &info);
            const bool plain = ok && S_ISREG(info.st_mode) && 1 == info.st_nlink;
            std::printf("%o %d\n", ok ? static_cast<unsigned>(info.st_mode & 0777) : 0u,
                        plain ? 0 : 1);
        }
        else if ("fewer" == mode && i > 0)
        {
            break;
        }
        else if ("longline" == mode && 0 == i)
        {
            const std::string line(2 << 20, 'x');
            std::printf("%s\n", line.c_str());
        }
        else if (("atbound" == mode || "overbound" == mode) && 0 == i)
        {
            printPadded(x, (size_t(1) << 20) + ("overbound" == mode ? 1 : 0));
        }
        else if ("wrapped" == mode && 0 == i)
        {
            std::printf("%.17g\\\n %.17g\n", sum(x), first(x) - 10);
        }
        else if ("nonewline" == mode && i + 1 == points.size())
        {
            std::printf("%.17g %.17g", sum(x), first(x) - 10);
        }
        else
        {
            printNormal(x);
        }
        if ("sigparent" == mode && 0 == i)
        {
            std::fflush(stdout);
            // Lets the reader take the first line and wait for the next one
            // when the signal arrives.
            const struct timespec pause = {0, 200000000};
            nanosleep(&pause, nullptr);
            const char* pid = std::getenv("QARNO_TEST_SIGNAL_PID");
            if (nullptr != pid)
            {
                kill(static_cast<pid_t>(std::atol(pid)), SIGUSR1);
            }
            // The signal, not the next line, must end the reader's wait.
            nanosleep(&pause, nullptr);
        }
    }
    if ("blanklast" == mode)
    {
        std::printf("\n");
    }
    if ("extra" == mode)
    {
        const std::string junk(1023, 'x');
        for (int k = 0; k < 1024; ++k)
        {
            std::printf("%s\n", junk.c_str());
        }
    }
    std::fflush(stdout);
    if (const char* folder = std::getenv("QARNO_TEST_BB_REMOVE"); "rmtmp" == mode && folder)
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    if ("segv" == mode)
    {
        // Its lines are printed whole; the crash leaves no core file.
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if ("exit3" == mode)
    {
        return 3;
    }
    return "exit1" == mode ? 1 : 0;
}
