#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "commands/ChannelPoll.h"
#include "text/ChannelGridText.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QTableWidget;

namespace ks {

class TSpinEdit;

// The ADC check window: a poll of the instrument's 16 measuring channels with their statistics,
// and the write of the sensor-break switches. It is created hidden at start-up and nothing in
// the program shows it or starts its poll.
class TFormADC : public QWidget, private ChannelPollView {
    Q_OBJECT
  public:
    explicit TFormADC(QWidget* parent = nullptr);

    // The controls, in the order of declaration; the window owns them.
    QPushButton* BtnClose = nullptr;
    QTableWidget* ADCres = nullptr;
    QCheckBox* CutEnable = nullptr;
    QGroupBox* RG1 = nullptr;
    TSpinEdit* SEdBufSize = nullptr;
    QLabel* LBufLen = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    void FormCreate();
    // Polls on `port`, an open line of link(), until the close button is clicked.
    void RunChannelPoll(int address);
    StatusCode ReadChannelBlock(int address, std::uint8_t channel);
    StatusCode WriteSensorBreakSwitches(int address);
    void CutEnableClick();
    void BtnCloseClick();

    // The selected item of RG1: 0 "Текущее", 1 "Среднее", 2 "Шум".
    int RG1ItemIndex() const;
    void SetRG1ItemIndex(int index);

    // The window's line to the instrument, and the poll's state between polls.
    Link& link() { return link_; }
    ChannelPollState& pollState() { return state_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void CreateControls();

    void ClearReadings() override;
    void ChannelRead(int channel, const ChannelReading& reading) override;
    void SetCellColour(CellColour colour) override;
    void SetGridVisible(bool visible) override;
    void SetBufLen(std::int32_t bufLen) override;
    int BufferSizeValue() override;
    void SetBufferSizeValue(int value) override;
    int SelectedStatistic() override;
    bool CutEnabled() override;
    void ProcessMessages() override;

    void SetRowCells(int row, const GridRowCells& cells);

    Link link_;
    ChannelPollState state_;
    QButtonGroup* rg1Items_ = nullptr;
    QColor windowColour_;   // the grid's own cell colour, for the current readings
    bool centred_ = false;  // centred on the screen when first shown, left alone afterwards
};

}  // namespace ks
