// The environment the tests run the real program in: offscreen, with settings, data and runtime
// folders of its own under a test's folder, on the given session bus — by default one that does
// not exist, so a test's player never appears on the desktop's own bus.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>

inline QProcessEnvironment ProgramEnvironment(const QTemporaryDir& dir, QString bus = {}) {
    if (bus.isEmpty())
        bus = "unix:path=" + dir.filePath("no-bus");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    std::filesystem::create_directories(dir.filePath("runtime").toStdString());
    std::filesystem::permissions(dir.filePath("runtime").toStdString(),
                                 std::filesystem::perms::owner_all);
    return env;
}
