# cmake -P script: installs QUOR_BUILD_DIR into a fresh QUOR_PREFIX, then configures, builds and
# tests the consumer project against that prefix.
foreach(name QUOR_BUILD_DIR QUOR_PREFIX QUOR_CONSUMER_SOURCE QUOR_CONSUMER_BINARY QUOR_GENERATOR
             QUOR_CXX_COMPILER)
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
file(REMOVE_RECURSE ${QUOR_PREFIX} ${QUOR_CONSUMER_BINARY})

set(config_args)
if(QUOR_CONFIG)
  set(config_args --config ${QUOR_CONFIG})
endif()
quor_run(${CMAKE_COMMAND} --install ${QUOR_BUILD_DIR} --prefix ${QUOR_PREFIX} ${config_args})

set(configure_args
    -S ${QUOR_CONSUMER_SOURCE} -B ${QUOR_CONSUMER_BINARY}
    -G ${QUOR_GENERATOR}
    -D CMAKE_PREFIX_PATH=${QUOR_PREFIX}
    -D CMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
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
quor_run(${CMAKE_COMMAND} --build ${QUOR_CONSUMER_BINARY} ${config_args})
if(QUOR_CONFIG)
  set(config_args -C ${QUOR_CONFIG})
endif()
quor_run(${CMAKE_CTEST_COMMAND} --test-dir ${QUOR_CONSUMER_BINARY} ${config_args}
         --output-on-failure --no-tests=error)
