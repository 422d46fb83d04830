# brovi_library(name SOURCES... DEPS...): one library per folder, with its unit tests
# (files ending in _test.cpp) gathered into one test binary per folder.
function(brovi_library name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test\\.cpp|/main\\.cpp)$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${B_DEPS})
  if(BROVI_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} brovi_testkit GTest::gtest GTest::gmock)
    add_dependencies(${name}_tests brovi)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "BROVI_BIN=$<TARGET_FILE:brovi>")
  endif()
endfunction()
