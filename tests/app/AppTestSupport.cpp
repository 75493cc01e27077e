/*
 * Lets a test get past modal dialogs: a timer keeps running in the dialog's own event loop while
 * the code that opened it waits, and each turn looks for a new dialog, records it, answers it and
 * closes it if need be. The two free functions report focus and cursor as the whole application
 * shows them.
 */
#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace ks::test {

DialogAnswerer::DialogAnswerer(QStringList answers, Probe probe)
    : answers_(std::move(answers)), probe_(std::move(probe)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

QStringList DialogAnswerer::Texts() const {
    QStringList texts;
    for (const SeenDialog& d : seen_) texts << d.text;
    return texts;
}

void DialogAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == answered_.data() || !modal->isVisible()) return;
    // Marked before any input is sent, so that a dialog still up at a later turn is not answered
    // twice. The QPointer turns null when the dialog is destroyed.
    answered_ = modal;

    SeenDialog seen;
    seen.title = modal->windowTitle();
    QAbstractButton* wanted = nullptr;
    // Each new dialog uses up one answer, even one that is no message box.
    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.detail = box->detailedText();
        if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons()) {
            // The box's own button that shows its detail is no answer to it.
            if (box->buttonRole(button) == QMessageBox::ActionRole) continue;
            seen.buttons << button->text();
            if (button->text() == answer) wanted = button;
        }
    }
    // Cursor and probe are read before the answer, which may close the dialog.
    seen.cursor = CursorOver(modal);
    if (probe_) seen.probe = probe_();
    if (answer == PressEnter) {
        QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
        seen.tookInput = !modal->isVisible();
    } else if (wanted != nullptr) {
        QTest::mouseClick(wanted, Qt::LeftButton);
        seen.tookInput = !modal->isVisible();
    }
    seen_.push_back(seen);
    if (modal->isVisible()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    }
}

bool HasInputFocus(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    return QApplication::activeWindow() == window && focus != nullptr &&
           (focus == window || window->isAncestorOf(focus));
}

Qt::CursorShape CursorOver(const QWidget* window) {
    // The application's override cursor shows over all its windows.
    if (const QCursor* override = QGuiApplication::overrideCursor()) return override->shape();
    // A widget that has no native window yet can only tell its own cursor.
    const QWindow* native = window->windowHandle();
    return native != nullptr ? native->cursor().shape() : window->cursor().shape();
}

}  // namespace ks::test
