/*
 * Creates a fresh main window for each test row and compares it with fixed values: frame,
 * placement, fonts, texts, starting choices, timer and tab order. Qt Test runs init before a row
 * and cleanup after it, so a test may change the window without touching the next one. The fixed
 * time format spans the whole run instead. Tests that depend on screen position, visibility or
 * focus show the window and wait for it first. Two tests count painted pixels, because properties
 * can't tell whether a text is cut off or which colour reaches the screen.
 */
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "FixedTimeFormat.h"
#include "TSpinEdit.h"
#include "WN1.h"
#include "time/DateTime.h"

namespace ks {

// How the main window looks and reads right after creation, with nothing saved.
class MainWindowLayoutTest : public QObject {
    Q_OBJECT

  private:
    std::optional<test::FixedTimeFormat> timeFormat_;
    // Declared before form_, so the window also goes first when the members are destroyed in
    // reverse order.
    std::unique_ptr<test::AppConfigHome> home_;
    std::unique_ptr<TMForm> form_;

    // Searches the whole child tree by object name and gives nullptr when nothing matches.
    QWidget* Control(const QString& name) const { return form_->findChild<QWidget*>(name); }

    // Dark pixels inside a closed list's text field, as the list draws itself.
    static int TextInk(QComboBox& box) {
        // The style computes the field from this option, so it has to carry the box's own
        // rectangle, state and font metrics.
        QStyleOptionComboBox option;
        option.initFrom(&box);
        option.subControls = QStyle::SC_All;
        // Limiting the count to the text field keeps the frame and the arrow out of it.
        const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, &box);
        const QImage drawn = box.grab().toImage();
        int ink = 0;
        // QRect's bottom and right are the last row and column inside it, hence <=: top 2 with
        // height 20 gives bottom 21.
        for (int y = field.top(); y <= field.bottom(); ++y) {
            for (int x = field.left(); x <= field.right(); ++x) {
                // Smoothed glyph edges count by their grey value: 100 is ink, 200 is not.
                if (qGray(drawn.pixel(x, y)) < 128) ++ink;
            }
        }
        return ink;
    }

  private slots:
    void initTestCase() { timeFormat_.emplace(); }
    void cleanupTestCase() { timeFormat_.reset(); }
    // The home has to exist before the window is built in it; cleanup takes them down in the
    // opposite order.
    void init() {
        home_ = std::make_unique<test::AppConfigHome>();
        form_ = std::make_unique<TMForm>();
    }
    void cleanup() {
        form_.reset();
        home_.reset();
    }

    void WindowFrame() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("  SetTime  КС7342   (V1)"));
        QCOMPARE(form_->size(), QSize(233, 107));
        // Minimum and maximum equal to the size mean that the user can't resize the window.
        QCOMPARE(form_->minimumSize(), QSize(233, 107));
        QCOMPARE(form_->maximumSize(), QSize(233, 107));
        const Qt::WindowFlags flags = form_->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(form_->font().pixelSize(), 13);
        QVERIFY(!form_->font().bold());

        // The frame's size and place are dependable only once the window system has put the window
        // up.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        const QPoint screenCentre = form_->screen()->geometry().center();
        const QPoint frameCentre = form_->frameGeometry().center();
        // One pixel is allowed for rounding. On a screen 1920 wide starting at 0, a frame 233 wide
        // would need its left edge at 843.5: 843 puts its centre at 959, the same as the screen's,
        // and 844 puts it at 960.
        QVERIFY(qAbs(frameCentre.x() - screenCentre.x()) <= 1);
        QVERIFY(qAbs(frameCentre.y() - screenCentre.y()) <= 1);
    }

    // Compares pointers, which ties the object names used by the tables below to the window's
    // public members. Timer1 is not a widget, so Control can't find it and it is only checked for
    // being there.
    void ControlsAreTheWindowsMembers() {
        QCOMPARE(Control("BoxSpeed"), form_->BoxSpeed);
        QCOMPARE(Control("Pribor"), form_->Pribor);
        QCOMPARE(Control("Port"), form_->Port);
        QCOMPARE(Control("Gauge"), form_->Gauge);
        QCOMPARE(Control("BtnTime"), form_->BtnTime);
        QCOMPARE(Control("Button1"), form_->Button1);
        QCOMPARE(Control("LTime"), form_->LTime);
        QVERIFY(form_->Timer1 != nullptr);
    }

    // The two hidden controls share space with visible ones: Gauge lies across Pribor and Port,
    // and Button1 covers parts of BoxSpeed and BtnTime. Showing one without hiding the others
    // would make them overlap.
    void Placement_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Gauge") << "Gauge" << QRect(8, 8, 217, 19) << false;
        QTest::newRow("BoxSpeed") << "BoxSpeed" << QRect(8, 35, 103, 24) << true;
        QTest::newRow("Pribor") << "Pribor" << QRect(8, 3, 103, 26) << true;
        QTest::newRow("Port") << "Port" << QRect(122, 3, 103, 24) << true;
        QTest::newRow("BtnTime") << "BtnTime" << QRect(120, 33, 103, 26) << true;
        QTest::newRow("Button1") << "Button1" << QRect(66, 33, 103, 26) << false;
    }
    void Placement() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, shown);
        // isVisible is false for every child of a window that is not shown, so the rows expecting
        // true need this.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QWidget* control = Control(name);
        QVERIFY(control != nullptr);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->isVisible(), shown);
    }

    void Fonts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("Gauge") << "Gauge" << 13;
        QTest::newRow("BoxSpeed") << "BoxSpeed" << 13;
        QTest::newRow("Pribor") << "Pribor" << 13;
        QTest::newRow("Port") << "Port" << 13;
        QTest::newRow("BtnTime") << "BtnTime" << 13;
        QTest::newRow("Button1") << "Button1" << 13;
        QTest::newRow("LTime") << "LTime" << 24;
    }
    void Fonts() {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        const QFont font = Control(name)->font();
        // family() returns the name that was asked for, not the font found for it, so this holds
        // on a system without that font too.
        QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(font.styleHint(), QFont::SansSerif);
        QCOMPARE(font.pixelSize(), pixelSize);
        QVERIFY(font.bold());
        // QFontInfo describes the font really in use, so this fails if the substitute can't be had
        // at the requested size.
        QCOMPARE(QFontInfo(font).pixelSize(), pixelSize);
    }

    void ClockIsDrawnInRed() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        const QImage drawn = form_->LTime->grab().toImage();
        int red = 0;
        int other = 0;
        const QColor background = form_->palette().color(QPalette::Window);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel == background) continue;
                // Red must exceed twice each other channel by more than 40: (201, 80, 80) passes,
                // (200, 80, 80) does not. An edge pixel blended half and half with light grey,
                // such as (247, 120, 120), counts as other.
                const bool reddish =
                    pixel.red() > 2 * pixel.green() + 40 && pixel.red() > 2 * pixel.blue() + 40;
                (reddish ? red : other) += 1;
            }
        }
        // Rules out a clock that paints next to nothing.
        QVERIFY(red > 100);
        // Leaves room for the smoothed edges: with 300 red pixels, 149 others pass and 150 fail.
        QVERIFY2(other < red / 2, qPrintable(QString::number(other)));
        QCOMPARE(form_->LTime->focusPolicy(), Qt::NoFocus);
    }

    void Texts() {
        // The leading and inner spaces belong to the item texts and are compared too.
        const QStringList speeds{"   2400  бод", "   4800  бод", "   9600  бод", " 19200  бод",
                                 " 38400  бод",  " 57600  бод",  "115200  бод"};
        const QStringList ports{"  C O M 1", "  C O M 2",  "  C O M 3",  "  C O M 4",
                                "  C O M 5", "  C O M 6",  "  C O M 7",  "  C O M 8",
                                "  C O M 9", "  C O M 10", "  C O M 11", "  C O M 12"};
        QStringList shownSpeeds;
        for (int i = 0; i < form_->BoxSpeed->count(); ++i) {
            shownSpeeds << form_->BoxSpeed->itemText(i);
        }
        QStringList shownPorts;
        for (int i = 0; i < form_->Port->count(); ++i) shownPorts << form_->Port->itemText(i);
        // Comparing whole lists also catches a missing, extra or misplaced item, which matters
        // because the starting choices are checked by index.
        QCOMPARE(shownSpeeds, speeds);
        QCOMPARE(shownPorts, ports);
        QCOMPARE(form_->BtnTime->text(), QStringLiteral("SetTime"));
        QCOMPARE(form_->Button1->text(), QStringLiteral("CorrectTime"));
        QCOMPARE(form_->Pribor->toolTip(), QStringLiteral("Номер прибора"));
        QCOMPARE(form_->BtnTime->toolTip(), QStringLiteral("Установить время"));
        QCOMPARE(form_->Button1->toolTip(), QStringLiteral("Установить время"));
    }

    // Each speed shows whole in the closed list: drawn at the list's fixed size, its text has as
    // much ink as in a list wide enough for any text.
    void SpeedItemsShowWhole() {
        QComboBox* box = form_->BoxSpeed;
        QComboBox wide;
        // With the same style, font and height the glyphs come out alike in both lists, leaving
        // the width as the difference that counts.
        wide.setStyle(box->style());
        wide.setFont(box->font());
        wide.resize(4 * box->width(), box->height());
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            // An item added to an empty list becomes the current one, so the wide list draws just
            // this text.
            wide.clear();
            wide.addItem(box->itemText(i));
            const int shown = TextInk(*box);
            // Without this, two blank fields would pass as equal, 0 against 0.
            QVERIFY(shown > 0);
            QVERIFY2(shown == TextInk(wide), qPrintable(box->itemText(i)));
        }
    }

    void ListsAndFieldStartAsDefined() {
        QCOMPARE(form_->BoxSpeed->currentIndex(), 0);
        // Counted from 0, so this is the sixth port, "  C O M 6".
        QCOMPARE(form_->Port->currentIndex(), 5);
        QVERIFY(!form_->BoxSpeed->isEditable());
        QVERIFY(!form_->Port->isEditable());
        QCOMPARE(form_->BoxSpeed->maxVisibleItems(), 10);
        QCOMPARE(form_->Port->maxVisibleItems(), 15);
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("1"));
        QCOMPARE(form_->Pribor->Value(), 1);
        QCOMPARE(form_->Gauge->value(), 0);
        QCOMPARE(form_->Gauge->orientation(), Qt::Horizontal);
        QCOMPARE(form_->Gauge->palette().color(QPalette::Highlight), QColor(0, 0, 128));
    }

    void TimerTicksEverySecondFromCreation() {
        // The window has not been shown here, so the timer must be started by its creation.
        QVERIFY(form_->Timer1->isActive());
        QCOMPARE(form_->Timer1->interval(), 1000);
        QVERIFY(!form_->Timer1->isSingleShot());
        // Qt's default coarse timer may be off by 5 percent, 50 ms in each second.
        QCOMPARE(form_->Timer1->timerType(), Qt::PreciseTimer);
    }

    // Tab walks BoxSpeed, Pribor, Port, SetTime and round again; the hidden button and the clock
    // take no focus.
    void TabOrder() {
        form_->show();
        // A widget has keyboard focus only in the active window, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // BoxSpeed stands at both ends: first as the starting focus, then to prove that Tab wraps
        // round after BtnTime.
        QWidget* expected[] = {form_->BoxSpeed, form_->Pribor, form_->Port, form_->BtnTime,
                               form_->BoxSpeed};
        QVERIFY(form_->BoxSpeed->hasFocus());
        for (QWidget* next : expected) {
            QVERIFY2(next->hasFocus(), qPrintable(next->objectName()));
            // Sent to whichever widget has the focus, as a real key press would be. The Tab after
            // the last entry is not checked.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }
};

}  // namespace ks

// Supplies main with a QApplication, which widgets need. The .moc file is included because a class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(ks::MainWindowLayoutTest)
#include "MainWindowLayoutTest.moc"
