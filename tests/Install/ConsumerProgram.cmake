# The consumer program (consumer/main.cpp) and its test, the same whichever way the product found
# QuorSql. Needs QUORSQL_EXPECTED_VERSION and the target QuorSql::QuorSql.
add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer/main.cpp)
target_link_libraries(consumer PRIVATE QuorSql::QuorSql)
target_compile_definitions(consumer PRIVATE
    QUORSQL_EXPECTED_VERSION="${QUORSQL_EXPECTED_VERSION}")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(consumer PRIVATE -Wall -Wextra -Wpedantic -Werror)
endif()

enable_testing()
add_test(NAME consumer COMMAND consumer ${CMAKE_CURRENT_BINARY_DIR}/consumer.db)
