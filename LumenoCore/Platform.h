// The platform services the core reaches: the clipboard, the settings store,
// the key-event tap, the log and desktop notifications. Each system implements
// them in its own folder under platform/; tests/fakes/ holds in-memory fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumeno::platform {

// The flavours the transform reads. SourceURL is the address of the page the
// content was copied from, which browsers put beside the HTML
// ("chromium/x-source-url", "text/x-moz-url-priv").
enum class Flavor { PlainText, HTML, SourceURL };

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// One flavour of a clipboard item as its owner offered it: its type (a MIME
// type, or on X11 the target's name) and its bytes, exactly.
struct ClipboardFlavour {
    std::string type;
    std::string bytes;
    friend bool operator==(const ClipboardFlavour&, const ClipboardFlavour&) = default;
};
// A whole clipboard item: every flavour, in the owner's order.
using ClipboardItem = std::vector<ClipboardFlavour>;

// The flavour that marks an item as Lumeno's own output: every item we write
// carries it (empty), besides the text and HTML flavours.
inline constexpr std::string_view ownItemType = "application/x-lumeno-output";
// The flavour through which password managers mark a secret.
inline constexpr std::string_view secretHintType = "x-kde-passwordManagerHint";

// What is on the clipboard now, as far as can be told without reading its
// text: who holds it, which copy it is, and what it offers.
struct ClipboardOffer {
    enum class Holder {
        nobody,  // the clipboard is empty
        us,      // this process wrote what is there
        lumeno,  // another program offers our output (another Lumeno process, a clipboard manager keeping it)
        other,
    };
    Holder holder = Holder::nobody;
    // Tells this copy from every other: changes with every new copy, also when
    // the same program copies again. Empty when nothing is on the clipboard.
    std::string identity;
    // The flavours offered, in the owner's order (on X11, the first 256 of
    // a longer list).
    std::vector<std::string> types;
    // The owner marks the content as a secret (secretHintType holding "secret").
    bool isSecret = false;
};

// Why a read gave nothing although the clipboard may hold something.
enum class ReadProblem {
    none,
    timedOut,        // the owner did not answer before the deadline
    tooLarge,        // a flavour is larger than the read's size limit
    connectionLost,  // the display connection failed
};

// The system clipboard, as the transform command uses it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // The flavour's text, or nothing when the clipboard holds no such flavour.
    // A flavour that is present but empty gives the empty string.
    virtual std::optional<std::string> readString(Flavor flavor) = 0;
    // Replaces everything on the clipboard by one item carrying both flavours
    // (and the mark of our own output).
    virtual void writeItem(const std::string& plain, const std::string& html) = 0;

    // Bounds for every read that follows, until set again: a read gives up at
    // the deadline, and rather than take in a flavour larger than sizeLimit
    // bytes. readProblem() then says why it gave nothing.
    struct ReadLimits {
        std::optional<Deadline> deadline;
        std::size_t sizeLimit = SIZE_MAX;
    };
    virtual void setReadLimits(const ReadLimits& limits) = 0;
    // Why the last read (readString, offer, readItem) came back short.
    virtual ReadProblem readProblem() const = 0;

    // Who holds the clipboard and what it offers. Reads no text, but on X11
    // asks the owner for its list of flavours.
    virtual ClipboardOffer offer() = 0;
    // Every flavour of the current item, byte for byte, within the limits;
    // nothing when a flavour could not be read or the whole item is larger
    // than the size limit (or, on X11, lists more than 256 flavours).
    virtual std::optional<ClipboardItem> readItem() = 0;

    enum class WriteResult { written, clipboardChanged, failed };
    // writeItem, but only while the clipboard still holds the copy that
    // `identity` names (ClipboardOffer::identity); clipboardChanged when a
    // newer copy has replaced it, and then nothing is written.
    virtual WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                             const std::string& identity) = 0;
    // Puts an item back exactly as it was read, every flavour. False (and a
    // log line) when the clipboard could not be taken.
    virtual bool restoreItem(const ClipboardItem& item) = 0;
};

// A typed value of the settings store.
using SettingValue = std::variant<bool, std::int64_t, std::string>;

// The user's settings: typed values by key, with change notices.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored value of whatever type, or nothing when the key is absent.
    virtual std::optional<SettingValue> value(std::string_view key) const = 0;
    // Stores a value; false (and a log line) when it could not be saved.
    virtual bool setValue(std::string_view key, const SettingValue& value) = 0;
    // Removes a key; false (and a log line) when the change could not be saved.
    virtual bool removeValue(std::string_view key) = 0;

    // Observers run after every change of the store, our own or another
    // process's. The returned id removes the observer again.
    using Observer = std::function<void()>;
    virtual int addObserver(Observer observer) = 0;
    virtual void removeObserver(int id) = 0;

    // Where the values are kept, for a user (a file's path); empty where
    // there is nothing a user could look at.
    virtual std::string location() const { return {}; }
    // Why the stored values are not used as they are: the defaults stand in
    // for all of them until a setting is changed.
    struct Problem {
        enum class Kind {
            unreadable,   // the store could not be read
            notSettings,  // what is there cannot be a settings store (a folder, a huge file)
            invalid,      // it does not parse
        };
        Kind kind;
        std::size_t line = 0;  // invalid: where (1-based)
        std::string detail;    // what is wrong, in a few words
    };
    // Nothing while the values are used.
    virtual std::optional<Problem> problem() const { return std::nullopt; }

    // The value as a string when it is one, or nothing.
    std::optional<std::string> stringValue(std::string_view key) const
    {
        const auto v = value(key);
        if (v && std::holds_alternative<std::string>(*v))
            return std::get<std::string>(*v);
        return std::nullopt;
    }
    // The value as an integer when it is one, or nothing.
    std::optional<std::int64_t> integerValue(std::string_view key) const
    {
        const auto v = value(key);
        if (v && std::holds_alternative<std::int64_t>(*v))
            return std::get<std::int64_t>(*v);
        return std::nullopt;
    }
    // The value when it is a boolean; false when absent or of another type.
    bool boolValue(std::string_view key) const
    {
        const auto v = value(key);
        return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
    }
};

// Diagnostic lines, one per event, each beginning "[Lumeno] ".
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view line) = 0;
};

// Desktop notifications (the bubbles of the desktop's notification service).
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows one notification; false when no notification service answers.
    virtual bool notify(std::string_view summary, std::string_view body) = 0;
};

// A key press in the shortcut numbering: key codes where the V key is 9, and
// flags in the ModifierFlags layout (bits other than the four modifiers, such
// as caps lock, may be set).
struct KeyPress {
    std::int64_t keyCode;
    std::int64_t flags;
};

// A key together with the modifiers (ModifierFlags bits) held with it.
struct KeyCombination {
    std::int64_t keyCode;
    std::int64_t modifiers;

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// Interception of key presses on their way to the focused application, and
// the synthetic paste. Every call, and every callback, happens on the thread
// that runs the tap's event loop.
class KeyEventTap {
public:
    enum class Disposition { passOn, swallow };
    struct Callbacks {
        // Runs for each press (auto-repeats included) of an intercepted
        // combination while the press is held back from the application;
        // the result releases it.
        std::function<Disposition(const KeyPress&)> keyPressed;
        // The system switched the interception off; enable() arms it again.
        std::function<void()> switchedOff;
    };

    // Why install() failed.
    enum class InstallFailure {
        none,
        notTrusted,  // isTrusted() is false
        keyTaken,    // another program holds one of the combinations
        // The desktop takes the keys itself and runs Lumeno from a shortcut
        // of its own settings, and none is bound there yet: untrustedReason()
        // says how to bind one.
        notBound,
        noSuchKey,   // a key code has no key on this keyboard
    };

    virtual ~KeyEventTap() = default;
    // Whether key presses may be intercepted and posted at all.
    virtual bool isTrusted() = 0;
    // One sentence for a user saying what is missing while isTrusted() is
    // false (no display reachable, no XTEST, ...) or the last install()
    // failed with notBound; empty otherwise.
    virtual std::string untrustedReason() = 0;
    // Starts intercepting presses of the given combinations, whatever the
    // state of caps lock and num lock. False when that is not possible (no
    // permission, or another program holds one of the combinations); then
    // nothing is intercepted.
    virtual bool install(const std::vector<KeyCombination>& keys, Callbacks callbacks) = 0;
    // Why the last install() returned false; none after a success.
    virtual InstallFailure lastInstallFailure() const = 0;
    // Arms the installed interception again after switchedOff.
    virtual bool enable() = 0;
    // Stops intercepting; does nothing when nothing is installed.
    virtual void remove() = 0;
    // Posts the paste command (key down and up with exactly the paste
    // modifier) to the focused application; it never reaches keyPressed.
    // Called from keyPressed, it releases the held press first, as swallowed.
    // False when the events could not be made; nothing is posted then.
    virtual bool postPaste() = 0;
    // The class names of the window that has the keyboard focus (on X11 both
    // strings of its WM_CLASS), as the window gives them; empty when unknown.
    virtual std::vector<std::string> focusedWindowClasses() = 0;
};

} // namespace lumeno::platform
