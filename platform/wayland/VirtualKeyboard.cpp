/*
 * Builds a keyboard of its own on the compositor's first seat, hands it a fixed xkb keymap through
 * a memory file, and types key combinations on it. open() must succeed before type() or paste()
 * can be used. send() reports each key with a monotonic timestamp and, for modifier keys, also
 * declares the new modifier mask, which modifiers_ carries from call to call. type() ends with a
 * round trip, so its result says whether the compositor took every key.
 */
#include "platform/wayland/VirtualKeyboard.h"

#include "platform/wayland/WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

namespace lumeno::platform::wayland {

namespace {

// Key codes as the protocol takes them (evdev numbers; xkb adds 8), and the
// bits of the real modifiers in every xkb keymap: Shift 0, Control 2, Mod1 3
// (Alt here), Mod4 6 (Super here).
struct KeyInfo {
    // The keymap's keycodes are these plus 8: Control's 29 appears as <LCTL> = 37 and V's 47 as
    // <AB04> = 55.
    std::uint32_t evdevCode;
    // Zero for a key that is no modifier, which send() takes as the sign to leave the declared
    // modifier state alone.
    std::uint32_t modifierBit;
};
KeyInfo info(VirtualKeyboard::Key key)
{
    switch (key) {
    case VirtualKeyboard::Key::control: return {29, 1u << 2};
    case VirtualKeyboard::Key::shift: return {42, 1u << 0};
    case VirtualKeyboard::Key::alt: return {56, 1u << 3};
    case VirtualKeyboard::Key::super: return {125, 1u << 6};
    case VirtualKeyboard::Key::v: return {47, 0};
    }
    // Reached only for a value outside the enum: key code 0 and no modifier bit.
    return {0, 0};
}

std::uint32_t milliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds on the monotonic clock, cut to 32 bits, so the value wraps around instead of
    // overflowing.
    return std::uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

// Every key name declared under xkb_keycodes is bound in xkb_symbols, and each modifier key's
// interpret sets the modifier its modifier_map names, the same bits info() declares.
constexpr const char keymapText[] = R"(xkb_keymap {
xkb_keycodes "lumeno" {
    minimum = 8;
    maximum = 255;
    <LCTL> = 37;
    <LFSH> = 50;
    <AB04> = 55;
    <LALT> = 64;
    <LWIN> = 133;
};
xkb_types "lumeno" {
    type "ONE_LEVEL" {
        modifiers = none;
        level_name[Level1] = "Any";
    };
    type "ALPHABETIC" {
        modifiers = Shift+Lock;
        map[Shift] = Level2;
        map[Lock] = Level2;
        level_name[Level1] = "Base";
        level_name[Level2] = "Caps";
    };
};
xkb_compatibility "lumeno" {
    interpret Shift_L { action = SetMods(modifiers=Shift); };
    interpret Control_L { action = SetMods(modifiers=Control); };
    interpret Alt_L { action = SetMods(modifiers=Mod1); };
    interpret Super_L { action = SetMods(modifiers=Mod4); };
};
xkb_symbols "lumeno" {
    key <LCTL> { [ Control_L ] };
    key <LFSH> { [ Shift_L ] };
    key <LALT> { [ Alt_L ] };
    key <LWIN> { [ Super_L ] };
    key <AB04> { type = "ALPHABETIC", [ v, V ] };
    modifier_map Control { <LCTL> };
    modifier_map Shift { <LFSH> };
    modifier_map Mod1 { <LALT> };
    modifier_map Mod4 { <LWIN> };
};
};
)";

} // namespace

const char* VirtualKeyboard::keymap() { return keymapText; }

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::open(WaylandConnection& connection, Log& log)
{
    auto* manager = reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(connection.virtualKeyboardManager());
    // Without a manager or a seat there is nothing to attach a keyboard to; no log line is written
    // for this case.
    if (!manager || !connection.seat())
        return nullptr;
    // The compositor maps the keymap from a descriptor; the text ends with its NUL.
    const int fd = ::memfd_create("lumeno-keymap", MFD_CLOEXEC);
    // A short write fails too, because the size sent with the keymap is the full text, NUL
    // included.
    if (fd < 0 || ::write(fd, keymapText, sizeof keymapText) != ssize_t(sizeof keymapText)) {
        log.write(std::string("[Lumeno] ERROR: Cannot hand the paste keyboard's keymap to the compositor: ") +
                  std::strerror(errno) + ".");
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection.seat());
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof keymapText);
    ::close(fd);
    // The keyboard proxy is released only in the destructor.
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(connection, reinterpret_cast<wl_proxy*>(keyboard)));
}

VirtualKeyboard::VirtualKeyboard(WaylandConnection& connection, wl_proxy* keyboard)
    : connection_(connection), keyboard_(keyboard)
{
}

VirtualKeyboard::~VirtualKeyboard()
{
    auto* keyboard = reinterpret_cast<zwp_virtual_keyboard_v1*>(keyboard_);
    // On a failed connection no request can go out, so only the client-side proxy is freed.
    if (connection_.hasFailed())
        wl_proxy_destroy(keyboard_);
    else {
        zwp_virtual_keyboard_v1_destroy(keyboard);
        // The flush sends the destroy request now, rather than at the owner's next dispatch, so
        // the keyboard leaves the seat at once.
        connection_.flush();
    }
}

void VirtualKeyboard::send(Key key, bool down)
{
    auto* keyboard = reinterpret_cast<zwp_virtual_keyboard_v1*>(keyboard_);
    const KeyInfo k = info(key);
    zwp_virtual_keyboard_v1_key(keyboard, milliseconds(), k.evdevCode,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The compositor takes the modifier state as we declare it, not from the keys.
    if (k.modifierBit) {
        // Example: Control down turns 0 into 4 and declares 4; Shift down then makes 5; Control up
        // leaves 1.
        modifiers_ = down ? modifiers_ | k.modifierBit : modifiers_ & ~k.modifierBit;
        zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers_, 0, 0, 0);
    }
}

bool VirtualKeyboard::type(const std::vector<Key>& modifiers, Key key)
{
    for (const Key modifier : modifiers)
        send(modifier, true);
    send(key, true);
    send(key, false);
    // Modifiers go up in the reverse order of pressing: with {control, shift}, Shift is released
    // before Control.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        send(*modifier, false);
    // The one-second round trip is what lets the result say that the compositor handled every key
    // event sent above.
    return connection_.roundtrip(Clock::now() + std::chrono::seconds(1));
}

} // namespace lumeno::platform::wayland
