// What the desktop code asks the compositors over their own sockets, and the
// little of JSON their answers need: sway's IPC (i3's protocol) and
// Hyprland's request socket.
#pragma once

#include "LumenoCore/Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::platform::desktops::CompositorIpc {

// An object of a compositor's answer, with the few members asked for.
struct JsonObject {
    std::string key;  // the member name this object is the value of
    std::string appId;        // "app_id"
    std::string windowClass;  // "class" of a "window_properties" member
    std::string className;    // "class"
    bool focused = false;     // "focused": true
};

// One pass over the text with an explicit stack of the objects open around
// the current place: no recursion, linear in the text. `closed` is called for
// every object as it closes, with the objects still open around it (the
// innermost last); the walk stops when it returns true, or at the first
// malformed string.
void walkJson(std::string_view text,
              const std::function<bool(const JsonObject& object, const std::vector<JsonObject>& around)>& closed);

// The payload of sway's answer to a message of `type` without payload
// (GET_TREE is 4), over $SWAYSOCK; nothing when sway did not answer by the
// deadline.
std::optional<std::string> askSway(std::uint32_t type, Deadline deadline);

// Hyprland's answer to `request` ("j/clients"), over the socket of
// $HYPRLAND_INSTANCE_SIGNATURE; nothing when it did not answer by the
// deadline.
std::optional<std::string> askHyprland(std::string_view request, Deadline deadline);

} // namespace lumeno::platform::desktops::CompositorIpc
