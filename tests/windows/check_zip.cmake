# Builds the release zip into WORK_DIR, checks what it holds, converts the example page with the
# polyref.exe taken from it, alone in its folder (so it needs no DLL of MinGW's), and runs a short
# session with its polyref-language-server.exe.
#   cmake -D CPACK=<cpack> -D BUILD_DIR=<tree> -D WORK_DIR=<folder> -D SOURCE_DIR=<tree>
#         -D "WINE=<emulator>" -P check_zip.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked ${WORK_DIR}/run)
execute_process(
  COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB zips ${WORK_DIR}/polyref-*-windows-x86_64.zip)
list(LENGTH zips count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${WORK_DIR}/unpacked
                COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE held RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
list(SORT held)
get_filename_component(top ${zips} NAME)
string(REGEX REPLACE "\\.zip$" "" top "${top}")
set(expected ${top}/README.txt ${top}/copyright.txt ${top}/polyref-keys.exe ${top}/polyref-keys.html
    ${top}/polyref-language-server.exe
    ${top}/polyref-language-server.html ${top}/polyref.exe ${top}/polyref.html)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "the zip holds\n  ${held}\ninstead of\n  ${expected}")
endif()

# The documents are the user's: the guide from docs/windows (UTF-8 with a byte order mark, CR LF)
# and the manual with its tables as HTML tables.
file(READ ${WORK_DIR}/unpacked/${top}/README.txt guide HEX LIMIT 48)
if(NOT guide MATCHES "^efbbbf706f6c7972656620666f722057696e646f77730d0a")
  message(FATAL_ERROR "the zip's README.txt is not the Windows guide: ${guide}")
endif()
file(READ ${WORK_DIR}/unpacked/${top}/polyref.html manual)
if(NOT manual MATCHES "<table class=\"tbl\">")
  message(FATAL_ERROR "the zip's polyref.html has no tables")
endif()

configure_file(${SOURCE_DIR}/examples/odyssey.txt ${WORK_DIR}/run/odyssey.txt COPYONLY)
execute_process(
  COMMAND ${WINE} ${WORK_DIR}/unpacked/${top}/polyref.exe odyssey.txt
  WORKING_DIRECTORY ${WORK_DIR}/run
  INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the zip's polyref.exe failed (${status}):\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/run/odyssey.html
          ${SOURCE_DIR}/examples/odyssey.html
  RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the zip's polyref.exe converted the example page differently")
endif()

# A session: the server must count the bytes of each message exactly (no line end translated),
# report the mistake and end with status 0 after shutdown and exit.
set(session "")
foreach(message
    [[{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}]]
    [[{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///C:/page.txt","languageId":"html","version":1,"text":"<p>\r\n$<>a$"}}}]]
    [[{"jsonrpc":"2.0","id":2,"method":"shutdown"}]]
    [[{"jsonrpc":"2.0","method":"exit"}]])
  string(LENGTH "${message}" length)
  string(APPEND session "Content-Length: ${length}\r\n\r\n${message}")
endforeach()
file(WRITE ${WORK_DIR}/run/session.bin "${session}")
execute_process(
  COMMAND ${WINE} ${WORK_DIR}/unpacked/${top}/polyref-language-server.exe
  WORKING_DIRECTORY ${WORK_DIR}/run
  INPUT_FILE ${WORK_DIR}/run/session.bin
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" [["message":"Cannot mix different breathings: a with rough smooth "]] found)
string(FIND "${output}" [["range":{"end":{"character":4,"line":1},"start":{"character":3,"line":1}}]]
       found_range)
if(NOT status EQUAL 0 OR found EQUAL -1 OR found_range EQUAL -1 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the zip's polyref-language-server.exe (${status}) answered:\n${output}\n${errors}")
endif()

# The page back to keys, and those keys converted again, give the page once more.
execute_process(
  COMMAND ${WINE} ${WORK_DIR}/unpacked/${top}/polyref-keys.exe odyssey.html
  WORKING_DIRECTORY ${WORK_DIR}/run
  INPUT_FILE /dev/null
  OUTPUT_FILE ${WORK_DIR}/run/again.txt
  RESULT_VARIABLE status ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "the zip's polyref-keys.exe failed (${status}):\n${output}")
endif()
execute_process(
  COMMAND ${WINE} ${WORK_DIR}/unpacked/${top}/polyref.exe again.txt
  WORKING_DIRECTORY ${WORK_DIR}/run
  INPUT_FILE /dev/null
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/run/again.html
          ${SOURCE_DIR}/examples/odyssey.html
  RESULT_VARIABLE different)
if(NOT status EQUAL 0 OR different)
  message(FATAL_ERROR "the example page back to keys and forward again differs (${status})")
endif()
