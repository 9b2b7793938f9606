# The release number is written once, in the QUORSQL_VERSION_* macros of Source/Utils/Version.h;
# read before project() so that project(VERSION), and from it the libraries' VERSION and
# SOVERSION, the packages and quorsql.pc, name the same release as the headers.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../Source/Utils/Version.h quor_version_lines
    REGEX "^#define QUORSQL_VERSION_(MAJOR|MINOR|PATCH) ")
set(quor_version "")
foreach(part MAJOR MINOR PATCH)
  if(NOT quor_version_lines MATCHES "#define QUORSQL_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "Source/Utils/Version.h has no QUORSQL_VERSION_${part}")
  endif()
  list(APPEND quor_version ${CMAKE_MATCH_1})
endforeach()
list(JOIN quor_version "." quor_version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/../Source/Utils/Version.h)
