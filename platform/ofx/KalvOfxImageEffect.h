/* The OpenFX image effect API: the image effect suite, version 1, its
 * handles, actions, contexts, clip and image properties, pixel depths and
 * components, and the GPU render properties. */
#ifndef KALV_OFX_IMAGE_EFFECT_H
#define KALV_OFX_IMAGE_EFFECT_H

#include <stddef.h>

#include "platform/ofx/KalvOfxCore.h"
#include "platform/ofx/KalvOfxParamSuite.h"

/* Together with kOfxImageEffectPluginApiVersion, this goes into the pluginApi and apiVersion
   fields of OfxPlugin. */
#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1
/* Name passed to OfxHost::fetchSuite with version 1 to obtain an OfxImageEffectSuiteV1. */
#define kOfxImageEffectSuite "OfxImageEffectSuite"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles like OfxPropertySetHandle; only the host knows what they point to. */
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

/* A table of function pointers filled in by the host; the member order is the binary interface, so
   reordering or inserting members breaks any real host. */
typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  /* clipDefine declares a clip on an effect descriptor and returns the property set that describes
     it; clipGetHandle looks up a clip by name on an instance. */
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  /* An image obtained here is a property set that must be handed back through clipReleaseImage
     once the plug-in is done with it. */
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  /* Returns an int rather than OfxStatus: nonzero asks a running render to stop early. */
  int (*abort)(OfxImageEffectHandle imageEffect);
  /* Memory from imageMemoryAlloc is reached through imageMemoryLock, which yields the pointer, and
     is given back with imageMemoryUnlock and imageMemoryFree. */
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

#ifdef __cplusplus
}
#endif

/* Image effect actions. */
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
/* Image effect actions passed as the action argument of mainEntry, alongside the generic ones in
   KalvOfxCore.h. */
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"

/* Contexts. */
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
/* Values of kOfxImageEffectPropContext and entries of kOfxImageEffectPropSupportedContexts; a
   filter uses the Source and Output clips named below. */
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

/* Effect description properties. */
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
/* Property whose value is one of the three render thread-safety strings that follow. */
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"

/* Render arguments and images. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
/* The render window is an integer rectangle in pixels, and the render scale is a pair of doubles. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImagePropData "OfxImagePropData"
/* Bounds give the pixels actually held at kOfxImagePropData; row bytes give the byte step from one
   row to the next and may be negative for bottom-up storage. */
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"

/* Pixel depths and components. */
#define kOfxBitDepthNone "OfxBitDepthNone"
/* Values of kOfxImageEffectPropPixelDepth and entries of kOfxImageEffectPropSupportedPixelDepths;
   byte, short, half and float mean 8, 16, 16 and 32 bits per channel. */
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageComponentNone "OfxImageComponentNone"
/* Values of kOfxImageEffectPropComponents; RGBA carries four channels per pixel, RGB three and
   Alpha one. */
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

/* Clip names every filter declares. */
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectOutputClipName "Output"

/* GPU rendering: what the effect supports and what a render request enables.
 * Support flags are the strings "false", "true" or "needed". */
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
/* Render arguments telling the effect which GPU API, if any, this render uses. */
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"
/* With Metal enabled, this property carries the host's command queue, which the effect's work goes
   to. */
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"

/* Not part of the standard, but answered by some hosts in place of
 * kOfxImagePropRowBytes; the plug-in reads it as a fallback. */
#define kKalvOfxImageEffectPropRowBytes "OfxImageEffectPropRowBytes"

#endif
