// lumeno-tray: Lumeno as a desktop application, in the system tray. One
// instance per user and display: a second start hands over to the running one
// and exits.
#include "LumenoCore/app/AppInfo.h"
#include "platform/DesktopSession.h"
#include "Lumeno/LumenoApp.h"
#include "Lumeno/SessionBackend.h"
#include "platform/SessionDisplay.h"
#include "platform/StopSignals.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"

#include <QApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

using lumeno::platform::DesktopSession;

// Qt ends the process with exit() when its own display connection breaks;
// the session then says so in the log, as it does when it notices first.
lumeno::SessionBackend* runningBackend = nullptr;

void reportLostDisplayAtExit()
{
    if (runningBackend)
        runningBackend->reportDisplayLostIfGone();
}

// Another instance runs: it shows its window, and this one ends.
int handOver(const std::string& alreadyRunning)
{
    const std::optional<DesktopSession::Reply> reply = DesktopSession::askRunningInstance("show");
    if (!reply) {
        std::fprintf(stderr, "lumeno-tray: %s\n", alreadyRunning.c_str());
        return 1;
    }
    // Only an instance without windows refuses to show itself.
    if (reply->status == DesktopSession::Reply::Status::refused) {
        std::fprintf(stderr, "lumeno-tray: %s\n", lumeno::Texts::alreadyRunningWithoutWindows);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a session the toolkit would abort the process; say why instead.
    lumeno::platform::DisplayCheck display;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !display.reachable()) {
        std::fprintf(stderr, "lumeno-tray: %s\n", lumeno::Texts::noDisplay);
        return 1;
    }
    const int stopSignals = lumeno::platform::openStopSignals();
    // Started by the onboarding's relaunch: the instance that started this one
    // quits as soon as the start succeeded; wait a little for it.
    const bool relaunched = argc > 1 && std::string_view(argv[1]) == "--relaunched";
    DesktopSession::Opening opening = DesktopSession::open(DesktopSession::FrontEnd::tray);
    for (int tries = 0; relaunched && !opening.session && tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opening = DesktopSession::open(DesktopSession::FrontEnd::tray);
    }
    if (!opening.session)
        return handOver(opening.alreadyRunning);

    QApplication::setApplicationName(QString::fromUtf8(lumeno::Texts::appName));
    QApplication::setApplicationVersion(QString::fromStdString(lumeno::AppInfo::appVersion()));
    QApplication::setDesktopFileName(QStringLiteral("io.github.lumeno.Lumeno"));
    QApplication app(argc, argv);
    display.release();
    lumeno::Texts::installTranslations(app);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(lumeno::Symbols::appIcon());

    lumeno::SessionBackend backend(std::move(opening.session));
    runningBackend = &backend;
    std::atexit(reportLostDisplayAtExit);
    QSocketNotifier stop(stopSignals, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] {
        if (lumeno::platform::takeStopSignals(stopSignals))
            QCoreApplication::quit();
    });

    lumeno::AppDelegate delegate(backend);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    runningBackend = nullptr;
    return status;
}
