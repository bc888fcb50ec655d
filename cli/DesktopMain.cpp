// lumeno-desktop: the commands of lumeno that need the desktop, which lumeno
// starts in its own place with the same arguments (DesktopProgram.cpp). Not
// for users to run: `lumeno --help` lists the commands.
#include "cli/CommandLine.h"
#include "platform/Desktop.h"
#include "platform/Process.h"

#include <csignal>
#include <string>
#include <string_view>

using namespace lumeno::cli;

int main(int argc, char** argv)
{
    lumeno::platform::initProcess(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        return fail("lumeno-desktop runs the desktop commands of lumeno (see 'lumeno --help')", 2);
    const std::string_view command = argv[1];
    if (command == "clipboard")
        return runClipboard(argc, argv);
    if (command == "daemon")
        return runDaemon(argc, argv);
    if (command == "restore")
        return runRestore(argc, argv);
    if (command == "paste")
        return runPaste(argc, argv);
    if (command == "shortcut")
        return runShortcutInstall(argc, argv);
    if (command == "doctor")
        return runDoctor(argc, argv);
    // The helper process Lumeno starts itself; not for users.
    if (const auto status = lumeno::platform::runHelper(command, argc > 2 ? argv[2] : ""))
        return *status;
    return fail("unknown command '" + std::string(command) + "' (see 'lumeno --help')", 2);
}
