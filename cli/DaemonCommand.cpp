// lumeno daemon: the application without windows. Runs the desktop session
// (the shortcut, the clipboard, the settings, the conversion worker) in a
// poll loop until SIGINT or SIGTERM. lumeno restore: asks the running
// instance to put back the clipboard as it was before its last transform.
#include "cli/CommandLine.h"
#include "platform/DesktopSession.h"
#include "platform/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <vector>

namespace lumeno::cli {

using platform::DesktopSession;

int runDaemon(int, char**)
{
    const int signals = platform::openStopSignals();
    if (signals < 0)
        return fail(std::string("cannot watch for signals: ") + std::strerror(errno), 1);

    DesktopSession::Opening opening = DesktopSession::open(DesktopSession::FrontEnd::daemon);
    if (!opening.session)
        return fail(opening.alreadyRunning, 1);
    DesktopSession& session = *opening.session;
    session.start();

    while (true) {
        // Connections may hold events that came in while a call waited for a
        // reply: handle them before every wait.
        if (session.dispatch() == DesktopSession::Status::displayLost) {
            session.log().write("[Lumeno] ERROR: The connection to the display was lost; the daemon stops.");
            return 1;
        }
        std::vector<pollfd> fds{{signals, POLLIN, 0}};
        for (const int fd : session.descriptors())
            fds.push_back({fd, POLLIN, 0});
        const auto timeout = session.timeout();
        const int ready = poll(fds.data(), fds.size(), timeout ? int(std::min<long long>(timeout->count(), 1 << 30)) : -1);
        if (ready < 0 && errno != EINTR)
            return fail(std::string("cannot wait for events: ") + std::strerror(errno), 1);
        if ((fds[0].revents & POLLIN) && platform::takeStopSignals(signals))
            break;
    }
    // The session's end unregisters and lets the clipboard outlive us.
    opening.session.reset();
    return 0;
}

int runRestore(int, char**)
{
    const std::optional<DesktopSession::Reply> reply = DesktopSession::askRunningInstance("restore");
    if (!reply)
        return fail("Lumeno is not running for this display, so there is nothing to restore.", 1);
    if (reply->status == DesktopSession::Reply::Status::noAnswer)
        return fail("Lumeno runs for this display but did not answer in time.", 1);
    if (reply->status != DesktopSession::Reply::Status::done)
        return fail(reply->text, 1);
    return writeAll(STDOUT_FILENO, reply->text + "\n") ? 0 : 1;
}

} // namespace lumeno::cli
