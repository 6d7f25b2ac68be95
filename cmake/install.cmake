# What `cmake --install` puts in place and scripts/package turns into a Debian package: both
# programs, their man pages, the README, the licence, the Debian copyright file and what lintian
# is told of the libraries linked in.
include(GNUInstallDirs)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnel-console)

install(TARGETS tarnel-console tarnel-demo-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE docs/copyright DESTINATION ${doc_dir})
install(FILES docs/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tarnel-console)

# Man pages: docs/<program>.1.scd with the sections --help shares filled in, through scdoc.
find_program(SCDOC scdoc)
if(SCDOC)
  add_executable(man_sections tools/man/man_sections.cpp)
  target_link_libraries(man_sections PRIVATE tarnel_app tarnel_demo tarnel_build_info tarnel_warnings)
  set(man_pages)
  foreach(program tarnel-console tarnel-demo-gateway)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/${program}.1.scd)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND sh -c "'$<TARGET_FILE:man_sections>' ${program} <'${source}' | '${SCDOC}' >'${page}'"
      COMMAND sh -c "gzip -9n <'${page}' >'${page}.gz'"
      DEPENDS man_sections ${source} VERBATIM)
    list(APPEND man_pages ${page} ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_pages})
else()
  message(STATUS "scdoc not found (scripts/install-deps installs it): no man pages")
endif()

# Debian wants the package's changes compressed beside its copyright file.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n <'${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog' >'${changelog}'"
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc_dir})

# Installing takes what is built: scripts/package builds only what the package holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal console for the Tarnel AI agent operating system")
# Below the summary; CPack indents the lines and marks the empty one as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tarnel-console is a full-screen terminal console for operators of the Tarnel
AI agent operating system: a dashboard of the system's status, the operations
log, a command line, and screens to find and connect to a Gateway, manage
agents and runs, and change settings.

tarnel-demo-gateway is a local demo Gateway to try the console with.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnel console developers <console@tarnel.cloud>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
