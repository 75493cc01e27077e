/*
 * Makes an empty fixed-size window that stays top-level even with a parent.
 */
#include "TestADC.h"

namespace ks {

TFormADC::TFormADC(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("   Проверка АЦП"));
    setFixedSize(771, 531);
    FormCreate();
}

void TFormADC::FormCreate() {}

}  // namespace ks
