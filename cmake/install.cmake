# What `cmake --install` puts under the prefix: the library (component runtime); its headers
# (QuomC.h, quomc/robot.h and quomc/picture.h), CMake package, pkg-config file and QuomC(3) (component dev). The programs and their man
# pages (component tools) are installed by their own folders.
include(CMakePackageConfigHelpers)

set(QUOMC_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuomC)

install(TARGETS QuomCDev EXPORT QuomCTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/QuomC.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/quomc/robot.h ${PROJECT_SOURCE_DIR}/include/quomc/picture.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quomc COMPONENT dev)

install(EXPORT QuomCTargets NAMESPACE QuomC:: DESTINATION ${QUOMC_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuomCConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuomCConfig.cmake INSTALL_DESTINATION ${QUOMC_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuomCConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuomCConfig.cmake ${PROJECT_BINARY_DIR}/QuomCConfigVersion.cmake
  DESTINATION ${QUOMC_CMAKE_DIR} COMPONENT dev)

file(RELATIVE_PATH quomc_pc_to_includedir /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig
  /prefix/${CMAKE_INSTALL_INCLUDEDIR})

# quomc.pc names the prefix the install really goes to (cmake --install --prefix may change
# it), so it is written at install time.
install(CODE "
  set(QUOMC_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(QUOMC_PC_TO_INCLUDEDIR \"${quomc_pc_to_includedir}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/quomc.pc.in\" \"${PROJECT_BINARY_DIR}/installed-pkgconfig/quomc.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/installed-pkgconfig/quomc.pc\")
" COMPONENT dev)

# The build tree's own quomc.pc, for programs built against the library before it is installed
# (PKG_CONFIG_PATH=BUILD/pkgconfig, as the graded class in the tests and the benchmarks are).
file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/quomc.pc
  "libdir=${PROJECT_BINARY_DIR}\n"
  "includedir=${PROJECT_SOURCE_DIR}/include\n\n"
  "Name: QuomC\n"
  "Description: ${PROJECT_DESCRIPTION} (build tree)\n"
  "Version: ${PROJECT_VERSION}\n"
  "Requires: libjpeg\n"
  "Libs: -L\${libdir} -lQuomCDev\n"
  "Cflags: -I\${includedir}\n")

# A program linked with -lQuomCDev finds a library in a system folder only once the linker's
# cache knows it. Staged installs (DESTDIR, as packaging does) leave that to the package.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND id -u OUTPUT_VARIABLE quomc_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(quomc_uid STREQUAL \"0\" AND CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      message(STATUS \"Running ldconfig\")
      execute_process(COMMAND ldconfig)
    endif()
  endif()
" COMPONENT runtime)
