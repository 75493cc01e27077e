#include "WN1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "ClassicComboStyle.h"
#include "EventLoopWait.h"
#include "MessageDlg.h"
#include "TSpinEdit.h"
#include "WindowFonts.h"
#include "WindowPlacement.h"
#include "commands/CorrectTimeCommand.h"
#include "commands/SetTimeCommand.h"
#include "line/LineSpeeds.h"
#include "settings/PersistedChoices.h"
#include "time/DateTime.h"
#include "time/TimeOfDayText.h"
#include "time/WallTime.h"

namespace ks {
namespace {

constexpr int ClientWidth = 233;
constexpr int ClientHeight = 107;
constexpr int ControlFontPixels = 13;
constexpr int ClockFontPixels = 24;
constexpr int DeviceNumberMin = 0;
constexpr int DeviceNumberMax = 254;
constexpr int DeviceNumberMaxLength = 3;
constexpr int ClockIntervalMs = 1000;

const char* const SpeedItems[SpeedItemCount] = {
    "   2400  бод", "   4800  бод", "   9600  бод", " 19200  бод",
    " 38400  бод",  " 57600  бод",  "115200  бод",
};

QStringList PortItems() {
    QStringList items;
    for (int i = 0; i < PortItemCount; ++i) items << QStringLiteral("  C O M %1").arg(i + 1);
    return items;
}

QStringList SpeedItemList() {
    QStringList items;
    for (const char* item : SpeedItems) items << QString::fromUtf8(item);
    return items;
}

}  // namespace

TMForm::TMForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    link_.SetWait(&lineWait_);
    setObjectName(QStringLiteral("MForm"));
    setWindowTitle(QStringLiteral("  SetTime  КС7342   (V1)"));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(SansSerifFont(ControlFontPixels, false));

    CreateControls();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(ClockIntervalMs);
    // A coarse timer may slip by up to 5 % a tick and settles wherever the toolkit's grid falls;
    // near a second's start that shows one second for two ticks and skips the next.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TMForm::Timer1Timer);
    Timer1->start();

    FormCreate();
}

void TMForm::CreateControls() {
    const QFont controlFont = SansSerifFont(ControlFontPixels, true);

    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setGeometry(8, 8, 217, 19);
    Gauge->setFont(controlFont);
    Gauge->setOrientation(Qt::Horizontal);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    QPalette gaugePalette = Gauge->palette();
    gaugePalette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    Gauge->setPalette(gaugePalette);
    Gauge->setVisible(false);

    BoxSpeed = new QComboBox(this);
    BoxSpeed->setObjectName(QStringLiteral("BoxSpeed"));
    BoxSpeed->setGeometry(8, 35, 103, 24);
    BoxSpeed->setFont(controlFont);
    BoxSpeed->setEditable(false);
    BoxSpeed->addItems(SpeedItemList());
    BoxSpeed->setMaxVisibleItems(10);
    BoxSpeed->setCurrentIndex(DefaultSpeedIndex);
    // Only the operator's pick changes the speed; the program's own selection must not.
    connect(BoxSpeed, &QComboBox::activated, this, &TMForm::BoxSpeedChange);

    Pribor = new TSpinEdit(DeviceNumberMin, DeviceNumberMax, DeviceNumberMaxLength, this);
    Pribor->setObjectName(QStringLiteral("Pribor"));
    Pribor->setGeometry(8, 3, 103, 26);
    Pribor->setFont(controlFont);
    Pribor->SetValue(1);
    Pribor->setToolTip(QStringLiteral("Номер прибора"));

    Port = new QComboBox(this);
    Port->setObjectName(QStringLiteral("Port"));
    Port->setGeometry(122, 3, 103, 24);
    Port->setFont(controlFont);
    Port->setEditable(false);
    Port->addItems(PortItems());
    Port->setMaxVisibleItems(15);
    Port->setCurrentIndex(DefaultPortIndex);

    // The narrower drop-down button shows every speed whole; both lists take it, so they look
    // alike. Made after them, it is destroyed after them.
    auto* comboStyle = new ClassicComboStyle(this);
    BoxSpeed->setStyle(comboStyle);
    Port->setStyle(comboStyle);

    BtnTime = new QPushButton(QStringLiteral("SetTime"), this);
    BtnTime->setObjectName(QStringLiteral("BtnTime"));
    BtnTime->setGeometry(120, 33, 103, 26);
    BtnTime->setFont(controlFont);
    BtnTime->setToolTip(QStringLiteral("Установить время"));
    // As on Windows, a focused button takes Enter as it takes Space.
    BtnTime->setAutoDefault(true);
    connect(BtnTime, &QPushButton::clicked, this, &TMForm::BtnTimeClick);

    Button1 = new QPushButton(QStringLiteral("CorrectTime"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(66, 33, 103, 26);
    Button1->setFont(controlFont);
    Button1->setToolTip(QStringLiteral("Установить время"));
    Button1->setAutoDefault(true);
    Button1->setVisible(false);
    connect(Button1, &QPushButton::clicked, this, &TMForm::Button1Click);

    LTime = new QLabel(QStringLiteral(" 00:00:00 "), this);
    LTime->setObjectName(QStringLiteral("LTime"));
    LTime->setGeometry(64, 72, 116, 33);
    LTime->setFont(SansSerifFont(ClockFontPixels, true));
    QPalette clockPalette = LTime->palette();
    clockPalette.setColor(QPalette::WindowText, Qt::red);
    LTime->setPalette(clockPalette);
    LTime->setFocusPolicy(Qt::NoFocus);

    setTabOrder(BoxSpeed, Pribor);
    setTabOrder(Pribor, Port);
    setTabOrder(Port, BtnTime);
    setTabOrder(BtnTime, Button1);
}

void TMForm::FormCreate() {
    ShowClockText();

    int portCandidate = Port->currentIndex();
    int speedCandidate = BoxSpeed->currentIndex();
    LoadPersistedChoices(portCandidate, speedCandidate);
    if (portCandidate >= 0 && portCandidate < Port->count()) {
        Port->setCurrentIndex(portCandidate);
    }
    if (speedCandidate >= 0 && speedCandidate < BoxSpeed->count()) {
        BoxSpeed->setCurrentIndex(speedCandidate);
    }
    // The selection above raises no change, so this is what brings a loaded speed into effect.
    BoxSpeedChange();
}

void TMForm::FormClose() {
    SavePersistedChoices(Port->currentIndex(), BoxSpeed->currentIndex());
}

void TMForm::BoxSpeedChange() {
    link_.SetBaudRate(BaudRateForSpeedIndex(BoxSpeed->currentIndex()));
}

void TMForm::BtnTimeClick() {
    RunSetTime(link_, *this);
}

void TMForm::Button1Click() {
    RunCorrectTime(link_, *this);
}

void TMForm::Timer1Timer() {
    ShowClockText();
}

void TMForm::ShowClockText() {
    LTime->setText(QString::fromStdString(TimeToStr(LocalDateTimeNow())));
    // The label fits its text; its left and top edges stay where they are.
    LTime->adjustSize();
}

DialogResult TMForm::MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) {
    return ks::MessageDlg(text, kind, buttons, this);
}

void TMForm::ShowError(const ErrorReport& error) {
    const std::string& text = error.text;
    const std::string& detail = error.detail;
    lastErrorDetail_ = detail;
    // On standard error too, as ks7342 gives it: a log or the terminal that started the window
    // keeps it after the box is gone.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    std::fprintf(stderr, "DudUrur7342: %s\n", shown.c_str());
    if (!detail.empty()) std::fprintf(stderr, "DudUrur7342: %s\n", detail.c_str());
    std::fflush(stderr);
    ks::MessageDlg(text, DialogKind::Error, ButtonCancel, this, detail);
}

// Nothing to stop the operator for: said on standard error, where a log keeps it.
void TMForm::Notice(const std::string& text) {
    std::fprintf(stderr, "DudUrur7342: warning: %s\n", text.c_str());
    std::fflush(stderr);
}

LineChoice TMForm::SelectedLine() {
    return {Port->currentIndex(),
            std::clamp(Pribor->Value(), DeviceNumberMin, DeviceNumberMax),
            link_.BaudRate(),
            {},
            {}};
}

void TMForm::HideGauge() {
    Gauge->setVisible(false);
}

void TMForm::SetMainWindowEnabled(bool enabled) {
    if (enabled) {
        busy_.Leave();
    } else {
        busy_.Enter();
    }
}

void TMForm::FocusMainWindow() {
    busy_.Focus();
}

void TMForm::Pause(std::chrono::microseconds duration) {
    PauseInEventLoop(duration);
}

void TMForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) return;
    centred_ = true;
    CentreOnScreen(*this);
}

void TMForm::closeEvent(QCloseEvent* event) {
    // A command still runs while the window waits in it; a disabled window is not closed.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    emit Closed();
}

}  // namespace ks
