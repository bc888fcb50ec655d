// Keeping the clipboard after we exit: handing it to a clipboard manager
// (SAVE_TARGETS), or to a server process of ours (lumeno serve-clipboard),
// which also serves large content from the start; and that process itself.
#include "platform/x11/X11Pasteboard.h"

#include "platform/linux/ChildProcess.h"
#include "platform/FileDescriptors.h"
#include "platform/linux/ProcessTitle.h"
#include "platform/linux/Wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno::platform::x11 {

namespace wire = linux_desktop::wire;

namespace {

// How long a server process of ours may take to claim the selection.
constexpr auto serverTimeout = std::chrono::seconds(5);
// How long a clipboard manager may take to copy what we own.
constexpr auto managerTimeout = std::chrono::seconds(3);

} // namespace

void X11Pasteboard::serveUntilSelectionLost()
{
    while (!hasFailed()) {
        processEvents();
        if (!isServing() || hasFailed())
            return;
        // Wake now and then while a transfer runs, to notice a stalled one.
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, transfers_.empty() ? -1 : 1000);
    }
}

bool X11Pasteboard::handOverToClipboardManager(Deadline deadline)
{
    if (hasFailed() || !ownsSelection())
        return false;
    const auto manager = take(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atoms_.clipboardManager), nullptr));
    if (!manager || manager->owner == XCB_NONE)
        return false;
    // The manager asks us for our targets and their content while we wait,
    // then takes the selection and answers SAVE_TARGETS. Its answer names a
    // property when it has saved everything; some managers answer None all
    // the same, so the selection passing to another client counts as well.
    xcb_convert_selection(connection_, window_, atoms_.clipboardManager, atoms_.saveTargets, XCB_NONE,
                          ownedSince_);
    xcb_flush(connection_);
    const Deadline until = std::min(deadline, Clock::now() + managerTimeout);
    std::optional<Deadline> graceUntil;
    bool saved = false;
    const auto taken = [&] {
        if (owned_)
            return false;
        const xcb_window_t owner = currentOwner();
        return owner != XCB_NONE && owner != window_;
    };
    while (!hasFailed()) {
        if (saved || taken())
            break;
        const auto event = waitForEvent(graceUntil ? std::min(*graceUntil, until) : until,
                                        [&](const xcb_generic_event_t& e) {
                                            if (eventType(e) == XCB_SELECTION_CLEAR)
                                                return true;
                                            if (eventType(e) != XCB_SELECTION_NOTIFY)
                                                return false;
                                            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
                                            return n.selection == atoms_.clipboardManager
                                                   && n.target == atoms_.saveTargets;
                                        });
        if (!event)
            break;
        if (eventType(*event) == XCB_SELECTION_CLEAR) {
            handleEvent(*event);
            continue;
        }
        saved = reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property != XCB_NONE;
        // A manager that answers None may take the selection a moment later.
        if (!saved)
            graceUntil = Clock::now() + std::chrono::milliseconds(500);
    }
    if (!saved && !taken())
        return false;
    // Pieces of a large answer may still be on their way to the manager.
    while (!transfers_.empty() && !hasFailed() && Clock::now() < deadline) {
        processEvents();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, 100);
    }
    return true;
}

namespace {

// The server's message, in a file of its own in memory (the server reads it
// at its own pace, and nothing waits for a pipe to drain): display, claim
// time, the distinct byte strings, then each target with the type it is
// served in, the byte string that answers it, and whether that string is the
// UTF-8 text that STRING is made from (in Latin-1, when asked for).
struct ServerEntry {
    std::string target, type;
    std::uint64_t data;
    bool latin1;
};

int serverMessage(const std::string& display, xcb_timestamp_t time,
                  const std::vector<std::shared_ptr<const std::string>>& data, const std::vector<ServerEntry>& entries)
{
    const int fd = ::memfd_create("lumeno-clipboard", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string head;
    wire::putBytes(head, display);
    wire::putNumber(head, time);
    wire::putNumber(head, data.size());
    bool ok = writeAll(fd, head);
    for (const auto& bytes : data) {
        head.clear();
        wire::putNumber(head, bytes->size());
        ok = ok && writeAll(fd, head) && writeAll(fd, *bytes);
    }
    head.clear();
    wire::putNumber(head, entries.size());
    for (const ServerEntry& entry : entries) {
        wire::putBytes(head, entry.target);
        wire::putBytes(head, entry.type);
        wire::putNumber(head, entry.data);
        wire::putNumber(head, entry.latin1 ? 1 : 0);
    }
    ok = ok && writeAll(fd, head) && ::lseek(fd, 0, SEEK_SET) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the message's fields from its file in order.
class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}
    std::optional<std::uint64_t> number()
    {
        unsigned char bytes[8];
        if (!read(reinterpret_cast<char*>(bytes), 8))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t(bytes[i]) << (8 * i);
        return value;
    }
    std::optional<std::string> bytes()
    {
        const auto length = number();
        // A length beyond the file is garbled, not a reason to reserve it.
        struct stat info;
        if (!length || ::fstat(fd_, &info) != 0 || *length > std::uint64_t(info.st_size))
            return std::nullopt;
        std::string out(std::size_t(*length), '\0');
        if (!read(out.data(), out.size()))
            return std::nullopt;
        return out;
    }

private:
    bool read(char* into, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::read(fd_, into, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            into += n;
            size -= std::size_t(n);
        }
        return true;
    }
    int fd_;
};

} // namespace

bool X11Pasteboard::startServer(linux_desktop::ChildProcess& server, const Content& content, xcb_timestamp_t time)
{
    const std::string helper = linux_desktop::helperExecutable();
    // Each byte string goes once, however many targets it answers.
    std::vector<std::shared_ptr<const std::string>> data;
    std::map<const std::string*, std::uint64_t> index;
    const auto indexOf = [&](const std::shared_ptr<const std::string>& bytes) {
        const auto [it, added] = index.emplace(bytes.get(), data.size());
        if (added)
            data.push_back(bytes);
        return it->second;
    };
    std::vector<ServerEntry> entries;
    for (const Content::Entry& entry : content.entries) {
        const bool latin1 = !entry.data;
        const auto& bytes = latin1 ? content.latin1Source : entry.data;
        entries.push_back({atomName(entry.target), atomName(entry.type),
                           indexOf(bytes ? bytes : sharedBytes({})), latin1});
    }
    const int message = serverMessage(displayName_, time, data, entries);
    const bool started = message >= 0 && !helper.empty() && server.start({helper, "serve-clipboard"}, message);
    const int error = errno;
    if (message >= 0)
        ::close(message);
    if (!started) {
        log_.write("[Lumeno] ERROR: Cannot start the process that keeps serving the clipboard"
                   + (helper.empty() ? std::string(": the lumeno program was not found.")
                                     : ": " + std::string(std::strerror(error)) + "."));
        return false;
    }
    return true;
}

X11Pasteboard::ServerAnswer X11Pasteboard::serverAnswer(linux_desktop::ChildProcess& server, wire::Receiver& answer,
                                                         std::optional<Deadline> deadline)
{
    const wire::Receiver::State state = deadline ? wire::receiveBefore(server.output(), answer, *deadline)
                                                 : answer.receive(server.output());
    if (state == wire::Receiver::State::incomplete)
        return ServerAnswer::pending;
    if (state != wire::Receiver::State::complete)
        return ServerAnswer::failed;
    if (answer.body() == "claimed")
        return ServerAnswer::claimed;
    return answer.body() == "refused" ? ServerAnswer::refused : ServerAnswer::failed;
}

Pasteboard::WriteResult X11Pasteboard::placeWithServer(const Content& content, xcb_timestamp_t time)
{
    // The server claims the selection itself: until it has, the clipboard
    // holds what it held, and should it fail, it still does.
    linux_desktop::ChildProcess server;
    if (!startServer(server, content, time))
        return WriteResult::failed;
    // Within the press's deadline where there is one (the keyboard waits),
    // but with half a second at least to start.
    Deadline until = Clock::now() + serverTimeout;
    if (limits_.deadline)
        until = std::min(until, std::max(*limits_.deadline, Clock::now() + std::chrono::milliseconds(500)));
    wire::Receiver answer;
    switch (serverAnswer(server, answer, until)) {
    case ServerAnswer::claimed:
        servers_.push_back(std::move(server));
        return WriteResult::written;
    case ServerAnswer::refused:
        return WriteResult::clipboardChanged;
    case ServerAnswer::pending:
        // Never ended: should it claim the selection after all, it serves.
        server.release();
        log_.write("[Lumeno] ERROR: The process that was to serve the clipboard did not answer in time.");
        return WriteResult::failed;
    case ServerAnswer::failed:
        break;
    }
    log_.write("[Lumeno] ERROR: The process that was to serve the clipboard did not take it; the clipboard is "
               "unchanged.");
    return WriteResult::failed;
}

std::size_t X11Pasteboard::sizeOf(const Content& content)
{
    // Each byte string counts once, however many targets it answers.
    std::set<const std::string*> counted;
    std::size_t size = 0;
    for (const Content::Entry& entry : content.entries)
        if (entry.data && counted.insert(entry.data.get()).second)
            size += entry.data->size();
    return size;
}

pid_t X11Pasteboard::delegateServing()
{
    if (hasFailed() || !ownsSelection())
        return 0;
    linux_desktop::ChildProcess server;
    if (!startServer(server, *owned_, ownedSince_))
        return -1;
    wire::Receiver answer;
    const ServerAnswer outcome = serverAnswer(server, answer, Clock::now() + serverTimeout);
    if (outcome != ServerAnswer::claimed) {
        // One that never answered may claim the selection yet, and then serves.
        if (outcome == ServerAnswer::pending)
            server.release();
        log_.write("[Lumeno] ERROR: The process that was to keep serving the clipboard did not take it over.");
        return -1;
    }
    // It owns the selection now. What we own goes once our SelectionClear
    // comes: requests that reached us before its claim are still ours.
    handedOver_ = true;
    const pid_t pid = server.pid();
    servers_.push_back(std::move(server));
    return pid;
}

pid_t X11Pasteboard::serveInBackground()
{
    if (hasFailed() || !isServing())
        return 0;
    // Transfers under way finish first: the server takes over whole answers only.
    while (!transfers_.empty() && !hasFailed()) {
        processEvents();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, 1000);
    }
    return delegateServing();
}

int X11Pasteboard::runServer(int content, int input, int output, Log& log)
{
    // Each byte string is a mapping of its own, given back whole when the
    // selection is lost.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    MessageReader reader(content);
    const auto display = reader.bytes();
    const auto time = reader.number();
    const auto count = reader.number();
    if (!display || !time || !count)
        return 1;
    std::vector<std::shared_ptr<const std::string>> data;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto bytes = reader.bytes();
        if (!bytes)
            return 1;
        data.push_back(sharedBytes(std::move(*bytes)));
    }
    const auto entries = reader.number();
    if (!entries)
        return 1;
    auto pasteboard = open(log, display->empty() ? nullptr : display->c_str());
    if (!pasteboard)
        return 1;
    auto served = std::make_unique<Content>();
    for (std::uint64_t i = 0; i < *entries; ++i) {
        const auto target = reader.bytes();
        const auto type = reader.bytes();
        const auto which = reader.number();
        const auto latin1 = reader.number();
        if (!target || !type || !which || !latin1 || *which >= data.size())
            return 1;
        if (*latin1)
            served->latin1Source = data[*which];
        served->entries.push_back(
            {pasteboard->atomFor(*target), pasteboard->atomFor(*type), *latin1 ? nullptr : data[*which]});
    }
    ::close(content);
    data.clear();
    const bool claimed = pasteboard->takeSelection(std::move(served), xcb_timestamp_t(*time));
    // Whether or not the starter still listens, a claim once made is served.
    wire::sendBefore(output, wire::frame(claimed ? "claimed" : "refused"), std::nullopt);
    ::close(output);
    if (!claimed)
        return 0;
    linux_desktop::setProcessTitle("lumeno: serving clipboard");

    // Serves until the selection is lost. Once the process that started us
    // has gone (our input ends), a clipboard manager that runs takes over.
    bool starterGone = false;
    while (!pasteboard->hasFailed()) {
        pasteboard->processEvents();
        if (!pasteboard->isServing())
            return 0;
        pollfd fds[2] = {{pasteboard->fileDescriptor(), POLLIN, 0}, {starterGone ? -1 : input, POLLIN, 0}};
        ::poll(fds, 2, pasteboard->hasTransfers() ? 1000 : -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (::read(input, &byte, 1) <= 0) {
                starterGone = true;
                if (pasteboard->handOverToClipboardManager(Clock::now() + managerTimeout))
                    return 0;
            }
        }
    }
    return 0;
}

} // namespace lumeno::platform::x11
