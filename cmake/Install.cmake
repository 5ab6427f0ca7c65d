# Install rules and the Debian package. The two libraries go to the library folder (on Debian
# the multiarch one when the prefix is /usr), both headers to include/, the command-line program
# to bin/; a CMake package (find_package(MV2840): MV2840::mv2840, MV2840::mv2840sim) and a
# pkg-config file per library make them easy to build against; the Python package goes where
# Debian's python3 finds it. CPack makes the Debian package
# from the same rules.
if(WIN32)
  return()  # the Windows build ships its DLLs by hand
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MV2840_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MV2840)

# Users link -lmv2840 / -lmv2840sim and include <mv2840.h>.
set_target_properties(DLL PROPERTIES EXPORT_NAME mv2840)
set_target_properties(DLLsim PROPERTIES EXPORT_NAME mv2840sim)
target_include_directories(DLL INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(DLLsim INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS DLL DLLsim EXPORT MV2840Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/mv2840.h ${PROJECT_SOURCE_DIR}/include/mv2840_sim.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The installed program looks for the simulated library in the library folder beside bin/.
install(TARGETS mv2840 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

install(EXPORT MV2840Targets NAMESPACE MV2840:: DESTINATION ${MV2840_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MV2840Config.cmake.in
  ${PROJECT_BINARY_DIR}/MV2840Config.cmake INSTALL_DESTINATION ${MV2840_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MV2840ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MV2840Config.cmake ${PROJECT_BINARY_DIR}/MV2840ConfigVersion.cmake
  DESTINATION ${MV2840_CMAKE_DIR} COMPONENT development)

# pkg-config: mv2840.pc and mv2840sim.pc. Their prefix is taken from where they lie, so that the
# tree works wherever it is installed (cmake --install --prefix, or a copy).
file(RELATIVE_PATH MV2840_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MV2840_PC_TO_PREFIX "${MV2840_PC_TO_PREFIX}")
foreach(pc mv2840 mv2840sim)
  if(pc STREQUAL mv2840)
    set(MV2840_PC_DESCRIPTION "MV2840 digitizer library")
  else()
    set(MV2840_PC_DESCRIPTION "MV2840 digitizer library on the virtual card")
  endif()
  set(MV2840_PC_LIBRARY ${pc})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/mv2840.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endforeach()

# The Python package, where Debian's python3 looks for it under /usr; it finds the installed
# library on the system's library path.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/mv2840 DESTINATION lib/python3/dist-packages
  COMPONENT python PATTERN __pycache__ EXCLUDE)

# The Debian package: cmake -DCMAKE_INSTALL_PREFIX=/usr, then cpack -G DEB (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mv2840)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MV2840 driver library")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Driver library of the MV2840 digitizer, with a virtual card")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MV2840 developers <mv2840@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
