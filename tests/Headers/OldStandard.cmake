# Compiles each of QUOR_HEADERS (relative to QUOR_INCLUDE_DIR/QuorSql) alone as C++14 with
# QUOR_COMPILER and fails unless the one diagnostic is the headers' own #error.
foreach(header IN LISTS QUOR_HEADERS)
  set(source ${QUOR_WORK_DIR}/old-standard.cpp)
  file(WRITE ${source} "#include <QuorSql/${header}>\n")
  execute_process(
      COMMAND ${QUOR_COMPILER} -std=c++14 -Wall -Wextra -fsyntax-only -I${QUOR_INCLUDE_DIR}
          ${source}
      RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_VARIABLE output)
  string(REGEX MATCHALL "[^\n]*(error|warning):[^\n]*" diagnostics "${output}")
  list(LENGTH diagnostics count)
  if(status EQUAL 0 OR NOT count EQUAL 1 OR
     NOT diagnostics MATCHES "QuorSql needs C\\+\\+17 or later: compile with -std=c\\+\\+17")
    message(FATAL_ERROR "${header} as C++14 did not stop at QuorSql's one #error:\n${output}")
  endif()
endforeach()
