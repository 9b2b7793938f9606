# The warnings this project compiles its own code with; errors only where it builds itself, so
# that a product's newer compiler, warning about something new in these sources, still builds
# them as a subproject.
add_library(quor_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(quor_warnings INTERFACE -Wall -Wextra -Wpedantic
      $<$<BOOL:${QUORSQL_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
