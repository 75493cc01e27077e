#pragma once

#include <string>
#include <vector>

namespace ks::cli {

// A JSON array of members given as JSON already, one to a line.
std::string JsonArray(const std::vector<std::string>& members);

}  // namespace ks::cli
