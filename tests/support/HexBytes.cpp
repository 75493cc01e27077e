/*
 * Converts between hex text and bytes for tests, and builds frames that end in their CRC.
 */
#include "HexBytes.h"

#include <cstdio>
#include <sstream>

#include "modbus/ModbusCrc.h"

namespace ks::test {

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> out;
    // Tokens end at any white space; one that doesn't start as a hex number makes stoul throw.
    std::string token;
    while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> WithCrc(const std::string& hex) {
    std::vector<std::uint8_t> frame = Hex(hex);
    // Taken before the frame grows, so the CRC covers the given bytes and not the two places it is
    // written to.
    const auto length = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), length);
    return frame;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Room for a space, two digits and the closing zero.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

}  // namespace ks::test
