#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include "AdcCheckWindow.h"
#include "WN1.h"
#include "platform/LocaleTime.h"

namespace ks {
namespace {

// Every size of the icon that the program carries.
QIcon ProgramIcon() {
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& file : icons.entryList(QDir::Files)) icon.addFile(icons.filePath(file));
    return icon;
}

}  // namespace

Program::Program() : mForm_(std::make_unique<TMForm>()), formADC_(std::make_unique<TFormADC>()) {
    // All of this before the first window is shown: X11 takes the window class (the application
    // name) once, when the first window appears. No display name is set: Qt would add it to
    // every window's caption.
    QCoreApplication::setApplicationName(QString::fromUtf8(ApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(ApplicationName));
    QApplication::setWindowIcon(ProgramIcon());
    // Closing the main window ends the program, whatever other windows exist.
    QObject::connect(mForm_.get(), &TMForm::Closed, qApp, &QCoreApplication::quit);
}

Program::~Program() = default;

int Program::Run() {
    mForm_->show();
    return QCoreApplication::exec();
}

int RunDudUrur7342() {
    os::AdoptUserLocale();
    // The program takes no arguments, so Qt sees none of the command line either.
    char programName[] = "DudUrur7342";
    char* arguments[] = {programName, nullptr};
    int argumentCount = 1;
    QApplication application(argumentCount, arguments);
    Program program;
    return program.Run();
}

}  // namespace ks
