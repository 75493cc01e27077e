#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <clocale>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppTestSupport.h"
#include "FixedHostClock.h"
#include "LocalNow.h"
#include "SimServer.h"
#include "WN1.h"
#include "line/Link.h"
#include "modbus/ReplyGather.h"
#include "time/DateTime.h"

namespace ks {
namespace {

// The speed list's first item, which the window opens with when nothing is saved; the
// instrument answers at its own speed only.
constexpr std::int32_t WindowFirstSpeed = 2400;

constexpr int InstrumentCom = 6;  // the port list's default item

const QString ConfirmText = QStringLiteral("Установить текущее время ?");
const QString ClockWriteFailed = QStringLiteral("Ошибка записи даты.");

// The computer's clock as it runs, from half a second into 15:30:44 at the call: every tick of
// the window's clock, a second apart, shows the next second.
void UseRunningClock() {
    TDateTime start = 0;
    TryEncodeDateTime({2021, 4, 27, 15, 30, 44, 500}, start);
    const auto began = std::chrono::steady_clock::now();
    test::SetLocalNowSource([start, began] {
        using Days = std::chrono::duration<double, std::ratio<86400>>;
        return start +
               std::chrono::duration_cast<Days>(std::chrono::steady_clock::now() - began).count();
    });
}

// What the operator sees of `area` of the window: the screen's pixels there.
QImage OnScreen(const QWidget& window, const QRect& area) {
    const QPoint at = window.mapToGlobal(area.topLeft());
    return window.screen()->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage();
}

// Where the clock label sits at its widest; the label fits its text, so it is narrower at times.
const QRect ClockArea(64, 72, 116, 33);

// Watches the main window from the moment a command has disabled it until its next dialog:
// the time the command waits on the line. Samples it every few milliseconds, notes what is
// painted, and lets the test act as the operator at the start of the wait.
class WaitWatcher : public QObject {
  public:
    struct Sample {
        qint64 ms = 0;
        bool enabled = true;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        QString clock;
        QImage screen;  // the clock as it shows on the screen
    };

    WaitWatcher(TMForm& form, const test::DialogAnswerer& answerer, int dialogsBefore)
        : form_(form), answerer_(answerer), dialogsBefore_(dialogsBefore) {
        form_.installEventFilter(this);
        form_.LTime->installEventFilter(this);
        sampler_.setInterval(10);
        connect(&sampler_, &QTimer::timeout, this, [this] { TakeSample(); });
        sampler_.start();
        clock_.start();
    }

    // Runs once, at the first sample of the wait.
    std::function<void()> atStart;
    // Runs at every sample of the wait.
    std::function<void()> during;

    const std::vector<Sample>& Samples() const { return samples_; }
    const QSet<QString>& PaintedClockTexts() const { return paintedClock_; }
    int FormPaints() const { return formPaints_; }
    qint64 Elapsed() const { return clock_.elapsed(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && Waiting()) {
            if (watched == form_.LTime) {
                paintedClock_.insert(form_.LTime->text());
            } else {
                ++formPaints_;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Between the dialog that started the command and the next one, once the window is disabled.
    bool Waiting() {
        if (QApplication::activeModalWidget() != nullptr) return false;
        if (static_cast<int>(answerer_.Seen().size()) != dialogsBefore_) return false;
        if (!form_.isEnabled()) began_ = true;
        return began_;
    }

    void TakeSample() {
        if (!Waiting()) return;
        samples_.push_back({clock_.elapsed(), form_.isEnabled(), test::CursorOver(&form_),
                            form_.LTime->text(), OnScreen(form_, ClockArea)});
        if (samples_.size() == 1 && atStart) atStart();
        if (during) during();
    }

    TMForm& form_;
    const test::DialogAnswerer& answerer_;
    const int dialogsBefore_;
    bool began_ = false;
    QTimer sampler_;
    QElapsedTimer clock_;
    std::vector<Sample> samples_;
    QSet<QString> paintedClock_;
    int formPaints_ = 0;
};

}  // namespace

// The main window while a command waits for an instrument that does not answer: it keeps
// painting and its clock keeps running, and still nothing the operator does reaches it.
class WindowWhileWaitingTest : public QObject {
    Q_OBJECT

  private:
    // The computer's clock as a time service keeps it, unless a test says otherwise.
    std::optional<test::FixedHostClock> hostClock_;
    std::unique_ptr<test::AppConfigHome> home_;
    std::unique_ptr<sim::SimServer> sim_;
    std::unique_ptr<TMForm> form_;

    void StartSilentInstrument() {
        sim::ServerOptions options;
        options.baud = WindowFirstSpeed;
        options.pacing = false;
        sim_ = std::make_unique<sim::SimServer>(options);
        QVERIFY(sim_->Start());
        QCOMPARE(sim_->LinkAs(InstrumentCom), sim::LinkResult::Linked);
        sim_->SetSilent(true);
    }

    void ShowActive() {
        form_ = std::make_unique<TMForm>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

  private slots:
    void initTestCase() { std::setlocale(LC_TIME, "C"); }

    void init() {
        home_ = std::make_unique<test::AppConfigHome>();
        hostClock_.emplace();
        UseRunningClock();
    }
    void cleanup() {
        form_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
        test::SetLocalNowSource({});
        home_.reset();
        hostClock_.reset();
    }

    void KeepsPaintingAndTakesNoInput() {
        StartSilentInstrument();
        ShowActive();
        bool closed = false;
        connect(form_.get(), &TMForm::Closed, this, [&] { closed = true; });

        test::DialogAnswerer answerer({"&Yes", "Cancel"});
        WaitWatcher watcher(*form_, answerer, 1);
        QImage busyButton;
        QImage busyButtonDrawn;  // how the disabled button draws itself
        bool acted = false;
        bool closeAccepted = true;
        watcher.during = [&] {
            busyButton = OnScreen(*form_, form_->BtnTime->geometry());
            busyButtonDrawn =
                form_->BtnTime->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        watcher.atStart = [&] {
            acted = true;
            // The operator's pointer on SetTime, the keys that press a focused button, and the
            // close button of the caption.
            QWindow* window = form_->windowHandle();
            QTest::mouseClick(window, Qt::LeftButton, {}, form_->BtnTime->geometry().center());
            QTest::keyClick(window, Qt::Key_Return);
            QTest::keyClick(window, Qt::Key_Space);
            closeAccepted = window->close();
        };
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);

        QVERIFY2(acted, "the window was never seen waiting");
        // Only the command's own dialogs came up, and only its one frame went out.
        QCOMPARE(answerer.Texts(), (QStringList{ConfirmText, ClockWriteFailed}));
        const auto frames = sim_->ReceivedFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0][1], std::uint8_t(0x10));

        // The close request was refused: the window stayed, said nothing and saved nothing.
        QVERIFY(!closeAccepted);
        QVERIFY(form_->isVisible());
        QVERIFY(!closed);
        QVERIFY(home_->ReadSettings().isEmpty());

        // Disabled with the wait cursor for the whole wait, painted in its disabled look.
        const std::vector<WaitWatcher::Sample>& samples = watcher.Samples();
        QVERIFY(!samples.empty());
        for (const WaitWatcher::Sample& sample : samples) {
            QVERIFY(!sample.enabled);
            QCOMPARE(sample.cursor, Qt::WaitCursor);
        }
        QCOMPARE(busyButton, busyButtonDrawn);
        QVERIFY(watcher.FormPaints() > 0);

        // The clock ran on: its text changed and was painted, and the screen showed another
        // clock at the end of the wait than at its start, more than 1.1 s before.
        QSet<QString> shown;
        for (const WaitWatcher::Sample& sample : samples) shown.insert(sample.clock);
        QVERIFY2(shown.size() >= 2, qPrintable(QStringList(shown.values()).join(", ")));
        QVERIFY(watcher.PaintedClockTexts().size() >= 2);
        const WaitWatcher::Sample& first = samples.front();
        const WaitWatcher::Sample& last = samples.back();
        QVERIFY2(last.ms - first.ms >= 1100, qPrintable(QString::number(last.ms - first.ms)));
        QVERIFY(!first.screen.isNull());
        QVERIFY(last.screen != first.screen);

        // Afterwards the window is itself again, with SetTime ready for the next Enter.
        QVERIFY(form_->isEnabled());
        QCOMPARE(test::CursorOver(form_.get()), Qt::ArrowCursor);
        QTRY_COMPARE(QApplication::focusWidget(), form_->BtnTime);
    }

    // The instrument's end of the line goes away while the window waits for its reply: the
    // wait ends then, not at the reply deadline.
    void HungUpLineEndsTheWaitAtOnce() {
        StartSilentInstrument();
        ShowActive();

        QElapsedTimer sinceHangUp;
        qint64 untilError = -1;
        test::DialogAnswerer answerer({"&Yes", "Cancel"}, [&] {
            if (sinceHangUp.isValid() && untilError < 0) untilError = sinceHangUp.elapsed();
            return QString();
        });
        WaitWatcher watcher(*form_, answerer, 1);
        watcher.during = [&] {
            if (!sinceHangUp.isValid() && sim_->ReceivedFrames().size() == 1) {
                sim_->Stop();
                sinceHangUp.start();
            }
        };
        QTest::mouseClick(form_->BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), (QStringList{ConfirmText, ClockWriteFailed}));
        QVERIFY(sinceHangUp.isValid());
        QVERIFY(form_->LastErrorDetail().find("the line has hung up") != std::string::npos);
        QVERIFY2(untilError < ReplyDeadlineDuration.count(),
                 qPrintable(QString::number(untilError)));
        QVERIFY(form_->isEnabled());
    }
};

}  // namespace ks

QTEST_MAIN(ks::WindowWhileWaitingTest)
#include "WindowWhileWaitingTest.moc"
