#include "Startup.h"

#include <QApplication>

#include "TestADC.h"
#include "WN1.h"
#include "platform/LocaleTime.h"

namespace ks {

Program::Program() : mForm_(std::make_unique<TMForm>()), formADC_(std::make_unique<TFormADC>()) {
    // The name, not the display name: Qt would add a display name to every window's caption.
    QCoreApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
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
