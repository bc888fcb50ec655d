#include "Desktop.h"

#include "ConversionWorker.h"
#include "ProcessTitle.h"
#include "SystemLog.h"
#include "X11Desktop.h"
#include "X11Pasteboard.h"

#include <unistd.h>

namespace lumeno::platform {

std::unique_ptr<Desktop> openDesktop(const DesktopOptions& options)
{
    return x11::openX11Desktop(options);
}

std::optional<int> runHelper(std::string_view name)
{
    if (name == "worker")
        return linux_desktop::ConversionWorker::runWorker(STDIN_FILENO, STDOUT_FILENO);
    if (name == "serve-clipboard") {
        linux_desktop::SystemLog log;
        return x11::X11Pasteboard::runServer(STDIN_FILENO, STDOUT_FILENO, log);
    }
    return std::nullopt;
}

void initProcess(int argc, char** argv) { linux_desktop::initProcessTitle(argc, argv); }

} // namespace lumeno::platform
