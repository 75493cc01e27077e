#pragma once

class QWidget;

namespace ks {

// Centres a window, frame included, on the screen it is shown on. The frame is known only once
// the window exists on the screen, so this belongs in the first show.
void CentreOnScreen(QWidget& window);

}  // namespace ks
