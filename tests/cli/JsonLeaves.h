#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ks::test {

// `text` read by python3's json module, strictly (no NaN or Infinity, nothing after the value),
// and flattened to its leaves: {"ports": [{"exists": true}]} gives "ports.0.exists" -> "true",
// each value as JSON text (UTF-8, not \u escapes). With `perLine`, every line is a document of its own and its leaves
// begin with the line's index. Nothing when the text is no JSON.
std::optional<std::map<std::string, std::string>> JsonLeaves(const std::string& text,
                                                             bool perLine = false);

// Every number of `key` in a JSON text, in order, read off the text as the program wrote it.
std::vector<double> JsonNumbers(const std::string& text, const std::string& key);

}  // namespace ks::test
