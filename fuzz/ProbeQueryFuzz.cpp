// The exporter's query reader, the one part of it that any client on the network reaches: a raw
// query string of any bytes is split, decoded and read, and whatever it gives back must be
// within the bounds it promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exporter/ProbeQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const auto params = ks::cli::exporter::SplitQuery(raw);
    if (!params) return 0;
    const auto read = ks::cli::exporter::ReadProbeQuery(*params);
    if (read.query) {
        if (read.query->target.empty() ||
            read.query->target.size() > ks::cli::exporter::LongestTarget) {
            __builtin_trap();
        }
        if (read.query->address < 1 || read.query->address > 254) __builtin_trap();
        for (const char c : read.query->target) {
            if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
        }
    } else if (read.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
