#pragma once

#include <QFont>

namespace ks {

// The window-definition font: "MS Sans Serif" where the machine has it, else the closest sans
// font; the size is in pixels, so it does not follow the screen's DPI.
QFont SansSerifFont(int pixelSize, bool bold);

}  // namespace ks
