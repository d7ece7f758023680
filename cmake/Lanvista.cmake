# Helpers shared by every subsystem folder: engine libraries (no Qt),
# Qt libraries beside them, and test executables registered with CTest.

# The warnings every target of the project is built with: each links this
# target PRIVATE, so the flags never reach a target outside the project.
# LANVISTA_WERROR makes them errors.
option(LANVISTA_WERROR "Treat the project's warnings as errors" OFF)
add_library(lanvista_warnings INTERFACE)
target_compile_options(lanvista_warnings INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual)
if(LANVISTA_WERROR)
  target_compile_options(lanvista_warnings INTERFACE -Werror)
endif()

# An engine library never sees Qt's include paths, so a stray Qt include fails.
function(lanvista_engine target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PRIVATE lanvista_warnings)
endfunction()

function(lanvista_qt target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PRIVATE lanvista_warnings)
endfunction()

# Each test program gets its own runtime folder (registry, locks, sockets),
# so programs run side by side never see each other's sessions.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/runtime)

# lanvista_gtest(name SOURCES a.cpp ... LIBS lib ...). Telnet sessions in tests start
# no print server unless a test asks for one (ENV KOVAX_PRINT_SERVER=...).
function(lanvista_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_link_libraries(${name} PRIVATE lanvista_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    LANVISTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LANVISTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
                        "QT_QPA_PLATFORM=offscreen;KOVAX_RUNTIME_DIR=${PROJECT_BINARY_DIR}/runtime/${name};KOVAX_PRINT_SERVER=none;${T_ENV}")
endfunction()

# lanvista_qtest(name SOURCES a.cpp ... LIBS lib ...): Qt Test, offscreen.
function(lanvista_qtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets)
  target_link_libraries(${name} PRIVATE lanvista_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    LANVISTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LANVISTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
                        "QT_QPA_PLATFORM=offscreen;KOVAX_RUNTIME_DIR=${PROJECT_BINARY_DIR}/runtime/${name};KOVAX_PRINT_SERVER=none;${T_ENV}")
endfunction()

# LANVISTA_SANITIZE: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), every finding fatal; `make test-asan`.
option(LANVISTA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# LANVISTA_FUZZ_COVERAGE: the same, with the coverage libFuzzer needs; `make fuzz`.
option(LANVISTA_FUZZ_COVERAGE "Instrument everything for libFuzzer (clang)" OFF)
if(LANVISTA_SANITIZE OR LANVISTA_FUZZ_COVERAGE)
  set(lanvista_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(LANVISTA_FUZZ_COVERAGE)
    list(APPEND lanvista_sanitizers -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${lanvista_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()
