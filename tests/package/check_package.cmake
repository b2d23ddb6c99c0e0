# Installs the build tree into a fresh prefix, builds the consumer against it with
# find_package(polyref CONFIG REQUIRED), and runs it on a passage and on a mark error.
foreach(variable BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV} failed:\n${output}")
  endif()
endfunction()

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(EXISTS ${prefix}/share/lintian OR EXISTS ${prefix}/share/doc/polyref/changelog.Debian.gz)
  message(FATAL_ERROR "a plain install carries files that only the Debian package needs")
endif()
# The same compiler and flags as the library (a sanitizer build needs its runtime linked in).
run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

execute_process(COMMAND ${WORK_DIR}/build/consumer "$>/a$" OUTPUT_VARIABLE output)
if(NOT output STREQUAL "&#x1f04;")
  message(FATAL_ERROR "the consumer wrote '${output}'")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer "ab $/b$" OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT output STREQUAL "error 6 at 1:7\n")
  message(FATAL_ERROR "the consumer reported '${output}' (status ${status})")
endif()
