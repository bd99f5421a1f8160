# The CUDA toolkit, found once for the whole tree: nvcc builds the CUDA flavour
# of the kernels, and the staged CUDA renderer and the fake CUDA device compile
# against its headers (CUDAToolkit_INCLUDE_DIRS, CUDA::cudart). Required:
# Kalvotype.aex renders through CUDA, and its test build runs the same renderer
# on the fake CUDA device.
find_program(KALV_NVCC nvcc HINTS /usr/local/cuda/bin ENV CUDA_PATH PATH_SUFFIXES bin)
if(NOT KALV_NVCC)
  message(FATAL_ERROR "The CUDA toolkit was not found: the build needs nvcc, looked for on PATH, "
          "in /usr/local/cuda/bin and in $CUDA_PATH/bin. Install the CUDA toolkit (tools/setup.sh "
          "cannot: Debian's main archive has none) or put its bin folder on PATH.")
endif()
get_filename_component(kalv_cuda_bin ${KALV_NVCC} DIRECTORY)
get_filename_component(CUDAToolkit_ROOT ${kalv_cuda_bin} DIRECTORY)
find_package(CUDAToolkit REQUIRED)
