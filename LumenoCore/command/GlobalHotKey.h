// The trigger: recognises the configured key press, runs the handler while
// the press is held back, then either lets the press through or swallows it
// and posts the paste command in its place. Everything runs on the event
// thread: the handler is bounded by the deadline it is given, and work that a
// deadline must be able to stop runs in a process of its own (Converter).
#pragma once

#include "LumenoCore/command/HotKeySettings.h"
#include "LumenoCore/Platform.h"

#include <chrono>
#include <functional>
#include <vector>

namespace lumeno {

class GlobalHotKey {
public:
    // What a recognised trigger does, while the key press waits: it must be
    // done by the deadline, one time limit after the press. True goes on as
    // the trigger decides (the paste follows); false releases the press
    // unchanged, as when the transform was refused, failed or ran out of
    // time.
    using Handler = std::function<bool(platform::Deadline deadline)>;

    // What a key press leads to.
    struct Decision {
        bool runHandler = false;
        bool postPaste = false;
        bool swallow = false;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    static constexpr std::chrono::milliseconds defaultHandlerTimeLimit{1000};

    GlobalHotKey(platform::KeyEventTap& tap, platform::Log& log,
                 std::chrono::milliseconds handlerTimeLimit = defaultHandlerTimeLimit);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // Replaces any earlier registration: the earlier interception is removed
    // first, then handler and configuration are stored (also when the new
    // interception cannot be installed).
    void registerHandler(Handler handler, const HotKeyConfiguration& configuration);
    // Installs the stored registration again after a failure, logging only a
    // success: for trying again while another program holds the shortcut.
    bool retryRegistration();
    // Removes the interception; handler and configuration stay stored.
    void unregister();
    // Posts the paste command at once; false when it could not be posted.
    bool pasteNow();
    // Runs when a paste could not be posted (the user has to paste by hand).
    std::function<void()> onPasteFailed;

    bool isRegistered() const { return installed_; }

    // The decision over one key press: the four modifier bits are compared
    // exactly and every other flag bit is ignored.
    static Decision decide(std::int64_t keyCode, std::int64_t flags, const HotKeyConfiguration& configuration);
    // The presses the tap must deliver for a configuration.
    static std::vector<platform::KeyCombination> interceptedKeys(const HotKeyConfiguration& configuration);

private:
    // True swallows the press.
    bool handleEvent(const platform::KeyPress& press);
    bool install(bool reportFailure);
    void reportInstallFailure();
    bool simulatePaste();
    void reenable();

    platform::KeyEventTap* tap_;
    platform::Log* log_;
    std::chrono::milliseconds handlerTimeLimit_;
    bool installed_ = false;
    Handler handler_;
    HotKeyConfiguration configuration_ = HotKeyConfiguration::defaultConfiguration();
};

} // namespace lumeno
