include(GoogleTest)

# Test programs compile without optimisation in the optimised builds (the sanitizer build's
# code under test is optimised too): they are most of the compile time and gain nothing from it;
# the libraries they test stay optimised.
function(oculant_unoptimised_tests target)
  if(OCULANT_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  endif()
endfunction()

# What nearly every test unit includes, parsed once: the support library compiles it and each
# test program built with the same flags reuses that (the Qt tests have their own, with Qt's
# widget headers, since Qt's flags differ).
set(OCULANT_TEST_PRECOMPILED
  <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <fcntl.h> <signal.h> <sys/socket.h> <sys/stat.h> <sys/wait.h> <unistd.h>)
set(OCULANT_QT_TEST_PRECOMPILED
  <QApplication> <QWidget> <QLabel> <QPushButton> <QComboBox> <QCheckBox> <QLineEdit> <QSpinBox>
  <QVBoxLayout> <QHBoxLayout> <QScrollArea> <QPainter> <QImage> <QPixmap> <QMenu> <QDialog>
  <QMessageBox> <QPointer> <QTimer> <QTest> <QSignalSpy>)

# Test units are compiled a batch at a time (OCULANT_UNITY_BATCH): each batch parses the
# project's own headers once. Names at file scope in a test unit are therefore unique within its
# program.

# oculant_add_test_program(NAME <program> LIBRARY <lib> SOURCES <files...> [ENVIRONMENT <VAR=value...>]
#                          [PROCESSORS <n>] [OWN_MAIN] [SERIAL] [QT])
# Registers one GoogleTest program for a library; every test case becomes a CTest test. With
# OWN_MAIN the sources bring their own main() (the Qt tests create their application object).
# PROCESSORS is how many processors each of its tests keeps busy (ctest -j counts them).
# Each test runs with fresh OCULANT_SIM_ROOT/OCULANT_STATE_DIR chosen by the test itself
# (see tests/support/TempDir.h); the offscreen Qt platform is set for every program. With SERIAL
# no other test runs at the same time (tests that see every running copy of the application). QT
# marks a program built against Qt, which precompiles its own headers.
function(oculant_add_test_program)
  cmake_parse_arguments(T "OWN_MAIN;SERIAL;QT" "NAME;LIBRARY;PROCESSORS" "SOURCES;ENVIRONMENT" ${ARGN})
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
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OCULANT_UNITY_BATCH})
  oculant_batch_warnings(${T_NAME})
  if(T_QT)
    target_precompile_headers(${T_NAME} PRIVATE ${OCULANT_TEST_PRECOMPILED} ${OCULANT_QT_TEST_PRECOMPILED})
  else()
    target_precompile_headers(${T_NAME} REUSE_FROM OculantTestSupport)
  endif()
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
