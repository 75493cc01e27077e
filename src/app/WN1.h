#pragma once

#include <QWidget>

#include "BusyWindow.h"
#include "EventLoopWait.h"
#include "commands/CommandHost.h"
#include "line/Link.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

namespace ks {

class TSpinEdit;

// The main window: the operator's choice of device number, port and line speed, the two clock
// commands and the computer's live clock. Commands run inside its click handlers and reach the
// window through the host interface.
class TMForm : public QWidget, public CommandHost {
    Q_OBJECT
  public:
    explicit TMForm(QWidget* parent = nullptr);

    // The controls, in the order of declaration; the window owns them.
    QComboBox* BoxSpeed = nullptr;
    TSpinEdit* Pribor = nullptr;
    QComboBox* Port = nullptr;
    QProgressBar* Gauge = nullptr;
    QPushButton* BtnTime = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* LTime = nullptr;
    QTimer* Timer1 = nullptr;

    void BoxSpeedChange();
    void FormCreate();
    void FormClose();
    void BtnTimeClick();
    void Button1Click();
    void Timer1Timer();

    DialogResult MessageDlg(const std::string& text, DialogKind kind, unsigned buttons) override;
    void ShowError(const ErrorReport& error) override;
    void Notice(const std::string& text) override;
    // What the last error box's failure was, in the command line's words; the box keeps its
    // own text.
    const std::string& LastErrorDetail() const { return lastErrorDetail_; }
    LineChoice SelectedLine() override;
    void HideGauge() override;
    void SetMainWindowEnabled(bool enabled) override;
    void FocusMainWindow() override;
    void Pause(std::chrono::microseconds duration) override;

    // The window's line to the instrument; its waits keep this window painting.
    Link& link() { return link_; }

  signals:
    // The window has closed and saved the operator's choices.
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::string lastErrorDetail_;
    void CreateControls();
    void ShowClockText();

    bool centred_ = false;  // centred on the screen when first shown, left alone afterwards
    BusyWindow busy_{*this};
    EventLoopLineWait lineWait_;
    Link link_;
};

}  // namespace ks
