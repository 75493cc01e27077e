#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "Startup.h"
#include "TestADC.h"
#include "WN1.h"

namespace ks {

// Start-up and the end of the run.
class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void StartsWithTheMainWindowAndTheHiddenCheckWindow() {
        test::AppConfigHome home;
        Program program;
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("DudUrur7342.exe (27.04.21)"));
        QCOMPARE(program.MForm().windowTitle(), QStringLiteral("  SetTime  КС7342   (V1)"));
        QCOMPARE(program.FormADC().windowTitle(), QStringLiteral("   Проверка АЦП"));
        QCOMPARE(program.FormADC().size(), QSize(771, 531));
        QVERIFY(!program.MForm().isVisible());
        QVERIFY(!program.FormADC().isVisible());
    }

    // The loop shows the main window only, and closing it saves the choices and ends the run.
    void ClosingTheMainWindowEndsTheRun() {
        test::AppConfigHome home;
        Program program;
        bool mainShown = false;
        bool othersHidden = false;
        QTimer::singleShot(100, [&] {
            TMForm& form = program.MForm();
            mainShown = form.isVisible();
            othersHidden = !program.FormADC().isVisible() && !form.Button1->isVisible() &&
                           !form.Gauge->isVisible();
            form.close();
        });
        // Should the loop not end, this ends the test instead of hanging it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);

        QCOMPARE(program.Run(), 0);
        QVERIFY(mainShown);
        QVERIFY(othersHidden);
        QVERIFY(home.ReadSettings().contains("\"Com\"=dword:00000005"));
    }
};

}  // namespace ks

QTEST_MAIN(ks::ProgramTest)
#include "ProgramTest.moc"
