# Installed programs find the installed library through a RUNPATH relative to their own
# folder ($ORIGIN), so they work at any prefix right after the install, without ldconfig.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(quomc_installed_library_path "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH quomc_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set(quomc_installed_library_path "$ORIGIN/${quomc_bin_to_lib}")
endif()

# quomc_installed_program(TARGET): a program installed to the bin folder that links QuomC.
function(quomc_installed_program target)
  if(QUOMC_INSTALL_RUNPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${quomc_installed_library_path}")
    # RUNPATH rather than the older RPATH, so that LD_LIBRARY_PATH can still override it.
    target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  endif()
endfunction()
