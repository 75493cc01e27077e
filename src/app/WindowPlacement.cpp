/*
 * Moves a window so that its frame, not just its content, is centred on its screen's full
 * geometry.
 */
#include "WindowPlacement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

namespace ks {

void CentreOnScreen(QWidget& window) {
    if (const QScreen* shownOn = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(shownOn->geometry().center());
        window.move(frame.topLeft());
    }
}

}  // namespace ks
