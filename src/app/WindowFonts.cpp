#include "WindowFonts.h"

#include <QStringList>

namespace ks {

QFont SansSerifFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    // Where the machine lacks it, a narrow sans keeps the list texts inside their fixed-width
    // boxes; failing that, any sans.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace ks
