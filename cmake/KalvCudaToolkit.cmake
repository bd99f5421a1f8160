# The CUDA toolkit, found once for the whole tree: nvcc builds the CUDA flavour
# of the kernels, and the staged CUDA renderer and the fake CUDA device compile
# against its headers (CUDAToolkit_INCLUDE_DIRS, CUDA::cudart). Required:
# Kalvotype.aex renders through CUDA, and its test build runs the same renderer
# on the fake CUDA device.
#
# nvcc is found by tools/find-nvcc.sh, the lookup set-up uses too, so both
# name the same compiler (on PATH, then $CUDA_PATH/bin, then
# /usr/local/cuda/bin) and the same toolkit: the one the compiler's folder is
# the bin of, or the one its symbolic link leads into (that compiler is then
# the one the build runs). -DKALV_NVCC=PATH names one instead; it must be an
# executable file, checked here rather than at the first CUDA file of the
# build. Either way the cache holds an absolute path.
set(kalv_nvcc_named "${KALV_NVCC}")  # none: look it up
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/find-nvcc.sh --toolkit ${kalv_nvcc_named}
                OUTPUT_VARIABLE kalv_nvcc_found RESULT_VARIABLE kalv_nvcc_status)
# Two lines: the compiler, then its toolkit's folder (empty for a compiler in
# none, such as a wrapper script: FindCUDAToolkit asks it for its toolkit).
string(REGEX MATCH "^([^\n]+)\n([^\n]*)\n$" kalv_nvcc_lines "${kalv_nvcc_found}")
if(NOT kalv_nvcc_status EQUAL 0 OR NOT kalv_nvcc_lines)
  if(kalv_nvcc_named)
    message(FATAL_ERROR "KALV_NVCC is \"${kalv_nvcc_named}\", which is not an executable file. Name the "
            "CUDA compiler (nvcc) with -DKALV_NVCC=PATH, or remove the setting (-UKALV_NVCC) to look for "
            "it on PATH, in $CUDA_PATH/bin and in /usr/local/cuda/bin.")
  endif()
  message(FATAL_ERROR "The CUDA toolkit was not found: the build needs nvcc, looked for on PATH, "
          "in $CUDA_PATH/bin and in /usr/local/cuda/bin. Install the CUDA toolkit (tools/setup.sh "
          "cannot: Debian's main archive has none) or put its bin folder on PATH.")
endif()
set(kalv_cuda_root "${CMAKE_MATCH_2}")
set(KALV_NVCC "${CMAKE_MATCH_1}" CACHE FILEPATH "The CUDA compiler" FORCE)

# FindCUDAToolkit caches what it finds (the compiler, the bin folder, the
# runtime and every other library) and keeps it on the next configure: for
# another compiler, or another toolkit behind it, it must all be found again,
# or one build mixes two toolkits.
set(kalv_cuda_found_for "${KALV_NVCC} in [${kalv_cuda_root}]")
if(NOT "${KALV_CUDA_TOOLKIT_FOUND_FOR}" STREQUAL kalv_cuda_found_for)
  if(DEFINED KALV_CUDA_TOOLKIT_FOUND_FOR)
    message(STATUS "The CUDA compiler or its toolkit changed: finding the toolkit again for ${kalv_cuda_found_for}")
  endif()
  get_cmake_property(kalv_cached CACHE_VARIABLES)
  foreach(entry IN LISTS kalv_cached)
    if(entry MATCHES "^(CUDAToolkit_.+|CUDA_CUDART|CUDA_.+_LIBRARY|FIND_PACKAGE_MESSAGE_DETAILS_CUDAToolkit)$"
       AND NOT entry STREQUAL "CUDAToolkit_ROOT")  # the user's, not found
      unset(${entry} CACHE)
    endif()
  endforeach()
endif()
# FindCUDAToolkit takes this compiler and asks it for its toolkit rather than
# looking for nvcc itself, which could find another one.
set(CUDAToolkit_NVCC_EXECUTABLE "${KALV_NVCC}" CACHE FILEPATH "The CUDA compiler (KALV_NVCC)" FORCE)
if(kalv_cuda_root)
  set(CUDAToolkit_ROOT "${kalv_cuda_root}")
endif()
find_package(CUDAToolkit REQUIRED)
set(KALV_CUDA_TOOLKIT_FOUND_FOR "${kalv_cuda_found_for}" CACHE INTERNAL
    "The compiler and toolkit the CUDAToolkit entries were found for")
