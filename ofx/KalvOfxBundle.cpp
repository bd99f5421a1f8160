// The bundle's own translation unit is empty: the plug-in code comes whole
// from the static library, and the export map keeps only the two OpenFX
// entry points visible.
