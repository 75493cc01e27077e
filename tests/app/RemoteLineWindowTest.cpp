#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <clocale>
#include <memory>
#include <optional>

#include "AppTestSupport.h"
#include "FixedHostClock.h"
#include "HexBytes.h"
#include "Ser2net.h"
#include "SimServer.h"
#include "WN1.h"
#include "line/Link.h"
#include "line/RemoteAddress.h"
#include "line/RemoteLineEntry.h"

namespace ks {
namespace {

// The speed list's first item, which the window opens with when nothing is saved.
constexpr std::int32_t WindowFirstSpeed = 2400;
constexpr int RemoteCom = 7;
constexpr int NobodyCom = 8;

const QString ConfirmText = QStringLiteral("Установить текущее время ?");
const QString CannotOpenPort = QStringLiteral("Нельзя открыть   COM-порт");

}  // namespace

// The window's SetTime through a COM name that stands for a line through a serial device server:
// ser2net on the loopback in front of the simulated instrument. The window has no control of
// its own for it: the COM name is the whole of it.
class RemoteLineWindowTest : public QObject {
    Q_OBJECT

  private:
    std::optional<test::FixedHostClock> hostClock_;
    std::unique_ptr<test::AppConfigHome> home_;
    std::unique_ptr<sim::SimServer> sim_;
    std::unique_ptr<test::Ser2net> ser2net_;

  private slots:
    void initTestCase() { std::setlocale(LC_TIME, "C"); }

    void init() {
        home_ = std::make_unique<test::AppConfigHome>();
        hostClock_.emplace();
        sim::ServerOptions options;
        options.baud = WindowFirstSpeed;
        options.pacing = false;
        sim_ = std::make_unique<sim::SimServer>(options);
        QVERIFY(sim_->Start());
        ser2net_ = std::make_unique<test::Ser2net>(home_->Path().toStdString(), sim_->SlavePath(),
                                                   WindowFirstSpeed);
        QVERIFY(ser2net_->Started());
        QVERIFY(PlaceRemoteLineEntry(RemoteCom, *ParseRemoteAddress(ser2net_->Raw())));
        const std::string nobody = "tcp://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
        QVERIFY(PlaceRemoteLineEntry(NobodyCom, *ParseRemoteAddress(nobody)));
    }
    void cleanup() {
        ser2net_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
        home_.reset();
        hostClock_.reset();
    }

    void SetTimeReachesTheInstrumentThroughTheServer() {
        TMForm form;
        form.Port->setCurrentIndex(RemoteCom - 1);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        test::DialogAnswerer answerer({"&Yes"});
        QTest::mouseClick(form.BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), QStringList{ConfirmText});
        // Clock reads measure the network's round trip first; the two writes end it.
        const auto frames = sim_->ReceivedFrames();
        QVERIFY2(frames.size() >= 2, qPrintable(QString::number(frames.size())));
        QCOMPARE(frames[frames.size() - 2][1], std::uint8_t{0x10});
        QCOMPARE(frames.back()[1], std::uint8_t{0x10});
        const auto written = sim_->WithInstrument([](auto& i) { return i.LastClockWrite(); });
        QVERIFY(written.has_value());
        QCOMPARE(form.link().Ports().Opened(), 0u);
    }

    void AServerThatIsNotThereFailsAsAPortThatDoesNotOpen() {
        TMForm form;
        form.Port->setCurrentIndex(NobodyCom - 1);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        test::DialogAnswerer answerer({"&Yes", "Cancel"});
        QTest::mouseClick(form.BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), (QStringList{ConfirmText, CannotOpenPort}));
        const QString detail = answerer.Seen().back().detail;
        QVERIFY2(detail.startsWith(QStringLiteral("COM%1 (tcp://127.0.0.1:").arg(NobodyCom)) &&
                     detail.contains(QStringLiteral("the connection was refused")),
                 qPrintable(detail));
        QVERIFY(sim_->ReceivedFrames().empty());
    }
};

}  // namespace ks

QTEST_MAIN(ks::RemoteLineWindowTest)
#include "RemoteLineWindowTest.moc"
