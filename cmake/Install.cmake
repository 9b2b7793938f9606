include(CMakePackageConfigHelpers)

# Built for Windows with mingw-w64, this project installs the tree of the zip: what the DLLs load
# beside them, and the DLLs stripped.
set(quor_sqlite_dll_name "")
set(quor_compiler_dll_names "")
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND PROJECT_IS_TOP_LEVEL)
  include(cmake/WindowsRuntime.cmake)
endif()

# Two components, as Debian splits a library: Runtime (what a program loads) and Development
# (what building against it needs).
install(TARGETS QuorSql QuorAssert EXPORT QuorSqlTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
        NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
# The headers of the statement cache, of the per-connection state, of its interruption, of the
# statement checks, of the cells and of the Windows path check are internal to the library.
install(DIRECTORY Source/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorSql COMPONENT Development
    FILES_MATCHING PATTERN "*.h" PATTERN "SqlStatementCache.h" EXCLUDE
    PATTERN "SqlConnectionState.h" EXCLUDE PATTERN "SqlStatementCheck.h" EXCLUDE
    PATTERN "SqlInterruption.h" EXCLUDE PATTERN "SqlCell.h" EXCLUDE
    PATTERN "SqlWindowsPath.h" EXCLUDE)

set(quor_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorSql)
install(EXPORT QuorSqlTargets NAMESPACE QuorSql:: DESTINATION ${quor_config_dir}
    COMPONENT Development)
configure_package_config_file(cmake/QuorSqlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorSqlConfig.cmake INSTALL_DESTINATION ${quor_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorSqlConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorSqlConfig.cmake
    ${PROJECT_BINARY_DIR}/QuorSqlConfigVersion.cmake DESTINATION ${quor_config_dir}
    COMPONENT Development)

# pkg-config file beside the CMake package. Its prefix is found from its own place, as the
# CMake package finds its own, so that an unpacked .deb or .zip works without installing.
set(quor_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "quorsql.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR "
                      "relative to the install prefix")
endif()
file(RELATIVE_PATH quor_pc_prefix /prefix/${quor_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" quor_pc_prefix "${quor_pc_prefix}")
# SQLite stays private; pkg-config looks its package up even for a shared link, which the
# Windows zip does not carry (its DLLs bring sqlite3.dll along instead).
set(quor_pc_requires "Requires.private: sqlite3")
if(WIN32)
  set(quor_pc_requires "")
endif()
configure_file(cmake/quorsql.pc.in ${PROJECT_BINARY_DIR}/quorsql.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorsql.pc DESTINATION ${quor_pc_dir} COMPONENT Development)
