# What `cmake --install` puts under the prefix, in the GNU layout: the public header, quorv.pc, the
# CMake package (quorv::quorv), quorv-render with its man page and bash completion. The library
# itself is installed beside its target (src/api), the man pages by man/, the Python module by
# python/. Tests, the test host and the static subsystem libraries stay in the build tree.
include(CMakePackageConfigHelpers)

# Relocatable: quorv-render finds the library beside it in the installed tree, whatever the prefix.
# A distribution package, whose library lies on the loader's own path, sets
# CMAKE_SKIP_INSTALL_RPATH instead.
set(QUORV_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(FILES ${PROJECT_SOURCE_DIR}/include/quorv/quorv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorv)

# quorv.pc is written as it is installed, naming the prefix installed into (cmake --install
# --prefix may move the tree away from CMAKE_INSTALL_PREFIX; DESTDIR only stages it). It goes
# straight to its place, so that an install as root leaves nothing of root's in the build tree.
install(CODE "
  get_filename_component(quorv_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(quorv_pc \"\$ENV{DESTDIR}\${quorv_pc_prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quorv.pc\")
  message(STATUS \"Installing: \${quorv_pc}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/quorv.pc.in\" \"\${quorv_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${quorv_pc}\")")

set(QUORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorv)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorvConfig.cmake
  INSTALL_DESTINATION ${QUORV_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
# The SONAME carries the major version: a program built against 0.x runs on any later 0.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorvConfig.cmake ${PROJECT_BINARY_DIR}/quorvConfigVersion.cmake
  DESTINATION ${QUORV_CMAKE_DIR})

if(TARGET quorv-render)
  set_target_properties(quorv-render PROPERTIES INSTALL_RPATH "${QUORV_INSTALL_RPATH}")
  install(TARGETS quorv-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(quorv_completion ${PROJECT_SOURCE_DIR}/apps/render/quorv-render.bash-completion)
  if(EXISTS ${quorv_completion})
    install(FILES ${quorv_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME quorv-render)
  endif()
endif()
