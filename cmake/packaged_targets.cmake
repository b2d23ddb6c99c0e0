# The targets a release is built from (packaged_targets) and its programs (packaged_programs),
# for the Debian package and the Windows zip alike; reproducible release binaries: no build or
# source folder may leak into the output, so two checkouts of one commit built in different
# places give the same bytes. Debug builds keep real paths for the debugger.
set(packaged_targets polyref polyref_engine polyref_front polyref_cli polyref_text polyref-keys)
set(packaged_programs polyref polyref-keys)
if(TARGET polyref-language-server)
  list(APPEND packaged_targets polyref_lsp polyref-language-server)
  list(APPEND packaged_programs polyref-language-server)
endif()
foreach(target IN LISTS packaged_targets)
  target_compile_options(${target} PRIVATE
    "$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
endforeach()
