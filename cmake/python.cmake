# Decides whether the Python package quomc is built, and for which interpreter.
#
# It is built for Debian's own /usr/bin/python3 (which has Debian's numpy and pytest) even when
# another python3 comes first on PATH; QUOMC_PYTHON_EXECUTABLE names another one. QUOMC_PYTHON
# is on by default when that interpreter, its headers, pybind11 and numpy are there; set to ON,
# a missing one stops the configure step. The sanitizer builds leave it out: a sanitized
# extension cannot be loaded into an interpreter that was not started with the sanitizer.
#
# Sets QUOMC_PYTHON_BUILT, Python3_EXECUTABLE, QUOMC_PYTHON_TESTS (pytest imports) and
# QUOMC_PYTHON_INSTALL_DIR (relative to the prefix).

if(EXISTS /usr/bin/python3)
  set(quomc_default_python /usr/bin/python3)
else()
  set(quomc_default_python "")
endif()
set(QUOMC_PYTHON_EXECUTABLE "${quomc_default_python}" CACHE FILEPATH
  "The Python interpreter the package quomc is built for")

set(QUOMC_PYTHON AUTO CACHE STRING
  "Build the Python package quomc: ON, OFF, or AUTO (when what it needs is there)")
set_property(CACHE QUOMC_PYTHON PROPERTY STRINGS AUTO ON OFF)
set(QUOMC_PYTHON_BUILT OFF)
set(QUOMC_PYTHON_TESTS OFF)
string(TOUPPER "${QUOMC_PYTHON}" quomc_python_choice)

# quomc_python_off(REASON): the package is not built, and the configure step says why.
macro(quomc_python_off reason)
  if(quomc_python_choice STREQUAL "ON")
    message(FATAL_ERROR "QUOMC_PYTHON is ON, but ${reason}")
  endif()
  message(STATUS "Python package quomc: not built: ${reason}")
  set(QUOMC_PYTHON_TESTS OFF)
  return()
endmacro()

if(quomc_python_choice STREQUAL "OFF")
  message(STATUS "Python package quomc: not built (QUOMC_PYTHON is OFF)")
  return()
endif()
if(QUOMC_SANITIZE OR QUOMC_THREAD_SANITIZER)
  message(STATUS "Python package quomc: not built in a sanitizer build")
  return()
endif()

if(QUOMC_PYTHON_EXECUTABLE)
  set(Python3_EXECUTABLE "${QUOMC_PYTHON_EXECUTABLE}")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(NOT Python3_FOUND)
  quomc_python_off("no Python 3 with its headers (scripts/install-deps: python3-dev)")
endif()
find_package(pybind11 CONFIG QUIET)
if(NOT pybind11_FOUND)
  quomc_python_off("pybind11 not found (scripts/install-deps: pybind11-dev)")
endif()

# quomc_python_imports(MODULE RESULT): whether the chosen interpreter imports MODULE.
function(quomc_python_imports module result)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import ${module}"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

quomc_python_imports(numpy quomc_python_has_numpy)
if(NOT quomc_python_has_numpy)
  quomc_python_off("${Python3_EXECUTABLE} does not import numpy (scripts/install-deps: python3-numpy)")
endif()
quomc_python_imports(pytest QUOMC_PYTHON_TESTS)

set(QUOMC_PYTHON_BUILT ON)

# Where the package goes under the prefix, as the interpreter's own packages are laid out:
# Debian's interpreters read lib/python3/dist-packages of /usr (where its packages go) and
# lib/python3.X/dist-packages of /usr/local; others read lib/python3.X/site-packages.
execute_process(COMMAND ${Python3_EXECUTABLE} -c
  "import sys; print(int(any(p.endswith('dist-packages') for p in sys.path)))"
  OUTPUT_VARIABLE quomc_python_debian OUTPUT_STRIP_TRAILING_WHITESPACE)
set(quomc_python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
if(quomc_python_debian AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(quomc_python_dir lib/python3/dist-packages)
elseif(quomc_python_debian)
  set(quomc_python_dir lib/python${quomc_python_version}/dist-packages)
else()
  set(quomc_python_dir lib/python${quomc_python_version}/site-packages)
endif()
set(QUOMC_PYTHON_INSTALL_DIR ${quomc_python_dir} CACHE STRING
  "Where the Python package quomc is installed, relative to the prefix")

if(QUOMC_PYTHON_TESTS)
  set(quomc_python_tests "its tests run with pytest")
else()
  set(quomc_python_tests "no tests: it does not import pytest (scripts/install-deps: python3-pytest)")
endif()
message(STATUS "Python package quomc: built for ${Python3_EXECUTABLE} (Python ${Python3_VERSION}, "
  "numpy found) with pybind11 ${pybind11_VERSION}; ${quomc_python_tests}")
