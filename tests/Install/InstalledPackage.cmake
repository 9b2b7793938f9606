# cmake -P script: builds and runs the consumer program in QUOR_WORK_DIR, as QUOR_MODE says:
# InstalledPackage (find_package against a fresh install of QUOR_BUILD_DIR), PkgConfigConsumer
# (one compiler command with pkg-config's flags, against the same kind of install) or
# SubdirectoryConsumer (add_subdirectory of QUOR_SOURCE_DIR).
# With QUOR_PREFIX the first two take that existing tree (an unpacked package, /usr) instead of
# installing QUOR_BUILD_DIR. QUOR_TOOLCHAIN_FILE and QUOR_EMULATOR serve a cross build: the
# consumer is compiled with the toolchain, run with the emulator and sees no package of the
# build machine; QUOR_EXECUTABLE_SUFFIX is the suffix of the toolchain's programs (.exe).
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
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "'${command}' failed: ${status}")
  endif()
endfunction()

# Left-overs of an earlier run must not satisfy the consumer.
file(REMOVE_RECURSE ${QUOR_WORK_DIR})
set(prefix ${QUOR_WORK_DIR}/prefix)
if(QUOR_PREFIX)
  set(prefix ${QUOR_PREFIX})
endif()
set(consumer_binary ${QUOR_WORK_DIR}/consumer)
set(consumer_source ${CMAKE_CURRENT_LIST_DIR}/consumer)

set(config_args)
if(QUOR_CONFIG)
  set(config_args --config ${QUOR_CONFIG})
endif()
if(NOT QUOR_MODE STREQUAL "SubdirectoryConsumer" AND NOT QUOR_PREFIX)
  quor_run(${CMAKE_COMMAND} --install ${QUOR_BUILD_DIR} --prefix ${prefix} ${config_args})
endif()

if(QUOR_MODE STREQUAL "PkgConfigConsumer")
  # The command a product's own build would run, with the library found at run time through
  # the run path pkg-config's libdir gives.
  find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
  set(pc "'${pkg_config}'")
  if(QUOR_TOOLCHAIN_FILE)
    set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${QUOR_LIBDIR}/pkgconfig)
    set(run_path "")
  else()
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${QUOR_LIBDIR}/pkgconfig)
    set(run_path "-Wl,-rpath,$(${pc} --variable=libdir quorsql)")
  endif()
  file(MAKE_DIRECTORY ${consumer_binary})
  quor_run(sh -c "'${QUOR_CXX_COMPILER}' -std=c++17 ${QUOR_CXX_FLAGS} \
-Wall -Wextra -Wpedantic -Werror \
-DQUORSQL_EXPECTED_VERSION=\\\"$(${pc} --modversion quorsql)\\\" \
'${consumer_source}/main.cpp' -o '${consumer_binary}/consumer${QUOR_EXECUTABLE_SUFFIX}' \
${QUOR_EXE_LINKER_FLAGS} \
$(${pc} --cflags --libs quorsql) ${run_path}")
  file(READ ${prefix}/${QUOR_LIBDIR}/pkgconfig/quorsql.pc pc_text)
  if(NOT pc_text MATCHES "\nVersion: ${QUOR_VERSION}\n")
    message(FATAL_ERROR "quorsql.pc does not say version ${QUOR_VERSION}:\n${pc_text}")
  endif()
  quor_run(${QUOR_EMULATOR} ${consumer_binary}/consumer${QUOR_EXECUTABLE_SUFFIX}
           ${consumer_binary}/consumer.db)
  return()
endif()

if(QUOR_MODE STREQUAL "SubdirectoryConsumer")
  set(configure_args -S ${CMAKE_CURRENT_LIST_DIR}/subdirectory
      -D QUORSQL_SOURCE_DIR=${QUOR_SOURCE_DIR})
else()
  set(configure_args -S ${consumer_source}
      -D CMAKE_PREFIX_PATH=${prefix}
      -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  if(QUOR_TOOLCHAIN_FILE)
    # A toolchain file searches its own tree only.
    list(APPEND configure_args -D QuorSql_DIR=${prefix}/${QUOR_LIBDIR}/cmake/QuorSql)
  endif()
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
if(NOT QUOR_MODE STREQUAL "SubdirectoryConsumer")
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
if(QUOR_CONFIG)
  set(config_args -C ${QUOR_CONFIG})
endif()
quor_run(${CMAKE_CTEST_COMMAND} --test-dir ${consumer_binary} ${config_args}
         --output-on-failure --no-tests=error)
