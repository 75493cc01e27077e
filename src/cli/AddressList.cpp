/*
 * Turns the text of --address into numbers in the order written. The text is cut at its commas and
 * each item is read as a number or a range. The first fault ends the parse with an error and an
 * empty list, so a half-read list never gets out.
 */
#include "AddressList.h"

#include <algorithm>
#include <optional>

#include "NumberOptions.h"

namespace ks::cli {
namespace {

constexpr long HighestAddress = 254;

std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without a further comma the length is far too large, and substr cuts it to the rest of
        // the text.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

}  // namespace

AddressList ParseAddressList(const std::string& text) {
    const std::string malformed =
        "--address takes a number from 0 to 254 or a list such as "
        "1,3,5-9, not '" +
        text + "'";
    const std::vector<std::string> items = Items(text);
    AddressList list;
    for (const std::string& item : items) {
        const std::size_t dash = item.find('-');
        const std::optional<long> low =
            ParseBoundedInteger(item.substr(0, dash), 0, HighestAddress);
        // A single number is a range of one: "5" gives 5 to 5, "5-9" gives 5 to 9.
        const std::optional<long> high =
            dash == std::string::npos
                ? low
                : ParseBoundedInteger(item.substr(dash + 1), 0, HighestAddress);
        if (!low || !high) return {{}, malformed};
        if (*low > *high) return {{}, "--address: the range " + item + " runs backwards"};
        for (long address = *low; address <= *high; ++address) {
            const int a = static_cast<int>(address);
            // Refuses "0,3" and "0-4" but lets a lone "0" through.
            if (a == 0 && (items.size() > 1 || *high > *low)) {
                return {{},
                        "--address: 0 is the broadcast address, which reaches every instrument; "
                        "it cannot be part of a list"};
            }
            // Catches overlaps too: "3,1-5" fails when the range reaches 3.
            if (std::find(list.addresses.begin(), list.addresses.end(), a) !=
                list.addresses.end()) {
                return {{}, "--address: " + std::to_string(a) + " is given twice"};
            }
            list.addresses.push_back(a);
        }
    }
    return list;
}

}  // namespace ks::cli
