# Source/Utils/Version.h spells out the release for callers' code; it must name the same one as
# project(VERSION), which the libraries' VERSION and SOVERSION and both packages are made from.
file(STRINGS ${PROJECT_SOURCE_DIR}/Source/Utils/Version.h quor_version_lines
    REGEX "inline constexpr .* version(Major|Minor|Patch|Text) = ")
set(quor_header_version "")
foreach(part Major Minor Patch)
  string(REGEX MATCH "version${part} = ([0-9]+)" quor_match "${quor_version_lines}")
  list(APPEND quor_header_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN quor_header_version "." quor_header_version)
string(REGEX MATCH "versionText = \"([^\"]*)\"" quor_match "${quor_version_lines}")
if(NOT quor_header_version STREQUAL PROJECT_VERSION OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "Source/Utils/Version.h says ${quor_header_version} (\"${CMAKE_MATCH_1}\"), "
                      "project(VERSION) says ${PROJECT_VERSION}: change both together")
endif()
