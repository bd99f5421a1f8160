# kalv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable per area; every TEST becomes its own CTest case so
# the suite runs in parallel under `ctest -j`.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kalv_add_test name)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${KT_SOURCES})
  # Tests include shared test headers by their path from the top.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${KT_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 300)
endfunction()

# kalv_use_partial_kernel_libraries(<target>)
# Hands a test the kernel libraries of tests/gpu/fixtures that each lack one
# kernel (KALV_KERNELS_WITHOUT_PASS1, _PASS2, _HALO, _PASS3) or export none
# (KALV_KERNELS_WITHOUT_EVERY), as paths, and builds them first.
function(kalv_use_partial_kernel_libraries target)
  foreach(kernel IN ITEMS Pass1 Pass2 Halo Pass3 Every)
    string(TOUPPER ${kernel} upper)
    target_compile_definitions(${target} PRIVATE
      KALV_KERNELS_WITHOUT_${upper}="$<TARGET_FILE:kalv_kernels_without_${kernel}>")
    add_dependencies(${target} kalv_kernels_without_${kernel})
  endforeach()
endfunction()
