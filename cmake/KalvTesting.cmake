# kalv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable per area; every TEST becomes its own CTest case so
# the suite runs in parallel under `ctest -j`.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kalv_add_test name)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${KT_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 300)
endfunction()
