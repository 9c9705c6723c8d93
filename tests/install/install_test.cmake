# Installs the build into a fresh prefix, then configures, builds and runs
# against it the consumer project, the README's C++ example (examples/, as
# the README builds it) and the whole program of the README's C++ section,
# and compiles every installed header from a plain include folder with each
# compiler at hand, its warnings errors. Arguments: BUILD_DIR, SOURCE_DIR,
# EXAMPLES_DIR, README, WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
foreach(installed bin/qarno lib/libqarno.a lib/libteskora.a include/qarno/Math/Point.hpp
        include/qarno/teskora/Matrix.hpp lib/cmake/qarno/qarnoConfig.cmake)
  if(NOT EXISTS "${WORK_DIR}/prefix/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXISTS "${WORK_DIR}/prefix/include/qarno/Python")
  message(FATAL_ERROR "the module's headers are installed")
endif()
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
    "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer")
if(NOT last_output STREQUAL "( 1.5 1.5 ) 3\n")
  message(FATAL_ERROR "unexpected output: ${last_output}")
endif()
run(${CMAKE_COMMAND} -S "${EXAMPLES_DIR}" -B "${WORK_DIR}/embed"
    "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/embed")
run("${WORK_DIR}/embed/embed")
if(NOT last_output STREQUAL
   "constrained: f = 0.5000 at ( 0.5000 1.5000 )\nbox: f = 0.0000 at ( 1.0000 2.0000 3.0000 )\n")
  message(FATAL_ERROR "unexpected output of the example: ${last_output}")
endif()

# The program that the README's C++ section shows whole, as a user copies
# it: its first C++ block, in a project that asks for C++14, less than the
# library's headers need (std::optional): the package's target asks C++17
# of the code that links it.
file(READ "${README}" readme)
string(FIND "${readme}" "## C++: the library in a program" section)
if(section EQUAL -1)
  message(FATAL_ERROR "the README has no section \"C++: the library in a program\"")
endif()
string(SUBSTRING "${readme}" ${section} -1 section)
string(FIND "${section}" "```cpp\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "the README's C++ section has no C++ block")
endif()
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${section}" ${begin} -1 program)
string(FIND "${program}" "```" end)
string(SUBSTRING "${program}" 0 ${end} program)
file(WRITE "${WORK_DIR}/readme/readme.cpp" "${program}")
file(WRITE "${WORK_DIR}/readme/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.16)\n"
  "project(qarno_readme LANGUAGES CXX)\n"
  "set(CMAKE_CXX_STANDARD 14)\n"
  "find_package(qarno 4.0 REQUIRED)\n"
  "add_executable(readme readme.cpp)\n"
  "target_link_libraries(readme PRIVATE qarno::qarno)\n")
run(${CMAKE_COMMAND} -S "${WORK_DIR}/readme" -B "${WORK_DIR}/readme/build"
    "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix" -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/readme/build")
run("${WORK_DIR}/readme/build/readme")
set(printed "f = 0.0000 at ( 1.0000 2.0000 )")
if(NOT last_output STREQUAL "${printed}\n")
  message(FATAL_ERROR "unexpected output of the README's program: ${last_output}")
endif()
string(FIND "${section}" "`${printed}`" said)
if(said EQUAL -1)
  message(FATAL_ERROR "the README does not say that its program prints `${printed}`")
endif()

# Every installed header from a plain include folder, as a Makefile gives it
# (find_package makes it a system folder, whose warnings compilers do not
# show), under the warnings that a careful project turns into errors.
file(GLOB_RECURSE headers RELATIVE "${WORK_DIR}/prefix/include/qarno"
     "${WORK_DIR}/prefix/include/qarno/*.hpp")
list(SORT headers)
set(unit "")
foreach(header IN LISTS headers)
  string(APPEND unit "#include \"${header}\"\n")
endforeach()
string(APPEND unit "int main()\n{\n    return 0;\n}\n")
file(WRITE "${WORK_DIR}/headers.cpp" "${unit}")
find_program(QARNO_GXX g++)
find_program(QARNO_CLANGXX clang++)
set(compilers "")
foreach(compiler IN ITEMS "${QARNO_GXX}" "${QARNO_CLANGXX}")
  if(compiler)
    run("${compiler}" -std=c++17 -fsyntax-only -Wall -Wextra -Wconversion -Wsign-conversion
        -Werror "-I${WORK_DIR}/prefix/include/qarno" "${WORK_DIR}/headers.cpp")
    list(APPEND compilers "${compiler}")
  endif()
endforeach()
if(NOT compilers)
  message(FATAL_ERROR "neither g++ nor clang++ was found to compile the installed headers")
endif()
