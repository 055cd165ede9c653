# oculant_set_warnings(target): the project's warning flags on one target.
function(oculant_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
  # GCC 12 reports std::optional members of aggregates as "may be used uninitialized" once
  # optimising and inlining, where they are not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(OCULANT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# oculant_add_library(name SOURCES...): a static library rooted at Sources/.
function(oculant_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  oculant_set_warnings(${name})
endfunction()
