// Reads a resource of the effect module as a host does. On Linux the module
// carries each resource in an ELF section named ".rsrc.<type>.<id>.<language>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KalvAeHost {

// False with a message when the file is no ELF module or has no such section.
bool ReadModuleResource(const std::string& path, const std::string& type, int id, int language,
                        std::vector<uint8_t>* bytes, std::string* error);

}  // namespace KalvAeHost
