/*
 * Drives a real TMForm with simulated keys and mouse input and checks its texts, lists, baud rate,
 * focus, cursor and saved settings. Qt Test runs init() and cleanup() around each test function
 * and each of its data rows, so every run starts with empty settings and no form. Tests build the
 * form themselves, after storing any settings or time source that it must find at construction. A
 * function ending in _data fills the table for the function of the same name without that ending.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "FixedHostClock.h"
#include "FixedTimeFormat.h"
#include "LocalNow.h"
#include "TSpinEdit.h"
#include "WN1.h"
#include "line/Link.h"
#include "platform/LocaleTime.h"
#include "time/DateTime.h"

namespace ks {
namespace {

// The date is the same for all callers, as the clock tests compare only the time of day.
TDateTime At(int hour, int minute, int second) {
    TDateTime value = 0;
    TryEncodeDateTime({2021, 4, 27, hour, minute, second, 0}, value);
    return value;
}

// Ends right after the key's line, so that value lines can be appended directly to form a complete
// export.
const QByteArray RegHeader =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n";

}  // namespace

// The operator's side of the main window: the device number field, the lists, the clock and
// the choices kept between runs.
class MainWindowBehaviourTest : public QObject {
    Q_OBJECT

  private:
    // The computer's clock as a time service keeps it, unless a test says otherwise.
    std::optional<test::FixedHostClock> hostClock_;
    // Optional, so that the format is held from initTestCase() to cleanupTestCase() and not from
    // the construction of the test object.
    std::optional<test::FixedTimeFormat> timeFormat_;
    std::unique_ptr<test::AppConfigHome> home_;
    std::unique_ptr<TMForm> form_;

    // Key presses and focus need an active window, so tests that send them call this first.
    void ShowActive() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    // Types into the device number field as the operator would, replacing what it held.
    void TypeIntoPribor(const QString& typed) {
        // Focus may arrive only with a later event, hence the wait before any key is sent.
        form_->Pribor->setFocus();
        QTRY_VERIFY(form_->Pribor->hasFocus());
        form_->Pribor->selectAll();
        // Deleting the old text as a step of its own matters for the empty rows: keyClicks() then
        // sends nothing, and the field must still end up empty.
        QTest::keyClick(form_->Pribor, Qt::Key_Delete);
        QTest::keyClicks(form_->Pribor, typed);
    }

    // Asks the style where the arrow lies, since its place differs between styles. The option has
    // to describe the field as it is drawn, with its frame and button symbols, or the rectangle
    // would not match. The result is in the field's own coordinates, as mouseClick() expects.
    QPoint PriborArrow(QStyle::SubControl arrow) const {
        QStyleOptionSpinBox option;
        option.initFrom(form_->Pribor);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown |
                             QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
        option.buttonSymbols = form_->Pribor->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = form_->Pribor->hasFrame();
        return form_->Pribor->style()
            ->subControlRect(QStyle::CC_SpinBox, &option, arrow, form_->Pribor)
            .center();
    }

  private slots:
    void initTestCase() { timeFormat_.emplace(); }
    void cleanupTestCase() { timeFormat_.reset(); }

    // The empty settings must be in place before a test builds its form, which reads them in its
    // constructor.
    void init() {
        home_ = std::make_unique<test::AppConfigHome>();
        hostClock_.emplace();
    }
    void cleanup() {
        // The form goes first, so that it no longer exists when the former settings come back.
        form_.reset();
        home_.reset();
        // Drops the fixed time that a clock test may have set; it would otherwise carry over into
        // the next test.
        test::SetLocalNowSource({});
        hostClock_.reset();
    }

    // --- device number ------------------------------------------------------------------------

    void PriborAcceptsWhatIsTypedAndMendsItOnLeaving_data() {
        // The columns follow one entry through the field: the keys sent, the text before leaving,
        // the text after Tab, and the number the field then stands for.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("whileTyping");
        QTest::addColumn<QString>("afterLeaving");
        QTest::addColumn<int>("value");
        // Three digits fit, so 300 stands while typing and is brought down to 254 only on leaving.
        QTest::newRow("above the range") << "300"
                                         << "300"
                                         << "254" << 254;
        QTest::newRow("one above") << "255"
                                   << "255"
                                   << "254" << 254;
        QTest::newRow("the maximum") << "254"
                                     << "254"
                                     << "254" << 254;
        QTest::newRow("below the range") << "-5"
                                         << "-5"
                                         << "0" << 0;
        // A number within the range keeps its text, zeros included; only the value is plain 7.
        QTest::newRow("leading zeros") << "007"
                                       << "007"
                                       << "007" << 7;
        // The fourth digit is refused as it is typed, and the 123 that remains is within the
        // range.
        QTest::newRow("three characters at most") << "1234"
                                                  << "123"
                                                  << "123" << 123;
        // Each refused key is dropped alone, so the digit between the letters still gets in.
        QTest::newRow("letters are refused") << "a1b"
                                             << "1"
                                             << "1" << 1;
        // Text that holds no number is not mended on leaving: the field keeps it and its value
        // counts as 0. The two sign rows below follow the same rule.
        QTest::newRow("empty") << ""
                               << ""
                               << "" << 0;
        QTest::newRow("a sign alone") << "-"
                                      << "-"
                                      << "-" << 0;
        QTest::newRow("two signs") << "+-"
                                   << "+-"
                                   << "+-" << 0;
    }
    void PriborAcceptsWhatIsTypedAndMendsItOnLeaving() {
        QFETCH(QString, typed);
        QFETCH(QString, whileTyping);
        QFETCH(QString, afterLeaving);
        QFETCH(int, value);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        TypeIntoPribor(typed);
        QCOMPARE(form_->Pribor->Text(), whileTyping);

        // Tab goes to whatever has the focus, as a real key would, and leaving the field is what
        // sets off the mending.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(form_->Port->hasFocus());
        QCOMPARE(form_->Pribor->Text(), afterLeaving);
        QCOMPARE(form_->Pribor->Value(), value);
        // The line settings handed out by the form must agree with the field, also where its text
        // is no number.
        QCOMPARE(form_->SelectedLine().deviceNumber, value);
    }

    void PriborStepsByOneWithinTheRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up") << "1" << int(Qt::Key_Up) << "2";
        QTest::newRow("down") << "1" << int(Qt::Key_Down) << "0";
        QTest::newRow("up at the maximum") << "254" << int(Qt::Key_Up) << "254";
        QTest::newRow("down at the minimum") << "0" << int(Qt::Key_Down) << "0";
        // The out-of-range text is still unmended when the arrow key comes; the step must end at
        // 254 and not at 301.
        QTest::newRow("up from a typed 300") << "300" << int(Qt::Key_Up) << "254";
        // Empty text counts as 0, so a step up gives 1. In the next row a lone sign is 0 as well,
        // and the step down stays at the minimum.
        QTest::newRow("up from empty") << "" << int(Qt::Key_Up) << "1";
        QTest::newRow("down from a sign") << "-" << int(Qt::Key_Down) << "0";
    }
    void PriborStepsByOneWithinTheRange() {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, expected);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        TypeIntoPribor(typed);
        // The field keeps the focus here, so the step has to cope with the raw text by itself.
        QTest::keyClick(form_->Pribor, Qt::Key(key));
        QCOMPARE(form_->Pribor->Text(), expected);
    }

    void PriborButtonsStepAndHold() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        const QPoint up = PriborArrow(QStyle::SC_SpinBoxUp);
        const QPoint down = PriborArrow(QStyle::SC_SpinBoxDown);
        QTest::mouseClick(form_->Pribor, Qt::LeftButton, {}, up);
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("2"));
        // A new form shows 1 and the click above made it 2. The three clicks down go to 1, to 0,
        // and then must stay at 0.
        for (int i = 0; i < 3; ++i) QTest::mouseClick(form_->Pribor, Qt::LeftButton, {}, down);
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("0"));
    }

    // --- line speed -----------------------------------------------------------------------------

    void PickingASpeedSetsTheBaudRate_data() {
        // The list is first set to the index in "from", and a single arrow key must then lead to
        // "picked" and its rate.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("picked");
        QTest::addColumn<int>("baud");
        // The first item can only be reached by a key from another one, so this row starts at 1
        // and goes up.
        QTest::newRow("2400") << 1 << int(Qt::Key_Up) << 0 << 2400;
        QTest::newRow("4800") << 0 << int(Qt::Key_Down) << 1 << 4800;
        QTest::newRow("9600") << 1 << int(Qt::Key_Down) << 2 << 9600;
        QTest::newRow("19200") << 2 << int(Qt::Key_Down) << 3 << 19200;
        QTest::newRow("38400") << 3 << int(Qt::Key_Down) << 4 << 38400;
        QTest::newRow("57600") << 4 << int(Qt::Key_Down) << 5 << 57600;
        QTest::newRow("115200") << 5 << int(Qt::Key_Down) << 6 << 115200;
    }
    void PickingASpeedSetsTheBaudRate() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, picked);
        QFETCH(int, baud);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->BoxSpeed->setCurrentIndex(from);
        // No speed in the list is 1, so the rate checked at the end can only come from the key
        // press. It is set after the index, to wipe out whatever selecting may have done.
        form_->link().SetBaudRate(1);
        form_->BoxSpeed->setFocus();
        QTest::keyClick(form_->BoxSpeed, Qt::Key(key));
        QCOMPARE(form_->BoxSpeed->currentIndex(), picked);
        QCOMPARE(form_->link().BaudRate(), baud);
    }

    void PickingFromTheOpenListSetsTheBaudRate() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->BoxSpeed->showPopup();
        QAbstractItemView* list = form_->BoxSpeed->view();
        // The item's rectangle is of use only once the popup is laid out and on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QRect item = list->visualRect(list->model()->index(3, 0));
        // The list ignores a release that comes right after it opened.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // visualRect() answers in the coordinates of the viewport, so the click goes there and not
        // to the view.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_COMPARE(form_->BoxSpeed->currentIndex(), 3);
        QCOMPARE(form_->link().BaudRate(), 19200);
    }

    void SelectingFromTheProgramLeavesTheBaudRate() {
        form_ = std::make_unique<TMForm>();
        // The marker rate 1 must survive a selection made by code; only the operator's pick may
        // change the rate.
        form_->link().SetBaudRate(1);
        form_->BoxSpeed->setCurrentIndex(5);
        QCOMPARE(form_->link().BaudRate(), 1);
        // With nothing selected there is no speed to look up, and calling the handler directly
        // must fall back to 9600.
        form_->BoxSpeed->setCurrentIndex(-1);
        form_->BoxSpeedChange();
        QCOMPARE(form_->link().BaudRate(), 9600);
    }

    // --- clock ----------------------------------------------------------------------------------

    void ClockShowsTheTimeFromCreationOn() {
        // Set before the form is built, because the label must show this time at once, without the
        // window being shown.
        test::SetLocalNowSource([] { return At(9, 5, 7); });
        form_ = std::make_unique<TMForm>();
        QCOMPARE(form_->LTime->text(), QStringLiteral("09:05:07"));
        QCOMPARE(form_->LTime->pos(), QPoint(64, 72));
        QCOMPARE(form_->LTime->size(), form_->LTime->sizeHint());

        // Nothing here asks the form to refresh: it must pick up the new time by itself within 2.5
        // seconds, and the label must not move when its text changes.
        test::SetLocalNowSource([] { return At(23, 59, 58); });
        QTRY_COMPARE_WITH_TIMEOUT(form_->LTime->text(), QStringLiteral("23:59:58"), 2500);
        QCOMPARE(form_->LTime->pos(), QPoint(64, 72));
    }

    void ClockTextFollowsTheTimeFormat_data() {
        // The formats use strftime() conversions. Minutes and seconds are fixed at 5 and 7 in the
        // call, so the rows vary only the format and the hour.
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("24-hour") << "%H:%M:%S" << 9 << "09:05:07";
        // Hour 21 is 9 in the evening, written with its leading zero and the PM mark.
        QTest::newRow("12-hour afternoon") << "%I:%M:%S %p" << 21 << "09:05:07 PM";
#ifdef _WIN32
        // The Windows C library knows neither conversion, and the 24-hour form stands in.
        QTest::newRow("12-hour midnight") << "%r" << 0 << "00:05:07";
        QTest::newRow("hour without zero") << "%k:%M:%S" << 9 << "09:05:07";
#else
        QTest::newRow("12-hour midnight") << "%r" << 0 << "12:05:07 AM";
        // This conversion pads a one-digit hour with a blank, which the clock's text keeps.
        QTest::newRow("hour without zero") << "%k:%M:%S" << 9 << " 9:05:07";
#endif
        // A zone name or offset is left out together with the blank beside it, wherever it stands
        // in the format.
        QTest::newRow("zone after") << "%T %Z" << 9 << "09:05:07";
        QTest::newRow("zone before") << "%Z %H:%M:%S" << 9 << "09:05:07";
        QTest::newRow("offset") << "%H:%M:%S %z" << 9 << "09:05:07";
        // A format without seconds, like the empty one below, gives way to the 24-hour form with
        // seconds.
        QTest::newRow("no seconds") << "%H:%M" << 9 << "09:05:07";
        QTest::newRow("empty") << "" << 9 << "09:05:07";
    }
    void ClockTextFollowsTheTimeFormat() {
        QFETCH(QString, format);
        QFETCH(int, hour);
        QFETCH(QString, expected);
        // Calls the formatter directly, so no form is built and the format held for the whole run
        // plays no part.
        QCOMPARE(QString::fromStdString(os::FormatTimeOfDay(format.toStdString(), hour, 5, 7)),
                 expected);
    }

    // --- busy state -----------------------------------------------------------------------------

    void BusyWindowTakesNoInput() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->HideGauge();
        form_->SetMainWindowEnabled(false);
        // It has no answers to give: should the click get through and open a dialog, the answerer
        // records and closes it, so the test fails on Seen() instead of hanging.
        test::DialogAnswerer answerer({});
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);
        QTest::keyClick(form_->BoxSpeed, Qt::Key_Down);
        QTest::keyClicks(form_->Pribor, "7");
        // Long enough for several turns of the answerer's 10 ms timer, so that a dialog would have
        // been noticed.
        QTest::qWait(50);
        QVERIFY(answerer.Seen().empty());
        QCOMPARE(form_->BoxSpeed->currentIndex(), 0);
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("1"));
        QVERIFY(!form_->Gauge->isVisible());

        form_->SetMainWindowEnabled(true);
        // The same key now works, which shows that the busy state and not the way of sending it
        // held it back before.
        QTest::keyClick(form_->BoxSpeed, Qt::Key_Down);
        QCOMPARE(form_->BoxSpeed->currentIndex(), 1);
    }

    // Wherever the pointer goes over the busy window, it shows the wait cursor; afterwards the
    // normal one, and the control that had the focus has it again.
    void BusyWindowShowsTheWaitCursorAndGivesTheFocusBack() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->Port->setFocus();
        QTRY_VERIFY(form_->Port->hasFocus());

        form_->HideGauge();
        form_->SetMainWindowEnabled(false);
        QCOMPARE(test::CursorOver(form_.get()), Qt::WaitCursor);
        QWindow* window = form_->windowHandle();
        // Starts outside the window, so that the next move enters it as a real pointer would.
        QTest::mouseMove(window, QPoint(-5, -5));
        for (QWidget* control :
             {static_cast<QWidget*>(form_->Pribor), static_cast<QWidget*>(form_->BtnTime),
              static_cast<QWidget*>(form_->LTime)}) {
            QTest::mouseMove(window, control->geometry().center());
            QCOMPARE(test::CursorOver(form_.get()), Qt::WaitCursor);
        }
        // Sent to the window and not to the button, so that Qt's own delivery decides who gets the
        // click; the wait cursor must outlast it.
        QTest::mouseClick(window, Qt::LeftButton, {}, form_->BtnTime->geometry().center());
        QCOMPARE(test::CursorOver(form_.get()), Qt::WaitCursor);

        form_->SetMainWindowEnabled(true);
        form_->FocusMainWindow();
        QCOMPARE(test::CursorOver(form_.get()), Qt::ArrowCursor);
        QTRY_VERIFY(test::HasInputFocus(form_.get()));
        // Being active again is not enough: the focus must return to the very control that had it
        // before the window was disabled.
        QCOMPARE(QApplication::focusWidget(), form_->Port);
    }

    void FocusComesBackFromAnotherWindow() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Makes sure the focus has really left; otherwise the check at the end would prove
        // nothing.
        QVERIFY(!test::HasInputFocus(form_.get()));

        form_->FocusMainWindow();
        QTRY_VERIFY(test::HasInputFocus(form_.get()));
    }

    // --- kept between runs ----------------------------------------------------------------------

    void SavedChoicesApplyBeforeTheWindowShows_data() {
        // "values" holds the lines appended to RegHeader; the other columns are the list positions
        // and the rate expected from them.
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("baud");
        // Without saved values the lists stand at 5 and 0, which is COM6 at 2400.
        QTest::newRow("nothing saved") << QByteArray() << 5 << 0 << 2400;
        // The saved numbers are positions counted from 0: 0b is 11, the entry for COM12, and 3 is
        // 19200.
        QTest::newRow("COM12 at 19200")
            << QByteArray("\"Com\"=dword:0000000b\n\"Speed\"=dword:00000003\n") << 11 << 3 << 19200;
        QTest::newRow("first items")
            << QByteArray("\"Com\"=dword:00000000\n\"Speed\"=dword:00000000\n") << 0 << 0 << 2400;
        QTest::newRow("last items")
            << QByteArray("\"Com\"=dword:0000000b\n\"Speed\"=dword:00000006\n") << 11 << 6
            << 115200;
        // The lists end at 11 and 6, so 12 and 7 are the first positions that do not exist, and
        // each falls back to its default.
        QTest::newRow("one past each list")
            << QByteArray("\"Com\"=dword:0000000c\n\"Speed\"=dword:00000007\n") << 5 << 0 << 2400;
        // Read as signed numbers these are -1, which in a combo box means no selection; the
        // defaults must apply instead.
        QTest::newRow("negative") << QByteArray(
                                         "\"Com\"=dword:ffffffff\n\"Speed\"=dword:ffffffff\n")
                                  << 5 << 0 << 2400;
        // Each value stands for itself: the missing port takes its default while the saved speed
        // still counts.
        QTest::newRow("speed alone") << QByteArray("\"Speed\"=dword:00000002\n") << 5 << 2 << 9600;
    }
    void SavedChoicesApplyBeforeTheWindowShows() {
        QFETCH(QByteArray, values);
        QFETCH(int, port);
        QFETCH(int, speed);
        QFETCH(int, baud);
        // The empty row writes nothing at all, so the form meets a missing key and not an empty
        // one.
        if (!values.isEmpty()) QVERIFY(home_->WriteSettings(RegHeader + values));
        form_ = std::make_unique<TMForm>();
        QVERIFY(!form_->isVisible());
        QCOMPARE(form_->Port->currentIndex(), port);
        QCOMPARE(form_->BoxSpeed->currentIndex(), speed);
        QCOMPARE(form_->link().BaudRate(), baud);
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("1"));
    }

    void ClosingSavesTheChoices() {
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->Port->setCurrentIndex(11);
        form_->BoxSpeed->setCurrentIndex(3);
        bool closed = false;
        // Connected before close(), which must send the signal during the call for the check below
        // to pass.
        connect(form_.get(), &TMForm::Closed, this, [&] { closed = true; });
        QVERIFY(form_->close());
        QVERIFY(closed);
        const QByteArray saved = home_->ReadSettings();
        QVERIFY2(saved.contains("\"Com\"=dword:0000000b"), saved.constData());
        QVERIFY2(saved.contains("\"Speed\"=dword:00000003"), saved.constData());

        // The new form is built before the assignment destroys the old one, so it can find the
        // choices only if close() itself saved them.
        form_ = std::make_unique<TMForm>();
        QCOMPARE(form_->Port->currentIndex(), 11);
        QCOMPARE(form_->BoxSpeed->currentIndex(), 3);
        QCOMPARE(form_->link().BaudRate(), 19200);
    }

    void FirstCloseCreatesTheKeyWithTheDefaults() {
        form_ = std::make_unique<TMForm>();
        // The form was never shown and nothing was picked, yet closing it must write both values,
        // 5 and 0.
        QVERIFY(form_->close());
        const QByteArray saved = home_->ReadSettings();
        QVERIFY2(saved.contains("[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]"),
                 saved.constData());
        QVERIFY2(saved.contains("\"Com\"=dword:00000005"), saved.constData());
        QVERIFY2(saved.contains("\"Speed\"=dword:00000000"), saved.constData());
    }
};

}  // namespace ks

// Supplies main() with a QApplication and runs the private slots. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(ks::MainWindowBehaviourTest)
#include "MainWindowBehaviourTest.moc"
