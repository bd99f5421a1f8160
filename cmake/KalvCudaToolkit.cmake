# The CUDA toolkit, found once for the whole tree: nvcc builds the CUDA flavour
# of the kernels, and the staged CUDA renderer and the fake CUDA device compile
# against its headers (CUDAToolkit_INCLUDE_DIRS, CUDA::cudart). Required:
# Kalvotype.aex renders through CUDA, and its test build runs the same renderer
# on the fake CUDA device.
#
# nvcc is found by tools/find-nvcc.sh, the lookup set-up uses too, so both
# name the same compiler (on PATH, then $CUDA_PATH/bin, then
# /usr/local/cuda/bin). -DKALV_NVCC=PATH names one instead; it must be an
# executable file, checked here rather than at the first CUDA file of the
# build. Either way the cache holds an absolute path.
set(kalv_nvcc_named "${KALV_NVCC}")  # none: look it up
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tools/find-nvcc.sh ${kalv_nvcc_named}
                OUTPUT_VARIABLE kalv_nvcc_found OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE kalv_nvcc_status)
if(NOT kalv_nvcc_status EQUAL 0 OR kalv_nvcc_found STREQUAL "")
  if(kalv_nvcc_named)
    message(FATAL_ERROR "KALV_NVCC is \"${kalv_nvcc_named}\", which is not an executable file. Name the "
            "CUDA compiler (nvcc) with -DKALV_NVCC=PATH, or remove the setting (-UKALV_NVCC) to look for "
            "it on PATH, in $CUDA_PATH/bin and in /usr/local/cuda/bin.")
  endif()
  message(FATAL_ERROR "The CUDA toolkit was not found: the build needs nvcc, looked for on PATH, "
          "in $CUDA_PATH/bin and in /usr/local/cuda/bin. Install the CUDA toolkit (tools/setup.sh "
          "cannot: Debian's main archive has none) or put its bin folder on PATH.")
endif()
set(KALV_NVCC "${kalv_nvcc_found}" CACHE FILEPATH "The CUDA compiler" FORCE)
get_filename_component(kalv_cuda_bin "${KALV_NVCC}" DIRECTORY)
get_filename_component(CUDAToolkit_ROOT "${kalv_cuda_bin}" DIRECTORY)
find_package(CUDAToolkit REQUIRED)
