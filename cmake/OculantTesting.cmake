include(GoogleTest)

# Test programs compile without optimisation in the optimised builds: they are most of the
# compile time and gain nothing from it; the libraries they test stay optimised.
function(oculant_unoptimised_tests target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
endfunction()

# oculant_add_test_program(NAME <program> LIBRARY <lib> SOURCES <files...> [ENVIRONMENT <VAR=value...>]
#                          [PROCESSORS <n>] [OWN_MAIN] [SERIAL])
# Registers one GoogleTest program for a library; every test case becomes a CTest test. With
# OWN_MAIN the sources bring their own main() (the Qt tests create their application object).
# PROCESSORS is how many processors each of its tests keeps busy (ctest -j counts them).
# Each test runs with fresh OCULANT_SIM_ROOT/OCULANT_STATE_DIR chosen by the test itself
# (see tests/support/TempDir.h); the offscreen Qt platform is set for every program. With SERIAL
# no other test runs at the same time (tests that see every running copy of the application).
function(oculant_add_test_program)
  cmake_parse_arguments(T "OWN_MAIN;SERIAL" "NAME;LIBRARY;PROCESSORS" "SOURCES;ENVIRONMENT" ${ARGN})
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARY} OculantTestSupport GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  oculant_set_warnings(${T_NAME})
  oculant_unoptimised_tests(${T_NAME})
  # Where tests find the built programs and the sources; compiled in, so they hold for every
  # way of running a test program.
  target_compile_definitions(${T_NAME} PRIVATE
    OCULANT_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    OCULANT_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OCULANT_TEST_BUNDLE_MACOS="${OCULANT_BUNDLE_MACOS}")
  # One variable per ENVIRONMENT entry: a list here would be split apart on registration.
  set(environment QT_QPA_PLATFORM=offscreen)
  foreach(entry IN LISTS T_ENVIRONMENT)
    string(APPEND environment "\\;${entry}")
  endforeach()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${environment}" PROCESSORS ${T_PROCESSORS} RUN_SERIAL ${serial}
  )
endfunction()
