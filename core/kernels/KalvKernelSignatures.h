// The one declaration of every kernel's buffers and value fields.
//
// Each signature is a 6-tuple:
//   (ValueRecord, HostBlock, CudaLauncher, CudaBufferRecord, BUFFERS, FIELDS)
// BUFFERS is a sequence of (IN|OUT, name) in binding order (sources first);
// FIELDS is a sequence of (type, name) in value-block order, type one of
// float4, int, uint, float. From this the layer generates, per flavour, the
// value record, the entry point, the binding order, the CUDA launcher, the
// host field tables used by the OpenCL back end and the layout checks against
// the host blocks. Changing an order here changes it everywhere at once.
//
// Pure preprocessor data: host code may include this file without the layer.
#ifndef KALV_KERNEL_SIGNATURES_H
#define KALV_KERNEL_SIGNATURES_H

#define KALV_PASS1_BUFFERS ((IN, inSrc))((OUT, outDst))
#define KALV_PASS1_FIELDS \
  ((float4, spotInk0))((float4, spotInk1))((float4, spotInk2))((float4, spotInk3)) \
  ((int, inSrcPitch))((int, inDstPitch))((int, in16f)) \
  ((uint, inWidth))((uint, inHeight)) \
  ((float, brightness))((float, contrast))((float, hueDeg))((float, saturation)) \
  ((float, valueDelta))((float, gamma))((float, enrichDarkTones)) \
  ((int, colorMode))((int, spotPlateCount)) \
  ((float, magZoom))((float, magCenterX))((float, magCenterY)) \
  ((int, colorSpaceMode))((int, spotSeparationMode))((int, lineArtPlate)) \
  ((float, lineArtThreshold))((float, lineArtStrength)) \
  ((int, hostPixelLayout)) \
  ((uint, inFullWidth))((uint, inFullHeight)) \
  ((int, inOutputOriginX))((int, inOutputOriginY))((int, inSrcBasePixel))
#define KALV_PASS1_SIGNATURE \
  (KalvPass1KernelValues, KalvPass1Args, LaunchCudaPass1, KalvCudaPass1Buffers, \
   KALV_PASS1_BUFFERS, KALV_PASS1_FIELDS)

#define KALV_PASS2_BUFFERS ((IN, inSrc))((OUT, outDst))
#define KALV_PASS2_FIELDS \
  ((int, inSrcPitch))((int, inDstPitch))((int, in16f)) \
  ((uint, inWidth))((uint, inHeight)) \
  ((float, scale))((int, dotShape))((float, halftoneIntensity))((float, softness)) \
  ((float, distortion))((float, halftoneAspect))((float, dotSmoothness)) \
  ((int, screenType))((float, specksAmount))((float, specksSize))((int, quality)) \
  ((float, drumAnimW)) \
  ((float, angleC))((float, angleM))((float, angleY))((float, angleK)) \
  ((float, offCX))((float, offCY))((float, offMX))((float, offMY)) \
  ((float, offYX))((float, offYY))((float, offKX))((float, offKY)) \
  ((float, rotC))((float, rotM))((float, rotY))((float, rotK)) \
  ((float, skewC))((float, skewM))((float, skewY))((float, skewK)) \
  ((float, factorC))((float, factorM))((float, factorY))((float, factorK)) \
  ((float, magZoom))((float, magCenterX))((float, magCenterY)) \
  ((uint, inFullWidth))((uint, inFullHeight)) \
  ((int, inOutputOriginX))((int, inOutputOriginY))
#define KALV_PASS2_SIGNATURE \
  (KalvPass2KernelValues, KalvPass2Args, LaunchCudaPass2, KalvCudaPass2Buffers, \
   KALV_PASS2_BUFFERS, KALV_PASS2_FIELDS)

#define KALV_HALO_BUFFERS ((IN, inSrc))((OUT, outDst))
#define KALV_HALO_FIELDS \
  ((int, inSrcPitch))((int, inDstPitch))((int, in16f)) \
  ((uint, inWidth))((uint, inHeight)) \
  ((float, directionX))((float, directionY))((float, haloRadius))
#define KALV_HALO_SIGNATURE \
  (KalvHaloKernelValues, KalvHaloKernelValues, LaunchCudaHalo, KalvCudaHaloBuffers, \
   KALV_HALO_BUFFERS, KALV_HALO_FIELDS)

#define KALV_PASS3_BUFFERS ((IN, inSrc))((IN, inOriginal))((IN, inHaloBlur))((OUT, outDst))
#define KALV_PASS3_FIELDS \
  ((int, inSrcPitch))((int, inOrigPitch))((int, inHaloPitch))((int, inDstPitch)) \
  ((int, in16f))((uint, inWidth))((uint, inHeight)) \
  ((float, inkCx))((float, inkCy))((float, inkCz)) \
  ((float, inkMx))((float, inkMy))((float, inkMz)) \
  ((float, inkYx))((float, inkYy))((float, inkYz)) \
  ((float, inkKx))((float, inkKy))((float, inkKz)) \
  ((float, inkIntensity))((float, multiplyK))((float, inkColorFactor)) \
  ((float, paperColorX))((float, paperColorY))((float, paperColorZ)) \
  ((float, paperStructure))((float, paperScale))((float, paperCrumpling)) \
  ((float, paperTone))((float, paperToneR))((float, paperToneG))((float, paperToneB)) \
  ((float, inkFade))((float, fadeDirRad))((float, colorInconsistency)) \
  ((float, specksSize))((float, darkSpecks))((float, dotGain)) \
  ((float, rollerAmount))((float, rollerFreq))((float, rollerAngleRad)) \
  ((int, overprintMode)) \
  ((float, inkOpacityC))((float, inkOpacityM))((float, inkOpacityY))((float, inkOpacityK)) \
  ((float, tacLimit))((float, inkPool))((float, haloRadius))((float, haloIntensity)) \
  ((float, ghostOffsetX))((float, ghostOffsetY))((float, ghostOpacity)) \
  ((float, reticulation))((float, reticulationScale))((float, showThrough)) \
  ((float, drumAnimW)) \
  ((float, plateMaskC))((float, plateMaskM))((float, plateMaskY))((float, plateMaskK)) \
  ((float, lightIntensity))((float, lightAngleRad))((float, lightElevation)) \
  ((float, ambientLight))((float, threePointLighting))((float, outputGamma)) \
  ((int, quality))((float, magZoom))((float, magCenterX))((float, magCenterY)) \
  ((int, proofMode))((int, paperType))((int, colorSpaceMode)) \
  ((float, inkCurveC))((float, inkCurveM))((float, inkCurveY))((float, inkCurveK)) \
  ((int, impressions))((float, impressionJitter))((int, cbSim))((int, softProof)) \
  ((int, negativeOutput))((int, reversePrint))((float, inkDrift))((float, frameTimeSec)) \
  ((int, backgroundMode))((int, reserved0))((int, hostPixelLayout)) \
  ((uint, inFullWidth))((uint, inFullHeight)) \
  ((int, inOutputOriginX))((int, inOutputOriginY)) \
  ((int, inOrigBasePixel))((int, inDstBasePixel)) \
  ((int, inInputOriginX))((int, inInputOriginY)) \
  ((uint, inOutputWindowWidth))((uint, inOutputWindowHeight))
#define KALV_PASS3_SIGNATURE \
  (KalvPass3KernelValues, KalvPass3Args, LaunchCudaPass3, KalvCudaPass3Buffers, \
   KALV_PASS3_BUFFERS, KALV_PASS3_FIELDS)

// Every kernel the system knows, in pass order: (EntryName, SIGNATURE).
// Host tables and generated products iterate this list.
#define KALV_ALL_KERNELS \
  ((KalvPass1Kernel, KALV_PASS1_SIGNATURE)) \
  ((KalvPass2Kernel, KALV_PASS2_SIGNATURE)) \
  ((KalvHaloKernel, KALV_HALO_SIGNATURE)) \
  ((KalvPass3Kernel, KALV_PASS3_SIGNATURE))

#endif

// Inside kernel code the layer turns the declarations into value records
// (once, even when host headers pulled in the data above first).
#if defined(KALV_DECLARE_VALUE_RECORD) && !defined(KALV_KERNEL_VALUE_RECORDS_DECLARED)
#define KALV_KERNEL_VALUE_RECORDS_DECLARED
KALV_DECLARE_VALUE_RECORD(KALV_PASS1_SIGNATURE)
KALV_DECLARE_VALUE_RECORD(KALV_PASS2_SIGNATURE)
KALV_DECLARE_VALUE_RECORD(KALV_HALO_SIGNATURE)
KALV_DECLARE_VALUE_RECORD(KALV_PASS3_SIGNATURE)
#endif
