/*
 * Runs the clipboard transform for two callers: a key trigger that blocks until a deadline and
 * returns whether the paste goes on, and a menu whose result comes back through a callback. Both
 * start with readClipboard, which sets read limits, asks for the clipboard's offer and sorts it
 * into a verdict. Only a convert verdict reaches the Converter, and its result is written back
 * with writeIfUnchanged against the identity read at the start. An undo copy of the original is
 * read alongside the conversion and kept in original_ only after a successful write, so
 * restoreOriginal can put it back while Lumeno's output still holds the clipboard. The read limits
 * set for a run are cleared again before it reports.
 */
#include "LumenoCore/command/TransformRunner.h"

#include "LumenoCore/app/Settings.h"
#include "LumenoCore/command/TransformCommand.h"

#include <algorithm>
#include <memory>

namespace lumeno {

using platform::ClipboardOffer;
using platform::ReadProblem;
using Road = TransformCommand::Road;

namespace {

// Folds only ASCII A to Z; every other byte, including each byte of a multi-byte UTF-8 character,
// is compared as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so std::equal never reads past the end of b; "lumeno" matches
    // "LUMENO", but "Lumeno" and "Lumeno2" differ at once by length.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// "32 MB", "64 KB", "1000 bytes".
std::string megabytes(std::size_t bytes)
{
    // Picks the largest unit that divides the count exactly: 33554432 gives "32 MB" and 65536
    // gives "64 KB", while 1500000 is a whole number of neither 1048576 nor 1024 and stays
    // "1500000 bytes".
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1 << 10) && bytes % (1 << 10) == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

// The flavours a clipboard offers, for a user: each quoted, with what a
// line cannot show replaced, the list and each name kept short. The X11
// protocol's own targets are left out. Empty when nothing is left.
std::string describeTypes(const std::vector<std::string>& types)
{
    // Matched exactly and case-sensitively against each offered type; these names are skipped
    // without being shown or counted.
    static constexpr std::string_view protocolTargets[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS",
                                                           "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};
    // At most eight names are listed, each cut to its first 60 bytes; the types past those eight
    // are only counted.
    constexpr std::size_t shownTypes = 8, shownLength = 60;
    std::string text;
    std::size_t shown = 0, skipped = 0;
    for (const std::string& type : types) {
        if (std::find(std::begin(protocolTargets), std::end(protocolTargets), type) != std::end(protocolTargets))
            continue;
        // With eight names already shown, each further type only raises the count behind " and N
        // more"; ten plain types give eight quoted names followed by " and 2 more".
        if (shown == shownTypes) {
            ++skipped;
            continue;
        }
        std::string name;
        for (const char c : type.substr(0, shownLength)) {
            const auto byte = static_cast<unsigned char>(c);
            // Bytes outside printable ASCII 0x20 to 0x7e, control characters and every byte of
            // UTF-8 text among them, become '?', so a name stays on one log or status line.
            name += byte >= 0x20 && byte < 0x7f ? c : '?';
        }
        if (type.size() > shownLength)
            name += "...";
        // The first name gets no separator: two types "a" and "b" come out as "a", "b" each in
        // double quotes.
        text += (shown++ ? ", \"" : "\"") + name + "\"";
    }
    if (skipped)
        text += " and " + std::to_string(skipped) + " more";
    return text;
}

} // namespace

// What readClipboard learned, for both callers: identity is the token the later writeIfUnchanged
// compares against, source is present only when there is text to convert, original is filled in
// only by runForTrigger after the read, and status is the phrase shown when nothing will be
// converted.
struct TransformRunner::Read {
    enum class Verdict {
        convert,    // `source` goes through the converter
        ownOutput,  // our own output: pasted as it is
        secret,     // a password: pasted untransformed, nothing of it kept
        passOn,     // the press goes on unchanged, nothing is pasted for it
        empty,      // the clipboard counts as empty
    };
    // Starts as passOn, so a Read returned straight from refuse, whatever the problem, lets the
    // press go on unchanged.
    Verdict verdict = Verdict::passOn;
    std::string identity;
    std::optional<TransformCommand::Source> source;
    std::optional<platform::ClipboardItem> original;
    std::string status;  // for the menu, when there is nothing to convert
};

TransformRunner::TransformRunner(Services services) : s_(services) {}

const std::vector<std::string>& TransformRunner::ownWindowClasses()
{
    // WM_CLASS on X11 (instance, class); the application id on Wayland.
    static const std::vector<std::string> classes = {"lumeno-tray", "Lumeno", "io.github.lumeno.Lumeno"};
    return classes;
}

bool TransformRunner::isExcluded(const std::vector<std::string>& windowClasses,
                                 const std::vector<std::string>& excluded)
{
    for (const std::string& name : excluded)
        for (const std::string& windowClass : windowClasses)
            if (equalsNoCase(windowClass, name))
                return true;
    return false;
}

void TransformRunner::feedback(const std::string& phrase, const std::string& notification)
{
    if (onFeedback)
        onFeedback(phrase);
    if (!notification.empty() && s_.notifier && Settings::booleanValue(s_.settings, Settings::showNotifications))
        s_.notifier->notify("Lumeno", notification);
}

TransformRunner::Read TransformRunner::readClipboard(Caller caller, platform::Deadline deadline)
{
    // Every read is counted here, trigger or menu; a menu run that reaches the converter is
    // counted once more when its callback runs.
    ++runs_;
    // Only the trigger's informational lines are written; the menu passes a null log so
    // reportSource and the notes below have nowhere to write, while refuse still logs errors
    // through s_.log for both callers.
    platform::Log* log = caller == Caller::trigger ? &s_.log : nullptr;
    Read read;
    // Turns a read problem into passOn with a status: tooLarge and timedOut also log an error,
    // connectionLost sets only the status, and none changes only the verdict.
    const auto refuse = [&](ReadProblem problem) {
        read.verdict = Read::Verdict::passOn;
        switch (problem) {
        case ReadProblem::tooLarge:
            s_.log.write("[Lumeno] ERROR: The clipboard holds more than " + megabytes(Settings::sizeLimit(s_.settings))
                         + " (the setting clipboardSizeLimit); it was not transformed"
                         + (caller == Caller::trigger ? " and the key press was passed on" : ""));
            read.status = "Not transformed: clipboard larger than " + megabytes(Settings::sizeLimit(s_.settings));
            break;
        case ReadProblem::timedOut:
            s_.log.write("[Lumeno] ERROR: Reading the clipboard ran out of time; the clipboard is unchanged"
                         + std::string(caller == Caller::trigger ? " and the key press was passed on" : ""));
            read.status = "Not transformed: the clipboard's owner did not answer";
            break;
        case ReadProblem::connectionLost:
            read.status = "Not transformed: the display is gone";
            break;
        case ReadProblem::none:
            break;
        }
    };

    // The limits are set before offer() so that even asking for the offer is bounded by the
    // deadline and the clipboardSizeLimit setting; readProblem() is checked after each clipboard
    // call below.
    s_.clipboard.setReadLimits({deadline, Settings::sizeLimit(s_.settings)});
    const ClipboardOffer offer = s_.clipboard.offer();
    if (s_.clipboard.readProblem() != ReadProblem::none) {
        refuse(s_.clipboard.readProblem());
        return read;
    }
    read.identity = offer.identity;
    if (offer.isSecret) {
        // Nothing of a secret is read, kept or logged.
        read.verdict = Read::Verdict::secret;
        read.status = "Not transformed: the clipboard holds a password";
        return read;
    }
    // Either holder means the clipboard already holds Lumeno's output, so it is not read or
    // converted again and is pasted as it is.
    if (offer.holder == ClipboardOffer::Holder::us || offer.holder == ClipboardOffer::Holder::lumeno) {
        if (log)
            log->write("[Lumeno] The clipboard already holds Lumeno's output; pasted as it is");
        read.verdict = Read::Verdict::ownOutput;
        read.status = "Already transformed";
        return read;
    }
    // The text itself is read under the same limits; a problem here, such as a copy over the size
    // limit, refuses the run even though the offer succeeded.
    read.source = TransformCommand::readSource(s_.clipboard);
    if (s_.clipboard.readProblem() != ReadProblem::none) {
        refuse(s_.clipboard.readProblem());
        return read;
    }
    // No text: the status starts as statusText(nullopt), and when the offer lists types other than
    // the protocol targets a more specific status replaces it and the method returns at once;
    // otherwise control falls through with the empty verdict.
    if (!read.source) {
        read.verdict = Read::Verdict::empty;
        read.status = TransformCommand::statusText(std::nullopt);
        // Something is there, just no text: say what.
        if (const std::string offered = describeTypes(offer.types); !offered.empty()) {
            if (log)
                log->write("[Lumeno] The clipboard holds no text: it offers " + offered);
            read.status = "Not transformed: no text on the clipboard";
            return read;
        }
    }
    // Reached for an absent source too, when the offer listed nothing describable; the empty
    // verdict set above is then returned unchanged.
    TransformCommand::reportSource(read.source, log);
    if (!read.source)
        return read;
    read.verdict = Read::Verdict::convert;
    return read;
}

// The original, for undo, read while the conversion runs: what the transform
// read is at hand already, so this asks the owner only for its other
// flavours.
std::optional<platform::ClipboardItem> TransformRunner::readOriginal()
{
    // With keepOriginals off, as for a one-shot command, the extra read is skipped entirely and
    // nothing is offered for undo.
    if (!s_.keepOriginals)
        return std::nullopt;
    std::optional<platform::ClipboardItem> original = s_.clipboard.readItem();
    // An absent or flavourless item leaves nothing worth restoring, so no undo copy is kept.
    if (!original || original->empty())
        return std::nullopt;
    // The sizes of all flavours are summed; over undoSizeLimit, 16 << 20 = 16777216 bytes, the
    // copy is dropped, so a 20 MB image leaves nothing to restore.
    std::size_t size = 0;
    for (const platform::ClipboardFlavour& flavour : *original)
        size += flavour.bytes.size();
    if (size > undoSizeLimit)
        return std::nullopt;
    return original;
}

void TransformRunner::keepOriginal(std::optional<platform::ClipboardItem> item)
{
    // onRestoreChanged fires only when canRestore() flips: replacing one kept original with
    // another, or clearing when nothing was kept, stays quiet.
    const bool had = original_.has_value();
    original_ = std::move(item);
    if (had != original_.has_value() && onRestoreChanged)
        onRestoreChanged();
}

void TransformRunner::refuseLate()
{
    s_.log.write("[Lumeno] ERROR: Reading the clipboard ran out of time; the clipboard is unchanged and the key "
                 "press was passed on");
    feedback("Not transformed: the clipboard's owner did not answer",
             "Not transformed: the clipboard's owner did not answer.");
}

bool TransformRunner::runForTrigger(platform::Deadline deadline, bool checkFocusedApplication)
{
    // Re-entry guard: running_ is set only while a menu conversion is pending, so a trigger
    // pressed meanwhile is refused and the press released.
    if (running_) {
        s_.log.write("[Lumeno] ERROR: The previous transform is still running; the key press was passed on unchanged");
        feedback("Not transformed: a transform is still running", "A transform is still running; the paste was not transformed.");
        return false;
    }
    // Set first so each early return below leaves the press marked as excluded; it is cleared only
    // once both checks pass. The running_ refusal above returns before this and keeps the previous
    // value.
    lastTriggerExcluded_ = true;
    // Without checkFocusedApplication the list stays empty, which skips both exclusion checks
    // below.
    const std::vector<std::string> classes =
        checkFocusedApplication ? s_.tap.focusedWindowClasses() : std::vector<std::string>();
    // Our own windows never get a paste of ours.
    if (!classes.empty() && isExcluded(classes, ownWindowClasses())) {
        s_.log.write("[Lumeno] A window of Lumeno's own has the focus; the key press was passed on unchanged");
        return false;
    }
    if (!classes.empty() && isExcluded(classes, Settings::excludedClasses(s_.settings))) {
        // The last of the window's classes names the application in the log and on the status
        // line.
        const std::string name = classes.back();
        s_.log.write("[Lumeno] " + name + " is an excluded application; the key press was passed on unchanged");
        // What the user asked for: the status line says it, no notification.
        feedback("Not transformed: " + name + " is excluded", {});
        return false;
    }

    lastTriggerExcluded_ = false;
    s_.log.write("[Lumeno] Transform triggered");
    Read read = readClipboard(Caller::trigger, deadline);
    // Every exit after the read goes through finish, so the limits readClipboard set are released
    // on each path.
    const auto finish = [&](bool goOn) {
        s_.clipboard.setReadLimits({});  // lets go of what the reads kept
        return goOn;
    };
    switch (read.verdict) {
    case Read::Verdict::passOn:
        // Only a refused read notifies; the notification is the status phrase with a full stop.
        feedback(read.status, read.status + ".");
        return finish(false);
    // Pasted as it is, as intended: nothing to act on, so no notification.
    case Read::Verdict::secret:
        feedback(read.status, {});
        return finish(true);
    case Read::Verdict::ownOutput:
        feedback(read.status, {});
        return finish(true);
    case Read::Verdict::empty:
        return finish(true); // the paste of the untouched clipboard still follows
    case Read::Verdict::convert:
        break;
    }

    const bool replaceEmDash = Settings::booleanValue(s_.settings, Settings::replaceEmDash);
    std::optional<Converter::Outcome> converted;
    // The conversion is started before the undo copy is read so that both fit in the one deadline;
    // the callback only stores the outcome, which waitUntilDone then waits for.
    s_.converter.start(*read.source, replaceEmDash, deadline,
                       [&converted](Converter::Outcome outcome) { converted = std::move(outcome); });
    read.original = readOriginal();
    // Taken right after readOriginal, before later clipboard calls, so it tells a late undo read
    // apart from a late conversion.
    const bool originalTimedOut = s_.clipboard.readProblem() == ReadProblem::timedOut;
    s_.converter.waitUntilDone(deadline);
    // No outcome by the deadline counts as a timeout with an empty detail.
    Converter::Outcome outcome = converted ? std::move(*converted)
                                           : Converter::Outcome(Converter::Failure{Converter::Failure::Kind::timedOut, ""});
    // The deadline covers the undo copy too: past it nothing is written, so
    // that the original is never replaced without a way back.
    if (std::holds_alternative<TransformCommand::Result>(outcome) && platform::Clock::now() >= deadline) {
        // When it was the undo read that ran out of time, refuseLate reports that instead;
        // otherwise the late result is turned into a conversion timeout below.
        if (originalTimedOut) {
            refuseLate();
            return finish(false);
        }
        outcome = Converter::Failure{Converter::Failure::Kind::timedOut, ""};
    }
    if (const auto* failure = std::get_if<Converter::Failure>(&outcome)) {
        if (failure->kind == Converter::Failure::Kind::timedOut) {
            s_.log.write("[Lumeno] ERROR: The transform ran out of time and was stopped; the clipboard is unchanged "
                         "and the key press was passed on");
            feedback("Abandoned: the transform took too long", "The transform took too long and was stopped.");
        } else {
            s_.log.write("[Lumeno] ERROR: The transform failed (" + failure->detail +
                         "); the clipboard is unchanged and the key press was passed on");
            feedback("Failed: the conversion stopped", "The transform failed; the clipboard is unchanged.");
        }
        return finish(false);
    }
    const auto& result = std::get<TransformCommand::Result>(outcome);
    // Written only while the clipboard's identity still equals the one read at the start, so a
    // copy made during the conversion wins and the result is dropped.
    switch (s_.clipboard.writeIfUnchanged(result.markdown, result.html, read.identity)) {
    case platform::Pasteboard::WriteResult::clipboardChanged:
        s_.log.write("[Lumeno] The clipboard changed while the transform ran; its result was dropped and the key "
                     "press was passed on");
        feedback("Dropped: the clipboard changed meanwhile", "Something new was copied during the transform; "
                                                             "the new copy was kept.");
        return finish(false);
    case platform::Pasteboard::WriteResult::failed:
        // A failed write returns without a log line or feedback here.
        return finish(false);
    case platform::Pasteboard::WriteResult::written:
        break;
    }
    TransformCommand::reportWritten(result, &s_.log);
    // The undo copy replaces the kept one only after a successful write; every earlier exit drops
    // read.original and leaves original_ as it was.
    keepOriginal(std::move(read.original));
    return finish(true);
}

void TransformRunner::runForMenu(MenuCompletion done)
{
    // The menu refuses while its own previous conversion is still pending.
    if (running_) {
        done("A transform is still running", false);
        return;
    }
    // The menu has no caller's deadline; it gets menuTimeLimit, 30 seconds from now, for the read,
    // the undo copy and the conversion.
    const platform::Deadline deadline = platform::Clock::now() + menuTimeLimit;
    Read read = readClipboard(Caller::menu, deadline);
    if (read.verdict != Read::Verdict::convert) {
        s_.clipboard.setReadLimits({});
        // paste is true only for ownOutput, where the clipboard already holds converted text;
        // secret and empty give false here, whereas the trigger goes on to the paste for them.
        done(read.status, read.verdict == Read::Verdict::ownOutput);
        return;
    }
    // Stays true until the converter's callback runs; meanwhile both runForMenu and runForTrigger
    // refuse.
    running_ = true;
    const bool replaceEmDash = Settings::booleanValue(s_.settings, Settings::replaceEmDash);
    // identity and the undo copy are held by shared_ptr so that the callback, which std::function
    // must be able to copy, carries them without copying the clipboard item.
    auto identity = std::make_shared<std::string>(std::move(read.identity));
    // The menu does not race a key press: the undo copy is read first.
    auto original = std::make_shared<std::optional<platform::ClipboardItem>>(readOriginal());
    s_.converter.start(
        *read.source, replaceEmDash, deadline,
        [this, identity, original, done = std::move(done)](Converter::Outcome outcome) {
            running_ = false;
            ++runs_;
                    if (const auto* failure = std::get_if<Converter::Failure>(&outcome)) {
                s_.clipboard.setReadLimits({});
                if (failure->kind == Converter::Failure::Kind::timedOut)
                    s_.log.write("[Lumeno] ERROR: The transform ran out of time and was stopped; the clipboard is "
                                 "unchanged");
                else
                    s_.log.write("[Lumeno] ERROR: The transform failed (" + failure->detail +
                                 "); the clipboard is unchanged");
                done(failure->kind == Converter::Failure::Kind::timedOut ? "Abandoned: the transform took too long"
                                                                          : "Failed: the conversion stopped",
                     false);
                return;
            }
            const auto& result = std::get<TransformCommand::Result>(outcome);
            // Compares against the identity read before the conversion, as the trigger does; the
            // limits are cleared whichever way the write went.
            const auto written = s_.clipboard.writeIfUnchanged(result.markdown, result.html, *identity);
            s_.clipboard.setReadLimits({});
            if (written == platform::Pasteboard::WriteResult::clipboardChanged) {
                done("Dropped: the clipboard changed meanwhile", false);
                return;
            }
            if (written == platform::Pasteboard::WriteResult::failed) {
                done("Not transformed: the clipboard could not be written", false);
                return;
            }
            // On success the undo copy replaces any earlier one, and the status comes from
            // statusText for the result.
            keepOriginal(std::move(*original));
            done(TransformCommand::statusText(result), true);
        });
}

TransformRunner::RestoreOutcome TransformRunner::restoreOriginal()
{
    // With nothing kept the clipboard is not queried at all.
    if (!original_)
        return {false, "Nothing to restore"};
    // A fixed one-second limit bounds the offer query, apart from any run's deadline.
    s_.clipboard.setReadLimits({platform::Clock::now() + std::chrono::seconds(1), Settings::sizeLimit(s_.settings)});
    const ClipboardOffer offer = s_.clipboard.offer();
    s_.clipboard.setReadLimits({});
    // Only our own output is replaced: a newer copy of the user's stays.
    if (offer.holder != ClipboardOffer::Holder::us && offer.holder != ClipboardOffer::Holder::lumeno) {
        keepOriginal(std::nullopt);
        s_.log.write("[Lumeno] The clipboard changed since the transform; the original was not restored");
        return {false, "Not restored: the clipboard changed since"};
    }
    // A failed write keeps the original, so the restore can be tried again.
    if (!s_.clipboard.restore(*original_))
        return {false, "Not restored: the clipboard could not be written"};
    keepOriginal(std::nullopt);
    s_.log.write("[Lumeno] Restored the original clipboard");
    return {true, "Restored the original clipboard"};
}

} // namespace lumeno
