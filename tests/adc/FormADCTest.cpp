/*
 * Checks the ADC window through its real widgets: first its layout, texts and grid, then whole
 * polls against a simulated instrument. For a poll, OpenInstrument starts the simulator and opens
 * its port on the window's own link, PollOnePass runs the window's poll until a timer clicks the
 * close button, and the test then reads cells, labels, poll state and received frames. The window
 * must be created before the instrument, so that the instrument is destroyed first, while the link
 * it closes still exists. Each test gets a fresh configuration folder and starts in the C locale.
 */
#include <stdlib.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "AdcCheckWindow.h"
#include "ConfigHome.h"
#include "Pty.h"
#include "SimServer.h"
#include "Startup.h"
#include "TSpinEdit.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "modbus/ModbusCrc.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

// A configuration folder of the test's own, for the settings file and the ports folder.
// The simulated instrument behind COM6, opened as a main-window command would open it.
class OpenInstrument {
  public:
    static constexpr int Com = 6;

    // A step runs only if those before it succeeded, so started is true only when the simulator
    // runs, is linked and has its port open. A test has to check it before polling.
    explicit OpenInstrument(Link& link) : link_(link) {
        sim::ServerOptions options;
        options.baud = 115200;
        options.pacing = false;
        sim = std::make_unique<sim::SimServer>(options);
        started = sim->Start() && sim->LinkAs(Com) == sim::LinkResult::Linked;
        // The link counts ports from zero, so COM6 is index 5.
        started = started && link_.OpenPort(Com - 1, 115200);
        io = std::make_unique<AbortEventScope>(link_);
    }
    ~OpenInstrument() {
        // Undone in reverse order: the abort event goes first, then the port is closed, and only
        // then does the simulator at the other end stop.
        io.reset();
        link_.ClosePorts();
        sim->Stop();
    }

    // Belongs to the window, which must outlive this object.
    Link& link_;
    std::unique_ptr<sim::SimServer> sim;
    std::unique_ptr<AbortEventScope> io;
    bool started = false;
};

// Row 0 holds the titles, so channel c is in row c + 1. The cell must have an item, as the pointer
// is used directly.
QString Cell(const TFormADC& form, int row, int column) {
    return form.ADCres->item(row, column)->text();
}

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one and each
// data row. A slot ending in _data supplies the rows for the slot of the same name.
class FormADCTest : public QObject {
    Q_OBJECT

  private:
    // Runs the window's poll and clicks its close button once the pass has filled the last row.
    static void PollOnePass(TFormADC& form) {
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            // Row 16 is the last channel, and its ready cell gets a plus or a minus whatever the
            // block holds. Text there means that all 16 channels were read.
            if (!Cell(form, ChannelCount, ReadyColumn).isEmpty()) form.BtnClose->click();
        });
        // Started before the poll, because RunChannelPoll returns only when the poll is over. An
        // interval of 0 fires whenever the poll lets events through.
        closer.start(0);
        form.RunChannelPoll(1);
    }

  private slots:
    void init() {
        home_ = std::make_unique<test::ScopedConfigHome>();
        // Also puts the locale back after a test that changed it and left early on a failed check.
        QLocale::setDefault(QLocale::c());
    }
    void cleanup() { home_.reset(); }

    void WindowAndControls() {
        TFormADC form;
        QCOMPARE(form.windowTitle(), QStringLiteral("   Проверка АЦП"));
        QCOMPARE(form.size(), QSize(771, 531));
        // Equal limits mean that the user cannot resize the window, which the fixed positions
        // below rely on.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        // Font sizes are compared in pixels, like the geometry. A font set in points would report
        // -1 here.
        QCOMPARE(form.font().pixelSize(), 13);

        struct Control {
            QWidget* widget;
            QRect geometry;
            int pixelSize;
            bool bold;
        } const controls[] = {
            {form.ADCres, {14, 8, 741, 428}, 13, true},
            {form.BtnClose, {616, 448, 129, 33}, 17, true},
            {form.CutEnable, {240, 456, 169, 17}, 13, true},
            {form.RG1, {16, 448, 129, 73}, 13, false},
            {form.SEdBufSize, {152, 464, 49, 26}, 13, true},
            {form.LBufLen, {152, 496, 49, 16}, 13, false},
        };
        for (const Control& c : controls) {
            QCOMPARE(c.widget->geometry(), c.geometry);
            QCOMPARE(c.widget->font().pixelSize(), c.pixelSize);
            QCOMPARE(c.widget->font().bold(), c.bold);
        }
        // Only the positions of the labels are fixed; their size depends on the font.
        QCOMPARE(form.Label1->pos(), QPoint(224, 488));
        QCOMPARE(form.Label2->pos(), QPoint(224, 504));
        QVERIFY(form.Label1->font().bold() && form.Label2->font().bold());
        QCOMPARE(form.Label1->text(),
                 QStringLiteral("Тестирование обрыва датчика определяется параметром CutE"));
        QCOMPARE(form.Label2->text(), QStringLiteral("на каждом канале индивидуально !!!"));
        // The labels size themselves to their text.
        QVERIFY(form.Label1->width() >= form.Label1->sizeHint().width());

        QCOMPARE(form.BtnClose->text(), QStringLiteral("Закрыть"));
        QCOMPARE(form.CutEnable->text(), QStringLiteral("Обрыв датчика"));
        QVERIFY(!form.CutEnable->isChecked());
        QCOMPARE(form.RG1->title(), QStringLiteral("  Статистика  "));
        const auto items = form.RG1->findChildren<QRadioButton*>();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("Текущее"));
        QCOMPARE(items[1]->text(), QStringLiteral("Среднее"));
        QCOMPARE(items[2]->text(), QStringLiteral("Шум"));
        QCOMPARE(form.RG1ItemIndex(), 0);
        for (QRadioButton* item : items) {
            // The box has a fixed size, so an item placed too low would be cut off.
            QVERIFY(form.RG1->contentsRect().contains(item->geometry()));
        }
        QCOMPARE(form.SEdBufSize->Text(), QStringLiteral("50"));
        QCOMPARE(form.SEdBufSize->toolTip(), QStringLiteral("Размер буфера"));
        QCOMPARE(form.LBufLen->text(), QStringLiteral("0"));
    }

    void GridWithItsTitles() {
        TFormADC form;
        QTableWidget& grid = *form.ADCres;
        QCOMPARE(grid.columnCount(), 7);
        QCOMPARE(grid.rowCount(), 17);
        // Together 730 pixels, which fits the grid's width of 741.
        const int widths[] = {130, 40, 40, 130, 130, 130, 130};
        for (int column = 0; column < 7; ++column)
            QCOMPARE(grid.columnWidth(column), widths[column]);
        // The leading blanks are part of the titles and are compared too.
        const QStringList titles = {"",
                                    "RDY",
                                    "  KS",
                                    QStringLiteral("     Статус"),
                                    QStringLiteral("  Напряжение 1"),
                                    QStringLiteral("  Напряжение 2"),
                                    QStringLiteral("  Напряжение 3")};
        for (int column = 0; column < 7; ++column) QCOMPARE(Cell(form, 0, column), titles[column]);
        for (int row = 1; row <= 16; ++row) {
            QCOMPARE(Cell(form, row, 0), QStringLiteral("  Канал %1").arg(row));
            for (int column = 1; column < 7; ++column) QVERIFY(Cell(form, row, column).isEmpty());
        }
        // Every cell in view without scrolling.
        QCOMPARE(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        form.show();
        // The cell positions are read only after the window is really on the screen, when its
        // layout is settled.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // This is the bottom right cell. If it lies inside the viewport, those above and to the
        // left of it fit as well.
        const QRect lastCell = grid.visualRect(grid.model()->index(16, 6));
        QVERIFY(grid.viewport()->rect().contains(lastCell));
        // Centred on the screen when shown.
        const QPoint offset = form.frameGeometry().center() - form.screen()->geometry().center();
        // Two pixels of slack, since halving the odd sizes 771 and 531 rounds.
        QVERIFY(offset.manhattanLength() <= 2);
    }

    void CreatedHiddenAtStartUp() {
        Program program;
        QVERIFY(!program.FormADC().isVisible());
        // The titles are filled in when the window is created, not when it is first shown or
        // polled.
        QCOMPARE(Cell(program.FormADC(), 0, 1), QStringLiteral("RDY"));
        QCOMPARE(Cell(program.FormADC(), 16, 0), QStringLiteral("  Канал 16"));
    }

    // An invalid colour stands for the grid keeping the colour it had before the poll.
    void OnePassThroughTheWidgets_data() {
        QTest::addColumn<int>("statistic");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("value1");
        QTest::addColumn<QString>("value3");
        // The history starts empty, so the statistics of the first pass include zeros: channel
        // 4 averages 4 entries.
        QTest::newRow("current") << 0 << QColor() << "   2,5000000"
                                 << "   0,0500000   (!!!)";
        // 2.5 / 4 = 0.625 and 0.05 / 4 = 0.0125. The marker appears only with current readings, so
        // it is missing here and in the noise row.
        QTest::newRow("mean") << 1 << QColor(255, 0, 0) << "   0,6250000"
                              << "   0,0125000";
        // The spread reaches from the zeros of the empty history up to the reading, so it equals
        // the reading itself.
        QTest::newRow("noise") << 2 << QColor(0, 255, 255) << "   2,5000000"
                               << "   0,0500000";
    }
    void OnePassThroughTheWidgets() {
        QFETCH(int, statistic);
        QFETCH(QColor, colour);
        QFETCH(QString, value1);
        QFETCH(QString, value3);
        // This locale is where the decimal comma in the expected texts comes from.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        TFormADC form;
        OpenInstrument instrument(form.link());
        QVERIFY(instrument.started);
        instrument.sim->WithInstrument([](sim::Instrument& i) {
            // The plain values go in first, then channel 0 is made not ready and channel 1 gets a
            // status pattern. Channel 0's rejected block still advances BufLen, which is why the
            // channel in row 4 has four entries.
            for (int c = 0; c < ChannelCount; ++c) i.SetChannelValues(c, 2.5f, -1.0f, 0.05f);
            i.SetChannelBlock(0, sim::BuildChannelBlock(0x01, 0, 0, 0, 0));
            i.SetChannelStatusBits(1, 0xA5);
        });
        // Taken before the poll, as the poll may recolour the grid.
        const QColor windowColour = form.ADCres->palette().color(QPalette::Base);
        form.SetRG1ItemIndex(statistic);

        PollOnePass(form);

        QCOMPARE(Cell(form, 1, 1), QStringLiteral("   -"));
        // A channel that is not ready shows only the minus; its other cells stay blank.
        for (int column = 2; column < 7; ++column) QVERIFY(Cell(form, 1, column).isEmpty());
        QCOMPARE(Cell(form, 2, 3), QStringLiteral("  10100101"));
        QCOMPARE(Cell(form, 4, 1), QStringLiteral("   +"));
        QCOMPARE(Cell(form, 4, 2), QStringLiteral("   +"));
        QCOMPARE(Cell(form, 4, 3), QStringLiteral("  00000000"));
        QCOMPARE(Cell(form, 4, 4), value1);
        QCOMPARE(Cell(form, 4, 6), value3);
        QCOMPARE(form.ADCres->palette().color(QPalette::Base),
                 colour.isValid() ? colour : windowColour);
        QVERIFY(!form.ADCres->isHidden());
        // 16 and not 15, because the rejected read counts too.
        QCOMPARE(form.LBufLen->text(), QStringLiteral("16"));
        // The click on the close button ended the poll by asking the link to abort.
        QVERIFY(form.link().AbortRequested());
        QLocale::setDefault(QLocale::c());
    }

    // One pass makes 16 reads, so the label shows 16 or the buffer size, whichever is smaller: 99
    // becomes 50 and shows 16, while 7 stops the count at 7.
    void BufferSizeAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("bufLen");
        QTest::newRow("99") << "99"
                            << "50"
                            << "16";
        QTest::newRow("0") << "0"
                           << "1"
                           << "1";
        QTest::newRow("empty") << ""
                               << ""
                               << "1";
        QTest::newRow("7") << "7"
                           << "7"
                           << "7";
    }
    void BufferSizeAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, bufLen);
        TFormADC form;
        OpenInstrument instrument(form.link());
        QVERIFY(instrument.started);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SEdBufSize->setFocus();
        // The field starts with 50, so it is selected and deleted first; otherwise the typed
        // digits would join the old ones.
        QTest::keyClick(form.SEdBufSize, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.SEdBufSize, Qt::Key_Delete);
        QTest::keyClicks(form.SEdBufSize, typed);
        // Typing alone corrects nothing, so 99 and 0 still stand here. The poll is what brings
        // them into range.
        QCOMPARE(form.SEdBufSize->Text(), typed);

        PollOnePass(form);

        QCOMPARE(form.SEdBufSize->Text(), fieldAfter);
        QCOMPARE(form.LBufLen->text(), bufLen);
    }

    void TheBoxClickIsWrittenAtTheNextPass() {
        TFormADC form;
        OpenInstrument instrument(form.link());
        QVERIFY(instrument.started);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.CutEnable, Qt::LeftButton);
        QVERIFY(form.CutEnable->isChecked());
        // The click only sets the flag; the write itself waits for the next pass.
        QVERIFY(form.pollState().CutChanged);

        PollOnePass(form);

        const auto frames = instrument.sim->ReceivedFrames();
        // One switch write and the 16 channel reads.
        QCOMPARE(frames.size(), std::size_t{17});
        // The last two zeros make room for the CRC, which AppendCrc works out over the nine bytes
        // before them.
        auto write = test::Hex("01 0F 09 60 00 10 02 FF FF 00 00");
        AppendCrc(write.data(), 9);
        QCOMPARE(QString::fromStdString(test::HexText(frames[0])),
                 QString::fromStdString(test::HexText(write)));
        QVERIFY(!form.pollState().CutChanged);
        // The ticked box must have set all 16 coils in the instrument, not only sent the right
        // frame.
        instrument.sim->WithInstrument(
            [](sim::Instrument& i) { QCOMPARE(int{i.Coils()}, 0xFFFF); });
    }

  private:
    std::unique_ptr<test::ScopedConfigHome> home_;
};

}  // namespace ks

// The test class is declared in a source file and has Q_OBJECT, so the code that moc generates for
// it has to be included here, after the class.
QTEST_MAIN(ks::FormADCTest)
#include "FormADCTest.moc"
