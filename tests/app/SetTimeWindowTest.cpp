/*
 * Drives the main window's SetTime button against a simulated instrument and checks the dialogs,
 * the window's state and the exact frames sent. A test starts the simulator, links it to a COM
 * name, builds the window, and sets up a DialogAnswerer before the click, because the click
 * returns only when the command and its dialogs are over. The computer's time is frozen, which is
 * what lets frames be compared with literals. Most endings finish in ExpectIdleAgain, which
 * repeats the command once and declines it.
 */
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "FixedHostClock.h"
#include "LocalNow.h"
#include "Pty.h"
#include "SimServer.h"
#include "TSpinEdit.h"
#include "WN1.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "platform/ConfigPaths.h"
#include "text/CommandMessage.h"
#include "time/DateTime.h"

namespace ks {
namespace {

// The speed list's first item, which the window opens with when nothing is saved; the
// instrument answers at its own speed only.
constexpr std::int32_t WindowFirstSpeed = 2400;

// COM numbers count from 1 and the port list's index from 0, so COM6 is item 5. Tests that never
// touch the list rely on this being its default item.
constexpr int InstrumentCom = 6;  // the port list's default item
// EveryEnding gives this name a link that leads nowhere, so the port has an entry but cannot be
// opened.
constexpr int MissingCom = 7;

// The dialog texts are compared whole, so the spacing and punctuation here must match the window's
// own strings exactly.
const QString ConfirmText = QStringLiteral("Установить текущее время ?");
const QString ClockWriteFailed = QStringLiteral("Ошибка записи даты.");
const QString CannotOpenPort = QStringLiteral("Нельзя открыть   COM-порт");

// The main window as the operator sees it while a dialog is up.
const QString Idle = QStringLiteral("enabled, normal cursor");
// Idle and Busy must be spelled exactly as WindowState composes them.
const QString Busy = QStringLiteral("disabled, wait cursor");

// The computer's clock stands a little before 15:30:45, so the aligned write carries that second.
TDateTime April27At153045() {
    TDateTime value = 0;
    // With 44.900 s on the clock the next whole second is 45, a tenth of a second away; that is
    // the second the expected frames hold.
    TryEncodeDateTime({2021, 4, 27, 15, 30, 44, 900}, value);
    return value;
}

}  // namespace

// The SetTime button of the main window against the simulated instrument, answered as an
// operator would.
class SetTimeWindowTest : public QObject {
    Q_OBJECT

  private:
    // The computer's clock as a time service keeps it, unless a test says otherwise.
    std::optional<test::FixedHostClock> hostClock_;
    // Created first in init and released after the window and the simulator, so it outlives every
    // window a test builds.
    std::unique_ptr<test::AppConfigHome> home_;
    std::unique_ptr<sim::SimServer> sim_;
    // Built by each test rather than by init, after the instrument is linked and any special port
    // entry is in place.
    std::unique_ptr<TMForm> form_;

    // Gives one instrument at the given address, reachable as COM6. Tests that need another port
    // or several instruments set up sim_ themselves.
    void StartInstrument(int address) {
        sim::ServerOptions options;
        options.baud = WindowFirstSpeed;
        options.instrument.address = static_cast<std::uint8_t>(address);
        // Pacing is switched off here and in the other setups of this class, as these tests check
        // outcomes and not line timing.
        options.pacing = false;
        sim_ = std::make_unique<sim::SimServer>(options);
        QVERIFY(sim_->Start());
        QCOMPARE(sim_->LinkAs(InstrumentCom), sim::LinkResult::Linked);
    }

    // Keyboard focus and the focus widget mean something only in an active window, so the tests
    // wait for activation before they send keys or clicks.
    void ShowActive() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

    // Gives the frames in the simulator's order as hex text, so a failed comparison prints
    // readable bytes.
    QStringList ReceivedHex() const {
        QStringList frames;
        for (const auto& frame : sim_->ReceivedFrames()) {
            frames << QString::fromStdString(test::HexText(frame));
        }
        return frames;
    }

    QString WindowState() const {
        const Qt::CursorShape shape = test::CursorOver(form_.get());
        // A shape other than the two expected ones becomes its number, so that a mismatch shows
        // which cursor was there.
        const QString cursor = shape == Qt::ArrowCursor  ? QStringLiteral("normal")
                               : shape == Qt::WaitCursor ? QStringLiteral("wait")
                                                         : QString::number(shape);
        return QStringLiteral("%1, %2 cursor")
            .arg(form_->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                 cursor);
    }

    // Whichever way the command ended, the window takes input again with SetTime focused, so
    // that Enter repeats the command at once, and nothing stays open.
    void ExpectIdleAgain(test::DialogAnswerer& answerer) {
        QVERIFY(form_->isEnabled());
        // Input focus comes back through the window system some time after the dialog closes, so
        // this one is polled instead of checked once.
        QTRY_VERIFY(test::HasInputFocus(form_.get()));
        QCOMPARE(QApplication::focusWidget(), form_->BtnTime);
        QCOMPARE(WindowState(), Idle);
        QVERIFY(!form_->Gauge->isVisible());
        // No port may stay open and no abort event may be left behind, whether the command
        // succeeded, failed or was declined.
        QCOMPARE(form_->link().Ports().Opened(), 0u);
        QCOMPARE(form_->link().AbortEvent(), os::InvalidEvent);

        // The repeat is judged by what it adds: exactly one more question after those already
        // seen. The answer is No, so no second command runs, but callers still compare the
        // received frames before they call this helper.
        const QStringList before = answerer.Texts();
        answerer.AddAnswers({"&No"});
        // The key goes to the window, not to the button, so it reaches SetTime only if the focus
        // really is there.
        QTest::keyClick(form_->windowHandle(), Qt::Key_Return);
        QCOMPARE(answerer.Texts(), before + QStringList{ConfirmText});
    }

  private slots:
    // On Unix QApplication takes over the environment's locale when it is constructed. This runs
    // after that, once before all tests, and puts date and time formatting back to the C locale.
    void initTestCase() { std::setlocale(LC_TIME, "C"); }

    void init() {
        home_ = std::make_unique<test::AppConfigHome>();
        hostClock_.emplace();
        // Every call returns the same instant, so the clock stands still however long a test
        // takes. The source must be in place before a test builds its window.
        test::SetLocalNowSource([] { return April27At153045(); });
    }
    // Runs after failed tests too, hence the check of sim_, which is null if a test stopped before
    // making it. The window goes first, while the simulator, the time source and the settings
    // folder it was built on are still there.
    void cleanup() {
        form_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
        test::SetLocalNowSource({});
        home_.reset();
        hostClock_.reset();
    }

    // One row per way the command can end. The dialogs and windowDuringDialogs lists run in
    // parallel: entry n is the window's state while dialog n was up.
    void EveryEnding_data() {
        QTest::addColumn<int>("com");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QStringList>("windowDuringDialogs");
        QTest::addColumn<QStringList>("frames");

        // The first byte is the instrument's address, 1. The four bytes AD F7 F4 54 are the word
        // 0x54F4F7AD, low byte first, and both writes carry the same word to different registers.
        const QString clockWrite = "01 10 0E E0 00 02 04 AD F7 F4 54 67 E6";
        const QString lastSettingWrite = "01 10 04 1A 00 02 04 AD F7 F4 54 96 7D";
        QTest::newRow("confirmed")
            << InstrumentCom << false << QStringList{"&Yes"} << QStringList{ConfirmText}
            << QStringList{Idle} << QStringList{clockWrite, lastSettingWrite};
        QTest::newRow("declined") << InstrumentCom << false << QStringList{"&No"}
                                  << QStringList{ConfirmText} << QStringList{Idle} << QStringList{};
        // The unanswered clock write ends the command: the second write is never sent, and the
        // error box appears while the window is still disabled.
        QTest::newRow("no instrument answers")
            << InstrumentCom << true << QStringList{"&Yes", "Cancel"}
            << QStringList{ConfirmText, ClockWriteFailed} << QStringList{Idle, Busy}
            << QStringList{clockWrite};
        // Here the window is already enabled again, or still enabled, when the error box appears,
        // and nothing reaches the instrument.
        QTest::newRow("nothing behind the port")
            << MissingCom << false << QStringList{"&Yes", "Cancel"}
            << QStringList{ConfirmText, CannotOpenPort} << QStringList{Idle, Idle} << QStringList{};
    }
    void EveryEnding() {
        QFETCH(int, com);
        QFETCH(bool, silent);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QStringList, windowDuringDialogs);
        QFETCH(QStringList, frames);

        StartInstrument(1);
        // A silent instrument still records what it receives, which is how the row without an
        // answer can expect the clock write.
        sim_->SetSilent(silent);
        // The target does not exist, so opening COM7 fails although its name is present. The link
        // is made for every row, but only the last one selects that port.
        std::filesystem::create_symlink("/nonexistent/tty",
                                        os::PortsFolder() + "/COM" + std::to_string(MissingCom));
        form_ = std::make_unique<TMForm>();
        form_->Port->setCurrentIndex(com - 1);
        // The ending is the point here, not the deadline that leads to it (the exchange's own
        // tests wait out the full one).
        form_->link().SetReplyDeadline(std::chrono::milliseconds{300});
        ShowActive();

        // The second argument is evaluated while each dialog is up and kept as its probe, here the
        // state of the main window behind it.
        test::DialogAnswerer answerer(answers, [this] { return WindowState(); });
        test::StandardErrorCapture standardError;
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);
        // Standard error is restored before the checks, so their own failure messages are not
        // swallowed by the capture.
        const QString written = QString::fromStdString(standardError.Stop());

        QCOMPARE(answerer.Texts(), dialogs);
        QStringList states;
        for (const test::SeenDialog& seen : answerer.Seen()) {
            states << seen.probe;
            QVERIFY(seen.tookInput);
            // The dialog itself has the normal cursor even when the window behind it shows the
            // wait cursor.
            QCOMPARE(seen.cursor, Qt::ArrowCursor);
        }
        QCOMPARE(states, windowDuringDialogs);
        const test::SeenDialog& confirm = answerer.Seen().front();
        QCOMPARE(confirm.title, QStringLiteral("Confirm"));
        QCOMPARE(confirm.icon, QMessageBox::Question);
        if (answerer.Seen().size() > 1) {
            const test::SeenDialog& error = answerer.Seen().back();
            QCOMPARE(error.title, QStringLiteral("Error"));
            QCOMPARE(error.icon, QMessageBox::Critical);
            QCOMPARE(error.buttons, QStringList{"Cancel"});
            // The box keeps its text; what ks7342 prints below it is the box's detail, and both
            // go to standard error as well.
            const QString detail = QString::fromStdString(form_->LastErrorDetail());
            QVERIFY(detail.startsWith(QStringLiteral("COM%1").arg(com)));
            QCOMPARE(error.detail, detail);
            // (Qt's own warnings may stand beside them.)
            QVERIFY2(written.contains(QStringLiteral("DudUrur7342: %1\nDudUrur7342: %2\n")
                                          .arg(dialogs.back(), detail)),
                     qPrintable(written));
        } else {
            // The confirmed and the declined command both end without a line of this kind.
            QVERIFY2(!written.contains(QStringLiteral("DudUrur7342:")), qPrintable(written));
        }
        QCOMPARE(ReceivedHex(), frames);
        ExpectIdleAgain(answerer);
    }

    // The computer's clock is what the instrument is set from: where the system says nothing
    // keeps it, or keeps it only roughly, the question says so in a line above itself, and the
    // operator's answer still decides.
    void ADoubtfulComputerClockIsNamedInTheQuestion_data() {
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<double>("errorMs");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("offered");

        const QString unsynchronised =
            QStringLiteral("Часы компьютера не синхронизированы: время прибора будет неточным.\n") +
            ConfirmText;
        QTest::newRow("kept to 5 ms") << true << 5.0 << "&Yes" << ConfirmText << 2 << "&Yes";
        QTest::newRow("kept, Enter")
            << true << 5.0 << test::PressEnter << ConfirmText << 2 << "&Yes";
        QTest::newRow("kept to 400 ms")
            << true << 400.0 << "&Yes"
            << QStringLiteral("Погрешность часов компьютера до 400 мс.\n") + ConfirmText << 2
            << "&No";
        QTest::newRow("free-running, set")
            << false << 0.0 << "&Yes" << unsynchronised << 2 << "&No";
        QTest::newRow("free-running, declined")
            << false << 0.0 << "&No" << unsynchronised << 0 << "&No";
        // Enter alone, over a doubt, changes nothing.
        QTest::newRow("free-running, Enter")
            << false << 0.0 << test::PressEnter << unsynchronised << 0 << "&No";
    }
    void ADoubtfulComputerClockIsNamedInTheQuestion() {
        QFETCH(bool, synchronised);
        QFETCH(double, errorMs);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(int, frames);
        QFETCH(QString, offered);

        // An errorMs of 0 stands for no known error, so the free-running rows pass none, while
        // 400.0 is passed on and named in the question.
        test::FixedHostClock::Set(
            {synchronised ? os::ClockSyncState::Synchronised : os::ClockSyncState::Unsynchronised,
             errorMs > 0 ? std::optional<double>(errorMs) : std::nullopt});
        StartInstrument(1);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        test::DialogAnswerer answerer({answer});
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), QStringList{question});
        QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Confirm"));
        QCOMPARE(answerer.Seen()[0].buttons, (QStringList{"&Yes", "&No"}));
        // A doubtful clock moves the default button from Yes to No. That is why PressEnter yields
        // 2 frames in the row kept to 5 ms and 0 in the free-running one.
        QCOMPARE(answerer.Seen()[0].defaultButton, offered);
        // 2 is the clock write plus the last-setting write; 0 means the command never reached the
        // line.
        QCOMPARE(ReceivedHex().size(), frames);
    }

    // A focused button takes Enter as well as Space; in the dialog Enter picks its default, Yes.
    void KeysOnTheFocusedControl_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("starts");

        QTest::newRow("Enter on SetTime") << "BtnTime" << int(Qt::Key_Return) << 0 << true;
        // The keypad's key has a code of its own, Key_Enter, and arrives with the keypad modifier,
        // so it needs a row apart from Key_Return.
        QTest::newRow("keypad Enter on SetTime")
            << "BtnTime" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Space on SetTime") << "BtnTime" << int(Qt::Key_Space) << 0 << true;
        QTest::newRow("Enter on the port list") << "Port" << int(Qt::Key_Return) << 0 << false;
    }
    void KeysOnTheFocusedControl() {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, starts);

        StartInstrument(1);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        // The table's names are looked up as object names, so they must follow any renaming of the
        // widgets.
        QWidget* control = form_->findChild<QWidget*>(focused);
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);

        test::DialogAnswerer answerer({test::PressEnter});
        // Sent to the window so that Qt routes the key to whichever control has the focus, as with
        // a real keyboard.
        QTest::keyClick(form_->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        if (!starts) {
            // The answer prepared above stays unused here: no dialog may open and the list must
            // keep the focus. ExpectIdleAgain is skipped because it expects the focus on SetTime.
            QVERIFY(answerer.Seen().empty());
            QCOMPARE(QApplication::focusWidget(), control);
            return;
        }
        QCOMPARE(answerer.Texts(), QStringList{ConfirmText});
        QVERIFY(answerer.Seen()[0].tookInput);
        QCOMPARE(sim_->ReceivedFrames().size(), size_t(2));
        ExpectIdleAgain(answerer);
    }

    // The click moves the focus to the button first, so the field is mended before the command
    // reads it.
    void TypedAddressIsMendedBeforeTheCommandReadsIt() {
        // The instrument sits at the address that 300 is mended to. 254 is FE in hex, the first
        // byte of both frames below.
        StartInstrument(254);
        form_ = std::make_unique<TMForm>();
        ShowActive();
        form_->Pribor->setFocus();
        form_->Pribor->selectAll();
        QTest::keyClicks(form_->Pribor, "300");
        // While the field has the focus the typed text stays as it is; the mending must come from
        // leaving the field.
        QCOMPARE(form_->Pribor->Text(), QStringLiteral("300"));

        // Reads the field while the question is up, which shows that it was mended before the
        // operator answered.
        test::DialogAnswerer answerer({"&Yes"}, [this] { return form_->Pribor->Text(); });
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Seen().size(), size_t(1));
        QCOMPARE(answerer.Seen()[0].probe, QStringLiteral("254"));
        const QStringList frames = ReceivedHex();
        QCOMPARE(frames.size(), 2);
        QVERIFY(frames[0].startsWith("FE 10 0E E0"));
        QVERIFY(frames[1].startsWith("FE 10 04 1A"));
        ExpectIdleAgain(answerer);
    }

    // Address 0 reaches every instrument on the line: SetTime writes both words to all of them
    // and ends as a success, awaiting no reply; CorrectTime, which must read, refuses it.
    void TheBroadcastAddress() {
        sim::ServerOptions options;
        options.baud = WindowFirstSpeed;
        // Two instruments, at addresses 1 and 2, share the line, so the test can tell whether a
        // broadcast reached both.
        options.bus = sim::SpreadOverAddresses({}, std::vector<std::uint8_t>{1, 2});
        options.pacing = false;
        sim_ = std::make_unique<sim::SimServer>(options);
        QVERIFY(sim_->Start());
        QCOMPARE(sim_->LinkAs(InstrumentCom), sim::LinkResult::Linked);
        form_ = std::make_unique<TMForm>();
        form_->Pribor->SetValue(0);
        ShowActive();

        test::DialogAnswerer answerer({"&Yes"}, [this] { return WindowState(); });
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);
        QCOMPARE(answerer.Texts(), QStringList{ConfirmText});
        // The same registers and data as for address 1; only the address byte and the two closing
        // check bytes differ.
        QCOMPARE(ReceivedHex(), (QStringList{"00 10 0E E0 00 02 04 AD F7 F4 54 63 1A",
                                             "00 10 04 1A 00 02 04 AD F7 F4 54 92 81"}));
        // The frames prove only what was sent. This looks into each instrument for the word it
        // stored, 0x54F4F7AD, which is AD F7 F4 54 read low byte first.
        sim_->WithBus([](sim::InstrumentBus& bus) {
            for (const sim::Instrument& instrument : bus.Instruments()) {
                QCOMPARE(instrument.LastSettingWord(), 0x54F4F7ADu);
            }
        });
        ExpectIdleAgain(answerer);

        // Drops the two broadcast writes, so the empty log checked at the end speaks of the
        // refused command alone.
        sim_->ClearLog();
        // Two questions have been seen by now, the command's own and the repeat from
        // ExpectIdleAgain, so the refusal is the third text.
        const qsizetype seenBefore = answerer.Texts().size();
        answerer.AddAnswers({"Cancel"});
        form_->Button1Click();
        QCOMPARE(answerer.Texts().mid(seenBefore),
                 QStringList{QString::fromUtf8(BroadcastReadRefusedText)});
        const test::SeenDialog& refusal = answerer.Seen().back();
        QVERIFY(refusal.tookInput);
        QCOMPARE(refusal.probe, Busy);
        QCOMPARE(refusal.title, QStringLiteral("Error"));
        QVERIFY(form_->isEnabled());
        QCOMPARE(form_->link().Ports().Opened(), 0u);
        // Leaves time for a frame sent by mistake to arrive before the log is found empty.
        QTest::qWait(50);
        QVERIFY(sim_->ReceivedFrames().empty());
    }

    void TheSelectedPortIsAddressed() {
        // A port other than the default shows that the selection is honoured. COM12 is item 11 in
        // the list, bit 11 in the request mask (1 << 11 = 0x800) and record 11 in the port table.
        const int com = 12;
        sim::ServerOptions options;
        options.baud = WindowFirstSpeed;
        options.pacing = false;
        sim_ = std::make_unique<sim::SimServer>(options);
        QVERIFY(sim_->Start());
        QCOMPARE(sim_->LinkAs(com), sim::LinkResult::Linked);
        form_ = std::make_unique<TMForm>();
        form_->Port->setCurrentIndex(com - 1);
        ShowActive();

        test::DialogAnswerer answerer({"&Yes"});
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), QStringList{ConfirmText});
        QCOMPARE(form_->link().Ports().Requested(), 0x800u);
        QCOMPARE(sim_->ReceivedFrames().size(), size_t(2));
        QCOMPARE(form_->link().Ports().Record(11).status, StatusOk);
        ExpectIdleAgain(answerer);
    }
};

}  // namespace ks

// Supplies main with a QApplication. The test class is declared in a source file, so its moc
// output has to be included after it.
QTEST_MAIN(ks::SetTimeWindowTest)
#include "SetTimeWindowTest.moc"
