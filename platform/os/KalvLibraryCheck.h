// The check of a library file before it is handed to the dynamic loader.
#pragma once

#include <string>

namespace KalvOs {

// Whether the file at `path` may be handed to the dynamic loader: a regular
// file holding an ELF shared object for the machine this build is for, whose
// loadable segments lie inside the file (each at least as large in memory as
// in the file), and whose dynamic section (inside what a loadable segment
// maps from the file) ends and names a string table, a symbol table and a
// hash table that the loadable segments map from the file. Each library the
// file needs that its $ORIGIN run path finds beside it gets the same check.
//
// The loader maps what the headers promise and follows the dynamic section
// without bounds: touching a mapped page past the end of a file cut short
// kills the process with SIGBUS, and a dynamic section of zeros (a cut padded
// back to its length) with SIGSEGV. A file refused here is never mapped. On
// refusal `why` names the file (the damaged dependency, when it is one) and
// says what is wrong.
//
// It reads where things lie, not what the tables hold: of the string table
// only the names of the libraries needed and the run path; nothing of the
// symbol, hash or relocation tables' entries, nor the code and data. Damage
// there that keeps the file's length is not seen here.
bool CheckLoadableLibrary(const std::string& path, std::string& why);

}  // namespace KalvOs
