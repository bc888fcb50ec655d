/*
 * Exercises the tray menu and its window against an in-memory backend fake. Each test builds a
 * MenuBarView over a MemoryTrayBackend and drives it by triggering actions, clicking buttons or
 * emitting the backend's signals. It then reads back the visible entries, the status text and the
 * fake's counters. A transform does not finish by itself: triggering only starts it, and the test
 * ends it with finishTransform, passing the status line and whether a paste is wanted. Pasting is
 * checked to happen at most once, and only after focus has left the program's own windows.
 */
#include "tests/fakes/MemoryTrayBackend.h"
#include "Lumeno/MenuBarView.h"
#include "Lumeno/Notices.h"
#include "tests/tray/TrayTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace lumeno;
using lumeno::test::MemoryTrayBackend;

namespace {

// Lists the menu as a user sees it. Hidden actions are skipped and each separator shows as "---",
// so one comparison covers both the order and the grouping.
QStringList visibleEntries(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            entries << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return entries;
}

// Returns the first action whose text matches exactly, or nullptr when none does. Most callers use
// the result directly; the status-line test checks for null first.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class MenuBarViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A fresh backend has nothing transformed and nothing to restore, so the menu is in its
    // starting state.
    void entriesInOrderWithTheirKeys()
    {
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        // Nine visible entries in three groups. The "Ready" status line sits between the transform
        // action and the restore action.
        QCOMPARE(visibleEntries(view.menu()),
                 QStringList({"Transform Clipboard", "---", "Ready", "Restore Original Clipboard", "---", "Settings...",
                              "About...", "Setup Guide...", "Quit"}));
        QCOMPARE(entry(view.menu(), "Transform Clipboard")->shortcut().toString(), QStringLiteral("Ctrl+Shift+V"));
        QCOMPARE(entry(view.menu(), "Quit")->shortcut().toString(), QStringLiteral("Ctrl+Q"));
        // The status line is a disabled entry, so it reads as text and cannot be triggered.
        QVERIFY(!entry(view.menu(), "Ready")->isEnabled());
        // Undo only while there is something to put back.
        QVERIFY(!entry(view.menu(), "Restore Original Clipboard")->isEnabled());
    }

    // Each row pairs the status the backend reports with whether it asks for a paste. Only the two
    // "Transformed" rows paste; the empty and changed-clipboard outcomes must not.
    void statusLineShowsTheOutcomeAndPastesOnce_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("paste");
        QTest::newRow("text road") << "Transformed (3 lines, text)" << true;
        QTest::newRow("HTML road") << "Transformed (12 lines, HTML)" << true;
        QTest::newRow("empty") << "Clipboard empty" << false;
        QTest::newRow("nothing written") << "Clipboard changed during the transform" << false;
    }
    void statusLineShowsTheOutcomeAndPastesOnce()
    {
        QFETCH(QString, status);
        QFETCH(bool, paste);
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        QAction* transform = entry(view.menu(), "Transform Clipboard");
        // trigger() runs the action's handler at once, so the backend is already transforming on
        // the next line.
        transform->trigger();
        QVERIFY(backend.isTransforming());
        QVERIFY(!transform->isEnabled());  // one transform at a time
        // Completing the transform must put the new text on the status entry, found here by that
        // text, and re-enable the action.
        backend.finishTransform(status.toStdString(), paste);
        QCOMPARE(view.statusText(), status);
        QVERIFY(entry(view.menu(), status) && !entry(view.menu(), status)->isEnabled());
        QVERIFY(transform->isEnabled());
        QCOMPARE(backend.pastes, paste ? 1 : 0);
        // A second count after 100 ms shows that no further paste was queued behind the first.
        QTest::qWait(100);
        QCOMPARE(backend.pastes, paste ? 1 : 0);
    }

    // While one of the program's own windows is active, the paste is held back. Clearing
    // activation releases it, and QTRY_COMPARE polls until the count reaches one.
    void pasteWaitsUntilOurWindowsLoseTheFocus()
    {
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        QWidget ours;
        ours.show();
        QApplication::setActiveWindow(&ours);
        QVERIFY(QTest::qWaitForWindowActive(&ours));
        entry(view.menu(), "Transform Clipboard")->trigger();
        backend.finishTransform("Transformed (1 lines, text)", true);
        QTest::qWait(100);
        QCOMPARE(backend.pastes, 0);
        ours.hide();
        QApplication::setActiveWindow(nullptr);
        QTRY_COMPARE(backend.pastes, 1);
    }

    void noPasteWhileTheFocusStaysOnOurWindow()
    {
        MemoryTrayBackend backend;
        // The fake reports the tray's own window classes as focused, so focus never leaves the
        // program.
        backend.focusedClasses = {"lumeno-tray", "Lumeno"};
        MenuBarView view(backend);
        entry(view.menu(), "Transform Clipboard")->trigger();
        backend.finishTransform("Transformed (1 lines, text)", true);
        QTest::qWait(1800);  // past the bound
        // Once the wait is over, the paste is dropped rather than sent, while the outcome stays on
        // the status line.
        QCOMPARE(backend.pastes, 0);
        QCOMPARE(view.statusText(), QStringLiteral("Transformed (1 lines, text)"));
    }

    void triggerFeedbackRestoreAndProblemLines()
    {
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        // Feedback from the trigger goes straight to the status line, with no transform running.
        Q_EMIT backend.triggerFeedback(QStringLiteral("Skipped: secret"));
        QCOMPARE(view.statusText(), QStringLiteral("Skipped: secret"));

        // The view reads restorable and problem only when stateChanged is emitted, so both are set
        // before the signal.
        backend.restorable = true;
        backend.problem = "Ctrl+Shift+V is taken by another program; close it or choose override mode.";
        Q_EMIT backend.stateChanged();
        QAction* restore = entry(view.menu(), "Restore Original Clipboard");
        QVERIFY(restore->isEnabled());
        // The problem line is inserted at index 3, right after "Ready", which makes ten visible
        // entries.
        QCOMPARE(visibleEntries(view.menu()).at(3), QString::fromStdString(backend.problem));
        restore->trigger();
        QCOMPARE(backend.restores, 1);
        QCOMPARE(view.statusText(), QStringLiteral("Restored the original clipboard"));
        // After the restore the action is disabled again, and the status line reports the restore.
        QVERIFY(!restore->isEnabled());

        backend.problem.clear();
        Q_EMIT backend.stateChanged();
        // Clearing the problem removes its line, which returns the menu to the nine entries of the
        // default layout.
        QCOMPARE(visibleEntries(view.menu()).size(), 9);
    }

    void entriesOpenWindowsAndTheGuide()
    {
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        // Settings and About go out through openWindowRequested with a window id. The guide goes
        // through the shared Notices center instead, so each spy sees only its own requests.
        QSignalSpy opened(&view, &MenuBarView::openWindowRequested);
        QSignalSpy notices(&Notices::center(), &Notices::posted);
        entry(view.menu(), "Settings...")->trigger();
        entry(view.menu(), "About...")->trigger();
        entry(view.menu(), "Setup Guide...")->trigger();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("settings-window"));
        QCOMPARE(opened.at(1).at(0).toString(), QStringLiteral("about-window"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("LumenoShowOnboarding"));
    }

    void windowHoldsTheSameEntries()
    {
        MemoryTrayBackend backend;
        MenuBarView view(backend);
        // The first call creates the window. Later calls must return that same widget rather than
        // a new one.
        QWidget* window = view.showWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Lumeno"));
        QCOMPARE(view.showWindow(), window);  // raised, not duplicated
        for (const char* text : {"Transform Clipboard", "Settings...", "About...", "Setup Guide...", "Quit"})
            QVERIFY2(lumeno::test::button(window, text), text);
        // As in the menu, restore stays disabled while there is nothing to put back.
        QVERIFY(!lumeno::test::button(window, "Restore Original Clipboard")->isEnabled());
        QVERIFY(lumeno::test::labels(window).contains("Ready"));
        QVERIFY(lumeno::test::labels(window).contains("Ctrl+Shift+V"));

        // The window's button drives the same backend path as the menu action.
        lumeno::test::button(window, "Transform Clipboard")->click();
        QVERIFY(backend.isTransforming());
        // A foreign window class in focus lets the paste go through at once.
        backend.focusedClasses = {"gedit", "Gedit"};
        backend.finishTransform("Transformed (2 lines, HTML)", true);
        QVERIFY(lumeno::test::labels(window).contains("Transformed (2 lines, HTML)"));
        // Equal minimum and maximum sizes keep the window at a fixed size.
        QVERIFY(window->maximumSize() == window->minimumSize());
    }
};

// Constructed during static initialization, so RegisterTest receives this class before any test
// runs.
static lumeno::test::RegisterTest<MenuBarViewTest> registered;

#include "MenuBarViewTest.moc"
