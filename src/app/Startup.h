#pragma once

#include <QObject>
#include <memory>

namespace ks {

class TMForm;
class TFormADC;

// Where a Linux desktop names a running program (its menu, dock and window switcher), it shows
// the name of the program's desktop entry: that name is this title.
inline constexpr const char* ApplicationTitle = "DudUrur7342.exe (27.04.21)";
// What the desktop knows the running program by: its window class, its desktop entry
// (DudUrur7342.desktop, whose StartupWMClass is this) and its icon's name in the icon theme.
inline constexpr const char* ApplicationName = "DudUrur7342";

// The program's two windows, from start-up to its end. Needs the application object.
class Program : public QObject {
  public:
    // Creates the main window (its creation handler runs), then names the program to the
    // desktop (window class, desktop entry, icon).
    Program();
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TMForm& MForm() { return *mForm_; }
    // The hidden ADC check window: made once the main window is first drawn, or here when it is
    // asked for sooner.
    TFormADC& FormADC();

    // Shows the main window and runs the message loop until the main window is closed.
    int Run();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<TMForm> mForm_;
    std::unique_ptr<TFormADC> formADC_;
};

// The whole program: the user's regional settings, the application object, the windows and the
// message loop. Reads nothing from the command line.
int RunDudUrur7342();

}  // namespace ks
