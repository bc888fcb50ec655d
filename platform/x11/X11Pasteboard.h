// The clipboard of an X11 desktop: the CLIPBOARD selection, over xcb.
//
// X11 keeps no clipboard contents. The clipboard is whatever the client that
// owns the CLIPBOARD selection answers when another client asks it to convert
// the selection to a target (a format such as text/html or UTF8_STRING):
//
//  - reading asks the owner for TARGETS, then for the best target of the
//    flavour, and waits for the answer, about one second at most (or until
//    the read limits' deadline, whichever comes first), so that an owner that
//    hangs or vanishes reads as an absent flavour. Large answers come in
//    pieces (the INCR protocol of the ICCCM). Which copy the clipboard holds
//    is followed through XFixes selection notices, so that a write can be
//    made only while the copy it was made from is still there;
//  - writing takes ownership of the selection and answers every request from
//    then on (MULTIPLE included), serving large flavours in pieces too, until
//    another client takes the selection over. A writer therefore has to stay
//    alive and keep handling its X events:
//      * a long-running process (daemon, tray) calls processEvents() whenever
//        fileDescriptor() is readable, and once before each wait, as with any
//        xcb connection; content of a megabyte or more it writes through a
//        server process of ours (lumeno serve-clipboard) instead, which has
//        claimed the selection by the time the write returns;
//      * a one-shot command writes everything through such a server process
//        (setWritesServedByHelper), which serves until the selection is lost;
//        where a clipboard manager runs, handOverToClipboardManager() gives
//        it the content instead (the ICCCM's SAVE_TARGETS), as the server
//        does once the command has ended.
//
// The connection may be shared with other X work of the same process (the key
// grab): processEvents() hands every event that is not selection traffic to
// the caller, in order, including those that arrived while a read or write
// was waiting. One thread uses the object; it takes no lock.
//
// The namespace is not called "linux" because GNU dialects predefine that
// name as a macro.
#pragma once

#include "platform/linux/ChildProcess.h"
#include "LumenoCore/Platform.h"
#include "platform/linux/Wire.h"
#include "platform/x11/XcbPointer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace lumeno::platform::x11 {

class X11Pasteboard : public Pasteboard {
public:
    // How long a read waits for each answer of the selection owner.
    static constexpr std::chrono::milliseconds replyTimeout{1000};
    // How many of the targets an owner lists offer() names, and readItem()
    // reads (an owner may list a million).
    static constexpr std::size_t mostNamedTargets = 256;

    // Opens a connection of its own to `display` (nullptr: $DISPLAY). Nothing,
    // and a log line, when no X server can be reached there.
    static std::unique_ptr<X11Pasteboard> open(Log& log, const char* display = nullptr);
    // Works on a connection that the caller keeps open for as long as this
    // object lives.
    X11Pasteboard(xcb_connection_t* connection, Log& log);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    // text/html or one of the plain-text targets, as valid UTF-8; nothing when
    // the clipboard is empty, offers no such target, or its owner does not
    // answer in time. While we own the selection, our own flavours.
    std::optional<std::string> readString(Flavor flavor) override;
    // Takes the CLIPBOARD selection, offering the two flavours under every
    // text target, and the mark of our own output.
    void writeItem(const std::string& plain, const std::string& html) override;
    // Also forgets the answers kept of the copy read before.
    void setReadLimits(const ReadLimits& limits) override;
    ReadProblem readProblem() const override { return problem_; }
    ClipboardOffer offer() override;
    // Every target but the ICCCM's own (TARGETS, TIMESTAMP, MULTIPLE, ...)
    // whose answer comes in bytes; nothing (tooLarge) for an owner that
    // lists more than mostNamedTargets targets.
    std::optional<ClipboardItem> readItem() override;
    WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& html,
                                     const std::string& identity) override;
    bool restoreItem(const ClipboardItem& item) override;

    // Where this process does not stay to serve what it writes (a one-shot
    // command), every write is handed to a server process of ours that
    // claims the selection itself: should it fail, the clipboard keeps what
    // it held. By default the writer claims the selection and serves.
    void setWritesServedByHelper(bool helper) { servesWrites_ = !helper; }

    // We own the selection (and have not handed it to a server process).
    bool ownsSelection() const { return owned_ != nullptr && !handedOver_; }
    // How many times another client asked what we offer (TARGETS) since we
    // last took the selection: a compositor that hands the X11 clipboard to
    // Wayland applications (XWayland's bridge) asks first.
    std::uint64_t targetsAskedSinceClaim() const { return targetsAsked_; }
    // We own the selection or are still sending a large flavour in pieces.
    bool isServing() const { return owned_ || !transfers_.empty(); }
    // The connection is gone (the X server quit or dropped us).
    bool hasFailed() const;

    int fileDescriptor() const;
    // Handles every event waiting on the connection, without blocking:
    // selection traffic here, everything else passed to `other` in order.
    void processEvents(const std::function<void(const xcb_generic_event_t&)>& other = {});
    // Whether a transfer in pieces is under way (a loop should wake now and
    // then to notice one that stalled).
    bool hasTransfers() const { return !transfers_.empty(); }
    // Serves until the selection is lost and every transfer has ended, or the
    // connection fails.
    void serveUntilSelectionLost();
    // Asks the clipboard manager (the owner of CLIPBOARD_MANAGER) to take a
    // copy of what we own, and serves its requests until it has. False when
    // we own nothing, no manager runs, or it did not finish by `deadline`.
    bool handOverToClipboardManager(Deadline deadline);
    // Hands what we own to a server process of ours (lumeno serve-clipboard),
    // which claims the selection with our own claim time and serves until the
    // selection is lost; once the process that started it has ended, a
    // clipboard manager that runs takes the content over and the server ends.
    // Requests that reach us before its claim are still answered by us.
    // Returns its process id, 0 when there is nothing to serve, -1 (and a
    // log line) when it could not take over; we serve on then. (Content of a
    // megabyte or more is written through such a process from the start.)
    pid_t delegateServing();
    // For a process about to exit (a one-shot command, or a front end that
    // wants its last clipboard to outlive it): lets transfers under way
    // finish, then delegateServing().
    pid_t serveInBackground();
    // The server process: reads the content from `content`, claims the
    // selection, answers on `output`, and serves; `input` ends when the
    // process that started it has gone. Returns the exit status.
    static int runServer(int content, int input, int output, Log& log);

private:
    using EventPointer = XcbPointer<xcb_generic_event_t>;

    struct Atoms {
        xcb_atom_t clipboard, targets, timestamp, incr, utf8String, text, html, plainUtf8, plain, property,
            timeProbe, multiple, saveTargets, clipboardManager, deleteTarget, insertSelection, insertProperty,
            ownItem, secretHint, chromiumSourceURL, mozSourceURL;
    };
    // What we offer while we own the selection: the answer for each target.
    struct Content {
        struct Entry {
            xcb_atom_t target;
            xcb_atom_t type;
            std::shared_ptr<const std::string> data;
        };
        std::vector<Entry> entries;
        // Our own output: STRING is made from the plain text when asked for.
        std::shared_ptr<const std::string> latin1Source;
    };
    // A large answer being sent in pieces to one requestor.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> data;
        std::size_t offset;
        Clock::time_point lastActivity;
    };
    struct Answer {
        enum Outcome { Converted, Refused, TimedOut, TooLarge, Lost } outcome;
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 8;
        std::string bytes = {};
    };

    // --- The connection, our window and the atoms (X11Pasteboard.cpp) ---
    X11Pasteboard(xcb_connection_t* connection, Log& log, bool ownsConnection);
    static std::shared_ptr<const std::string> sharedBytes(std::string bytes);
    void internAtoms();
    void watchSelectionChanges();
    std::string atomName(xcb_atom_t atom);
    // The names of the first mostNamedTargets atoms, in one round trip;
    // atoms without a name are left out.
    std::vector<std::string> atomNames(const std::vector<xcb_atom_t>& atoms);
    xcb_atom_t atomFor(const std::string& name);
    void rememberAtom(xcb_atom_t atom, const std::string& name);

    // --- Reading (X11PasteboardReading.cpp) ---
    // The deadline of one wait: a second at most, and never past the limits'.
    Deadline answerDeadline() const;
    // The current owner, after every selection notice up to now has come in.
    xcb_window_t currentOwner();
    std::string identityOf(xcb_window_t owner) const;
    Answer convert(xcb_atom_t target);
    bool readProperty(Answer& answer);
    // The targets the owner lists; nothing when the answer is unusable.
    std::optional<std::vector<xcb_atom_t>> listTargets(Answer& answer);
    bool isReadableOwner(xcb_window_t owner);
    // Our entry for a target while we own the selection, and its bytes.
    const Content::Entry* ownedEntry(xcb_atom_t target) const;
    std::string ownedBytes(const Content::Entry& entry) const;
    void noteFailure(const Answer& answer, xcb_window_t owner);

    // --- Owning the selection and answering requests (X11PasteboardOwning.cpp) ---
    std::optional<xcb_timestamp_t> serverTime();
    bool takeSelection(std::unique_ptr<Content> content, xcb_timestamp_t time);
    // Puts content on the clipboard, claimed with `time`: ourselves, or
    // through a server process (setWritesServedByHelper).
    WriteResult place(std::unique_ptr<Content> content, xcb_timestamp_t time);
    std::unique_ptr<Content> outputContent(const std::string& plain, const std::string& html) const;
    void answerRequest(const xcb_selection_request_event_t& request);
    bool answerTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool answerMultiple(xcb_window_t requestor, xcb_atom_t property);
    bool sendNextPiece(Transfer& transfer);
    void endTransfer(std::size_t index, bool windowAlive);
    void dropStalledTransfers();

    // --- Event dispatch (X11PasteboardEvents.cpp) ---
    // Handles an event that is selection traffic of ours; false for any other.
    bool handleEvent(const xcb_generic_event_t& event);
    // Waits until an event that `wanted` accepts arrives, or the deadline.
    // Selection traffic meanwhile is handled, other events are set aside.
    EventPointer waitForEvent(Deadline deadline, const std::function<bool(const xcb_generic_event_t&)>& wanted);

    // --- Serving after we exit, and large content (X11PasteboardServing.cpp) ---
    WriteResult placeWithServer(const Content& content, xcb_timestamp_t time);
    enum class ServerAnswer { claimed, refused, failed, pending };
    bool startServer(linux_desktop::ChildProcess& server, const Content& content, xcb_timestamp_t time);
    // The server's answer; pending when it has not come by the deadline
    // (without one, when it has not come yet).
    ServerAnswer serverAnswer(linux_desktop::ChildProcess& server, linux_desktop::wire::Receiver& answer,
                              std::optional<Deadline> deadline);
    // The bytes of the content, each byte string counted once.
    static std::size_t sizeOf(const Content& content);

    xcb_connection_t* connection_;
    Log& log_;
    bool ownsConnection_;
    std::string displayName_;
    Atoms atoms_{};
    std::map<xcb_atom_t, std::string> internedNames_;
    std::map<xcb_atom_t, std::string> atomNames_;
    std::map<std::string, xcb_atom_t, std::less<>> atomsByName_;
    xcb_window_t window_ = XCB_NONE;
    std::size_t pieceSize_ = 0;

    ReadLimits limits_;
    ReadProblem problem_ = ReadProblem::none;

    std::unique_ptr<Content> owned_;
    xcb_timestamp_t ownedSince_ = XCB_CURRENT_TIME;
    bool servesWrites_ = true;
    // A server process has claimed what we own; our SelectionClear is on the way.
    bool handedOver_ = false;
    std::uint64_t targetsAsked_ = 0;
    // Server processes we started; each reads its end of our pipe to learn
    // when we are gone.
    std::vector<linux_desktop::ChildProcess> servers_;
    std::vector<Transfer> transfers_;
    std::deque<EventPointer> setAside_;

    // Selection notices from XFixes: every change of owner, also a client
    // that takes the selection again, bumps the count.
    std::uint8_t xfixesEvent_ = 0; // 0 without XFixes
    std::uint64_t selectionChanges_ = 0;
    // The server time when the copy being read was first looked at: a write
    // made with it fails in the server if anyone copied since.
    std::optional<xcb_timestamp_t> readStartedAt_;

    // Answers of the copy being read, kept while it stays on the clipboard so
    // that the undo copy does not ask again for what the transform read.
    std::string cachedIdentity_;
    std::map<xcb_atom_t, Answer> cache_;
    // The types each target of the last item read came in, for its restore.
    std::map<std::string, xcb_atom_t, std::less<>> itemTypes_;

    // A copy whose owner let a request time out, not asked again for a
    // moment: the transform reads the HTML flavour and then the plain one,
    // and should not wait twice for a client that does not answer.
    std::string silentCopy_;
    Clock::time_point silentUntil_{};
};

} // namespace lumeno::platform::x11
