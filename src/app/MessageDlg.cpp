#include "MessageDlg.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace ks {
namespace {

struct ButtonFace {
    DialogButton button;
    const char* caption;
    QMessageBox::ButtonRole role;
    DialogResult result;
};

// In the order the buttons are laid out.
constexpr ButtonFace ButtonFaces[] = {
    {ButtonYes, "&Yes", QMessageBox::YesRole, DialogResult::Yes},
    {ButtonNo, "&No", QMessageBox::NoRole, DialogResult::No},
    {ButtonOK, "OK", QMessageBox::AcceptRole, DialogResult::OK},
    {ButtonCancel, "Cancel", QMessageBox::RejectRole, DialogResult::Cancel},
};

QString TitleOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::Confirmation:
            return QStringLiteral("Confirm");
        case DialogKind::Error:
            return QStringLiteral("Error");
        case DialogKind::Information:
            return QStringLiteral("Information");
    }
    return {};
}

QMessageBox::Icon IconOf(DialogKind kind) {
    switch (kind) {
        case DialogKind::Confirmation:
            return QMessageBox::Question;
        case DialogKind::Error:
            return QMessageBox::Critical;
        case DialogKind::Information:
            return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A carriage return alone breaks the line in the system's messages.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

}  // namespace

DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons, QWidget* parent,
                        const std::string& detail) {
    QMessageBox box(IconOf(kind), TitleOf(kind), DisplayText(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    if (!detail.empty()) box.setDetailedText(QString::fromStdString(detail));
    box.setWindowModality(Qt::ApplicationModal);

    std::vector<std::pair<QAbstractButton*, DialogResult>> shown;
    for (const ButtonFace& face : ButtonFaces) {
        if ((buttons & face.button) == 0) continue;
        shown.emplace_back(box.addButton(QString::fromUtf8(face.caption), face.role), face.result);
    }
    if (shown.empty()) {
        shown.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole),
                           DialogResult::OK);
    }

    auto buttonFor = [&](DialogResult result) -> QAbstractButton* {
        for (const auto& [button, r] : shown) {
            if (r == result) return button;
        }
        return nullptr;
    };
    QAbstractButton* defaultButton = buttonFor(DialogResult::OK);
    // A question asked over a doubt offers No first, so that Enter alone changes nothing.
    if (defaultButton == nullptr && (buttons & ButtonDefaultNo) != 0) {
        defaultButton = buttonFor(DialogResult::No);
    }
    if (defaultButton == nullptr) defaultButton = buttonFor(DialogResult::Yes);
    if (defaultButton == nullptr) defaultButton = shown.front().first;
    box.setDefaultButton(qobject_cast<QPushButton*>(defaultButton));

    QAbstractButton* escapeButton = buttonFor(DialogResult::Cancel);
    if (escapeButton == nullptr) escapeButton = buttonFor(DialogResult::No);
    if (escapeButton == nullptr) escapeButton = buttonFor(DialogResult::OK);
    if (escapeButton != nullptr) box.setEscapeButton(escapeButton);

    // The command's window is disabled while the box is up; the box takes input all the same.
    box.setEnabled(true);
    box.exec();
    // As the system's own dialogs do, the window that owned the box is the active one again.
    if (parent != nullptr && parent->window()->isVisible()) parent->window()->activateWindow();

    for (const auto& [button, result] : shown) {
        if (box.clickedButton() == button) return result;
    }
    return DialogResult::None;
}

}  // namespace ks
