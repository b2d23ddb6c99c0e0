# nlohmann-json (Debian nlohmann-json3-dev), header-only, for the language server: the target
# polyref_json when found. A cross build cannot take the host's package as it is (its include
# folder is the host's /usr/include, whose C headers would shadow the target's), so it gets a
# folder holding only the library's own headers, copied from the host.
if(CMAKE_CROSSCOMPILING)
  find_path(POLYREF_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH)
  if(POLYREF_JSON_INCLUDE)
    set(json_headers ${PROJECT_BINARY_DIR}/json_headers)
    file(COPY ${POLYREF_JSON_INCLUDE}/nlohmann DESTINATION ${json_headers})
    add_library(polyref_json INTERFACE)
    target_include_directories(polyref_json SYSTEM INTERFACE ${json_headers})
  endif()
else()
  find_package(nlohmann_json 3.10 CONFIG QUIET)
  if(nlohmann_json_FOUND)
    add_library(polyref_json INTERFACE)
    target_link_libraries(polyref_json INTERFACE nlohmann_json::nlohmann_json)
  endif()
endif()
if(NOT TARGET polyref_json)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "nlohmann-json not found (Debian package nlohmann-json3-dev)")
  endif()
  message(STATUS "nlohmann-json not found: the language server is not built")
endif()
