# How far the compiler optimises: one rule, by build type, for every file of every target.
#
#   Debug           -O0 -g    the asan preset, so that reports point at the code as written
#   RelWithDebInfo  -Og -g    the default, tsan and fuzz presets (make, make check, make demo):
#                             quick to build, still fast enough to test, easy to debug
#   Release         -O3       the package and bench presets, what users install and what the
#                             benchmarks measure; the library and the Python module are also
#                             optimised across their files at link time
#
# No file or target sets an optimisation level of its own.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-Og -g -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Og -g -DNDEBUG")

include(CheckIPOSupported)
check_ipo_supported(RESULT quomc_link_time_optimisation LANGUAGES CXX)

# quomc_optimise_at_link_time(TARGET): the Release build's optimising across files, for the
# library and the module whose calls cross many of its files. The sanitizer builds never do it,
# so that their reports point at the sources as written.
function(quomc_optimise_at_link_time target)
  if(quomc_link_time_optimisation AND NOT QUOMC_SANITIZE AND NOT QUOMC_THREAD_SANITIZER)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endfunction()
