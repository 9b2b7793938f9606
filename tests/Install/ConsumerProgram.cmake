# The consumer programs and their tests, the same whichever way the product found QuorSql. Needs
# QUORSQL_EXPECTED_VERSION and the target QuorSql::QuorSql.
# - consumer (consumer/main.cpp): both halves of the library, with the product's own headers
#   named like QuorSql's first on its include path;
# - database_only: the README's first example, which uses the database classes only, so that the
#   program itself does not need the report library that libQuorSql loads.
add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer/main.cpp)
target_include_directories(consumer BEFORE PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shadow)
target_compile_definitions(consumer PRIVATE
    QUORSQL_EXPECTED_VERSION="${QUORSQL_EXPECTED_VERSION}")

# The README of the sources the product builds, when it builds them (quor_readme), so that the
# example and the library are of one commit.
if(NOT quor_readme)
  set(quor_readme ${CMAKE_CURRENT_LIST_DIR}/../../README.md)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ReadmeSnippets.cmake)
quor_readme_snippets(${quor_readme} ${CMAKE_CURRENT_BINARY_DIR}/readme quor_snippets)
list(GET quor_snippets 0 quor_database_only_source)
add_executable(database_only ${quor_database_only_source})

foreach(program consumer database_only)
  target_link_libraries(${program} PRIVATE QuorSql::QuorSql)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${program} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endforeach()
# As Debian's g++ links by default: a library the program does not call is not recorded.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(database_only PRIVATE LINKER:--as-needed)
endif()

enable_testing()
add_test(NAME consumer COMMAND consumer ${CMAKE_CURRENT_BINARY_DIR}/consumer.db)
add_test(NAME database_only COMMAND database_only WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
