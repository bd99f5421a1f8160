// Proof-coordinate arithmetic shared by the kernels and the host code.
//
// This header is read in two worlds. The kernel helpers include it with
// KALV_PROOF_COORDS_IN_KERNEL defined, inside the kernel source, where the
// portability layer supplies KALV_FN (and, in the C++ build, the kernel
// namespace). Plain C++ host code includes it on its own and gets an inline
// function at global scope. Each world has its own include guard, so a
// translation unit may include both without losing either definition.
// Scalars and C99 expressions only, so every kernel dialect accepts it.

#if defined(KALV_PROOF_COORDS_IN_KERNEL)
#ifndef KALVOTYPE_PROOF_COORDS_KERNEL_H
#define KALVOTYPE_PROOF_COORDS_KERNEL_H
#define KALV_PROOF_COORDS_DEFINE 1
#define KALV_PROOF_COORDS_FN KALV_FN
#endif
#else
#ifndef KALVOTYPE_PROOF_COORDS_HOST_H
#define KALVOTYPE_PROOF_COORDS_HOST_H
#define KALV_PROOF_COORDS_DEFINE 1
#if defined(__CUDACC__)
#define KALV_PROOF_COORDS_FN __host__ __device__ __forceinline__
#else
#define KALV_PROOF_COORDS_FN inline
#endif
#endif
#endif

#if defined(KALV_PROOF_COORDS_DEFINE)

// Shifts a proof coordinate by the local crumple height: a height of 0.5 is
// the flat sheet; at full crumpling the shift reaches +/-0.01 of the frame.
KALV_PROOF_COORDS_FN float KalvApplyProofCrumpleCoordinate(float baseCoordinate, float crumpleHeight,
                                                           float paperCrumpling)
{
    return baseCoordinate + (crumpleHeight - 0.5f) * paperCrumpling * 0.02f;
}

#undef KALV_PROOF_COORDS_FN
#undef KALV_PROOF_COORDS_DEFINE
#endif
