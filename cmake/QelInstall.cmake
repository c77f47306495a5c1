# What `cmake --install` puts where, and the Debian packages cpack builds.
#
#   bin/                      qelgrep, qelsearch (with Qt)
#   lib/libqel_*.a            the component library, one archive per layer
#   include/qel/<layer>/      the public headers and the headers they include
#   lib/cmake/qel/            qelConfig.cmake: find_package(qel), targets qel::qel, qel::search, ...
#   lib/pkgconfig/qel.pc      pkg-config --cflags --libs qel
#   share/man/man1/qelgrep.1, the bash, zsh and fish completions
#   share/applications/, share/icons/hicolor/scalable/apps/   the window's desktop entry and icon
#   lib/systemd/user/         the user units in dist/systemd/ (the index service)
#
# Components: "programs" (the package qel) and "dev" (the package qel-dev).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QEL_LIBRARY_LAYERS platform text source component refine search index services)
set(QEL_LIBRARY_TARGETS)
foreach(layer ${QEL_LIBRARY_LAYERS})
  list(APPEND QEL_LIBRARY_TARGETS qel_${layer})
endforeach()
install(TARGETS ${QEL_LIBRARY_TARGETS} qel EXPORT qelTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT qelTargets NAMESPACE qel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qel COMPONENT dev)

# The public headers (PUBLIC_HEADERS of qel_layer) and every header they
# include, found by following their #include "layer/..." lines: a consumer
# cannot compile one without the other. Only the public ones are the
# interface (docs/architecture.md); the rest are parts installed for them.
get_property(pending GLOBAL PROPERTY QEL_PUBLIC_HEADERS)
set(installed)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST installed)
    continue()
  endif()
  list(APPEND installed ${header})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"[a-z]+/[A-Za-z0-9_]+\\.(h|inc)\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()
foreach(header ${installed})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel/${dir} COMPONENT dev)
endforeach()
set_property(GLOBAL PROPERTY QEL_INSTALLED_HEADERS ${installed})

configure_package_config_file(cmake/qelConfig.cmake.in ${PROJECT_BINARY_DIR}/qelConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qel)
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qelConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qelConfig.cmake ${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qel COMPONENT dev)
# Archives in the order a single-pass linker needs: each before the layers it uses.
set(QEL_PC_LIBS "-lqel_index -lqel_services")
foreach(layer search refine source component text platform)
  string(APPEND QEL_PC_LIBS " -lqel_${layer}")
endforeach()
file(RELATIVE_PATH QEL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/qel.pc.in ${PROJECT_BINARY_DIR}/qel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(TARGETS qelgrep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/cli/qelgrep.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/cli/completions/qelgrep
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/cli/completions/_qelgrep
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/cli/completions/qelgrep.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT programs)
if(QEL_HAVE_QT)
  install(TARGETS qelsearch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES dist/qelsearch.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
  install(FILES dist/qelsearch.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT programs)
endif()
# systemd user units: a unit file put in dist/systemd/ is installed and packaged.
file(GLOB QEL_USER_UNITS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/systemd/*.service
     ${PROJECT_SOURCE_DIR}/dist/systemd/*.socket ${PROJECT_SOURCE_DIR}/dist/systemd/*.timer)
if(QEL_USER_UNITS)
  install(FILES ${QEL_USER_UNITS} DESTINATION lib/systemd/user COMPONENT programs)
endif()

# cpack -G DEB in the build directory: qel_<version>_<arch>.deb (the programs)
# and qel-dev_<version>_<arch>.deb (the library). Dependencies of the programs
# come from dpkg-shlibdeps, so a new library linked in is a new dependency.
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR "qel")
set(CPACK_PACKAGE_CONTACT "qel developers <qel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Search files by name, attributes and a content expression")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://localhost/qel")
# Debian versions: 0.1.0-166-g9cd0579 becomes 0.1.0+166.g9cd0579.
string(REGEX REPLACE "^([0-9.]+)-" "\\1+" QEL_DEB_VERSION "${QEL_VERSION_TEXT}")
string(REPLACE "-" "." QEL_DEB_VERSION "${QEL_DEB_VERSION}")
set(CPACK_PACKAGE_VERSION ${QEL_DEB_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME qel)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "Search files by name, attributes and a content expression\n qelgrep searches from a terminal or a script; qelsearch is the search window.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME qel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libsqlite3-dev, libarchive-dev, libpoppler-cpp-dev, libexpat1-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "The qel component library: static libraries, headers, CMake and pkg-config files\n find_package(qel) and target qel::qel, or pkg-config --cflags --libs qel.")
include(CPack)
