// Files a program removes when SIGINT, SIGTERM or SIGHUP ends it: the
// temporary file a replacement writes before it is renamed into place, so
// an interrupted run leaves the old file as it was and nothing beside it.
#pragma once

namespace KalvOs {

// Registers `path` to be removed if one of those signals ends the program,
// and returns a slot to hand to ForgetOnInterrupt; -1 when the path is too
// long or every slot is taken (the file is then removed only on the
// program's own paths). The first registration installs the handlers; a
// signal the program was started ignoring stays ignored. The handler
// removes the files, then the signal ends the program as it would have.
// Register before the file exists, and forget it only once its name is
// gone (renamed or removed), so no moment leaves it behind.
int RemoveOnInterrupt(const char* path);
void ForgetOnInterrupt(int slot);

}  // namespace KalvOs
