#pragma once

#include <string>
#include <vector>

namespace ks::cli {

struct AddressList {
    std::vector<int> addresses;  // in the order given
    std::string error;           // what is wrong, when the text is no list
};

// What --address takes: one address 0..254, or a list of addresses 1..254 and ranges such as
// "1,3,5-9", each address once. The broadcast address 0 reaches every instrument at once, so it
// stands alone.
AddressList ParseAddressList(const std::string& text);

}  // namespace ks::cli
