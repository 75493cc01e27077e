#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "time/DateTime.h"

namespace ks::cli {

// One flat JSON object, keys in the order they were added.
class JsonObject {
  public:
    JsonObject& Text(const std::string& key, const std::string& value);
    JsonObject& Number(const std::string& key, double value, int decimals);
    JsonObject& Integer(const std::string& key, long long value);
    JsonObject& Boolean(const std::string& key, bool value);
    JsonObject& Null(const std::string& key);
    // A local time with its zone's offset from UTC: "2026-12-17T09:59:36.046+03:00", so that a
    // reader elsewhere, or a log kept across a change of the clocks, places it without guessing.
    JsonObject& Time(const std::string& key, TDateTime local);
    // A member given as JSON already.
    JsonObject& Raw(const std::string& key, std::string json);

    std::string ToString() const;

  private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// A JSON string literal, quotes included. JSON text is UTF-8, and a path on this system is any
// bytes: each byte that does not begin a valid UTF-8 sequence becomes U+FFFD (\ufffd), so the
// output stays valid JSON whatever a device or folder is called.
std::string JsonString(const std::string& text);

}  // namespace ks::cli
