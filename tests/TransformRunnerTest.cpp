// The transform as the trigger and the menu run it, over in-memory services:
// what is pasted as it is, what is refused, the write that keeps a newer
// copy, and undo.
#include "tests/fakes/MemoryKeyEventTap.h"
#include "tests/fakes/MemoryPlatform.h"
#include "LumenoCore/app/Settings.h"
#include "LumenoCore/command/TransformRunner.h"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::platform::memory;
using platform::ClipboardOffer;
using platform::ReadProblem;

namespace {

// A converter whose outcome a test chooses; by default it converts.
class ScriptedConverter : public Converter {
public:
    // When set, convert returns this failure instead of converting.
    std::optional<Failure> failWith;
    // Runs before the outcome is given: a test copies something new here.
    std::function<void()> whileConverting;
    bool deferred = false; // start() keeps its completion until finish()
    // The completion held back in deferred mode; it is empty when nothing waits, which is what
    // isBusy reports.
    Completion pending;
    // Counts every convert call, failed or not, so a test can prove no conversion was tried.
    int conversions = 0;

    // The deadline is ignored: only failWith and whileConverting change the outcome, and otherwise
    // the real TransformCommand::convert runs.
    Outcome convert(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline) override
    {
        ++conversions;
        if (whileConverting)
            whileConverting();
        if (failWith)
            return *failWith;
        return TransformCommand::convert(source, replaceEmDash);
    }
    void start(const TransformCommand::Source& source, bool replaceEmDash, platform::Deadline deadline,
               Completion done) override
    {
        // The conversion runs at once even when deferred; only delivery of its outcome waits.
        Outcome outcome = convert(source, replaceEmDash, deadline);
        if (!deferred) {
            done(std::move(outcome));
            return;
        }
        // The stored completion ignores its argument and delivers the outcome computed above, so
        // the Failure{} passed by finish never reaches done.
        pending = [done = std::move(done), outcome = std::move(outcome)](Outcome) { done(outcome); };
    }
    // Delivers any held completion at once, whatever the deadline.
    void waitUntilDone(platform::Deadline) override
    {
        if (pending)
            finish();
    }
    bool isBusy() const override { return bool(pending); }
    void finish()
    {
        // A moved-from std::function is left in an unspecified state, so pending is cleared
        // explicitly; isBusy is then already false while done runs.
        Completion done = std::move(pending);
        pending = nullptr;
        done(Failure{});
    }
};

// Wires every in-memory service the runner needs; members are built in declaration order, so each
// exists before TransformRunner is given it.
struct Runner {
    MemorySettingsStore settings;
    MemoryLog log;
    MemoryKeyEventTap tap;
    MemoryPasteboard pasteboard;
    ClipboardManager clipboard{pasteboard};
    ScriptedConverter converter;
    MemoryNotifier notifier;
    // The notifier is passed by address, the other services directly.
    TransformRunner runner{{settings, log, clipboard, tap, converter, &notifier}};
    std::vector<std::string> feedback;

    Runner()
    {
        // Collects every status phrase the runner reports, in order.
        runner.onFeedback = [this](const std::string& phrase) { feedback.push_back(phrase); };
    }
    // A trigger press with one second to spare; the result says whether the paste goes ahead
    // (true) or the key press is passed on unchanged (false).
    bool press() { return runner.runForTrigger(platform::Clock::now() + std::chrono::seconds(1)); }
};

// A non-text flavour that undo must bring back beside text and HTML; the explicit length of 10
// keeps the embedded NUL bytes.
const platform::ClipboardFlavour image{"image/png", std::string("\x89PNG\r\n\x1A\n\0\0", 10)};

} // namespace

TEST(TransformRunner, WhatIsPastedUntransformed)
{
    // In every case the press converts nothing and writes nothing; only the return value and the
    // status phrase differ.
    struct Case {
        const char* name;
        std::function<void(Runner&)> setUp;
        bool goesOn;          // the paste follows
        const char* feedback; // the status phrase, or "" for none
    } cases[] = {
        {"our own output", [](Runner& r) { r.pasteboard.holder = ClipboardOffer::Holder::us; }, true,
         "Already transformed"},
        {"another Lumeno's output", [](Runner& r) { r.pasteboard.holder = ClipboardOffer::Holder::lumeno; }, true,
         "Already transformed"},
        {"a password", [](Runner& r) { r.pasteboard.secret = true; }, true,
         "Not transformed: the clipboard holds a password"},
        {"a terminal", [](Runner& r) { r.tap.focusedClasses = {"xterm", "XTerm"}; }, false,
         "Not transformed: XTerm is excluded"},
        {"an application the user excluded",
         [](Runner& r) {
             // Matching ignores case and trims items, so " Firefox" matches the focused class
             // "firefox", and the phrase names the focused class.
             r.settings.setValue(Settings::excludedApplications, std::string("gimp, Firefox"));
             r.tap.focusedClasses = {"Navigator", "firefox"};
         },
         false, "Not transformed: firefox is excluded"},
        {"too large", [](Runner& r) { r.pasteboard.failReads = ReadProblem::tooLarge; }, false,
         "Not transformed: clipboard larger than 32 MB"},
        {"an owner that does not answer", [](Runner& r) { r.pasteboard.failReads = ReadProblem::timedOut; }, false,
         "Not transformed: the clipboard's owner did not answer"},
    };
    for (const Case& c : cases) {
        Runner r;
        // Content the log must never contain, checked after each case.
        r.pasteboard.text = "\x1B[1msecret-ish\x1B[0m";
        c.setUp(r);
        // writes is read after setUp, so only writes made by the press itself are counted.
        const int writes = r.pasteboard.writes;
        EXPECT_EQ(r.press(), c.goesOn) << c.name;
        EXPECT_EQ(r.pasteboard.writes, writes) << c.name << ": nothing is written";
        EXPECT_EQ(r.converter.conversions, 0) << c.name;
        // Nothing was transformed, so there is no original to restore.
        EXPECT_FALSE(r.runner.canRestore()) << c.name;
        EXPECT_EQ(r.feedback, std::vector<std::string>{c.feedback}) << c.name;
        for (const std::string& line : r.log.lines)
            EXPECT_EQ(line.find("secret-ish"), std::string::npos) << c.name << ": the content is never logged";
    }
    // An application is looked for only when the trigger is pressed in one.
    Runner r;
    r.pasteboard.text = "a";
    r.tap.focusedClasses = {"xterm", "XTerm"};
    // With no application lookup the excluded terminal plays no part: "a" goes through the
    // transform and is written back once, unchanged in content.
    EXPECT_TRUE(r.runner.runForTrigger(platform::Clock::now() + std::chrono::seconds(1), false));
    EXPECT_EQ(r.pasteboard.text, "a");
    EXPECT_EQ(r.pasteboard.writes, 1);
}

TEST(TransformRunner, NotificationsOnlyWhenAskedFor)
{
    Runner r;
    // Every press here fails with a timeout; whether that is notified depends only on
    // showNotifications, which starts off.
    r.converter.failWith = Converter::Failure{Converter::Failure::Kind::timedOut, ""};
    r.pasteboard.text = "x";
    r.press();
    EXPECT_TRUE(r.notifier.shown.empty());
    // The setting is read at each press, so turning it on here affects the very next one.
    r.settings.setValue(Settings::showNotifications, true);
    r.press();
    ASSERT_EQ(r.notifier.shown.size(), 1u);
    EXPECT_EQ(r.notifier.shown[0], "Lumeno: The transform took too long and was stopped.");
    // A transform that succeeds shows nothing.
    r.converter.failWith.reset();
    r.press();
    EXPECT_EQ(r.notifier.shown.size(), 1u);
}

// Only what the user can act on (a refused or abandoned press) is notified;
// a paste left as it is on purpose only reaches the status line.
TEST(TransformRunner, NoNotificationForWhatWasLeftAsItIsOnPurpose)
{
    const struct {
        const char* name;
        std::function<void(Runner&)> setUp;
    } cases[] = {
        {"a secret", [](Runner& r) { r.pasteboard.secret = true; }},
        {"an excluded terminal", [](Runner& r) { r.tap.focusedClasses = {"xterm", "XTerm"}; }},
        {"our own output", [](Runner& r) { r.pasteboard.holder = ClipboardOffer::Holder::us; }},
    };
    for (const auto& c : cases) {
        Runner r;
        r.pasteboard.text = "x";
        c.setUp(r);
        r.settings.setValue(Settings::showNotifications, true);
        std::vector<std::string> phrases;
        // Replaces the fixture's handler so only this press's phrases are counted.
        r.runner.onFeedback = [&phrases](const std::string& phrase) { phrases.push_back(phrase); };
        r.press();
        EXPECT_EQ(phrases.size(), 1u) << c.name << ": the status line still says it";
        EXPECT_TRUE(r.notifier.shown.empty()) << c.name;
    }
}

TEST(TransformRunner, FailedOrStaleConversionsWriteNothing)
{
    struct Case {
        const char* name;
        std::function<void(Runner&)> setUp;
        const char* logLine;
    } cases[] = {
        {"ran out of time",
         [](Runner& r) { r.converter.failWith = Converter::Failure{Converter::Failure::Kind::timedOut, ""}; },
         "[Lumeno] ERROR: The transform ran out of time and was stopped; the clipboard is unchanged and the key "
         "press was passed on"},
        {"crashed",
         [](Runner& r) {
             // The crash reason is carried verbatim into the log line, in parentheses.
             r.converter.failWith = Converter::Failure{Converter::Failure::Kind::crashed, "it was stopped by signal 11"};
         },
         "[Lumeno] ERROR: The transform failed (it was stopped by signal 11); the clipboard is unchanged and the key "
         "press was passed on"},
        {"a newer copy came in",
         [](Runner& r) {
             // New text plus a bumped copy counter while converting stands for a user copying
             // during the transform.
             r.converter.whileConverting = [&r] {
                 r.pasteboard.text = "copied meanwhile";
                 ++r.pasteboard.copy;
             };
         },
         "[Lumeno] The clipboard changed while the transform ran; its result was dropped and the key press was "
         "passed on"},
    };
    for (const Case& c : cases) {
        Runner r;
        r.pasteboard.text = "one\ntwo";
        c.setUp(r);
        // Each failure passes the key press on, writes nothing and leaves nothing to restore; the
        // last log line tells which failure it was.
        EXPECT_FALSE(r.press()) << c.name;
        EXPECT_EQ(r.pasteboard.writes, 0) << c.name;
        EXPECT_NE(r.pasteboard.text, "one two") << c.name;
        EXPECT_EQ(r.log.lines.back(), c.logLine) << c.name;
        EXPECT_FALSE(r.runner.canRestore()) << c.name;
    }
}

// The undo copy is read within the deadline too: one that comes too late
// means nothing is written, so the original is never lost without it.
TEST(TransformRunner, NothingIsWrittenPastTheDeadline)
{
    Runner r;
    r.pasteboard.text = "one\ntwo";
    // Reading one item takes 80 ms but only 40 ms are given, so reading overruns the deadline
    // before anything can be written.
    r.pasteboard.readItemTime = std::chrono::milliseconds(80);
    EXPECT_FALSE(r.runner.runForTrigger(platform::Clock::now() + std::chrono::milliseconds(40)));
    EXPECT_EQ(r.pasteboard.writes, 0);
    EXPECT_EQ(r.pasteboard.text, "one\ntwo");
    EXPECT_EQ(r.log.lines.back(), "[Lumeno] ERROR: Reading the clipboard ran out of time; the clipboard is unchanged "
                                  "and the key press was passed on");
    EXPECT_FALSE(r.runner.canRestore());
}

TEST(TransformRunner, UndoPutsBackEveryFlavourOnlyOverOurOwnOutput)
{
    Runner r;
    r.pasteboard.html = "<p>one</p>";
    r.pasteboard.text = "one\n";
    r.pasteboard.others = {image};
    // A snapshot of every flavour, to compare against after restoring.
    const platform::ClipboardItem original = r.pasteboard.currentItem();
    ASSERT_TRUE(r.press());
    // The trailing newline is gone, so the clipboard now holds our own output.
    EXPECT_EQ(r.pasteboard.text, "one");
    EXPECT_TRUE(r.runner.canRestore());

    // Restore is allowed because our output is still on the clipboard; it puts back all three
    // flavours and clears the saved original, so a second restore finds nothing.
    const TransformRunner::RestoreOutcome restored = r.runner.restoreOriginal();
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(restored.statusText, "Restored the original clipboard");
    EXPECT_EQ(r.pasteboard.currentItem(), original);
    EXPECT_FALSE(r.runner.canRestore());
    EXPECT_EQ(r.runner.restoreOriginal().statusText, "Nothing to restore");

    // Once the user has copied something else, that copy is kept.
    r.pasteboard.holder = ClipboardOffer::Holder::other;
    // Another holder and a bumped copy count make this a fresh user copy, which the next press
    // transforms anew.
    r.pasteboard.text = "two\n";
    ++r.pasteboard.copy;
    ASSERT_TRUE(r.press());
    // A newer copy by another holder arrives after that press; restore refuses it and drops the
    // saved original as well.
    r.pasteboard.text = "newer";
    r.pasteboard.holder = ClipboardOffer::Holder::other;
    ++r.pasteboard.copy;
    const TransformRunner::RestoreOutcome refused = r.runner.restoreOriginal();
    EXPECT_FALSE(refused.restored);
    EXPECT_EQ(refused.statusText, "Not restored: the clipboard changed since");
    EXPECT_EQ(r.pasteboard.text, "newer");
    EXPECT_FALSE(r.runner.canRestore());
}

TEST(TransformRunner, MenuReportsEachOutcomeWithoutBlocking)
{
    Runner r;
    std::vector<std::pair<std::string, bool>> outcomes;
    const auto record = [&](const std::string& status, bool paste) { outcomes.emplace_back(status, paste); };

    // An empty clipboard: the menu reports "Clipboard empty" with no paste.
    r.runner.runForMenu(record);
    r.pasteboard.text = "a\n\nb";
    r.pasteboard.holder = ClipboardOffer::Holder::other;
    r.converter.deferred = true;
    // Deferred: the conversion has run, but its completion is held, so the runner stays busy.
    r.runner.runForMenu(record);
    EXPECT_TRUE(r.runner.isRunning());
    // A press meanwhile goes on unchanged, and a second menu transform waits its turn.
    EXPECT_FALSE(r.press());
    // A second menu transform is answered at once with "A transform is still running" and no
    // paste, which is why that phrase comes before the first transform's result.
    r.runner.runForMenu(record);
    // Delivers the held result, "Transformed (2 lines, text)" with a paste, since "a\n\nb" has two
    // non-empty lines; the runner is then free.
    r.converter.finish();
    EXPECT_FALSE(r.runner.isRunning());
    r.converter.deferred = false;
    r.runner.runForMenu(record); // our own output now

    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, bool>>{{"Clipboard empty", false},
                                                                   {"A transform is still running", false},
                                                                   {"Transformed (2 lines, text)", true},
                                                                   {"Already transformed", true}}));
    // The menu writes no log lines of its own; the press does.
    EXPECT_EQ(r.log.lines, std::vector<std::string>{"[Lumeno] ERROR: The previous transform is still running; "
                                                    "the key press was passed on unchanged"});
}

TEST(TransformRunner, ExclusionListMatchesWithoutCase)
{
    // The default list, split the same way a stored list is.
    const std::vector<std::string> terminals = Settings::splitList(Settings::defaultExcludedApplications);
    EXPECT_TRUE(TransformRunner::isExcluded({"kitty"}, terminals));
    // A match on any one of the focused classes is enough, in either case.
    EXPECT_TRUE(TransformRunner::isExcluded({"urxvt", "URXVT"}, terminals));
    EXPECT_TRUE(TransformRunner::isExcluded({"a", "Gnome-Terminal-Server"}, terminals));
    // Items are compared whole: "term" does not match the default "xterm".
    EXPECT_FALSE(TransformRunner::isExcluded({"term"}, terminals));
    // An empty list on either side means no match.
    EXPECT_FALSE(TransformRunner::isExcluded({}, terminals));
    EXPECT_FALSE(TransformRunner::isExcluded({"xterm"}, {}));
    // Blank items from stray commas are dropped and " code " is trimmed, after which "Code"
    // matches it without regard to case.
    EXPECT_TRUE(TransformRunner::isExcluded({"Code"}, Settings::splitList(" ,code ,")));
}
