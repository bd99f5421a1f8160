// Files a program removes when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends it:
// the temporary file a replacement writes before it is renamed into place,
// so an interrupted run leaves the old file as it was and nothing beside it.
#pragma once

namespace KalvOs {

// Puts the handlers in place; a signal the program was started ignoring
// stays ignored. Called first in main, before any library can put its own
// in place: a library that keeps the handler it replaces and hands the
// signal back to it (the OpenCL driver's compiler does) then still reaches
// ours, where one installed after it would be displaced. The handler
// removes the files, then the signal ends the program as it would have.
// Only the first call does anything.
void InstallInterruptCleanup();

// Registers `path` to be removed if one of those signals ends the program,
// and returns a slot to hand to ForgetOnInterrupt; -1 when the path is too
// long or every slot is taken (the file is then removed only on the
// program's own paths). Installs the handlers if main did not.
// Register before the file exists, and forget it only once its name is
// gone (renamed or removed), so no moment leaves it behind.
int RemoveOnInterrupt(const char* path);
void ForgetOnInterrupt(int slot);

}  // namespace KalvOs
