#pragma once

#include <string>

namespace ks::sim {

enum class LinkResult { Linked, BadComNumber, RefusedNotPty, NoPortsFolder, Failed };

// Makes `linkPath` a symbolic link to `target`, creating its folders. An entry already there is
// replaced only when it is a link to a pseudo-terminal (/dev/pts/...): a link to a real device,
// a regular file or a folder is left alone and refused.
LinkResult MakePortLink(const std::string& linkPath, const std::string& target);

// Removes `linkPath` when it is still a link to `target`; somebody else's entry stays.
void RemovePortLink(const std::string& linkPath, const std::string& target);

// The ports-folder entry for COMn; empty unless n is 1..32.
std::string PortLinkPath(int comNumber);

}  // namespace ks::sim
