# The Windows build's own parts: the program's resources and the release zip.
enable_language(RC)

target_link_libraries(polyref_cli PUBLIC shell32)  # CommandLineToArgvW

# The manifest (UTF-8 code page, long paths) and the version Explorer shows.
configure_file(${PROJECT_SOURCE_DIR}/src/cli/polyref.rc.in ${PROJECT_BINARY_DIR}/polyref.rc @ONLY)
target_sources(polyref PRIVATE ${PROJECT_BINARY_DIR}/polyref.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/polyref.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/cli/polyref.exe.manifest)

# Reproducible release binaries, as on Linux, and no link time stamp in the PE header.
include(${CMAKE_CURRENT_LIST_DIR}/packaged_targets.cmake)
foreach(program IN LISTS packaged_programs)
  target_link_options(${program} PRIVATE "LINKER:--no-insert-timestamp")
endforeach()

# The documents as a Windows user opens them: the user's README.txt and the licence with CR LF,
# the manuals as web pages.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(POLYREF_MANDOC mandoc)
find_program(POLYREF_GROFF groff)
set(documents ${PROJECT_BINARY_DIR}/documents)
set(document_script ${PROJECT_SOURCE_DIR}/cmake/windows_documents.cmake)
set(manual_pages)
set(manual_sources)
foreach(program IN LISTS packaged_programs)
  list(APPEND manual_pages ${documents}/${program}.html)
  list(APPEND manual_sources ${PROJECT_SOURCE_DIR}/docs/${program}.1)
endforeach()
add_custom_command(
  OUTPUT ${documents}/README.txt ${documents}/copyright.txt ${manual_pages}
  COMMAND ${CMAKE_COMMAND} -D PYTHON=${Python3_EXECUTABLE} -D MANDOC=${POLYREF_MANDOC}
          -D GROFF=${POLYREF_GROFF} -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D OUTPUT_DIR=${documents}
          "-D MANUALS=${packaged_programs}" -P ${document_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright ${manual_sources}
          ${PROJECT_SOURCE_DIR}/docs/documents.py ${PROJECT_SOURCE_DIR}/docs/windows/README.txt.in
          ${document_script}
  VERBATIM)
add_custom_target(polyref_documents ALL
  DEPENDS ${documents}/README.txt ${documents}/copyright.txt ${manual_pages})

# cpack --preset windows: polyref-VERSION-windows-x86_64.zip, everything in one folder.
install(TARGETS ${packaged_programs} RUNTIME DESTINATION .)
install(FILES ${documents}/README.txt ${documents}/copyright.txt ${manual_pages}
        DESTINATION .)
set(CPACK_PACKAGE_NAME polyref)
set(CPACK_PACKAGE_VENDOR "polyref developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME polyref-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
