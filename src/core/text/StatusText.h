#pragma once

#include <string>

#include "line/StatusCode.h"

namespace ks {

// The operator's text for a status code.
std::string StatusText(StatusCode code);

}  // namespace ks
