/* Plain preprocessor constants shared by the host code and every kernel
 * flavour: record sizes, the choice numbers the kernels receive and the
 * thresholds both sides must agree on. No types, no C++: any back end's
 * preprocessor can take this file. */
#ifndef KALVOTYPE_CONSTANTS_H
#define KALVOTYPE_CONSTANTS_H

/* Record sizes in bytes. */
#define KALV_KERNEL_PARAMS_SIZE 640
#define KALV_PASS1_ARGS_SIZE 176
#define KALV_PASS2_ARGS_SIZE 192
#define KALV_PASS3_ARGS_SIZE 396
#define KALV_HALO_VALUES_SIZE 32

/* Numberings of the parameter core. */
#define KALV_PARAM_ID_COUNT 114
#define KALV_PRESET_SLOT_COUNT 88
#define KALV_PRESET_SLOT_NONE 88
#define KALV_CATALOG_ROW_COUNT 152
#define KALV_CATALOG_ROW_NONE 152

/* Threads per dispatch group on each axis. */
#define KALV_GROUP_SIZE 16

/* hostPixelLayout: channel order of host pixels. */
#define KALV_HOST_LAYOUT_BGRA 1
#define KALV_HOST_LAYOUT_RGBA 2

/* The halo passes run, and Pass 3 reads their output, only above this radius
 * and intensity (strictly). */
#define KALV_HALO_EPSILON 0.001f

/* screenType (1-based). */
#define KALV_SCREEN_VORONOI 1
#define KALV_SCREEN_BAYER 2
#define KALV_SCREEN_BLUENOISE 3
#define KALV_SCREEN_LINE 4
#define KALV_SCREEN_STIPPLED 5
#define KALV_SCREEN_ATKINSON 6
#define KALV_SCREEN_FLOYD 7

/* dotShape (1-based). */
#define KALV_DOT_CIRCLE 1
#define KALV_DOT_ELLIPSE 2
#define KALV_DOT_DIAMOND 3
#define KALV_DOT_SQUARE 4

/* colorMode (1-based). */
#define KALV_COLOR_MODE_CMYK 1
#define KALV_COLOR_MODE_SPOT 2

/* spotSeparationMode (1-based). */
#define KALV_SPOT_SEPARATION_GREEDY 1
#define KALV_SPOT_SEPARATION_BALANCED 2

/* lineArtPlate (1-based). */
#define KALV_LINE_ART_OFF 1
#define KALV_LINE_ART_BLACK 2
#define KALV_LINE_ART_PLATE1 3
#define KALV_LINE_ART_PLATE2 4
#define KALV_LINE_ART_PLATE3 5
#define KALV_LINE_ART_PLATE4 6

/* overprintMode (1-based). */
#define KALV_OVERPRINT_MULTIPLY 1
#define KALV_OVERPRINT_BEER_LAMBERT 2

/* colorSpaceMode (1-based). */
#define KALV_COLOR_SPACE_PASSTHROUGH 1
#define KALV_COLOR_SPACE_LINEAR 2

/* proofMode (1-based). */
#define KALV_PROOF_OFF 1
#define KALV_PROOF_DOT_MASK 2
#define KALV_PROOF_CYAN 3
#define KALV_PROOF_MAGENTA 4
#define KALV_PROOF_YELLOW 5
#define KALV_PROOF_BLACK 6
#define KALV_PROOF_GRID 7

/* paperType (1-based). */
#define KALV_PAPER_CUSTOM 1
#define KALV_PAPER_NEWSPRINT 2
#define KALV_PAPER_COTTON_RAG 3
#define KALV_PAPER_KRAFT 4
#define KALV_PAPER_PAPYRUS 5
#define KALV_PAPER_SMOOTH_COATED 6

/* backgroundMode (1-based). */
#define KALV_BACKGROUND_PAPER 1
#define KALV_BACKGROUND_TRANSPARENT 2
#define KALV_BACKGROUND_ORIGINAL 3

/* quality (0-based in the kernels). */
#define KALV_QUALITY_LOW 0
#define KALV_QUALITY_MEDIUM 1
#define KALV_QUALITY_HIGH 2
#define KALV_QUALITY_ULTRA 3

/* softProof (0-based in the kernels, 0 = off). */
#define KALV_SOFT_PROOF_OFF 0
#define KALV_SOFT_PROOF_NEWSPRINT 1
#define KALV_SOFT_PROOF_BOND_OFFICE 2
#define KALV_SOFT_PROOF_ART_MATTE 3
#define KALV_SOFT_PROOF_RECYCLED 4
#define KALV_SOFT_PROOF_GLOSSY 5

/* Radians to degrees: the float nearest to 180/pi. */
#define KALV_RAD_TO_DEG 57.2957763671875f

#endif /* KALVOTYPE_CONSTANTS_H */
