#!/usr/bin/env bash
# Checks the formatting and the anchors of the code map, then builds the
# library and runs every test: the normal build with the Python module (CTest,
# then pytest; warnings are errors), then the AddressSanitizer/
# UndefinedBehaviorSanitizer build of the C++ side, then a clang build of the
# C++ side, then a ThreadSanitizer build of the library and of the tests that
# need it (tests/SignalThreads: signals that one thread takes while a run goes
# on in another; tests/EmbeddedStops: the run of a program taken from its
# thread by a stop or an exit, with the programs they start). Installs what
# is missing. Exits non-zero on any failure.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
need_deb() {
    # need_deb <test-command> <package>...
    local check="$1"; shift
    if ! eval "$check" >/dev/null 2>&1; then
        if [ "$apt_updated" -eq 0 ]; then
            as_root apt-get update -qq
            apt_updated=1
        fi
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
    fi
}

need_deb "test -f /usr/include/gtest/gtest.h" libgtest-dev
need_deb "test -f /usr/include/benchmark/benchmark.h" libbenchmark-dev
need_deb "command -v cmake" cmake
need_deb "command -v g++" g++
need_deb "command -v clang++" clang
need_deb "command -v clang-format" clang-format
# localedef and the locale sources, for the test that builds a single-byte locale.
need_deb "command -v localedef && test -d /usr/share/i18n/locales" locales
# The README's first command makes a virtual environment with the system's python3, which
# on Debian needs python3-venv; the test of that command runs it.
need_deb "! test -x /usr/bin/python3 || /usr/bin/python3 -c 'import ensurepip, venv'" python3-venv
# libfaketime, for the tests that set the wall clock of one child process forward.
need_deb "command -v faketime" faketime
# ccache only speeds up repeated builds; carry on without it.
need_deb "command -v ccache" ccache || true

# The Python module: the interpreter's headers, NumPy to build against, and
# what the Python tests use.
PYTHON="${PYTHON:-python3}"
need_deb "command -v $PYTHON" python3
need_deb "$PYTHON -c 'import os, sysconfig; assert os.path.isfile(os.path.join(sysconfig.get_paths()[\"include\"], \"Python.h\"))'" python3-dev
if ! "$PYTHON" -c "import numpy, scipy, pytest, mypy" >/dev/null 2>&1; then
    "$PYTHON" -m pip install --quiet numpy scipy pytest mypy
fi

run_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

echo "== format =="
# Every C and C++ file follows .clang-format (100 columns); fix with clang-format -i.
(cd "$ROOT" && find src tests app bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror)

echo "== code map =="
# Every anchor of docs/ARCHITECTURE.md names a line that holds its name, its table of
# process-wide states follows the reset list, and every include of src/ and app/ follows its
# layers.
"$PYTHON" "$ROOT/tests/tools/check_map_anchors.py"

echo "== normal build =="
# The benchmarks are built here so that they keep compiling; they are run by hand.
run_build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARNO_BUILD_BENCHMARKS=ON \
    -DQARNO_WERROR=ON -DQARNO_BUILD_PYTHON=ON "-DPython_EXECUTABLE=$("$PYTHON" -c 'import sys; print(sys.executable)')"

echo "== Python tests =="
# The module of the build above, not an installed one.
export QARNO_PYTHON_MODULE_DIR="$ROOT/build/release/src/Python"
(cd "$ROOT" && "$PYTHON" -m pytest -q -p no:cacheprovider tests/python)
# The README's examples keep running.
for example in "$ROOT"/examples/*.py; do
    PYTHONPATH="$QARNO_PYTHON_MODULE_DIR" "$PYTHON" "$example" >/dev/null
done

echo "== sanitizer build =="
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# C++ only: the module would need the sanitizer runtime preloaded into Python.
run_build "$ROOT/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DQARNO_SANITIZE=ON -DQARNO_BUILD_PYTHON=OFF

echo "== clang build =="
# A second compiler sees other warnings and other undefined behaviour; the
# library and the C++ tests only.
run_build "$ROOT/build/clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQARNO_WERROR=ON \
    -DQARNO_BUILD_PYTHON=OFF

echo "== ThreadSanitizer build =="
# What one thread writes and another reads while the run is taken from its
# thread or signalled there: the signal record, the block whose call never
# returns (settled by the thread that ends the run on a SIGTERM or at an
# exit, while the run's thread may still come back from the call). The
# library, tests/SignalThreads and tests/EmbeddedStops with the programs they
# start (a program built without ThreadSanitizer would report nothing), where
# any report fails the test: about 9 minutes on 2 cores without ccache, 7 of
# them to build (most of it the library), 2 for the tests.
cmake -S "$ROOT" -B "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARNO_TSAN=ON -DQARNO_WERROR=ON \
    -DQARNO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$ROOT/build/tsan" -j "$JOBS" --target test_SignalThreads test_EmbeddedStops
# The tests that this build defines, and no others: SignalThreads.*,
# EmbeddedStopDuringCall.*, EmbeddedExit.*.
ctest --test-dir "$ROOT/build/tsan" --output-on-failure -j "$JOBS"

echo "all tests passed"
