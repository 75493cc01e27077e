#pragma once

#include <QAbstractSpinBox>

namespace ks {

// A whole-number field with up and down buttons that, like a Windows spin edit, keeps
// whatever the operator types until the field loses the focus: a number outside the range is
// then brought to the nearer limit, and a text that is not a number reads as the minimum and
// stays as typed.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
  public:
    TSpinEdit(int minValue, int maxValue, int maxLength, QWidget* parent);

    int Value() const;
    void SetValue(int value);
    QString Text() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

  protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int CheckValue(int value) const;

    int minValue_;
    int maxValue_;
    int maxLength_;
};

}  // namespace ks
