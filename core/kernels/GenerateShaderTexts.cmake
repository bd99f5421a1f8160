# Generates the HLSL (one shader per kernel) and Metal texts of the kernel
# source and compile-checks each HLSL shader with glslangValidator's HLSL
# front end. Run as: cmake -DCC=... -DSRC_ROOT=... -DBOOST_INCLUDE=...
#   -DEMBED=... -DOUT_DIR=... [-DGLSLANG=...] [-DHLSL_CHECK_SKIP=k1;k2]
#   -DSTAMP=... -P GenerateShaderTexts.cmake
cmake_minimum_required(VERSION 3.25)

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
    file(REMOVE ${text})  # the kernel is not in the source yet
    continue()
  endif()
  if(GLSLANG AND NOT k IN_LIST HLSL_CHECK_SKIP)
    execute_process(
      COMMAND ${GLSLANG} -D -V -e ${k} -S comp ${text} -o ${OUT_DIR}/hlsl/${k}.spv
      WORKING_DIRECTORY ${OUT_DIR}/hlsl
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "HLSL check of ${k} failed (${text}):\n${out}${err}")
    endif()
  endif()
endforeach()

kalv_preprocess(Kalvotype_Kernel.metal "" ${OUT_DIR}/Kalvotype_Kernel.metal
                ${SRC_ROOT}/platform/gpu/KalvKernelLangMetalPrologue.metal)
file(TOUCH ${STAMP})
