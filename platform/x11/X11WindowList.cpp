/*
 * Lists the class names of a display's application windows over an xcb connection of its own. It
 * picks the screen that the display name selects and reads the root's _NET_CLIENT_LIST; when that
 * list is missing or empty, it falls back to the root's viewable children that are not
 * override-redirect. The WM_CLASS requests for all windows are sent before any reply is read, and
 * wmClassNames splits each value, with the class preferred over the instance name.
 */
#include "platform/x11/X11WindowList.h"

#include "platform/x11/XcbPointer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lumeno::platform::x11 {

namespace {

// More windows than a desktop has; a list longer than this is cut.
constexpr std::uint32_t windowLimit = 4096;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The only-if-exists flag is set, so an atom that no client has interned comes back as
    // XCB_NONE instead of being created.
    const auto cookie = xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name);
    const auto reply = take(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::vector<xcb_window_t> clientList(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t list = atom(connection, "_NET_CLIENT_LIST");
    if (list == XCB_NONE)
        return {};
    const auto reply = take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, windowLimit), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by four gives the number of 32-bit window ids.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<xcb_window_t> mappedChildren(xcb_connection_t* connection, xcb_window_t root)
{
    const auto tree = take(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = std::min(xcb_query_tree_children_length(tree.get()), int(windowLimit));
    // Sends every attributes request before taking any reply, which keeps it to one round trip.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(connection, children[i]));
    std::vector<xcb_window_t> mapped;
    for (int i = 0; i < count; ++i) {
        const auto attributes = take(xcb_get_window_attributes_reply(connection, cookies[std::size_t(i)], nullptr));
        // Override-redirect windows are left out because the window manager does not manage them.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            mapped.push_back(children[i]);
    }
    return mapped;
}

} // namespace

std::vector<std::string> applicationWindowClasses(const char* displayName)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName, &screenNumber);
    // A failed xcb_connect still returns a connection object in an error state, which must be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display such as ":0.1" gives screen 1; a number past the last screen leaves rem at zero,
    // and the result is empty.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    std::vector<std::string> classes;
    if (screens.rem) {
        std::vector<xcb_window_t> windows = clientList(connection, screens.data->root);
        if (windows.empty())
            windows = mappedChildren(connection, screens.data->root);
        // All questions first, then the answers: one round trip in all.
        std::vector<xcb_get_property_cookie_t> cookies;
        for (const xcb_window_t window : windows)
            cookies.push_back(xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024));
        for (const xcb_get_property_cookie_t cookie : cookies) {
            const auto reply = take(xcb_get_property_reply(connection, cookie, nullptr));
            if (!reply)
                continue;
            const std::vector<std::string_view> names = wmClassNames(std::string_view(
                static_cast<const char*>(xcb_get_property_value(reply.get())),
                std::size_t(xcb_get_property_value_length(reply.get()))));
            // "xterm\0XTerm\0" yields "XTerm"; "foo\0\0" has an empty class and yields "foo".
            const std::string_view name = names.size() > 1 && !names[1].empty() ? names[1]
                                          : names.empty()                    ? std::string_view()
                                                                             : names[0];
            if (!name.empty())
                classes.emplace_back(name);
        }
    }
    xcb_disconnect(connection);
    return classes;
}

std::vector<std::string_view> wmClassNames(std::string_view value)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start < value.size() && names.size() < 2) {
        // With no zero byte, find returns npos, so the final unterminated name runs to the end.
        const std::size_t end = std::min(value.find('\0', start), value.size());
        names.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace lumeno::platform::x11
