# The GPU-device paths of the After Effects plug-in (OpenCL, CUDA and
# Direct3D 12 on a device the host owns) and the plug-in's Direct3D 12
# shader resources.
find_package(OpenCL REQUIRED)

# RCDATA 30001-30008: per kernel a compiled-shader blob and its serialized
# root signature, generated from the HLSL texts at build time. An OBJECT
# library, so the resources land in the module that links it (the plug-in).
get_property(kalv_shader_dir GLOBAL PROPERTY KALV_SHADER_DIR)
set(kalv_dx_resources ${CMAKE_CURRENT_BINARY_DIR}/KalvDirectXResources.cpp)
add_custom_command(
  OUTPUT ${kalv_dx_resources}
  COMMAND kalv-d3d12-resources --output ${kalv_dx_resources}
          --kernel KalvPass1Kernel 30001 30002 ${kalv_shader_dir}/hlsl/KalvPass1Kernel.hlsl
          --kernel KalvPass2Kernel 30003 30004 ${kalv_shader_dir}/hlsl/KalvPass2Kernel.hlsl
          --kernel KalvHaloKernel 30005 30006 ${kalv_shader_dir}/hlsl/KalvHaloKernel.hlsl
          --kernel KalvPass3Kernel 30007 30008 ${kalv_shader_dir}/hlsl/KalvPass3Kernel.hlsl
  DEPENDS kalv-d3d12-resources kalv_kernel_shaders ${kalv_shader_dir}/shaders.stamp
  COMMENT "Generating the Direct3D 12 shader resources"
  VERBATIM)
add_library(kalv_ae_dx_resources OBJECT ${kalv_dx_resources})
target_include_directories(kalv_ae_dx_resources PRIVATE ${PROJECT_SOURCE_DIR})

# Set-up, set-down, the GPU smart render, the OpenCL and Direct3D 12
# dispatchers. Links no OpenCL binding and no CUDA seam binding: a module links
# exactly one of the two OpenCL bindings below, and one CUDA seam binding (the
# CUDA runtime's, or the fake device's in the test build).
add_library(kalv_ae_gpudevice STATIC
  DXContext.cpp
  DirectXPassRecorder.cpp
  DirectXPasses.cpp
  DirectXShaders.cpp
  GPUDeviceSetup.cpp
  OpenCLCallTable.cpp
  OpenCLDispatch.cpp
  OpenCLLogs.cpp
  SmartRenderGPU.cpp
  CudaGpuDevice.cpp)
target_include_directories(kalv_ae_gpudevice PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kalv_ae_gpudevice
  PUBLIC kalv_core kalv_aesdk kalv_ae_diag kalv_d3d12 kalv_win32 OpenCL::OpenCL kalv_ae_cuda
  PRIVATE kalv_os kalv_gpu kalv_kernel_opencl_text)

add_library(kalv_ae_opencl_shipping OBJECT OpenCLCallsShipping.cpp)
target_link_libraries(kalv_ae_opencl_shipping PUBLIC kalv_ae_gpudevice)
add_library(kalv_ae_opencl_switchable OBJECT OpenCLCallsSwitchable.cpp)
target_link_libraries(kalv_ae_opencl_switchable PUBLIC kalv_ae_gpudevice)
set_target_properties(kalv_ae_dx_resources kalv_ae_opencl_shipping kalv_ae_opencl_switchable PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
