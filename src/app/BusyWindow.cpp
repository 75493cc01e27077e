#include "BusyWindow.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ks {

BusyWindow::BusyWindow(QWidget& window) : window_(window) {}

void BusyWindow::Enter() {
    if (busy_) return;
    busy_ = true;
    // Disabling the window takes the focus from its control for good, so remember which it was.
    focused_ = window_.focusWidget();
    window_.setEnabled(false);
    // Set after disabling, which gives the window the arrow.
    if (QWindow* native = window_.windowHandle()) {
        native->installEventFilter(this);
        native->setCursor(Qt::WaitCursor);
        showingCursor_ = native;
    }
}

void BusyWindow::Leave() {
    busy_ = false;
    if (showingCursor_) {
        showingCursor_->removeEventFilter(this);
        showingCursor_->unsetCursor();
        showingCursor_.clear();
    }
    // Enabled after the cursor is given back, so that the control under the pointer shows its own.
    window_.setEnabled(true);
}

void BusyWindow::Focus() {
    QWidget* control = focused_ ? focused_.data() : window_.focusWidget();
    focused_.clear();
    window_.activateWindow();
    if (control != nullptr) {
        control->setFocus();
    } else {
        window_.setFocus();
    }
}

bool BusyWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // Qt gives a disabled window the arrow each time the pointer enters it or crosses one of
        // its controls. Nothing in the busy window takes the pointer anyway, so it hears of the
        // pointer no more until the end, and the wait cursor stays.
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace ks
