// The data-control protocols: the clipboard of a seat for a client without a
// window. Compositors offer the ext protocol, the older wlroots one, or both;
// the ext one is the wlroots one under new names, with the same requests and
// events in the same order, so one set of calls serves both, given the
// interfaces of the protocol in use.
#pragma once

#include <cstdint>

struct wl_interface;
struct wl_proxy;
struct wl_seat;

namespace lumeno::platform::wayland {

struct DataControlProtocol {
    const char* name;  // the manager's global interface name
    std::uint32_t version;  // the highest version we bind
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
};

// In order of preference.
extern const DataControlProtocol extDataControl;
extern const DataControlProtocol wlrDataControl;

namespace dataControl {

// Manager requests.
wl_proxy* createSource(const DataControlProtocol& protocol, wl_proxy* manager);
wl_proxy* getDevice(const DataControlProtocol& protocol, wl_proxy* manager, wl_seat* seat);
void destroyManager(wl_proxy* manager);
// Device requests; a null source clears the clipboard.
void setSelection(wl_proxy* device, wl_proxy* source);
// Source requests.
void offerType(wl_proxy* source, const char* mimeType);
// Offer requests: the owner writes the flavour into fd, which the call
// duplicates (the caller closes its own).
void receive(wl_proxy* offer, const char* mimeType, int fd);
// Device, source and offer all destroy themselves with the same request.
void destroy(wl_proxy* object);

// Listeners, in the order of each interface's events.
struct DeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};

void addListener(wl_proxy* device, const DeviceListener& listener, void* data);
void addListener(wl_proxy* source, const SourceListener& listener, void* data);
void addListener(wl_proxy* offer, const OfferListener& listener, void* data);

} // namespace dataControl

} // namespace lumeno::platform::wayland
