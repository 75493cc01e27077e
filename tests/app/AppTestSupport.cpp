#include "AppTestSupport.h"

#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "platform/ConfigPaths.h"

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
    answered_ = modal;

    SeenDialog seen;
    seen.title = modal->windowTitle();
    QAbstractButton* wanted = nullptr;
    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.detail = box->detailedText();
        for (QAbstractButton* button : box->buttons()) {
            // The box's own button that shows its detail is no answer to it.
            if (box->buttonRole(button) == QMessageBox::ActionRole) continue;
            seen.buttons << button->text();
            if (button->text() == answer) wanted = button;
        }
    }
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

void AppConfigHome::WriteSettings(const QByteArray& text) const {
    const QString path = QString::fromStdString(os::SettingsFilePath());
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
}

QByteArray AppConfigHome::ReadSettings() const {
    QFile file(QString::fromStdString(os::SettingsFilePath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool HasInputFocus(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    return QApplication::activeWindow() == window && focus != nullptr &&
           (focus == window || window->isAncestorOf(focus));
}

Qt::CursorShape CursorOver(const QWidget* window) {
    // The application's override cursor shows over all its windows.
    if (const QCursor* override = QGuiApplication::overrideCursor()) return override->shape();
    const QWindow* native = window->windowHandle();
    return native != nullptr ? native->cursor().shape() : window->cursor().shape();
}

StandardErrorCapture::StandardErrorCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    if (file_ != nullptr) dup2(fileno(file_), 2);
}

StandardErrorCapture::~StandardErrorCapture() {
    Stop();
    if (file_ != nullptr) std::fclose(file_);
}

std::string StandardErrorCapture::Stop() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    return text;
}

}  // namespace ks::test
