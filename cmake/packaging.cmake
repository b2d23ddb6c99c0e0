# Installation layout, the CMake package, the manual page check and the Debian package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

include(${CMAKE_CURRENT_LIST_DIR}/packaged_targets.cmake)

set(POLYREF_MAINTAINER "polyref developers <polyref@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(POLYREF_DEBIAN_RELEASE 1)

# The hardening Debian expects of a packaged binary, for the optimised builds it is made from.
foreach(target IN LISTS packaged_targets)
  target_compile_options(${target} PRIVATE
    "$<$<CONFIG:Release,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endforeach()
foreach(program IN LISTS packaged_programs)
  target_link_options(${program} PRIVATE
    "$<$<CONFIG:Release,MinSizeRel>:LINKER:-z,relro,-z,now>")
endforeach()

# Debian wants the manual page and the changelog compressed, without a time stamp (-n) so the
# package stays reproducible.
find_program(POLYREF_GZIP gzip)
set(manual_sources)
foreach(program IN LISTS packaged_programs)
  list(APPEND manual_sources ${PROJECT_SOURCE_DIR}/docs/${program}.1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
if(POLYREF_GZIP)
  set(installed_manuals)
  foreach(manual_source IN LISTS manual_sources)
    get_filename_component(manual_name ${manual_source} NAME)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/packaging/${manual_name}.gz
      COMMAND ${POLYREF_GZIP} -9 -n -c ${manual_source} > ${PROJECT_BINARY_DIR}/packaging/${manual_name}.gz
      DEPENDS ${manual_source}
      VERBATIM)
    list(APPEND installed_manuals ${PROJECT_BINARY_DIR}/packaging/${manual_name}.gz)
  endforeach()
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND ${POLYREF_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
            > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    VERBATIM)
  add_custom_target(polyref_documents ALL
    DEPENDS ${installed_manuals} ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  set(installed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
else()
  set(installed_manuals ${manual_sources})
  set(installed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
endif()

# The program and its documents (component runtime).
install(TARGETS ${packaged_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${installed_manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The engine for other programs (component development): the header, the static library and the
# CMake package files for find_package(polyref CONFIG REQUIRED).
install(TARGETS polyref_engine EXPORT polyrefTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/polyref
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
set(package_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/polyref)
install(EXPORT polyrefTargets NAMESPACE polyref:: DESTINATION ${package_config_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/polyrefConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/packaging/polyrefConfig.cmake
                              INSTALL_DESTINATION ${package_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/polyrefConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/polyrefConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/polyrefConfigVersion.cmake
        DESTINATION ${package_config_dir} COMPONENT development)

# Files only the Debian package carries (component debian, left out of a plain install). The
# package is built from this tree, not uploaded to Debian: there is no ITP bug to close.
install(FILES ${installed_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME polyref
        COMPONENT debian EXCLUDE_FROM_ALL)

if(POLYREF_BUILD_TESTS OR BUILD_TESTING)
  enable_testing()
  find_program(POLYREF_GROFF groff)
  # CI installs groff, so there the check is kept and fails loudly when groff is missing.
  if(POLYREF_GROFF OR DEFINED ENV{CI})
    add_test(NAME manual_page_renders_cleanly
             COMMAND ${CMAKE_COMMAND} -DGROFF=${POLYREF_GROFF}
                     -DMANUAL=${PROJECT_SOURCE_DIR}/docs/polyref.1
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
    add_test(NAME keys_manual_page_renders_cleanly
             COMMAND ${CMAKE_COMMAND} -DGROFF=${POLYREF_GROFF}
                     -DMANUAL=${PROJECT_SOURCE_DIR}/docs/polyref-keys.1
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
    if(TARGET polyref-language-server)
      add_test(NAME language_server_manual_page_renders_cleanly
               COMMAND ${CMAKE_COMMAND} -DGROFF=${POLYREF_GROFF}
                       -DMANUAL=${PROJECT_SOURCE_DIR}/docs/polyref-language-server.1
                       -P ${PROJECT_SOURCE_DIR}/cmake/check_manual.cmake)
    endif()
  else()
    message(WARNING "groff not found: the manual page check is not registered")
  endif()
endif()

# cpack -G DEB in the build tree.
set(CPACK_PACKAGE_NAME polyref)
set(CPACK_PACKAGE_VENDOR "polyref developers")
set(CPACK_PACKAGE_CONTACT "${POLYREF_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert transliterated Greek in web pages to HTML character references")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POLYREF_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${POLYREF_DEBIAN_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION
    "polyref reads web pages (or any 8-bit text) in which Greek passages
are typed between dollar signs in a Latin-letter transliteration, with
breathings, accents, diaeresis and iota subscript typed as keys before
their vowel. It writes each page's .html twin with every passage turned
into HTML character references to polytonic Greek, copying everything
else byte for byte. polyref-language-server shows the mistakes of the
passages in any editor that speaks the Language Server Protocol.
polyref-keys goes the other way: it turns the Greek of an existing page
back into passages in the transliteration.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package holds the program, its documents and the Debian files, not the development files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};polyref;runtime;/"
    "${PROJECT_BINARY_DIR};polyref;debian;/")
include(CPack)
