// The application windows of an X11 display by the class their WM_CLASS
// names: the windows of the window manager's _NET_CLIENT_LIST, or where no
// window manager keeps one (XWayland under some compositors, a bare server),
// the root window's mapped children that carry a class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::x11 {

// The class string of each window's WM_CLASS (the instance name where the
// class is missing), in the display's order; empty where the display cannot
// be reached. Connects on its own for this one question.
std::vector<std::string> applicationWindowClasses(const char* displayName = nullptr);

// The names of a WM_CLASS value, two strings each ended by a zero byte: the
// instance name, then the class. As many as the value holds (at most two),
// empty ones included.
std::vector<std::string_view> wmClassNames(std::string_view value);

} // namespace lumeno::platform::x11
