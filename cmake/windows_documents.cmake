# The documents of the Windows zip, written to OUTPUT_DIR: README.txt and copyright.txt with CR LF
# line ends (older Notepads show nothing else right), and NAME.html for each manual page NAME of
# MANUALS (a list), rendered by groff's html device. Where that device is missing (Debian: it
# comes with package groff, not groff-base) the page is groff's text rendering in a <pre> block,
# with a warning.
#   cmake -D GROFF=<groff> -D SOURCE_DIR=<tree> -D OUTPUT_DIR=<folder> "-D MANUALS=<names>"
#         -P windows_documents.cmake

function(write_with_crlf input output)
  file(READ ${input} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
write_with_crlf(${SOURCE_DIR}/README.md ${OUTPUT_DIR}/README.txt)
write_with_crlf(${SOURCE_DIR}/docs/copyright ${OUTPUT_DIR}/copyright.txt)

if(NOT GROFF)
  message(FATAL_ERROR "groff not found (Debian package groff-base, and groff for HTML)")
endif()

# Writes NAME.html from docs/NAME.1.
function(render_manual name)
  set(manual ${SOURCE_DIR}/docs/${name}.1)
  execute_process(
    COMMAND ${GROFF} -man -Thtml ${manual}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE html
    ERROR_VARIABLE diagnostics)
  if(status EQUAL 0 AND html MATCHES "<html")
    file(WRITE ${OUTPUT_DIR}/${name}.html "${html}")
    return()
  endif()

  message(WARNING "groff's html device failed (${status}): ${diagnostics}\n"
                  "${name}.html is the text rendering; install Debian's groff for the real one.")
  execute_process(
    COMMAND ${GROFF} -man -Tutf8 -P-cbu ${manual}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE text
    ERROR_VARIABLE diagnostics)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "groff (status ${status}) on ${manual}:\n${diagnostics}")
  endif()
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  file(WRITE ${OUTPUT_DIR}/${name}.html
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<title>${name}(1)</title>\n</head>\n<body>\n<pre>\n${text}</pre>\n</body>\n</html>\n")
endfunction()

foreach(name IN LISTS MANUALS)
  render_manual(${name})
endforeach()
