// The connection, our window and the atoms; the four jobs are in files of
// their own: reading (X11PasteboardReading.cpp), owning the selection and
// answering requests, large ones in pieces (X11PasteboardOwning.cpp), event
// dispatch (X11PasteboardEvents.cpp), and keeping the clipboard after we
// exit (X11PasteboardServing.cpp).
#include "platform/x11/X11Pasteboard.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumeno::platform::x11 {

namespace {

// Answers above this size go in pieces, even where the server would take a
// bigger request (16 MB with BIG-REQUESTS): one huge request holds up every
// other client of the server while it is copied.
constexpr std::size_t largestPiece = std::size_t(1) << 20;
// Names of atoms kept at most (owners may offer any number of targets).
constexpr std::size_t mostRememberedAtoms = 4096;

} // namespace

std::unique_ptr<X11Pasteboard> X11Pasteboard::open(Log& log, const char* display)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* name = display ? display : std::getenv("DISPLAY");
        log.write(name && *name ? "[Lumeno] ERROR: Cannot reach the X display \"" + std::string(name) + "\"."
                                : std::string("[Lumeno] ERROR: Cannot reach an X display: DISPLAY is not set."));
        return nullptr;
    }
    auto pasteboard = std::unique_ptr<X11Pasteboard>(new X11Pasteboard(connection, log, true));
    if (display)
        pasteboard->displayName_ = display;
    return pasteboard;
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, Log& log)
    : X11Pasteboard(connection, log, false)
{
}

X11Pasteboard::X11Pasteboard(xcb_connection_t* connection, Log& log, bool ownsConnection)
    : connection_(connection)
    , log_(log)
    , ownsConnection_(ownsConnection)
{
    if (const char* display = std::getenv("DISPLAY"))
        displayName_ = display;
    if (xcb_connection_has_error(connection_))
        return;
    xcb_prefetch_maximum_request_length(connection_);
    xcb_prefetch_extension_data(connection_, &xcb_xfixes_id);
    internAtoms();

    // An unmapped window of our own: the selection's owner while we write,
    // and the place where owners put their answers while we read.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

    // The maximum request length counts 4-byte units; leave room for the
    // ChangeProperty header.
    const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(connection_)) * 4;
    pieceSize_ = std::min(largestPiece, maxRequest > 1024 ? maxRequest - 256 : std::size_t(4096));
    watchSelectionChanges();
    xcb_flush(connection_);
}

X11Pasteboard::~X11Pasteboard()
{
    for (linux_desktop::ChildProcess& server : servers_)
        server.release(); // each goes on serving, or hands over to a manager
    if (!xcb_connection_has_error(connection_) && window_ != XCB_NONE) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    if (ownsConnection_)
        xcb_disconnect(connection_);
}

void X11Pasteboard::internAtoms()
{
    static constexpr const char* names[] = {
        "CLIPBOARD",      "TARGETS",         "TIMESTAMP",         "INCR",           "UTF8_STRING",
        "TEXT",           "text/html",       "text/plain;charset=utf-8", "text/plain", "LUMENO_SELECTION",
        "LUMENO_TIME",    "MULTIPLE",        "SAVE_TARGETS",      "CLIPBOARD_MANAGER", "DELETE",
        "INSERT_SELECTION", "INSERT_PROPERTY", "application/x-lumeno-output", "x-kde-passwordManagerHint",
        "chromium/x-source-url", "text/x-moz-url-priv",
    };
    xcb_atom_t* const slots[] = {
        &atoms_.clipboard,        &atoms_.targets,        &atoms_.timestamp,  &atoms_.incr,
        &atoms_.utf8String,       &atoms_.text,           &atoms_.html,       &atoms_.plainUtf8,
        &atoms_.plain,            &atoms_.property,       &atoms_.timeProbe,  &atoms_.multiple,
        &atoms_.saveTargets,      &atoms_.clipboardManager, &atoms_.deleteTarget, &atoms_.insertSelection,
        &atoms_.insertProperty,   &atoms_.ownItem,        &atoms_.secretHint,
        &atoms_.chromiumSourceURL, &atoms_.mozSourceURL,
    };
    static_assert(std::size(names) == std::size(slots));
    static_assert(std::string_view("application/x-lumeno-output") == ownItemType);
    static_assert(std::string_view("x-kde-passwordManagerHint") == secretHintType);
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto reply = take(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        *slots[i] = reply ? reply->atom : XCB_NONE;
        if (reply) {
            internedNames_.emplace(reply->atom, names[i]);
            rememberAtom(reply->atom, names[i]);
        }
    }
}

// Every change of the CLIPBOARD owner comes to us as an XFixes notice, also
// when a program copies again while it already owns the selection.
void X11Pasteboard::watchSelectionChanges()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    const auto version = take(xcb_xfixes_query_version_reply(
        connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    if (!version || version->major_version < 1)
        return;
    xfixesEvent_ = std::uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(connection_, window_, atoms_.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

void X11Pasteboard::rememberAtom(xcb_atom_t atom, const std::string& name)
{
    // Owners may list atoms without end: the names looked up are forgotten
    // now and then, those we intern ourselves kept.
    if (atomNames_.size() >= mostRememberedAtoms) {
        atomNames_.clear();
        atomsByName_.clear();
        for (const auto& [known, knownName] : internedNames_)
            atomNames_.emplace(known, knownName), atomsByName_.emplace(knownName, known);
    }
    atomNames_[atom] = name;
    atomsByName_[name] = atom;
}

std::string X11Pasteboard::atomName(xcb_atom_t atom)
{
    if (const auto it = atomNames_.find(atom); it != atomNames_.end())
        return it->second;
    const auto reply = take(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply.get()),
                                           std::size_t(xcb_get_atom_name_name_length(reply.get())))
                             : std::string();
    if (reply)
        rememberAtom(atom, name);
    return name;
}

std::vector<std::string> X11Pasteboard::atomNames(const std::vector<xcb_atom_t>& atoms)
{
    // One round trip for all the names not known yet, not one for each.
    const std::size_t count = std::min(atoms.size(), mostNamedTargets);
    std::vector<std::optional<xcb_get_atom_name_cookie_t>> cookies(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!atomNames_.count(atoms[i]))
            cookies[i] = xcb_get_atom_name(connection_, atoms[i]);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        if (!cookies[i]) {
            names.push_back(atomNames_.at(atoms[i]));
            continue;
        }
        const auto reply = take(xcb_get_atom_name_reply(connection_, *cookies[i], nullptr));
        if (!reply)
            continue; // no such atom
        std::string name(xcb_get_atom_name_name(reply.get()), std::size_t(xcb_get_atom_name_name_length(reply.get())));
        rememberAtom(atoms[i], name);
        names.push_back(std::move(name));
    }
    return names;
}

xcb_atom_t X11Pasteboard::atomFor(const std::string& name)
{
    if (const auto it = atomsByName_.find(name); it != atomsByName_.end())
        return it->second;
    const auto reply = take(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::min<std::size_t>(name.size(), 0xFFFF)),
                                     name.data()),
        nullptr));
    if (!reply)
        return XCB_NONE;
    rememberAtom(reply->atom, name);
    return reply->atom;
}

bool X11Pasteboard::hasFailed() const { return xcb_connection_has_error(connection_) != 0; }

int X11Pasteboard::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

std::shared_ptr<const std::string> X11Pasteboard::sharedBytes(std::string bytes)
{
    return std::make_shared<const std::string>(std::move(bytes));
}

} // namespace lumeno::platform::x11
