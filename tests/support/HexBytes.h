#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks::test {

// Bytes from text such as "01 10 0E E0".
std::vector<std::uint8_t> Hex(const std::string& text);
std::string HexText(const std::vector<std::uint8_t>& bytes);
// Bytes from hex text with their Modbus CRC appended in wire order.
std::vector<std::uint8_t> WithCrc(const std::string& hex);

}  // namespace ks::test
