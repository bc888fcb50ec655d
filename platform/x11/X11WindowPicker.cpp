/*
 * Picks a window with the mouse on X11: it grabs the pointer on its own connection with a
 * crosshair cursor, and grabs the keyboard so that Escape can cancel. The caller waits on
 * descriptor() and calls dispatch() whenever the connection is readable. dispatch() drains the
 * queued events and turns the first button's press and release into a pick, or another button or
 * Escape into a cancel. finish() then looks below the clicked top-level window for the
 * application's window and reads its WM_CLASS names. The picker owns its connection: the
 * destructor releases any grab, frees the cursor and disconnects.
 */
#include "platform/x11/X11WindowPicker.h"

#include "platform/x11/X11WindowList.h"
#include "platform/x11/XcbPointer.h"

#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

namespace lumeno::platform::x11 {

namespace {

// The crosshair of the X cursor font, and its mask.
constexpr std::uint16_t crosshairGlyph = 34;
// A click on a button of ours has just let the pointer go; another program's
// grab may be ending too: the grab is tried a few times.
constexpr int grabTries = 10;
// Ten tries with this wait between them give up after about half a second of sleeping, plus the
// round trips of the requests.
constexpr auto grabRetryDelay = std::chrono::milliseconds(50);
// A window tree deeper than this is not searched for the application.
constexpr std::size_t searchLimit = 4096;

// only_if_exists is 1, so a name the server has never interned comes back as XCB_NONE rather than
// being created. A failed request also gives XCB_NONE, and callers read that as "not available".
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = take(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

} // namespace

// Each failure returns a null picker with a failed Result; success returns the picker and no
// Result.
WindowPick X11WindowPicker::start(const char* displayName)
{
    const auto failed = [](std::string error) {
        return WindowPick{nullptr, WindowPicker::Result{WindowPicker::Result::Outcome::failed, {}, std::move(error)}};
    };
    int screenNumber = 0;
    // xcb_connect always returns a connection object, even a broken one, so the error path still
    // has to disconnect it.
    xcb_connection_t* connection = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return failed("the X11 display cannot be reached.");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // screenNumber comes from the display name, so ":0.1" gives 1 and one step. A server with
    // fewer screens runs rem down to 0 before that, and the check below reports it.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return failed("the X11 display has no such screen.");
    }
    // From here the picker owns the connection: the failed grab path drops the picker, and its
    // destructor disconnects.
    std::unique_ptr<X11WindowPicker> picker(new X11WindowPicker(connection, screens.data->root));
    if (!picker->grab())
        return failed("another program holds the mouse; try again.");
    return {std::move(picker), std::nullopt};
}

// The glyph and the next one are the crosshair and its mask from the same font. The foreground is
// black (0,0,0) and the background white (0xFFFF). The font can be closed as soon as the cursor
// exists.
X11WindowPicker::X11WindowPicker(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root)
{
    const xcb_font_t font = xcb_generate_id(connection_);
    constexpr const char* cursorFont = "cursor";
    xcb_open_font(connection_, font, std::uint16_t(std::strlen(cursorFont)), cursorFont);
    cursor_ = xcb_generate_id(connection_);
    xcb_create_glyph_cursor(connection_, cursor_, font, font, crosshairGlyph, crosshairGlyph + 1, 0, 0, 0, 0xFFFF,
                            0xFFFF, 0xFFFF);
    xcb_close_font(connection_, font);
    // Escape may sit on several keycodes; the returned list ends at XCB_NO_SYMBOL and is malloc'd,
    // hence free(). If the key symbols cannot be loaded, escape_ stays empty and only a button
    // other than the first can cancel.
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_Escape)) {
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                escape_.push_back(*code);
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
}

// release() does nothing when no grab is held. The flush makes the ungrab and the cursor free
// reach the server before the connection closes.
X11WindowPicker::~X11WindowPicker()
{
    release();
    if (cursor_ != XCB_NONE)
        xcb_free_cursor(connection_, cursor_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

// Each try waits for the server's answer. owner_events is 0, so presses and releases anywhere are
// reported to this connection relative to the root. On failure after every try, grabbed_ stays
// false.
bool X11WindowPicker::grab()
{
    for (int attempt = 0; attempt < grabTries; ++attempt) {
        const auto reply = take(xcb_grab_pointer_reply(
            connection_,
            xcb_grab_pointer(connection_, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor_, XCB_CURRENT_TIME),
            nullptr));
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            grabbed_ = true;
            // The keyboard only for Escape: without it the click still works.
            const auto keyboard = take(xcb_grab_keyboard_reply(
                connection_,
                xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr));
            (void)keyboard;
            xcb_flush(connection_);
            return true;
        }
        // Sleeps after each refused try, including the last one.
        std::this_thread::sleep_for(grabRetryDelay);
    }
    return false;
}

// grabbed_ makes this idempotent, since dispatch() releases before returning a decision and the
// destructor releases again.
void X11WindowPicker::release()
{
    if (!grabbed_)
        return;
    grabbed_ = false;
    xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

int X11WindowPicker::descriptor() { return xcb_get_file_descriptor(connection_); }

// Never blocks. It returns a Result as soon as a pick, cancel or lost connection is known, and
// nullopt when the queue runs dry without a decision. The error check comes after the loop because
// xcb_poll_for_event returns null both for an empty queue and for a broken connection.
std::optional<WindowPicker::Result> X11WindowPicker::dispatch()
{
    while (const auto event = take(xcb_poll_for_event(connection_))) {
        switch (eventType(*event)) {
        case XCB_BUTTON_PRESS: {
            const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(*event);
            // The first button picks; any other gives up, as xkill does.
            if (press.detail != XCB_BUTTON_INDEX_1) {
                release();
                return Result{Result::Outcome::cancelled, {}, {}};
            }
            pressed_ = true;
            // The grab window is the root, so child is the top-level window under the pointer, or
            // XCB_NONE over the bare root.
            clicked_ = press.child;
            break;
        }
        // A release with no recorded press, such as one for a button held when the grab began, is
        // ignored.
        case XCB_BUTTON_RELEASE:
            // The release is ours too, so that the click never reaches the window.
            if (pressed_) {
                release();
                return finish(clicked_);
            }
            break;
        // Keys other than Escape fall through. If the keyboard grab failed, no key events arrive
        // at all.
        case XCB_KEY_PRESS: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(*event);
            for (const xcb_keycode_t code : escape_) {
                if (key.detail == code) {
                    release();
                    return Result{Result::Outcome::cancelled, {}, {}};
                }
            }
            break;
        }
        default: break;
        }
    }
    if (xcb_connection_has_error(connection_))
        return Result{Result::Outcome::failed, {}, "the connection to the X11 display was lost."};
    return std::nullopt;
}

// The outcome is always picked; classes stay empty for a click on the desktop, for a missing
// reply, or when the property is not a STRING, which yields a zero-length value. The length
// argument counts 4-byte units, so at most 4096 bytes of WM_CLASS are read.
WindowPicker::Result X11WindowPicker::finish(xcb_window_t clicked)
{
    Result result{Result::Outcome::picked, {}, {}};
    if (clicked == XCB_NONE)
        return result;  // the desktop itself
    const xcb_window_t window = clientWindow(clicked);
    const auto reply = take(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024), nullptr));
    if (!reply)
        return result;
    for (const std::string_view name : wmClassNames(std::string_view(
             static_cast<const char*>(xcb_get_property_value(reply.get())),
             std::size_t(xcb_get_property_value_length(reply.get())))))
        result.classes.emplace_back(name);
    return result;
}

// The window manager's frame holds the application's window somewhere below
// it: the first window, breadth first, with WM_STATE; the frame itself when
// none has it.
xcb_window_t X11WindowPicker::clientWindow(xcb_window_t frame)
{
    // If the server has no WM_STATE atom, no window can carry the property, so the search is
    // skipped.
    const xcb_atom_t wmState = atom(connection_, "WM_STATE");
    if (wmState == XCB_NONE)
        return frame;
    // The frame itself is examined first, so a client window with no frame around it is found at
    // once.
    std::deque<xcb_window_t> queue{frame};
    // searched counts windows examined; after searchLimit of them without WM_STATE, the frame is
    // returned.
    for (std::size_t searched = 0; !queue.empty() && searched < searchLimit; ++searched) {
        const xcb_window_t window = queue.front();
        queue.pop_front();
        // A length of 0 fetches only the type, and a window without the property reports type
        // XCB_NONE.
        const auto state = take(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (state && state->type != XCB_NONE)
            return window;
        const auto tree = take(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        // A window destroyed since it was queued gives no tree reply and is skipped.
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    return frame;
}

} // namespace lumeno::platform::x11
