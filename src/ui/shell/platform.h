#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace abonentary {

// What the program asks of the desktop: the keyboard layout, and handing files,
// links and programs to it. Tests install a recording one. Results are advisory:
// the program carries on whatever the desktop does.
class Platform {
public:
    virtual ~Platform();
    // Makes the Russian layout the active input layout, where the user has one.
    virtual void selectRussianKeyboardLayout() = 0;
    // Opens a link or a file with the desktop's default program.
    virtual bool openUrl(const QUrl &url) = 0;
    // Starts a program without waiting for it or tying it to this process.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

// The real desktop: X11 for the layout, Qt's desktop services for the rest.
class DesktopPlatform : public Platform {
public:
    void selectRussianKeyboardLayout() override;
    bool openUrl(const QUrl &url) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;
};

// Records every call and does nothing; for tests.
class RecordingPlatform : public Platform {
public:
    int layoutSelections = 0;
    QList<QUrl> openedUrls;
    QList<QStringList> startedPrograms; // program first, then its arguments

    void selectRussianKeyboardLayout() override { ++layoutSelections; }
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return true;
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        startedPrograms.append(QStringList{program} + arguments);
        return true;
    }
};

Platform &platform();
// Installs `replacement` (not owned); nullptr restores the desktop.
void setPlatform(Platform *replacement);

} // namespace abonentary
