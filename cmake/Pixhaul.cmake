# Shared build rules: warnings for our own code, sanitizers, and the helpers
# that declare libraries, tests and benchmarks.

if(PIXHAUL_SANITIZE)
  add_compile_options(-fsanitize=${PIXHAUL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # Long-running tests shorten what they repeat under the sanitizers.
  add_compile_definitions(PIXHAUL_SANITIZED=1)
  add_link_options(-fsanitize=${PIXHAUL_SANITIZE})
endif()

# Warnings are errors in our own code; third-party headers come in as SYSTEM.
function(pixhaul_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual -Werror)
  # GCC 12 reports overflows inside std::vector's range insert, and overlaps
  # inside std::string's inserts at -O3, that cannot happen (its bugs 105651,
  # 107852 and 105329); the sanitizer build checks bounds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
  endif()
endfunction()

# pixhaul_library(<target> SOURCES ... [DEPS ...]): one area, one library.
function(pixhaul_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  pixhaul_warnings(${target})
endfunction()

# pixhaul_test(<target> DIR <folder under tests/> DEPS ... [TIMEOUT seconds]): one test
# executable per layer, built from every *.cpp below the folder; each test may run for
# TIMEOUT seconds (120 by default).
function(pixhaul_test target)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  pixhaul_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${target})
endfunction()

# pixhaul_bench(<target> SOURCES ... DEPS ...)
function(pixhaul_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  pixhaul_warnings(${target})
endfunction()
