#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppConfigHome.h"
#include "ConfigHome.h"
#include "platform/ConfigPaths.h"

namespace ks::test {

// The settings file that stands for the current user's keys, in a configuration folder of the
// test's own.
class AppConfigHome::Store {
  public:
    ScopedConfigHome home;
};

AppConfigHome::AppConfigHome() : store_(std::make_unique<Store>()) {}

AppConfigHome::~AppConfigHome() = default;

QString AppConfigHome::Path() const {
    return QString::fromStdString(store_->home.Path());
}

bool AppConfigHome::WriteSettings(const QByteArray& text) const {
    const QString path = QString::fromStdString(os::SettingsFilePath());
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray AppConfigHome::ReadSettings() const {
    QFile file(QString::fromStdString(os::SettingsFilePath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace ks::test
