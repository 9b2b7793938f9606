# The files Debian expects in /usr/share/doc/<package> of each .deb, made from the project's own:
# - copyright, in Debian's machine-readable format, from LICENSE (its first line names the
#   license, its "Copyright" line the holders, the rest is the license text);
# - changelog.gz, in Debian's changelog format, from CHANGELOG.md: one entry for this version
#   that carries every release's section, dated by SOURCE_DATE_EPOCH when set, else now.
# They are installed with each package's component only (EXCLUDE_FROM_ALL), so that a plain
# cmake --install to a prefix does not get Debian's layout. Needs quor_deb_packages: a list of
# COMPONENT=PACKAGE pairs.
set(quor_deb_docs ${PROJECT_BINARY_DIR}/debian)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# quor_read_lines(FILE VARIABLE): FILE's lines as a list, its semicolons kept as ${quor_semicolon}
# (a list would take them for separators).
set(quor_semicolon "<semicolon>")
function(quor_read_lines file variable)
  file(READ ${file} text)
  string(REPLACE ";" "${quor_semicolon}" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

quor_read_lines(${PROJECT_SOURCE_DIR}/LICENSE quor_license_lines)
list(POP_FRONT quor_license_lines quor_license_title)
if(quor_license_title STREQUAL "MIT License")
  set(quor_license_name Expat)
else()
  message(FATAL_ERROR "LICENSE: no Debian name known for '${quor_license_title}'")
endif()
set(quor_copyright "")
set(quor_license_text "")
foreach(quor_line IN LISTS quor_license_lines)
  if(quor_line MATCHES "^Copyright (\\([cC]\\) )?(.*)$")
    list(APPEND quor_copyright "${CMAKE_MATCH_2}")
  elseif(quor_line STREQUAL "")
    if(NOT quor_license_text STREQUAL "")
      string(APPEND quor_license_text " .\n")
    endif()
  else()
    string(APPEND quor_license_text " ${quor_line}\n")
  endif()
endforeach()
if(quor_copyright STREQUAL "")
  message(FATAL_ERROR "LICENSE has no Copyright line")
endif()
list(JOIN quor_copyright "\n           " quor_copyright)
string(REPLACE "${quor_semicolon}" ";" quor_copyright "${quor_copyright}")
string(REPLACE "${quor_semicolon}" ";" quor_license_text "${quor_license_text}")
file(WRITE ${quor_deb_docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Source: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}

Files: *
Copyright: ${quor_copyright}
License: ${quor_license_name}

License: ${quor_license_name}
${quor_license_text}")

# CHANGELOG.md: "## VERSION" starts a release, "### KIND" a kind of change within it, a line
# starting with "- " an item; other lines continue the text before them. Each release becomes a
# "* Release VERSION:" item with its text wrapped at 80 columns; empty kinds are left out.
quor_read_lines(${PROJECT_SOURCE_DIR}/CHANGELOG.md quor_changelog_lines)
set(quor_changes "")
set(quor_release "")
set(quor_paragraph "")
# quor_flush(): appends the paragraph collected so far, wrapped, to quor_changes.
function(quor_flush)
  if(quor_paragraph STREQUAL "")
    return()
  endif()
  set(indent "    ")
  set(next_indent "    ")
  if(quor_paragraph MATCHES "^- ")
    set(next_indent "      ")
  endif()
  string(REGEX REPLACE "[ ]+" ";" words "${quor_paragraph}")
  set(line "${indent}")
  set(changes "${quor_changes}")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(NOT line MATCHES "^ *$" AND length GREATER 80)
      string(APPEND changes "${line}\n")
      set(line "${next_indent}${word}")
    elseif(line MATCHES "^ *$")
      string(APPEND line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND changes "${line}\n")
  set(quor_changes "${changes}" PARENT_SCOPE)
  set(quor_paragraph "" PARENT_SCOPE)
endfunction()
foreach(quor_line IN LISTS quor_changelog_lines)
  if(quor_line MATCHES "^## (.*)$")
    quor_flush()
    set(quor_release "${CMAKE_MATCH_1}")
    set(quor_release_pending ON)
    set(quor_kind_pending OFF)
  elseif(quor_release STREQUAL "")
    # The file's title and introduction.
  elseif(quor_line MATCHES "^### (.*)$")
    quor_flush()
    set(quor_kind "${CMAKE_MATCH_1}")
    set(quor_kind_pending ON)
  elseif(quor_line STREQUAL "")
    quor_flush()
  else()
    if(quor_line MATCHES "^- ")
      quor_flush()
    endif()
    if(quor_release_pending)
      string(APPEND quor_changes "  * Release ${quor_release}:\n")
      set(quor_release_pending OFF)
    endif()
    if(quor_kind_pending)
      string(APPEND quor_changes "    ${quor_kind}:\n")
      set(quor_kind_pending OFF)
    endif()
    string(STRIP "${quor_paragraph} ${quor_line}" quor_paragraph)
  endif()
endforeach()
quor_flush()
string(REPLACE "${quor_semicolon}" ";" quor_changes "${quor_changes}")
string(TIMESTAMP quor_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${quor_deb_docs}/changelog
"${CPACK_DEBIAN_PACKAGE_SOURCE} (${PROJECT_VERSION}) stable; urgency=medium

${quor_changes}
 -- ${CPACK_PACKAGE_CONTACT}  ${quor_changelog_date}
")
file(ARCHIVE_CREATE OUTPUT ${quor_deb_docs}/changelog.gz PATHS ${quor_deb_docs}/changelog
    FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9 MTIME 0)

foreach(quor_pair IN LISTS quor_deb_packages)
  string(REPLACE "=" ";" quor_pair "${quor_pair}")
  list(GET quor_pair 0 quor_component)
  list(GET quor_pair 1 quor_package)
  install(FILES ${quor_deb_docs}/copyright ${quor_deb_docs}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${quor_package}
      COMPONENT ${quor_component} EXCLUDE_FROM_ALL)
endforeach()
