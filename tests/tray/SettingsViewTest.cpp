/*
 * Tests the settings window against the fake backend and its in-memory store. Controls write
 * straight through to the store or to the backend, and values changed in the store show in the
 * view at once. Write failures, refusals and load problems appear as labels, and the affected
 * control goes back to its stored state. Excluded applications are edited through a list, a
 * click-to-pick on a window, or a dialog of running applications. The shortcut is recorded from
 * key presses with several refusal rules.
 */
#include "LumenoCore/command/HotKeySettings.h"
#include "Lumeno/Look.h"
#include "tests/fakes/MemoryTrayBackend.h"
#include "Lumeno/SettingsView.h"
#include "tests/tray/TrayTestSupport.h"

#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QTimer>

using namespace lumeno;
using lumeno::test::button;
using lumeno::test::labels;
using lumeno::test::MemoryTrayBackend;
using platform::SettingValue;

namespace {

// Returns the excluded-application rows in display order. findChild takes the first QListWidget in
// the view, so there must be only one.
QStringList listed(const SettingsView& view)
{
    QStringList items;
    const QListWidget* list = view.findChild<QListWidget*>();
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty store shows the defaults: the special-shortcut mode is chosen, every toggle is off,
    // and there is a built-in exclusion list of 14 entries running from xterm to org.kde.konsole.
    void emptyStoreShowsTheDefaultsInAFixedWindow()
    {
        MemoryTrayBackend backend;
        SettingsView view(backend);
        view.show();
        QCOMPARE(view.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(view.width(), Look::scaled(280, view.font()));
        // Equal minimum and maximum sizes fix the window size, just like its width of 280 scaled
        // for the font.
        QCOMPARE(view.minimumSize(), view.maximumSize());
        QVERIFY(button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        QVERIFY(!button(&view, "Replace em dashes")->isChecked());
        QVERIFY(!button(&view, "Show notifications")->isChecked());
        const QStringList texts = labels(&view);
        for (const char* text : {"Trigger", "Transform then paste", "Transform before every paste", "Formatting",
                                 "Replaces \u2014 with a comma", "General"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        QCOMPARE(listed(view).size(), 14);
        QCOMPARE(listed(view).back(), QStringLiteral("org.kde.konsole"));
        QCOMPARE(listed(view).front(), QStringLiteral("xterm"));
    }

    void controlsWriteThrough()
    {
        MemoryTrayBackend backend;
        SettingsView view(backend);
        view.show();
        QTest::mouseClick(button(&view, "Override Ctrl+V"), Qt::LeftButton);
        // The override row stores the tag "overridePasteCommand" under shortcutMode, and the two
        // rows act as exclusive choices.
        QCOMPARE(backend.store.stringValue("shortcutMode"), std::optional<std::string>("overridePasteCommand"));
        QVERIFY(button(&view, "Override Ctrl+V")->isChecked());
        QVERIFY(!button(&view, "Ctrl+Shift+V")->isChecked());
        // Selecting the selected row writes its tag again and keeps it selected.
        QTest::mouseClick(button(&view, "Override Ctrl+V"), Qt::LeftButton);
        QVERIFY(button(&view, "Override Ctrl+V")->isChecked());

        QTest::mouseClick(button(&view, "Replace em dashes"), Qt::LeftButton);
        QVERIFY(backend.store.boolValue("replaceEmDash"));
        QTest::mouseClick(button(&view, "Show notifications"), Qt::LeftButton);
        QVERIFY(backend.store.boolValue("showNotifications"));
        // The login toggle goes through the backend's autostart, not the store, and a second click
        // turns it off again.
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        QVERIFY(backend.autostart);
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        QVERIFY(!backend.autostart);
    }

    void changesMadeElsewhereShowAtOnce()
    {
        MemoryTrayBackend backend;
        SettingsView view(backend);
        // The view is never shown here, so updates arrive through store change notifications, not
        // through showing.
        backend.store.setValue("replaceEmDash", true);
        QVERIFY(button(&view, "Replace em dashes")->isChecked());
        backend.store.setValue("shortcutMode", std::string("overridePasteCommand"));
        QVERIFY(button(&view, "Override Ctrl+V")->isChecked());
        // A mode that is neither tag selects neither row.
        backend.store.setValue("shortcutMode", std::string("OverridePasteCommand"));
        // Tag matching is case-sensitive: the capitalized value matches neither tag, so both rows
        // end up unchecked.
        QVERIFY(!button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        // The first row's label is the configured shortcut.
        backend.store.setValue("shortcutKeyCode", std::int64_t(11));
        // Key code 11 must be labelled B, with the default Ctrl+Shift modifiers kept.
        QVERIFY(button(&view, "Ctrl+Shift+B"));
        // The stored list is comma separated. Spaces are trimmed and empty items dropped, so
        // "kitty, foot,," yields two rows.
        backend.store.setValue("excludedApplications", std::string("kitty, foot,,"));
        QCOMPARE(listed(view), QStringList({"kitty", "foot"}));
    }

    void failuresAreShownNotDropped()
    {
        MemoryTrayBackend backend;
        backend.problemWithSettings = "The settings file has an error on line 3; the defaults stand in.";
        SettingsView view(backend);
        view.show();
        // A load problem the backend reports at construction is shown as a label, not just logged.
        QVERIFY(labels(&view).contains(QString::fromStdString(backend.problemWithSettings)));

        backend.problemWithSettings.clear();
        backend.store.failWrites = true;
        QTest::mouseClick(button(&view, "Replace em dashes"), Qt::LeftButton);
        // When the write fails, the checkbox goes back to the stored value rather than showing a
        // change that was not saved.
        QVERIFY(!button(&view, "Replace em dashes")->isChecked());
        const QString error = "Cannot save the settings file; check that you may write to "
                              "/home/ada/.config/lumeno/settings.";
        QVERIFY(labels(&view).contains(error));

        backend.store.failWrites = false;
        backend.autostartFails = true;
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        // A failed autostart write likewise unchecks the toggle and shows the backend's error
        // text.
        QVERIFY(!button(&view, "Start Lumeno at login")->isChecked());
        QVERIFY(labels(&view).contains("Cannot write /home/ada/.config/autostart/lumeno.desktop: Read-only file system."));
    }

    // Where the desktop cannot hold back every Ctrl+V, override mode is
    // refused with the reason, and the special shortcut stays chosen.
    void overrideModeRefusedWhereTheDesktopCannotGiveIt()
    {
        // A non-empty refusal makes the backend reject override mode.
        MemoryTrayBackend backend;
        backend.refusal = "Override mode needs to hold back every Control+V on its way to the focused application, "
                          "which Wayland lets no program do; use the special shortcut (Control+Shift+V) on this desktop.";
        SettingsView view(backend);
        view.show();
        QTest::mouseClick(button(&view, "Override Ctrl+V"), Qt::LeftButton);
        // The refused mode is never written, so the key stays absent from the store.
        QCOMPARE(backend.store.value("shortcutMode"), std::nullopt);
        QVERIFY(button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        QVERIFY(labels(&view).contains(QString::fromStdString(backend.refusal)));
    }

    void excludedApplicationsRemoveAndAddAPickedWindow()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("excludedApplications", std::string("xterm,kitty"));
        SettingsView view(backend);
        view.show();
        QListWidget* list = view.findChild<QListWidget*>();
        // Remove stays disabled until a row is selected.
        QVERIFY(!button(&view, "Remove")->isEnabled());
        list->setCurrentRow(0);
        QTest::mouseClick(button(&view, "Remove"), Qt::LeftButton);
        // Removing row 0 rewrites the stored string without xterm.
        QCOMPARE(backend.store.stringValue("excludedApplications"), std::optional<std::string>("kitty"));

        // The crosshair waits for a click; the button waits with it.
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        QVERIFY(view.isPickingWindow());
        QVERIFY(labels(&view).contains("Click the window to exclude. Escape cancels."));
        QVERIFY(!button(&view, "Add Window...")->isEnabled());
        // finishPick ends the pending pick with an outcome, two names and an error text. The
        // second name is the one added to the list.
        backend.finishPick({TrayBackend::PickedWindow::Outcome::picked, {"gnome-terminal-server", "Gnome-terminal"}, {}});
        QVERIFY(button(&view, "Add Window...")->isEnabled());
        // The class name is added, and shown selected.
        QCOMPARE(listed(view), QStringList({"kitty", "Gnome-terminal"}));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Gnome-terminal"));

        using Outcome = TrayBackend::PickedWindow::Outcome;
        // Each case leaves the list unchanged and shows its note. Duplicates are found
        // case-insensitively against either name: "KITTY" matches kitty, and "GNOME-TERMINAL"
        // matches Gnome-terminal even though its second name is Other. Where a duplicate is found,
        // that row is selected.
        const struct {
            TrayBackend::PickedWindow picked;
            const char* note;
            const char* selected;
        } nothingAdded[] = {
            {{Outcome::picked, {"KITTY", "kitty"}, {}}, "kitty is already on the list; nothing was added.", "kitty"},
            {{Outcome::picked, {"GNOME-TERMINAL", "Other"}, {}},
             "Gnome-terminal is already on the list; nothing was added.", "Gnome-terminal"},
            {{Outcome::picked, {"lumeno-tray", "Lumeno"}, {}},
             "That is a window of Lumeno's own, which the shortcut always leaves alone; nothing was added.", nullptr},
            {{Outcome::picked, {}, {}}, "That window names no application class; nothing was added.", nullptr},
            {{Outcome::cancelled, {}, {}}, "No window was picked; nothing was added.", nullptr},
            {{Outcome::failed, {}, "another program holds the mouse; try again."},
             "Cannot pick a window: another program holds the mouse; try again.", nullptr},
        };
        for (const auto& c : nothingAdded) {
            // Clearing the selection first means a selected row afterwards shows that the view
            // itself selected the duplicate.
            list->setCurrentRow(-1);
            // With nextPick set, the fake answers the pick as soon as it starts, so the note can
            // be checked right after the click.
            backend.nextPick = c.picked;
            QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
            QVERIFY2(labels(&view).contains(c.note), c.note);
            QCOMPARE(listed(view), QStringList({"kitty", "Gnome-terminal"}));
            if (c.selected)
                QCOMPARE(list->currentItem()->text(), QString::fromUtf8(c.selected));
        }

        // Closing the window gives the pointer back.
        backend.nextPick.reset();
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        view.close();
        QCOMPARE(backend.pickCancels, 1);
    }

    // Where no window can be clicked (Wayland), the running applications are
    // offered in a list.
    void withoutAPointerPickTheRunningApplicationsAreListed()
    {
        MemoryTrayBackend backend;
        // Without pointer picking, the button lists the running applications instead. An empty
        // list from the backend only produces a note.
        backend.canPick = false;
        backend.store.setValue("excludedApplications", std::string("xterm"));
        SettingsView view(backend);
        view.show();
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        QVERIFY(labels(&view).contains("Your desktop names no running applications to Lumeno; nothing was added."));

        backend.running = {"foot", "org.gnome.TextEditor"};
        // The dialog is modal and blocks inside the click, so its answer is queued with a
        // zero-delay timer that runs inside the dialog's event loop. It selects row 1 and presses
        // Add.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* list = dialog->findChild<QListWidget*>();
            list->setCurrentRow(1);
            button(dialog, "Add")->click();
        });
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        // The chosen application is appended to the stored list after a comma.
        QCOMPARE(backend.store.stringValue("excludedApplications"), std::optional<std::string>("xterm,org.gnome.TextEditor"));
    }

    void recordsANewShortcut()
    {
        MemoryTrayBackend backend;
        // The fake reports this combination as held by another program.
        backend.takenShortcuts = {"Ctrl+Alt+Left"};
        SettingsView view(backend);
        view.show();
        QVERIFY(button(&view, "Ctrl+Shift+V"));
        // Change... starts recording, and while recording the shortcut button reads "Press the new
        // shortcut".
        QAbstractButton* change = button(&view, "Change...");

        // Escape cancels, and does not close the window while recording.
        change->click();
        QVERIFY(view.isRecordingShortcut());
        QVERIFY(button(&view, "Press the new shortcut"));
        // Escape is taken by the recorder to cancel, so it does not reach the window's own close
        // handling.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.isRecordingShortcut());
        QVERIFY(view.isVisible());
        QVERIFY(button(&view, "Ctrl+Shift+V"));

        // A combination another program holds is refused with that reason.
        change->click();
        QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(labels(&view).contains("Another program uses Ctrl+Alt+Left as a shortcut; choose another."));
        // A refused combination leaves the stored key code unset.
        QCOMPARE(backend.store.value("shortcutKeyCode"), std::nullopt);

        // A plain letter would take the key from typing.
        change->click();
        QTest::keyClick(&view, Qt::Key_B);
        QVERIFY(labels(&view).contains(
            "A shortcut needs Ctrl, Alt or Super besides its key; only a function key may stand alone."));

        // Modifiers alone go on waiting; then the key.
        change->click();
        // Pressing a modifier on its own does not end recording; only a non-modifier key does.
        QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(view.isRecordingShortcut());
        QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!view.isRecordingShortcut());
        // Reading back through HotKeySettings::load checks the stored form: key code 11 for B,
        // with control and alt as modifiers.
        const HotKeyConfiguration stored = HotKeySettings::load(backend.store);
        QCOMPARE(stored.keyCode, std::int64_t(11));
        QCOMPARE(stored.modifiers, ModifierFlags::control | ModifierFlags::alt);
        QVERIFY(button(&view, "Ctrl+Alt+B"));
    }

    void escapeAndCtrlWClose()
    {
        MemoryTrayBackend backend;
        // Each closing key gets a fresh view over the same backend. The view is made active so the
        // key reaches its close handling.
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
            SettingsView view(backend);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QApplication::setActiveWindow(&view);
            QTest::keyClick(&view, keys.key(), keys.keyboardModifiers());
            // Either key hides the view, since nothing is being recorded at that point.
            QVERIFY(!view.isVisible());
        }
    }
};

// Same static registration as in the other tray tests.
static lumeno::test::RegisterTest<SettingsViewTest> registered;

#include "SettingsViewTest.moc"
