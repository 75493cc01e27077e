#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <clocale>
#include <memory>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "FixedHostClock.h"
#include "HexBytes.h"
#include "Ser2net.h"
#include "SimServer.h"
#include "WN1.h"
#include "line/Link.h"
#include "line/RemoteAddress.h"
#include "line/RemoteLineEntry.h"
#include "line/RemoteTransport.h"

namespace ks {
namespace {

// The speed list's first item, which the window opens with when nothing is saved.
constexpr std::int32_t WindowFirstSpeed = 2400;
constexpr int RemoteCom = 7;
constexpr int NobodyCom = 8;
constexpr int SilentCom = 9;

const QString ConfirmText = QStringLiteral("Установить текущее время ?");
const QString CannotOpenPort = QStringLiteral("Нельзя открыть   COM-порт");
const QString SettingsFailed = QStringLiteral("Ошибка установок COM-порта");

// A server on the loopback that takes connections (the system completes them into its queue)
// and never says a word.
class SilentServer {
  public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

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
    std::unique_ptr<SilentServer> silent_;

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
        silent_ = std::make_unique<SilentServer>();
        const std::string silent = "rfc2217://127.0.0.1:" + std::to_string(silent_->Port());
        QVERIFY(PlaceRemoteLineEntry(SilentCom, *ParseRemoteAddress(silent)));
    }
    void cleanup() {
        silent_.reset();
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

    // The opening waits as an exchange does: the window's clock keeps ticking while a server
    // that never speaks is given the whole opening's budget, and then the error names it.
    void ASilentServerIsWaitedForWhileTheClockTicks() {
        TMForm form;
        form.Port->setCurrentIndex(SilentCom - 1);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        test::DialogAnswerer answerer({"&Yes", "Cancel"});
        int ticksWhileWaiting = 0;
        bool closedWhileWaiting = false;
        connect(form.Timer1, &QTimer::timeout, &form, [&] {
            if (form.isEnabled() || QApplication::activeModalWidget() != nullptr) return;
            // A close asked for during the opening is ignored, as during an exchange.
            if (ticksWhileWaiting++ == 0) closedWhileWaiting = form.close();
        });
        QElapsedTimer waited;
        waited.start();
        QTest::mouseClick(form.BtnTime, Qt::LeftButton);

        QCOMPARE(answerer.Texts(), (QStringList{ConfirmText, SettingsFailed}));
        const auto budgetTicks = static_cast<int>(RemoteOpeningBudget.count() / 1000);
        QVERIFY2(ticksWhileWaiting >= budgetTicks - 1,
                 qPrintable(QString::number(ticksWhileWaiting)));
        // The whole command, its two boxes answered at once, within the budget and a little.
        QVERIFY2(waited.elapsed() < RemoteOpeningBudget.count() + 1500,
                 qPrintable(QString::number(waited.elapsed())));
        const QString detail = answerer.Seen().back().detail;
        QVERIFY2(detail.contains(QStringLiteral("the server at 127.0.0.1:%1 did not confirm COM "
                                                "Port Control (RFC 2217) within 3 s")
                                     .arg(silent_->Port())),
                 qPrintable(detail));
        QVERIFY(!closedWhileWaiting);
        QVERIFY(form.isVisible());
        QCOMPARE(form.link().Ports().Opened(), 0u);
    }
};

}  // namespace ks

QTEST_MAIN(ks::RemoteLineWindowTest)
#include "RemoteLineWindowTest.moc"
