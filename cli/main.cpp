// lumeno: the command-line front of the conversions and the settings, and the
// launcher of the desktop parts. Links no GUI toolkit and no display system,
// so that a conversion starts fast: the commands that need the desktop run in
// lumeno-desktop (DesktopMain.cpp), which this program starts in its place.
#include "LumenoCore/command/ClipboardText.h"
#include "cli/CommandLine.h"
#include "platform/Process.h"
#include "LumenoCore/rich/HTMLToMarkdown.h"
#include "LumenoCore/rich/MarkdownToHTML.h"
#include "LumenoCore/text/TextTransformer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace lumeno::cli;

namespace {

constexpr std::string_view usage =
    "Usage: lumeno <command> [options]\n"
    "       lumeno            start the desktop application (lumeno-tray)\n"
    "\n"
    "Turns terminal output and web HTML into clean Markdown.\n"
    "\n"
    "Commands:\n"
    "  text        clean terminal text from standard input into Markdown\n"
    "  html        convert web HTML from standard input into Markdown\n"
    "  render      render Markdown from standard input as an HTML fragment\n"
    "  transform   [--text FILE] [--html FILE] [--source-url URL]\n"
    "              [--replace-em-dash] [--output markdown|html|json]\n"
    "              the whole transform over the given clipboard flavours (- is\n"
    "              standard input; with neither, standard input is the text)\n"
    "  clipboard   transform the clipboard once, as the shortcut does, and keep\n"
    "              serving the result until another program takes it over\n"
    "  daemon      watch for the shortcut (Control+Shift+V, or every Control+V\n"
    "              in override mode) and transform the clipboard before each\n"
    "              paste, until interrupted\n"
    "  restore     put back the clipboard as it was before the running\n"
    "              Lumeno's last transform\n"
    "  paste       transform the clipboard, then paste it into the focused\n"
    "              window: what the shortcut does, for a desktop's own shortcut\n"
    "  shortcut install\n"
    "              bind Control+Shift+V to 'lumeno paste' on this desktop, or\n"
    "              print how to\n"
    "  doctor      show how the shortcut, the clipboard and the paste work on\n"
    "              this desktop, and why\n"
    "  settings    list | get KEY | set KEY VALUE | delete KEY\n"
    "              show or change a setting; a value the setting cannot hold\n"
    "              is refused with the valid values (exit status 2); KEY\n"
    "              shortcut is the key code and modifiers by name\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Output goes to standard output exactly as converted, with no newline added.\n"
    "\n"
    "Settings live in $XDG_CONFIG_HOME/lumeno/settings (~/.config/lumeno/settings):\n"
    "  shortcut                the shortcut by name: the modifiers Ctrl, Alt,\n"
    "                          Shift and Super, each followed by +, then the key,\n"
    "                          as in 'lumeno settings set shortcut Ctrl+Alt+V'\n"
    "  shortcutMode            specialHotKey or overridePasteCommand\n"
    "  replaceEmDash           true or false: turn em dashes into commas\n"
    "  excludedApplications    window classes, separated by commas, in which the\n"
    "                          shortcut does nothing (terminals by default)\n"
    "  showNotifications       true or false: a notification when a press of the\n"
    "                          shortcut is refused or abandoned\n"
    "  clipboardSizeLimit      the largest clipboard read, in bytes (32 MB)\n"
    "  hasCompletedOnboarding  true or false: the first-run guide was finished\n"
    "  shortcutKeyCode         the shortcut's key in Lumeno's own numbering, the\n"
    "                          same on every desktop (V is 9; not the X11 key\n"
    "                          code, where V is 55): set it by name with shortcut\n"
    "  shortcutModifiers       the shortcut's modifiers as a sum of Shift 131072,\n"
    "                          Super 262144, Alt 524288 and Ctrl 1048576\n";

// The commands that read no arguments after their name.
constexpr std::string_view argumentless[] = {"text", "html", "render", "clipboard", "daemon", "restore"};

// The commands that need the desktop, run by lumeno-desktop; serve-clipboard
// is a helper process Lumeno starts itself.
constexpr std::string_view desktopCommands[] = {"clipboard", "daemon",  "restore",        "paste",
                                                "shortcut",  "doctor", "serve-clipboard"};

// The commands that convert in this process and end.
constexpr std::string_view converting[] = {"text", "html", "render", "transform", "worker"};

} // namespace

int main(int argc, char** argv)
{
    lumeno::platform::initProcess(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // A conversion allocates and frees a few text-sized buffers in turn; keep
    // them on the heap for reuse instead of mapping fresh pages each time.
    // Not in the long-running commands, which must give memory back.
    if (argc >= 2 && std::ranges::find(converting, std::string_view(argv[1])) != std::end(converting)) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    if (argc < 2)
        return runTray(argc, argv);
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        return writeAll(STDOUT_FILENO, usage) ? 0 : 1;
    }
    if (command == "-V" || command == "--version") {
        return writeAll(STDOUT_FILENO, "lumeno " LUMENO_VERSION "\n") ? 0 : 1;
    }
    if (argc > 2 && std::ranges::find(argumentless, command) != std::end(argumentless))
        return fail("'" + std::string(command) + "' takes no argument: '" + argv[2] + "' (see 'lumeno --help')", 2);
    if (command == "transform")
        return runTransform(argc, argv);
    if (std::ranges::find(desktopCommands, command) != std::end(desktopCommands))
        return runDesktopProgram(argv);
    // The process the desktop parts convert in; not for users.
    if (command == "worker")
        return lumeno::platform::runConversionWorker();
    if (command == "settings")
        return runSettings(argc, argv);
    if (command == "text")
        return runFilter([](std::string in) { return lumeno::TextTransformer::transform(std::move(in)); });
    if (command == "html") {
        // A refused document is written as it came, and the status says so.
        std::string refusal;
        // Read as the clipboard's HTML is: UTF-16 as browsers write it, or UTF-8.
        const int status = runFilter([&refusal](std::string in) {
            lumeno::HTMLToMarkdown::Conversion conversion =
                lumeno::HTMLToMarkdown::convertReporting(lumeno::ClipboardText::decodeHtmlInPlace(std::move(in)));
            refusal = std::move(conversion.refusal);
            return std::move(conversion.markdown);
        });
        if (status != 0 || refusal.empty())
            return status;
        return fail("the HTML could not be converted (" + refusal + "); it was written unchanged", 1);
    }
    if (command == "render")
        return runWritingFilter([](std::string in, const auto& write) {
            return lumeno::MarkdownToHTML::writeHTMLReleasing(std::move(in), write);
        });
    if (!command.empty() && command.front() == '-')
        return fail("unknown option '" + std::string(command) + "' (see 'lumeno --help')", 2);
    return fail("unknown command '" + std::string(command) + "' (see 'lumeno --help')", 2);
}
