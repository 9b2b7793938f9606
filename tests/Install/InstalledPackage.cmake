# cmake -P script: builds and runs the consumer programs in QUOR_WORK_DIR, as QUOR_MODE says:
# InstalledPackage (find_package against a fresh install of QUOR_BUILD_DIR), PkgConfigConsumer
# (one compiler command with pkg-config's flags, against the same kind of install),
# PlainFlagsConsumer (one compiler command with plain -I, -L and -l flags, against the same kind of
# install), OldStandardConsumer (a C++14 compile against the same kind of install, which must
# fail), SubdirectoryConsumer (add_subdirectory of QUOR_SOURCE_DIR) or FetchContentConsumer
# (FetchContent from a clone of QUOR_SOURCE_DIR's git repository).
# With QUOR_PREFIX the installed routes take that existing tree (an unpacked package, /usr)
# instead of installing QUOR_BUILD_DIR. QUOR_TOOLCHAIN_FILE and QUOR_EMULATOR serve a cross
# build: the consumer is compiled with the toolchain, run with the emulator and sees no package
# of the build machine; QUOR_EXECUTABLE_SUFFIX is the suffix of the toolchain's programs (.exe).
set(required QUOR_MODE QUOR_WORK_DIR QUOR_VERSION QUOR_SOURCE_DIR QUOR_LIBDIR QUOR_GENERATOR
    QUOR_CXX_COMPILER)
if(NOT QUOR_PREFIX)
  list(APPEND required QUOR_BUILD_DIR)
endif()
foreach(name IN LISTS required)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

function(quor_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status WORKING_DIRECTORY ${QUOR_WORK_DIR})
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' failed: ${status}")
  endif()
endfunction()

# Left-overs of an earlier run must not satisfy the consumer.
file(REMOVE_RECURSE ${QUOR_WORK_DIR})
file(MAKE_DIRECTORY ${QUOR_WORK_DIR})
# A space in the prefix, as a user's folder may have, must not break any route.
set(prefix "${QUOR_WORK_DIR}/installed prefix")
if(QUOR_PREFIX)
  set(prefix ${QUOR_PREFIX})
endif()
set(consumer_binary ${QUOR_WORK_DIR}/consumer)
set(consumer_source ${CMAKE_CURRENT_LIST_DIR}/consumer)
set(shadow_dir ${CMAKE_CURRENT_LIST_DIR}/shadow)

# quor_compile(PROGRAM SOURCE FLAGS): one compiler command, as a product's own build would run
# it; FLAGS is shell text.
function(quor_compile program source flags)
  quor_run(sh -c "'${QUOR_CXX_COMPILER}' -std=c++17 ${QUOR_CXX_FLAGS} \
-Wall -Wextra -Wpedantic -Werror '${source}' \
-o '${QUOR_WORK_DIR}/${program}${QUOR_EXECUTABLE_SUFFIX}' \
${QUOR_EXE_LINKER_FLAGS} ${flags}")
endfunction()

set(config_args)
if(QUOR_CONFIG)
  set(config_args --config ${QUOR_CONFIG})
endif()
if(NOT QUOR_MODE MATCHES "^(Subdirectory|FetchContent)Consumer$" AND NOT QUOR_PREFIX)
  quor_run(${CMAKE_COMMAND} --install ${QUOR_BUILD_DIR} --prefix ${prefix} ${config_args})
endif()

if(QUOR_MODE STREQUAL "PkgConfigConsumer")
  # The command the README gives, with the library found at run time through the run path
  # pkg-config's libdir gives: for the README's database-only example as it stands, and for the
  # consumer program with its own headers first.
  find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
  if(QUOR_TOOLCHAIN_FILE)
    set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${QUOR_LIBDIR}/pkgconfig")
  else()
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${QUOR_LIBDIR}/pkgconfig")
  endif()
  # pkg_config_output(VARIABLE ARGUMENT...): what pkg-config prints, as shell text: a space in a
  # path comes escaped, and the shell command below takes the escape as the README's eval does.
  function(pkg_config_output variable)
    execute_process(COMMAND ${pkg_config} ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "'pkg-config ${ARGN}' failed: ${status}")
    endif()
    set(${variable} "${output}" PARENT_SCOPE)
  endfunction()
  pkg_config_output(pc_flags --cflags --libs quorsql)
  pkg_config_output(pc_version --modversion quorsql)
  if(NOT QUOR_TOOLCHAIN_FILE)
    pkg_config_output(pc_libdir --variable=libdir quorsql)
    string(APPEND pc_flags " -Wl,-rpath,${pc_libdir}")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/ReadmeSnippets.cmake)
  quor_readme_snippets(${QUOR_SOURCE_DIR}/README.md ${QUOR_WORK_DIR}/readme snippets)
  list(GET snippets 0 database_only_source)
  quor_compile(database_only ${database_only_source} "-Wl,--as-needed ${pc_flags}")
  quor_compile(consumer ${consumer_source}/main.cpp "-I'${shadow_dir}' \
-DQUORSQL_EXPECTED_VERSION=\\\"${pc_version}\\\" ${pc_flags}")
  file(READ ${prefix}/${QUOR_LIBDIR}/pkgconfig/quorsql.pc pc_text)
  if(NOT pc_text MATCHES "\nVersion: ${QUOR_VERSION}\n")
    message(FATAL_ERROR "quorsql.pc does not say version ${QUOR_VERSION}:\n${pc_text}")
  endif()
  quor_run(${QUOR_EMULATOR} ${QUOR_WORK_DIR}/database_only${QUOR_EXECUTABLE_SUFFIX})
  quor_run(${QUOR_EMULATOR} ${QUOR_WORK_DIR}/consumer${QUOR_EXECUTABLE_SUFFIX}
           ${QUOR_WORK_DIR}/consumer.db)
  return()
endif()

if(QUOR_MODE STREQUAL "PlainFlagsConsumer")
  # Nothing from the build system: the include directories (for both include forms), the
  # libraries and a run path, written by hand.
  set(lib "${prefix}/${QUOR_LIBDIR}")
  quor_compile(consumer ${consumer_source}/main.cpp "-I'${shadow_dir}' \
-I'${prefix}/include' -I'${prefix}/include/QuorSql' \
-DQUORSQL_EXPECTED_VERSION=\\\"${QUOR_VERSION}\\\" -L'${lib}' -lQuorSql -lQuorAssert -Wl,-rpath,'${lib}'")
  quor_run(${QUOR_WORK_DIR}/consumer ${QUOR_WORK_DIR}/consumer.db)
  return()
endif()

if(QUOR_MODE STREQUAL "OldStandardConsumer")
  # Below C++17 the compiler stops at the headers' own line: that line is the one error, none
  # comes from deep inside the headers.
  set(source ${QUOR_WORK_DIR}/old_standard.cpp)
  file(WRITE ${source} "#include <QuorSql/Format/Sql/Query/SqlSelectPart.h>\n"
                       "#include <QuorSql/Format/Sql/SqlFile.h>\n"
                       "int main() {}\n")
  execute_process(
      COMMAND ${QUOR_CXX_COMPILER} -std=c++14 -fsyntax-only -I${prefix}/include ${source}
      RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_VARIABLE output)
  string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${output}")
  list(LENGTH errors error_count)
  set(first_error "")
  if(errors)
    list(GET errors 0 first_error)
  endif()
  set(expected "QuorSql needs C\\+\\+17 or later: compile with -std=c\\+\\+17")
  if(status EQUAL 0 OR NOT first_error MATCHES "${expected}" OR NOT error_count EQUAL 1)
    message(FATAL_ERROR "a C++14 build did not stop at QuorSql's one error:\n${output}")
  endif()
  return()
endif()

if(QUOR_MODE STREQUAL "SubdirectoryConsumer")
  # A product that installs the libraries its own way (subdirectory/CMakeLists.txt checks the
  # settings QuorSql takes as a subproject).
  set(configure_args -S ${CMAKE_CURRENT_LIST_DIR}/subdirectory
      -D QUORSQL_SOURCE_DIR=${QUOR_SOURCE_DIR} -D QUORSQL_INSTALL=OFF)
elseif(QUOR_MODE STREQUAL "FetchContentConsumer")
  # What FetchContent fetches is a commit, so this route builds the checkout's last commit, not
  # changes made since. Without git or outside a git checkout there is nothing to fetch.
  find_program(git NAMES git)
  if(git)
    execute_process(COMMAND ${git} -C ${QUOR_SOURCE_DIR} rev-parse --verify HEAD
        RESULT_VARIABLE status OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
  endif()
  if(NOT git OR NOT status EQUAL 0)
    message(STATUS "FetchContent route skipped: ${QUOR_SOURCE_DIR} is not a git checkout")
    return()
  endif()
  set(configure_args -S ${CMAKE_CURRENT_LIST_DIR}/fetchcontent
      -D QUORSQL_GIT_REPOSITORY=${QUOR_SOURCE_DIR} -D QUORSQL_GIT_TAG=${commit})
else()
  set(configure_args -S ${consumer_source}
      -D CMAKE_PREFIX_PATH=${prefix}
      -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
endif()
if(QUOR_TOOLCHAIN_FILE)
  list(APPEND configure_args --toolchain ${QUOR_TOOLCHAIN_FILE}
      "-D CMAKE_CROSSCOMPILING_EMULATOR=${QUOR_EMULATOR}")
endif()
list(APPEND configure_args
    -B ${consumer_binary}
    -G ${QUOR_GENERATOR}
    -D QUORSQL_EXPECTED_VERSION=${QUOR_VERSION}
    -D CMAKE_CXX_COMPILER=${QUOR_CXX_COMPILER}
    "-D CMAKE_CXX_FLAGS=${QUOR_CXX_FLAGS}"
    "-D CMAKE_EXE_LINKER_FLAGS=${QUOR_EXE_LINKER_FLAGS}")
if(QUOR_GENERATOR_PLATFORM)
  list(APPEND configure_args -A ${QUOR_GENERATOR_PLATFORM})
endif()
if(QUOR_MAKE_PROGRAM)
  list(APPEND configure_args -D CMAKE_MAKE_PROGRAM=${QUOR_MAKE_PROGRAM})
endif()
if(QUOR_CONFIG)
  list(APPEND configure_args -D CMAKE_BUILD_TYPE=${QUOR_CONFIG})
endif()
quor_run(${CMAKE_COMMAND} ${configure_args})
if(NOT QUOR_MODE MATCHES "^(Subdirectory|FetchContent)Consumer$")
  # Another QuorSql on the machine (a system-wide one) must not stand in for the one tested.
  file(STRINGS ${consumer_binary}/CMakeCache.txt found REGEX "^QuorSql_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH "${found}" found)
  file(REAL_PATH "${prefix}" real_prefix)
  string(FIND "${found}" "${real_prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "find_package took QuorSql from ${found}, not from ${prefix}")
  endif()
endif()
quor_run(${CMAKE_COMMAND} --build ${consumer_binary} ${config_args})
set(test_config_args)
if(QUOR_CONFIG)
  set(test_config_args -C ${QUOR_CONFIG})
endif()
quor_run(${CMAKE_CTEST_COMMAND} --test-dir ${consumer_binary} ${test_config_args}
         --output-on-failure --no-tests=error)
if(QUOR_MODE STREQUAL "SubdirectoryConsumer")
  quor_run(${CMAKE_COMMAND} --install ${consumer_binary} --prefix ${prefix} ${config_args})
  file(GLOB_RECURSE installed ${prefix}/*)
  if(installed)
    message(FATAL_ERROR "QUORSQL_INSTALL=OFF, yet the product's install wrote: ${installed}")
  endif()
endif()
