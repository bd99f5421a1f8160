# Generates the HLSL (one shader per kernel) and Metal texts of the kernel
# source and compile-checks each HLSL shader with glslangValidator's HLSL
# front end. A kernel missing from either text fails the build. Run as:
#   cmake -DCC=... -DSRC_ROOT=... -DBOOST_INCLUDE=... -DEMBED=... -DOUT_DIR=...
#   -DGLSLANG=... -DSTAMP=... -P GenerateShaderTexts.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT GLSLANG)
  message(FATAL_ERROR "GLSLANG must name glslangValidator, which checks every HLSL shader")
endif()
set(kernels KalvPass1Kernel KalvPass2Kernel KalvHaloKernel KalvPass3Kernel)
file(MAKE_DIRECTORY ${OUT_DIR}/hlsl)

function(kalv_preprocess flavour_file defines out_text prologue)
  execute_process(
    COMMAND ${CC} -E -x c -std=c99 -I${SRC_ROOT} -I${BOOST_INCLUDE} ${defines}
            ${SRC_ROOT}/core/kernels/${flavour_file} -o ${out_text}.i
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "preprocessing ${flavour_file} failed:\n${err}")
  endif()
  set(extra)
  if(prologue)
    set(extra --prologue ${prologue})
  endif()
  execute_process(
    COMMAND ${EMBED} --input ${out_text}.i --text-output ${out_text} --strip-prefix ${SRC_ROOT}/ ${extra}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "writing ${out_text} failed:\n${err}")
  endif()
  file(REMOVE ${out_text}.i)
endfunction()

foreach(k IN LISTS kernels)
  set(text ${OUT_DIR}/hlsl/${k}.hlsl)
  kalv_preprocess(Kalvotype_Kernel.hlsl "-DKALV_HLSL_ENTRY_${k}=()" ${text} "")
  file(READ ${text} body)
  string(FIND "${body}" "void ${k}(" at)
  if(at EQUAL -1)
    file(REMOVE ${text})
    message(FATAL_ERROR "the HLSL text has no entry ${k}: the kernel source must define every kernel")
  endif()
  execute_process(
    COMMAND ${GLSLANG} -D -V -e ${k} -S comp ${text} -o ${OUT_DIR}/hlsl/${k}.spv
    WORKING_DIRECTORY ${OUT_DIR}/hlsl
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "HLSL check of ${k} failed (${text}):\n${out}${err}")
  endif()
endforeach()

set(metal_text ${OUT_DIR}/Kalvotype_Kernel.metal)
kalv_preprocess(Kalvotype_Kernel.metal "" ${metal_text}
                ${SRC_ROOT}/platform/gpu/KalvKernelLangMetalPrologue.metal)
file(READ ${metal_text} body)
foreach(k IN LISTS kernels)
  string(FIND "${body}" "kernel void ${k}(" at)
  if(at EQUAL -1)
    file(REMOVE ${metal_text})
    message(FATAL_ERROR "the Metal text has no entry ${k}: the kernel source must define every kernel")
  endif()
endforeach()
file(TOUCH ${STAMP})
