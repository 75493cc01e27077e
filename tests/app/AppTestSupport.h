#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "AppConfigHome.h"
#include "StandardErrorCapture.h"

class QWidget;

namespace ks::test {

// An answer that presses Enter on the dialog instead of clicking one of its buttons.
inline const QString PressEnter = QStringLiteral("<Enter>");

// One modal dialog as the operator saw it.
struct SeenDialog {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;                       // the answers it offers
    QString defaultButton;                     // the one Enter picks
    QString detail;                            // its detailed text, shown on request
    Qt::CursorShape cursor = Qt::ArrowCursor;  // over the dialog
    QString probe;                             // what the test's probe read while the dialog was up
    bool tookInput = false;                    // the answer closed it
};

// Answers the modal dialogs that come up, in order, as a person would: clicks the button with
// the given caption, or presses Enter for `PressEnter`. A dialog that the answer does not close,
// or one nobody expected, is recorded and closed so that the test goes on.
class DialogAnswerer {
  public:
    using Probe = std::function<QString()>;

    explicit DialogAnswerer(QStringList answers, Probe probe = {});
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // Answers for the dialogs after those already given.
    void AddAnswers(const QStringList& answers) { answers_ += answers; }

    const std::vector<SeenDialog>& Seen() const { return seen_; }
    QStringList Texts() const;

  private:
    void Poll();

    QTimer timer_;
    QStringList answers_;
    Probe probe_;
    std::vector<SeenDialog> seen_;
    QPointer<QWidget> answered_;
};

// The window is the active one and the keyboard focus is in it.
bool HasInputFocus(QWidget* window);

// The cursor the window system is told to show over the window.
Qt::CursorShape CursorOver(const QWidget* window);

}  // namespace ks::test
