// The binary of the test bundle: nothing of its own. It carries the Metal
// back end (linked whole), as a plug-in bundle does, so the back end finds
// its kernel library through this image's path.
extern "C" __attribute__((visibility("default"))) int KalvMetalTestBundleVersion() { return 1; }
