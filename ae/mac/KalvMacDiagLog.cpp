/*
 * Lists the macOS diagnostic-log folders, TMPDIR first and then two under HOME, each ending in the
 * separator, and hands them out with two false flags as the macOS log form.
 */
#include "ae/mac/KalvMacDiagLog.h"

#include "platform/os/KalvOs.h"

namespace {

std::string WithSeparator(std::string folder) {
  // Appends the separator only when it is missing: "/tmp" becomes "/tmp/", while "/tmp/" stays as
  // it is.
  if (folder.empty() || folder.back() != KalvOs::kPathSeparator) folder.push_back(KalvOs::kPathSeparator);
  return folder;
}

const KalvDiagLogForm kMacForm{MacDiagLogFolders, false, false};

}  // namespace

std::vector<std::string> MacDiagLogFolders() {
  std::vector<std::string> folders;
  const std::string temp = KalvOs::EnvValue("TMPDIR");
  if (!temp.empty()) folders.push_back(WithSeparator(temp));
  const std::string home = KalvOs::EnvValue("HOME");
  if (!home.empty()) {
    folders.push_back(home + "/Library/Logs/");
    folders.push_back(home + "/");
  }
  return folders;
}

const KalvDiagLogForm& MacDiagLogForm() { return kMacForm; }
