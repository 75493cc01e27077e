#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace ks {

// A window's busy state as the operator meets it. While busy the window is disabled and shows
// the wait cursor, and its dialogs keep their own normal one. On the way out the window is
// enabled, and giving it the focus gives it to the control that had the focus when the busy
// state began, so that Space or Enter repeats what was just done.
class BusyWindow : public QObject {
  public:
    explicit BusyWindow(QWidget& window);

    void Enter();
    void Leave();
    // Activates the window and focuses the control remembered on entering, or else the one
    // the window would focus anyway.
    void Focus();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    bool busy_ = false;
    QPointer<QWidget> focused_;        // the control that had the focus on entering
    QPointer<QWindow> showingCursor_;  // the native window that shows the wait cursor
};

}  // namespace ks
