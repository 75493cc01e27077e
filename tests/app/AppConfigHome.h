#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace ks::test {

// The current user's settings, where this system keeps them, of the test's own for the life of
// the object: empty at the start, and as they were before once the object goes. On Linux that is
// a configuration folder (XDG_CONFIG_HOME) for the settings file and the ports folder; on
// Windows the key \Software\Norvik\Kadrix7342 in the registry.
class AppConfigHome {
  public:
    AppConfigHome();
    ~AppConfigHome();
    AppConfigHome(const AppConfigHome&) = delete;
    AppConfigHome& operator=(const AppConfigHome&) = delete;

#ifndef _WIN32
    // The configuration folder, which also holds the ports folder.
    QString Path() const;
#endif

    // The settings in the registry export format ("Windows Registry Editor Version 5.00"): what
    // is written replaces all that was kept; false when it cannot be kept. On Windows the text
    // may hold the settings key and the keys under it only.
    [[nodiscard]] bool WriteSettings(const QByteArray& text) const;
    // Empty text when nothing is kept.
    QByteArray ReadSettings() const;

  private:
    class Store;
    std::unique_ptr<Store> store_;
};

}  // namespace ks::test
