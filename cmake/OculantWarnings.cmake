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

# oculant_batch_warnings(target): for a target whose units compile in batches. In a batch compile
# every unit is an included file, so GCC takes a class of the unit that holds a type from the
# unit's anonymous namespace for a header's class and warns.
function(oculant_batch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# oculant_batch_by_folder(target size): the target's units compile up to `size` at a time, each
# batch from one folder, whose files share most of their headers; a file's edit recompiles its
# batch only. Names at file scope, anonymous namespaces included, are unique within a folder.
# A unit marked SKIP_UNITY_BUILD_INCLUSION compiles on its own.
function(oculant_batch_by_folder target size)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(GET source PARENT_PATH folder)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${size}")
    math(EXPR count_${key} "${count_${key}} + 1")
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    string(MAKE_C_IDENTIFIER "${folder}_${batch}" group)
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  oculant_batch_warnings(${target})
endfunction()

# How many units the test programs compile at a time. Most of a test unit's compile time is the
# code its test macros, matchers and fixtures instantiate, which a batch emits once for all its
# units; an edit of one test file recompiles its batch (about half a minute for the UI tests).
set(OCULANT_UNITY_BATCH 32)

# oculant_add_library(name BATCH size SOURCES...): a static library rooted at Sources/. Its units
# compile `size` at a time by folder (oculant_batch_by_folder), so an edit of one file recompiles
# a batch only. Size a library's batches by where its compile time goes: where most of a unit's
# time is the headers and inline code every unit of the folder repeats (small files over shared
# headers), a large batch pays that once for many files and still compiles in seconds; where
# most of it is the files' own code (the model and the UI), batching saves little and an edit
# would wait for every file of its batch, so keep them small. A build made once from nothing (the
# ci and sanitize presets) multiplies every size by OCULANT_BATCH_SCALE. Each function and object
# has a section of its own, so that a program linked with --gc-sections (the command-line tool)
# carries only what it calls.
function(oculant_add_library name)
  cmake_parse_arguments(L "" "BATCH" "" ${ARGN})
  if(NOT L_BATCH MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "oculant_add_library(${name}): give the batch size, BATCH <files>")
  endif()
  add_library(${name} STATIC ${L_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  oculant_set_warnings(${name})
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  math(EXPR size "${L_BATCH} * ${OCULANT_BATCH_SCALE}")
  oculant_batch_by_folder(${name} ${size})
endfunction()
