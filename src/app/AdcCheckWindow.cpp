/*
 * Builds a fixed-size window with a grid of channel readings and lets a channel poll drive it as
 * its view. The constructor creates the widgets and then fills in the grid's titles.
 * RunChannelPoll hands the link, the poll state and the window itself to the poll, whose view
 * calls arrive at the overrides below: some put readings, colours and the buffer length into
 * widgets, others answer with the user's current settings. Clicks don't call the poll directly:
 * they reach it through the shared state_ and link_, and are handled during a poll when
 * ProcessMessages runs.
 */
#include "AdcCheckWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableWidget>

#include "TSpinEdit.h"
#include "WindowFonts.h"
#include "WindowPlacement.h"

namespace ks {
namespace {

constexpr int ClientWidth = 771;
constexpr int ClientHeight = 531;
constexpr int FontPixels = 13;
constexpr int CloseFontPixels = 17;
constexpr int DefaultColumnWidth = 130;
constexpr int NarrowColumnWidth = 40;
constexpr int RowHeight = 24;
constexpr int BufSizeMaxLength = 2;

// The position of a text here is also its button id in rg1Items_, so reordering the texts changes
// what SelectedStatistic reports for each.
constexpr int StatisticItemCount = 3;
const char* const StatisticItems[StatisticItemCount] = {"Текущее", "Среднее", "Шум"};

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, so the frame offers a title but no
// close button. CreateControls has to come before FormCreate, which writes into grid items that
// only exist once it has run.
TFormADC::TFormADC(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FormADC"));
    setWindowTitle(QStringLiteral("   Проверка АЦП"));
    setFixedSize(ClientWidth, ClientHeight);
    setBackgroundRole(QPalette::Button);
    setFont(SansSerifFont(FontPixels, false));
    CreateControls();
    FormCreate();
}

void TFormADC::CreateControls() {
    const QFont boldFont = SansSerifFont(FontPixels, true);

    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(616, 448, 129, 33);
    BtnClose->setFont(SansSerifFont(CloseFontPixels, true));
    connect(BtnClose, &QPushButton::clicked, this, &TFormADC::BtnCloseClick);

    ADCres = new QTableWidget(GridRowCount, GridColumnCount, this);
    ADCres->setObjectName(QStringLiteral("ADCres"));
    ADCres->setGeometry(14, 8, 741, 428);
    ADCres->setFont(boldFont);
    ADCres->horizontalHeader()->hide();
    ADCres->verticalHeader()->hide();
    ADCres->horizontalHeader()->setDefaultSectionSize(DefaultColumnWidth);
    ADCres->verticalHeader()->setDefaultSectionSize(RowHeight);
    // With both scroll bars off, whatever does not fit the grid's rectangle cannot be scrolled to.
    // A title row and 16 channel rows of 24 pixels take 408 of the 428 pixels of height.
    ADCres->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ADCres->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ADCres->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ADCres->setSelectionMode(QAbstractItemView::NoSelection);
    ADCres->setFocusPolicy(Qt::NoFocus);
    // Taken before any SetCellColour call replaces the Base colour, because CellColour::Window has
    // to restore exactly this one.
    windowColour_ = ADCres->palette().color(QPalette::Base);
    // Row 0 and column 0 are the fixed title cells, drawn like the window's face.
    const QBrush fixedFace = palette().brush(QPalette::Button);
    for (int row = 0; row < GridRowCount; ++row) {
        for (int column = 0; column < GridColumnCount; ++column) {
            // QTableWidget returns null from item() for a cell that was never given one. Filling
            // the whole grid here is what lets FormCreate and SetRowCells use the result
            // unchecked. The table owns the items.
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled);
            if (row == 0 || column == 0) item->setBackground(fixedFace);
            ADCres->setItem(row, column, item);
        }
    }

    CutEnable = new QCheckBox(QStringLiteral("Обрыв датчика"), this);
    CutEnable->setObjectName(QStringLiteral("CutEnable"));
    CutEnable->setGeometry(240, 456, 169, 17);
    CutEnable->setFont(boldFont);
    CutEnable->setChecked(false);
    connect(CutEnable, &QCheckBox::clicked, this, &TFormADC::CutEnableClick);

    RG1 = new QGroupBox(QStringLiteral("  Статистика  "), this);
    RG1->setObjectName(QStringLiteral("RG1"));
    RG1->setGeometry(16, 448, 129, 73);
    rg1Items_ = new QButtonGroup(RG1);
    // The items share the space below the caption evenly, as a radio group lays them out.
    const QRect itemArea = RG1->contentsRect().adjusted(5, 0, -5, 0);
    // Whole-number division: an area 50 pixels high would give three items of 16 and leave 2
    // pixels unused at the bottom.
    const int itemHeight = itemArea.height() / StatisticItemCount;
    for (int i = 0; i < StatisticItemCount; ++i) {
        auto* item = new QRadioButton(Text(StatisticItems[i]), RG1);
        item->setGeometry(itemArea.left(), itemArea.top() + i * itemHeight, itemArea.width(),
                          itemHeight);
        rg1Items_->addButton(item, i);
    }
    SetRG1ItemIndex(StatisticCurrent);

    SEdBufSize = new TSpinEdit(MinBufSize, MaxBufSize, BufSizeMaxLength, this);
    SEdBufSize->setObjectName(QStringLiteral("SEdBufSize"));
    SEdBufSize->setGeometry(152, 464, 49, 26);
    SEdBufSize->setFont(boldFont);
    SEdBufSize->SetValue(MaxBufSize);
    SEdBufSize->setToolTip(QStringLiteral("Размер буфера"));

    LBufLen = new QLabel(QStringLiteral("0"), this);
    LBufLen->setObjectName(QStringLiteral("LBufLen"));
    LBufLen->setGeometry(152, 496, 49, 16);

    Label1 = new QLabel(QStringLiteral("Тестирование обрыва датчика определяется параметром CutE"),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(boldFont);
    Label1->move(224, 488);
    // Sized after the bold font is set, since adjustSize measures the text in the label's current
    // font.
    Label1->adjustSize();

    Label2 = new QLabel(QStringLiteral("на каждом канале индивидуально !!!"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(boldFont);
    Label2->move(224, 504);
    Label2->adjustSize();
}

void TFormADC::FormCreate() {
    ADCres->setColumnWidth(ReadyColumn, NarrowColumnWidth);
    ADCres->setColumnWidth(ChecksumColumn, NarrowColumnWidth);
    // Starts at 1, leaving the corner cell above the row titles blank.
    for (int column = 1; column < GridColumnCount; ++column) {
        ADCres->item(0, column)->setText(Text(GridColumnTitles[column]));
    }
    for (int channel = 0; channel < ChannelCount; ++channel) {
        ADCres->item(channel + 1, 0)->setText(QString::fromStdString(ChannelRowTitle(channel)));
    }
}

void TFormADC::RunChannelPoll(int address) {
    // The ks:: is needed: inside the class the plain name finds this member, which hides the free
    // function. The same holds for the two calls below.
    ks::RunChannelPoll(link_, state_, address, *this);
}

StatusCode TFormADC::ReadChannelBlock(int address, std::uint8_t channel) {
    return ks::ReadChannelBlock(link_, address, channel, *this).status;
}

StatusCode TFormADC::WriteSensorBreakSwitches(int address) {
    const StatusCode result =
        ks::WriteSensorBreakSwitches(link_, address, CutEnable->isChecked()).status;
    // Cleared only when the write succeeded. After any other status the flag stays set, so the
    // switch change still counts as unsent.
    if (result == StatusOk) state_.CutChanged = false;
    return result;
}

void TFormADC::CutEnableClick() {
    // Connected to clicked, which setChecked does not emit, so setting the box from code does not
    // mark a change.
    state_.CutChanged = true;
}

void TFormADC::BtnCloseClick() {
    // Aborts the link and leaves the window itself as it is, neither hidden nor destroyed.
    link_.Abort();
}

int TFormADC::RG1ItemIndex() const {
    // Gives -1 if no button is checked. CreateControls selects one, and the exclusive group then
    // keeps exactly one selected.
    return rg1Items_->checkedId();
}

void TFormADC::SetRG1ItemIndex(int index) {
    // An index without a button, such as 3 or -1, is ignored and the earlier selection stays.
    if (QAbstractButton* item = rg1Items_->button(index)) item->setChecked(true);
}

void TFormADC::ClearReadings() {
    for (int row = 1; row < GridRowCount; ++row) SetRowCells(row, GridRowCells{});
}

void TFormADC::ChannelRead(int channel, const ChannelReading& reading) {
    // The user's decimal separator, as the window's other numbers have it.
    const std::string separator = QLocale().decimalPoint().toStdString();
    // Channels count from 0 and row 0 holds the column titles, so channel 0 goes to row 1 and
    // channel 15 to row 16.
    SetRowCells(channel + 1, GridRowTexts(reading, separator));
}

// Every cell but the row's title.
void TFormADC::SetRowCells(int row, const GridRowCells& cells) {
    // The cells are indexed by grid column, not by distance from ReadyColumn, so both sides use
    // the same number.
    for (int column = ReadyColumn; column < GridColumnCount; ++column) {
        ADCres->item(row, column)->setText(QString::fromStdString(cells[column]));
    }
}

// Recolours the whole grid at once through its palette. The title cells keep their look because
// their items carry a background brush of their own, which takes precedence over Base.
void TFormADC::SetCellColour(CellColour colour) {
    QPalette grid = ADCres->palette();
    switch (colour) {
        case CellColour::Red:
            grid.setColor(QPalette::Base, QColor(255, 0, 0));
            break;
        case CellColour::Aqua:
            grid.setColor(QPalette::Base, QColor(0, 255, 255));
            break;
        case CellColour::Window:
            grid.setColor(QPalette::Base, windowColour_);
            break;
    }
    ADCres->setPalette(grid);
}

void TFormADC::SetGridVisible(bool visible) {
    ADCres->setVisible(visible);
}

void TFormADC::SetBufLen(std::int32_t bufLen) {
    LBufLen->setText(QString::number(bufLen));
}

int TFormADC::BufferSizeValue() {
    return SEdBufSize->Value();
}

void TFormADC::SetBufferSizeValue(int value) {
    SEdBufSize->SetValue(value);
}

int TFormADC::SelectedStatistic() {
    return RG1ItemIndex();
}

bool TFormADC::CutEnabled() {
    return CutEnable->isChecked();
}

void TFormADC::ProcessMessages() {
    // Handlers such as BtnCloseClick and CutEnableClick can run inside this call while a poll is
    // still on the stack. The caller must expect link_, state_.CutChanged and the values of the
    // controls to have changed when it returns.
    QCoreApplication::processEvents();
}

void TFormADC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows return here, so a window the user has moved reappears where it was left.
    if (centred_) return;
    centred_ = true;
    CentreOnScreen(*this);
}

}  // namespace ks
