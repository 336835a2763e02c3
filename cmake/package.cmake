# `make package`: Debian packages by CPack, following Debian's split:
#   libquomcdev    the runtime library libQuomCDev.so           (component runtime)
#   libquomc-dev   header, quomc.pc, CMake package, QuomC(3)     (component dev)
#   quomc-tools    quomc, quomc-sim and quomc-grade, their man pages (component tools)
#   python3-quomc  the Python package quomc, when it is built    (component python)
# Each carries a copyright file and a changelog in /usr/share/doc/PACKAGE.
set(quomc_packages runtime libquomcdev dev libquomc-dev tools quomc-tools)
set(quomc_components runtime dev tools)
if(QUOMC_PYTHON_BUILT)
  list(APPEND quomc_packages python python3-quomc)
  list(APPEND quomc_components python)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)

while(quomc_packages)
  list(POP_FRONT quomc_packages component package)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quomc)
set(CPACK_PACKAGE_VENDOR "The QuomC developers")
set(CPACK_PACKAGE_CONTACT "The QuomC developers <quomc@example.org>")
# Each package's summary is the first line of its own description, below. CPack puts a summary
# of its own before every package's description unless it is its default text, "NAME built using
# CMake" (the project's description otherwise), which it then leaves out.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${quomc_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The library has no SONAME version, so there is no shlibs file to make; the ldconfig trigger
# updates the linker's cache instead of maintainer scripts.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quomc.example.org/)
# The tools' programs link the library of the runtime package, which dpkg-shlibdeps looks up here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libjpeg-dev")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "imagemagick")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "imagemagick")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}
libQuomCDev.so lets a C program on Linux drive a Scribbler robot fitted with
the Vimbo board over Bluetooth or a serial device: beep, move, read the
sensors and take pictures with the board's camera.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "${PROJECT_DESCRIPTION}
The headers QuomC.h and quomc/robot.h, the pkg-config file quomc.pc, the
CMake package QuomC and the manual pages QuomC(3) and quomc_robot(3), for building programs
with libQuomCDev.so.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "${PROJECT_DESCRIPTION}
quomc drives a Scribbler robot with the Vimbo board from the shell, one
command per call; quomc-sim is a virtual robot on a pseudo-terminal; quomc-grade grades a class
of programs on its exercises.")
# quomc-grade builds the students' C programs with pkg-config quomc, and can send its runs to Slurm.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "libquomc-dev, gcc | c-compiler, pkg-config")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "slurm-client")

# The extension is built for one minor version of Python, the one the configure step took.
set(quomc_python_this ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
math(EXPR quomc_python_next_minor "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3-numpy, python3 (>= ${quomc_python_this}), \
python3 (<< ${Python3_VERSION_MAJOR}.${quomc_python_next_minor})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "quomc-tools")
# Its bytecode is compiled on installation and removed with it, as Debian's Python packages do.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/python3-quomc/postinst ${PROJECT_SOURCE_DIR}/cmake/python3-quomc/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pil, python3-pytest")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Drive a Scribbler robot with the Vimbo board from Python, real or virtual
import quomc drives a Scribbler robot with the Vimbo board from Python: a
Robot object with exceptions, pictures as numpy arrays, and quomc.sim with
pytest fixtures for the virtual robot of quomc-tools.")

set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
include(CPack)

