/*
 * Defines the two data-control protocol descriptions and sends every data-control request by raw
 * opcode through wl_proxy_marshal_flags, so one set of functions serves proxies of either
 * protocol. The static asserts pin the two facts this relies on: both protocols number their
 * requests alike, and the hand-written listener structs match the generated ones in size.
 * Listeners are handed to libwayland as arrays of function pointers. New proxies take their
 * interface from the DataControlProtocol in use and their version from the proxy that creates
 * them.
 */
#include "platform/wayland/DataControl.h"

#include "ext-data-control-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

#include <wayland-client-core.h>

namespace lumeno::platform::wayland {

// Each entry pairs the manager's global name and bound version with the four interfaces that the
// calls below give to newly created proxies.
const DataControlProtocol extDataControl{
    "ext_data_control_manager_v1",     1,
    &ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
    &ext_data_control_source_v1_interface,  &ext_data_control_offer_v1_interface,
};
// Version 1: we take no part in the primary selection.
const DataControlProtocol wlrDataControl{
    "zwlr_data_control_manager_v1",     1,
    &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
    &zwlr_data_control_source_v1_interface,  &zwlr_data_control_offer_v1_interface,
};

namespace dataControl {

namespace {

// The calls below rely on the two protocols numbering their messages alike.
constexpr std::uint32_t createSourceOpcode = ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE;
constexpr std::uint32_t getDeviceOpcode = ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr std::uint32_t destroyManagerOpcode = ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr std::uint32_t setSelectionOpcode = ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION;
constexpr std::uint32_t offerOpcode = ZWLR_DATA_CONTROL_SOURCE_V1_OFFER;
constexpr std::uint32_t receiveOpcode = ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr std::uint32_t destroyOpcode = ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY;
static_assert(createSourceOpcode == EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(getDeviceOpcode == EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(destroyManagerOpcode == EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(setSelectionOpcode == EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(offerOpcode == EXT_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(receiveOpcode == EXT_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(destroyOpcode == EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
// A single destroy opcode serves the device, the source and the offer, so destroy() works on any
// of them in either protocol.
static_assert(destroyOpcode == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY && destroyOpcode == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
static_assert(destroyOpcode == EXT_DATA_CONTROL_SOURCE_V1_DESTROY && destroyOpcode == EXT_DATA_CONTROL_OFFER_V1_DESTROY);

// Our listener structures must lay out like the generated ones.
static_assert(sizeof(DeviceListener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(DeviceListener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(SourceListener) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(SourceListener) == sizeof(ext_data_control_source_v1_listener));
static_assert(sizeof(OfferListener) == sizeof(zwlr_data_control_offer_v1_listener));
static_assert(sizeof(OfferListener) == sizeof(ext_data_control_offer_v1_listener));

// Requests and new objects carry the version of the proxy they are sent through, so children match
// their manager's bound version.
std::uint32_t versionOf(wl_proxy* proxy) { return wl_proxy_get_version(proxy); }

} // namespace

wl_proxy* createSource(const DataControlProtocol& protocol, wl_proxy* manager)
{
    // Returns the new source proxy, typed by protocol.source. The null argument fills the new_id
    // slot that marshal_flags fills with the created object.
    return wl_proxy_marshal_flags(manager, createSourceOpcode, protocol.source, versionOf(manager), 0, nullptr);
}

wl_proxy* getDevice(const DataControlProtocol& protocol, wl_proxy* manager, wl_seat* seat)
{
    // The seat follows the new_id placeholder, in the order of the request's arguments.
    return wl_proxy_marshal_flags(manager, getDeviceOpcode, protocol.device, versionOf(manager), 0, nullptr, seat);
}

void destroyManager(wl_proxy* manager)
{
    // WL_MARSHAL_FLAG_DESTROY frees the proxy once the request is sent, so the manager must not be
    // used afterwards.
    wl_proxy_marshal_flags(manager, destroyManagerOpcode, nullptr, versionOf(manager), WL_MARSHAL_FLAG_DESTROY);
}

void setSelection(wl_proxy* device, wl_proxy* source)
{
    wl_proxy_marshal_flags(device, setSelectionOpcode, nullptr, versionOf(device), 0, source);
}

void offerType(wl_proxy* source, const char* mimeType)
{
    wl_proxy_marshal_flags(source, offerOpcode, nullptr, versionOf(source), 0, mimeType);
}

void receive(wl_proxy* offer, const char* mimeType, int fd)
{
    wl_proxy_marshal_flags(offer, receiveOpcode, nullptr, versionOf(offer), 0, mimeType, fd);
}

void destroy(wl_proxy* object)
{
    // The shared opcode makes this one call serve device, source and offer; the proxy is freed
    // after sending.
    wl_proxy_marshal_flags(object, destroyOpcode, nullptr, versionOf(object), WL_MARSHAL_FLAG_DESTROY);
}

void addListener(wl_proxy* device, const DeviceListener& listener, void* data)
{
    // libwayland reads the listener as an array of function pointers indexed by event number,
    // which holds because the sizes are asserted above. It keeps only the pointer, so the listener
    // must outlive the proxy.
    wl_proxy_add_listener(device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&listener)), data);
}

void addListener(wl_proxy* source, const SourceListener& listener, void* data)
{
    wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&listener)), data);
}

void addListener(wl_proxy* offer, const OfferListener& listener, void* data)
{
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&listener)), data);
}

} // namespace dataControl

} // namespace lumeno::platform::wayland
