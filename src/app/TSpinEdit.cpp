/*
 * Keeps the number only as the line edit's text: reading parses it, and writing clamps it to the
 * limits first. Typing is checked just for length and characters, so Value() can be out of range
 * until a step or the loss of focus.
 */
#include "TSpinEdit.h"

#include <QLineEdit>

namespace ks {

TSpinEdit::TSpinEdit(int minValue, int maxValue, int maxLength, QWidget* parent)
    : QAbstractSpinBox(parent), minValue_(minValue), maxValue_(maxValue), maxLength_(maxLength) {
    lineEdit()->setMaxLength(maxLength);
    SetValue(minValue);
}

int TSpinEdit::Value() const {
    bool ok = false;
    const int value = Text().toInt(&ok);
    return ok ? value : minValue_;
}

void TSpinEdit::SetValue(int value) {
    lineEdit()->setText(QString::number(CheckValue(value)));
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

int TSpinEdit::CheckValue(int value) const {
    if (value < minValue_) return minValue_;
    if (value > maxValue_) return maxValue_;
    return value;
}

void TSpinEdit::stepBy(int steps) {
    SetValue(Value() + steps);
    selectAll();
}

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
    if (input.size() > maxLength_) return QValidator::Invalid;
    for (const QChar c : input) {
        // Signs pass anywhere: "1-2" is accepted here, and Value() reads it as the minimum.
        if ((c < u'0' || c > u'9') && c != u'+' && c != u'-') return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    // With limits 0 to 254, "300" becomes "254", while "+-" reads as 0, already in range, and
    // stays.
    if (CheckValue(Value()) != Value()) SetValue(Value());
}

}  // namespace ks
