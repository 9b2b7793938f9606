# A Windows build with mingw-w64 installs the tree of the zip, which runs on a Windows machine
# that has nothing of its own: included by cmake/Install.cmake for this project at top level.
#
# The DLLs are stripped as cpack strips them, also by a plain `cmake --install` (without
# --strip): a RelWithDebInfo build's QuorSql.dll carries 5 MB of debug sections.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" ALL_COMPONENTS)

# Beside the libraries lie the DLLs they load: the compiler's run-time DLLs and sqlite3.dll.
# Debian has no sqlite3.dll: QUORSQL_WINDOWS_SQLITE3_DLL names one (scripts/windows-sqlite3
# builds it and prints its path), else it is looked for in bin/ of the CMAKE_FIND_ROOT_PATH
# prefixes (.ci/windows passes its SQLite's). Without one neither the zip nor an install could be
# made, so the configure stops. The CMake package names them all (quor_sqlite_dll_name and
# quor_compiler_dll_names, for QuorSqlConfig.cmake.in), so that $<TARGET_RUNTIME_DLLS:app> lists
# them.
find_file(QUORSQL_WINDOWS_SQLITE3_DLL sqlite3.dll PATHS /bin NO_DEFAULT_PATH
    DOC "sqlite3.dll for the Windows zip")
if(NOT QUORSQL_WINDOWS_SQLITE3_DLL)
  message(FATAL_ERROR "No sqlite3.dll for the Windows zip, and Debian ships none. Build it "
      "from Debian's sqlite3 source package and name it when configuring:\n"
      "  cmake --preset windows -D QUORSQL_WINDOWS_SQLITE3_DLL=\"$(scripts/windows-sqlite3)\"")
endif()
get_filename_component(quor_sqlite_dll_name ${QUORSQL_WINDOWS_SQLITE3_DLL} NAME)
set(quor_runtime_dlls ${QUORSQL_WINDOWS_SQLITE3_DLL})
set(quor_compiler_dll_names libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
foreach(quor_dll IN LISTS quor_compiler_dll_names)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${quor_dll}
      OUTPUT_VARIABLE quor_dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${quor_dll_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${quor_dll} is")
  endif()
  file(REAL_PATH "${quor_dll_path}" quor_dll_path)
  list(APPEND quor_runtime_dlls ${quor_dll_path})
endforeach()
# Debian's run-time DLLs keep their debug sections and symbol tables (libstdc++-6.dll is 24 MB
# with them, 2 MB without), and the install strips only the project's own targets: the tree gets
# copies without them, made in the build. A DLL is linked through its export table, which
# stripping keeps.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "no strip program for the run-time DLLs (CMAKE_STRIP)")
endif()
set(quor_stripped_dlls "")
foreach(quor_dll_path IN LISTS quor_runtime_dlls)
  get_filename_component(quor_dll ${quor_dll_path} NAME)
  set(quor_stripped ${PROJECT_BINARY_DIR}/runtime-dlls/${quor_dll})
  add_custom_command(OUTPUT ${quor_stripped}
      COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${quor_stripped} ${quor_dll_path}
      DEPENDS ${quor_dll_path} COMMENT "Stripping ${quor_dll} for the Windows tree" VERBATIM)
  list(APPEND quor_stripped_dlls ${quor_stripped})
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/runtime-dlls)
add_custom_target(quor_runtime_dlls ALL DEPENDS ${quor_stripped_dlls})
install(FILES ${quor_stripped_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# The license travels with the zip (the .deb files carry it as their copyright file).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Runtime)
