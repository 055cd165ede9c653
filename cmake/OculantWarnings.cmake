# oculant_set_warnings(target): the project's warning flags on one target.
function(oculant_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
  # GCC 12 reports std::optional members of aggregates as "may be used uninitialized" once
  # optimising and inlining, where they are not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    # In a batch compile every unit is an included file, so GCC takes a class of the unit that
    # holds a type from the unit's anonymous namespace for a header's class and warns.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(OCULANT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# How many units the test programs compile at a time.
set(OCULANT_UNITY_BATCH 16)

# oculant_add_library(name SOURCES...): a static library rooted at Sources/. Its units compile
# one by one over the shared precompiled header, so an edit of one file recompiles that file
# only. Each function and object has a section of its own, so that a program linked with
# --gc-sections (the command-line tool) carries only what it calls.
function(oculant_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  oculant_set_warnings(${name})
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
endfunction()
