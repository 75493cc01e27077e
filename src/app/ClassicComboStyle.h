#pragma once

#include <QProxyStyle>

namespace ks {

// Drop-down lists with the classic Windows proportions: a narrow drop-down button and a thin
// frame. Qt's styles give the button more width, which cuts the longest item of a narrow
// fixed-size list ("115200  бод" in 103 pixels) at its right edge. Everything else is drawn by
// the application's style.
class ClassicComboStyle : public QProxyStyle {
  public:
    explicit ClassicComboStyle(QObject* parent);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
};

}  // namespace ks
