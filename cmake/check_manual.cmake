# Renders MANUAL with groff's man macros, its tables (tbl) and every warning on; any diagnostic
# fails the test, since man and lintian show the same ones to users.
if(NOT MANUAL OR NOT DEFINED GROFF)
  message(FATAL_ERROR "usage: cmake -DGROFF=<groff> -DMANUAL=<page> -P check_manual.cmake")
endif()
if(NOT GROFF)
  message(FATAL_ERROR "groff not found (Debian package groff-base)")
endif()
execute_process(
  COMMAND ${GROFF} -t -man -Tutf8 -ww ${MANUAL}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE rendered
  ERROR_VARIABLE diagnostics)
if(NOT status EQUAL 0 OR NOT diagnostics STREQUAL "")
  message(FATAL_ERROR "groff (status ${status}) on ${MANUAL}:\n${diagnostics}")
endif()
if(rendered STREQUAL "")
  message(FATAL_ERROR "groff rendered nothing for ${MANUAL}")
endif()
