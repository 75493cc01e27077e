#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AdcCheckWindow.h"
#include "AppTestSupport.h"
#include "Startup.h"
#include "WN1.h"

namespace ks {

// Start-up and the end of the run.
class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void StartsWithTheMainWindowAndTheHiddenCheckWindow() {
        test::AppConfigHome home;
        Program program;
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("DudUrur7342"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("DudUrur7342"));
        QCOMPARE(program.MForm().windowTitle(), QStringLiteral("  SetTime  КС7342   (V1)"));
        QCOMPARE(program.FormADC().windowTitle(), QStringLiteral("   Проверка АЦП"));
        QCOMPARE(program.FormADC().size(), QSize(771, 531));
        QVERIFY(!program.MForm().isVisible());
        QVERIFY(!program.FormADC().isVisible());
    }

    // The windows carry the program's icon at the sizes a window manager shows.
    void WindowsCarryTheProgramIcon() {
        test::AppConfigHome home;
        Program program;
        for (QWidget* window :
             {static_cast<QWidget*>(&program.MForm()), static_cast<QWidget*>(&program.FormADC())}) {
            const QList<QSize> sizes = window->windowIcon().availableSizes();
            for (const int size : {16, 32, 48}) QVERIFY(sizes.contains(QSize(size, size)));
        }
    }

    // The desktop entry matches the running program: the desktop finds the entry by the window
    // class, and shows the entry's name, which is the application title.
    void TheDesktopEntryNamesTheRunningProgram() {
#ifdef _WIN32
        QSKIP("Windows has no desktop entries: the installer's Start menu shortcut names it");
#else
        test::AppConfigHome home;
        Program program;
        QFile file(QStringLiteral(KS_DESKTOP_ENTRY));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QString> entry;
        bool inMainGroup = false;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith('[')) inMainGroup = line == QStringLiteral("[Desktop Entry]");
            const qsizetype equals = line.indexOf('=');
            if (inMainGroup && equals > 0) entry.insert(line.left(equals), line.mid(equals + 1));
        }
        QCOMPARE(QFileInfo(file).completeBaseName(), QGuiApplication::desktopFileName());
        QCOMPARE(entry.value("Name"), QString::fromUtf8(ApplicationTitle));
        QCOMPARE(entry.value("StartupWMClass"), QCoreApplication::applicationName());
        QCOMPARE(entry.value("Icon"), QCoreApplication::applicationName());
        QCOMPARE(entry.value("Exec"), QStringLiteral("DudUrur7342"));
#endif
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
