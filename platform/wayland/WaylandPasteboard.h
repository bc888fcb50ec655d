// The clipboard of a Wayland seat, through the data-control protocol: no
// window and no keyboard focus needed.
//
// The compositor tells every data-control client about each new clipboard
// content as an offer (a list of MIME types) followed by a selection event;
// that event is what makes a new copy, so a counter of them is the copy's
// identity. Reading asks the offer's owner to write one type into a pipe and
// reads it, within the read limits (and a second at most). Writing makes a
// source of our own and answers the compositor's requests to send it, until
// another client takes the clipboard (the source is cancelled):
//
//  - a long-running process (daemon, tray) lets the connection's owner
//    dispatch its events, and calls processTransfers() whenever
//    transferDescriptor() is readable (a reader that takes a large flavour
//    slowly is written to a piece at a time, never blocking the loop);
//  - before the process exits (a one-shot command, a front end that stops),
//    serveInBackground() hands what we offer to a server process of ours,
//    `lumeno serve-clipboard wayland`, which takes the clipboard with a
//    connection of its own and serves until another client copies (the
//    same program that keeps the X11 clipboard; runServer() is its part).
//
// One thread uses the object; it takes no lock.
#pragma once

#include "LumenoCore/Platform.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include "platform/linux/ChildProcess.h"
#include <vector>

struct wl_proxy;

namespace lumeno::platform::wayland {

class WaylandConnection;
struct DataControlProtocol;

class WaylandPasteboard : public Pasteboard {
public:
    // How long a read waits for the owner at most, whatever the limits say.
    static constexpr std::chrono::milliseconds readTimeout{1000};

    // Nothing, and a log line, when the compositor offers no data-control
    // protocol or no seat. The connection must outlive the object.
    static std::unique_ptr<WaylandPasteboard> open(WaylandConnection& connection, Log& log);
    ~WaylandPasteboard() override;
    WaylandPasteboard(const WaylandPasteboard&) = delete;
    WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

    // text/html, or the best plain-text type, as valid UTF-8.
    std::optional<std::string> readString(Flavor flavor) override;
    // Offers text/html, the plain-text types and the mark of our own output.
    void writeItem(const std::string& plain, const std::string& html) override;
    void setReadLimits(const ReadLimits& limits) override { limits_ = limits; }
    ReadProblem readProblem() const override { return problem_; }
    ClipboardOffer offer() override;
    std::optional<ClipboardItem> readItem() override;
    WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                     const std::string& identity) override;
    bool restoreItem(const ClipboardItem& item) override;

    // Our source is the clipboard.
    bool ownsSelection() const { return source_ != nullptr; }
    // We own the clipboard or are still writing a flavour to a reader.
    bool isServing() const { return source_ || !transfers_.empty(); }
    // Readable when a reader can take more of a flavour; then call
    // processTransfers().
    int transferDescriptor() const { return transferPoll_; }
    void processTransfers();
    // Lets the transfers under way finish, then hands what we offer to a
    // server process of ours, which takes the clipboard over and serves until
    // another client copies. Returns its process id, 0 when there is nothing
    // to serve, -1 (and a log line) when it could not take over; the
    // clipboard then stays ours until this process ends.
    pid_t serveInBackground();
    // The server process: reads the content from `input`, takes the
    // clipboard while it still holds the copy it was handed, answers on
    // `output`, and serves. Returns the exit status.
    static int runServer(int input, int output, Log& log);

private:
    struct Offer {
        wl_proxy* proxy;
        std::vector<std::string> types;
    };
    struct Flavour {
        std::string type;
        std::shared_ptr<const std::string> bytes;
        // The bytes are UTF-8 text, sent as Latin-1 (STRING): made when asked
        // for rather than kept twice.
        bool latin1 = false;
    };
    struct Transfer {
        int fd;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset;
        Clock::time_point lastProgress;
    };

    WaylandPasteboard(WaylandConnection& connection, Log& log, wl_proxy* device);
    static void onDataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void onSelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void onFinished(void* data, wl_proxy* device);
    static void onPrimarySelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void onOfferType(void* data, wl_proxy* offer, const char* mimeType);
    static void onSend(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd);
    static void onCancelled(void* data, wl_proxy* source);

    // Dispatches what the compositor has said so far; false when the
    // connection has failed.
    bool catchUp();
    std::unique_ptr<Offer> takeIntroduced(wl_proxy* proxy);
    void destroyOffer(std::unique_ptr<Offer>& offer);
    std::string identity() const;
    // The bytes of one type of the current offer, at most `limit` of them.
    std::optional<std::string> receive(const std::string& type, std::size_t limit);
    const Flavour* ownFlavour(const std::string& type) const;
    static std::shared_ptr<const std::string> bytesOf(const Flavour& flavour);
    bool take(std::vector<Flavour> flavours);
    void startTransfer(int fd, std::shared_ptr<const std::string> bytes);
    void endTransfer(std::size_t index);

    WaylandConnection& connection_;
    Log& log_;
    const DataControlProtocol& protocol_;
    wl_proxy* device_;
    bool deviceFinished_ = false;

    // Offers announced and not yet named by a selection event.
    std::vector<std::unique_ptr<Offer>> introduced_;
    std::unique_ptr<Offer> selection_;
    std::unique_ptr<Offer> primarySelection_;  // kept only to destroy it in time
    std::uint64_t copies_ = 0;

    wl_proxy* source_ = nullptr;
    std::vector<Flavour> sourceFlavours_;
    std::vector<Transfer> transfers_;
    int transferPoll_ = -1;
    // When a reader last asked for a flavour of ours.
    Clock::time_point lastRequest_{};
    // Server processes we handed the clipboard to, let go when we end.
    std::vector<linux_desktop::ChildProcess> servers_;

    ReadLimits limits_;
    ReadProblem problem_ = ReadProblem::none;
    // The copy whose owner let a read time out, not asked again: the
    // transform reads the HTML and then the plain text, and should not wait
    // twice for an owner that does not answer.
    std::uint64_t silentCopy_ = 0;
};

} // namespace lumeno::platform::wayland
