/*
 * Places the arrow and the text of a combo box by fixed widths and leaves all other geometry to
 * the base style.
 */
#include "ClassicComboStyle.h"

#include <QStyleOptionComplex>

namespace ks {
namespace {

constexpr int FrameWidth = 2;
constexpr int ButtonWidth = 14;

}  // namespace

ClassicComboStyle::ClassicComboStyle(QObject* parent) {
    setParent(parent);
}

QRect ClassicComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
    if (control != CC_ComboBox) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    const QRect box = option->rect;
    QRect rect;
    switch (subControl) {
        case SC_ComboBoxArrow:
            // QRect::right() is left + width - 1, hence the + 1: in a box 103 wide starting at 0
            // the button covers 87 to 100 and the text 2 to 86.
            rect = QRect(box.right() - FrameWidth - ButtonWidth + 1, box.top(), ButtonWidth,
                         box.height());
            break;
        case SC_ComboBoxEditField:
            rect = QRect(box.left() + FrameWidth, box.top() + FrameWidth,
                         box.width() - 2 * FrameWidth - ButtonWidth, box.height() - 2 * FrameWidth);
            break;
        default:
            return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // Mirrors the rectangle within the box for right-to-left layouts.
    return visualRect(option->direction, box, rect);
}

}  // namespace ks
