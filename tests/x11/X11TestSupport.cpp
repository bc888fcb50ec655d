/*
 * Implements the test client, whose one XCB connection both injects key presses through the XTEST
 * extension and owns a 200 by 200 window that records the key events the server delivers to it.
 * The constructor connects, loads the key symbol tables, creates and names the window, maps it and
 * asks for the focus. Keysyms are turned into keycodes through that symbol table before XTEST sees
 * them, and readEvents turns received keycodes back into keysyms. pumpUntil interleaves readEvents
 * with the caller's own event processing until a condition holds or time runs out.
 */
#include "tests/x11/X11TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeno::testing {

// ----- XvfbServer

// ----- TestClient

TestClient::TestClient(const std::string& display, const std::string& windowClass)
{
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, so the destructor can always
    // disconnect it; on error the constructor stops here, leaving symbols_ null and window_ zero.
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_))
        return;
    // Takes the first screen that the setup lists.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    symbols_ = xcb_key_symbols_alloc(connection_);

    window_ = xcb_generate_id(connection_);
    const std::uint32_t eventMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &eventMask);
    // WM_CLASS holds two NUL-terminated strings, instance then class; "lumeno-test" gives 24
    // bytes, 11 characters plus a NUL, twice.
    const std::string wmClass = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.data());
    xcb_map_window(connection_, window_);
    // No window manager: the window is viewable at once and may take the focus.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    // The round trip makes the server handle every request above before the constructor returns;
    // the reply itself is thrown away.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

TestClient::~TestClient()
{
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
}

bool TestClient::isConnected() const
{
    return !xcb_connection_has_error(connection_);
}

int TestClient::fileDescriptor() const
{
    return xcb_get_file_descriptor(connection_);
}

std::uint8_t TestClient::keycode(std::uint32_t keysym) const
{
    // The returned list ends with XCB_NO_SYMBOL and is malloc'd; only its first keycode is used,
    // and 0 stands for a keysym that no key carries.
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const std::uint8_t first = keycodes ? keycodes[0] : 0;
    std::free(keycodes);
    return first;
}

void TestClient::press(std::uint32_t keysym)
{
    // The press takes effect at the server's current time, and the flush sends it now instead of
    // waiting for a later round trip.
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
}

void TestClient::release(std::uint32_t keysym)
{
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
}

void TestClient::press(const std::vector<std::uint32_t>& keysyms)
{
    for (const auto keysym : keysyms)
        press(keysym);
}

void TestClient::release(const std::vector<std::uint32_t>& keysyms)
{
    // Releases in reverse, so {Control_L, v} goes down as Control then v and comes up as v then
    // Control, as a user would type it.
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        release(*it);
}

bool TestClient::grab(std::uint32_t keysym, std::uint16_t modifiers)
{
    // A checked request, so a refusal such as another client already holding the grab comes back
    // as an error; xcb_request_check blocks until the server answers.
    auto cookie = xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    // Only the pointer's value is tested here; the freed error is not read.
    return error == nullptr;
}

bool TestClient::canGrab(std::uint32_t keysym, std::uint16_t modifiers)
{
    if (!grab(keysym, modifiers))
        return false;
    // Undoes the grab with the same keycode, window and modifiers, so the key is free again for
    // the code under test.
    xcb_ungrab_key(connection_, keycode(keysym), root_, modifiers);
    xcb_flush(connection_);
    return true;
}

void TestClient::changeKeyboardMapping()
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keysym_t keysyms[] = {XK_v, XK_V};
    // Writes v and V as the first two keysyms of the highest keycode the server allows, one
    // keycode only, so v sits on that key as well as its usual one.
    xcb_change_keyboard_mapping(connection_, 1, setup->max_keycode, 2, keysyms);
    xcb_flush(connection_);
}

std::vector<TestClient::KeyEvent> TestClient::pressesOf(std::uint32_t keysym) const
{
    std::vector<KeyEvent> presses;
    for (const auto& event : events_)
        if (event.press && event.keysym == keysym)
            presses.push_back(event);
    return presses;
}

bool TestClient::waitForFocus(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int waited = 0;
    // Checks every 20 ms until the deadline: first whether the window is viewable, then whether it
    // holds the focus.
    while (std::chrono::steady_clock::now() < deadline) {
        auto* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) {
            auto* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
            const bool focused = focus && focus->focus == window_;
            std::free(focus);
            if (focused)
                return true;
            // Viewable but not focused: asks for the focus again, since without a window manager
            // nothing else would give it.
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
            xcb_flush(connection_);
        }
        // A window manager that was still starting may have missed the map
        // request; asking again does no harm.
        if (!viewable && ++waited % 10 == 0) {
            xcb_map_window(connection_, window_);
            xcb_flush(connection_);
        }
        usleep(20000);
        // Reading while waiting records any key events and keeps the symbol table current if the
        // mapping changes.
        readEvents();
    }
    return false;
}

void TestClient::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit only marks events sent through SendEvent, so masking it lets synthetic key
        // events count too.
        const int type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            // Looks the keysym up in the first column, so a press of Shift+v is recorded as v with
            // the Shift bit in state.
            events_.push_back({type == XCB_KEY_PRESS, xcb_key_symbols_get_keysym(symbols_, key->detail, 0), key->state});
        } else if (type == XCB_MAPPING_NOTIFY) {
            // Without this the cached table would still map keycodes as before a change such as
            // changeKeyboardMapping.
            xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        }
        std::free(event);
    }
}

bool pumpUntil(int tapDescriptor, const std::function<void()>& processEvents, TestClient& client,
               const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processEvents();
        client.readEvents();
        // The condition is tested after each round of processing, so one that already holds
        // returns after a single pass.
        if (done && done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[] = {{tapDescriptor, POLLIN, 0}, {client.fileDescriptor(), POLLIN, 0}};
        // Sleeps at most 10 ms even when neither descriptor has input, so processEvents also runs
        // on a steady beat; with 35 ms left, poll waits 10.
        poll(fds, 2, int(std::min<long>(left.count(), 10)));
    }
}

} // namespace lumeno::testing
