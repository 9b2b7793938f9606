# Warnings are errors for everything this project compiles itself.
add_library(quor_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(quor_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
endif()
