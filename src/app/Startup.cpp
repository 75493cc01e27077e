#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

#include "AdcCheckWindow.h"
#include "WN1.h"
#include "platform/LocaleTime.h"

namespace ks {
namespace {

// Every size of the icon that the program carries. Read as what they are, PNG: a file handed
// to the icon by name has Qt load its image format plug-ins to look at it, which held the
// window's start up by 10 to 20 ms.
QIcon ProgramIcon() {
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString& file : icons.entryList(QDir::Files)) {
        QImageReader reader(icons.filePath(file), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

}  // namespace

Program::Program() : mForm_(std::make_unique<TMForm>()) {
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

TFormADC& Program::FormADC() {
    if (!formADC_) formADC_ = std::make_unique<TFormADC>();
    return *formADC_;
}

bool Program::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mForm_.get() && event->type() == QEvent::Paint) {
        mForm_->removeEventFilter(this);
        // Once the main window is on the screen; a zero timer lets this paint finish first.
        QTimer::singleShot(0, this, [this] { FormADC(); });
    }
    return false;
}

int Program::Run() {
    // The check window is not shown at start: it is made once the main window has been drawn,
    // so that its table does not hold up the first sight of the main window.
    if (!formADC_) mForm_->installEventFilter(this);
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
