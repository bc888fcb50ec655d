// lumeno clipboard: the transform on the live clipboard, once, as the
// keyboard trigger runs it.
#include "cli/CommandLine.h"
#include "platform/SessionDisplay.h"
#include "LumenoCore/command/Clipboard.h"
#include "LumenoCore/command/Converter.h"
#include "platform/Desktop.h"
#include "LumenoCore/command/TransformRunner.h"

namespace lumeno::cli {

namespace {

// How long lumeno clipboard waits for the clipboard's owner in all.
constexpr std::chrono::seconds clipboardReadTime{2};

} // namespace

int runClipboard(int, char**)
{
    // Without a session every step would fail on its own; say it once.
    if (!platform::hasDisplayVariable())
        return fail(noDisplay, 1);
    const std::unique_ptr<platform::Desktop> desktop = platform::openDesktop();
    ClipboardManager clipboard(desktop->pasteboard());
    // Read and converted within a bound, as the trigger does: the conversion
    // runs in the worker, which the deadline stops.
    const std::unique_ptr<Converter> converter = platform::openConversionWorker();
    TransformRunner runner({desktop->settings(), desktop->log(), clipboard, desktop->keyEventTap(), *converter,
                            nullptr, false});
    const bool done = runner.runForTrigger(platform::Clock::now() + clipboardReadTime, false);
    // The clipboard lives as long as its owner: the result is served by a
    // process of ours, which hands it to a clipboard manager where one runs.
    desktop->keepClipboardAfterExit();
    return done ? 0 : 1;
}

} // namespace lumeno::cli
