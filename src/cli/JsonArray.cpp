/*
 * Joins ready-made JSON members into an array, with a comma after each but the last; none give [].
 */
#include "JsonArray.h"

namespace ks::cli {

std::string JsonArray(const std::vector<std::string>& members) {
    if (members.empty()) return "[]";
    std::string json = "[\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        json += "  " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    }
    return json + "]";
}

}  // namespace ks::cli
