/*
 * Tests the first-run guide in two ways: the pure mapping from step to screen through screenFor
 * and screenCount, and OnboardingView walked through by clicking its buttons over a
 * MemoryTrayBackend fake. The fake's installed, trusted, wayland, ready, problem and gap fields
 * decide what each screen shows. While the keyboard-access screen is up, the view polls the
 * backend, so tests change those fields and wait with QTRY for the view to follow. Finishing
 * writes hasCompletedOnboarding to the fake store and turns autostart on. A failed write leaves
 * the window open with the error shown.
 */
#include "LumenoCore/app/AppInfo.h"
#include "Lumeno/Look.h"
#include "tests/fakes/MemoryTrayBackend.h"
#include "Lumeno/OnboardingView.h"
#include "tests/tray/TrayTestSupport.h"

#include <QPointer>
#include <QTest>

using namespace lumeno;
using lumeno::test::button;
using lumeno::test::labels;
using lumeno::test::MemoryTrayBackend;
using Screen = lumeno::OnboardingScreen;

// Registers the enum with Qt's metatype system so that a QTest data column can hold it.
Q_DECLARE_METATYPE(lumeno::OnboardingScreen)

class OnboardingViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An uninstalled copy gets an extra install screen first, so each step lands one screen later.
    // For example, step 2 is accessibility when not installed but done when installed. Any step
    // past the last one stays on done, as 7 and 5 show.
    void screenChoice_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("step");
        QTest::addColumn<Screen>("screen");
        QTest::newRow("not installed, 0") << false << 0 << Screen::moveToApplications;
        QTest::newRow("not installed, 1") << false << 1 << Screen::welcome;
        QTest::newRow("not installed, 2") << false << 2 << Screen::accessibility;
        QTest::newRow("not installed, 3") << false << 3 << Screen::done;
        QTest::newRow("not installed, 7") << false << 7 << Screen::done;
        QTest::newRow("installed, 0") << true << 0 << Screen::welcome;
        QTest::newRow("installed, 1") << true << 1 << Screen::accessibility;
        QTest::newRow("installed, 2") << true << 2 << Screen::done;
        QTest::newRow("installed, 5") << true << 5 << Screen::done;
    }
    void screenChoice()
    {
        QFETCH(bool, installed);
        QFETCH(int, step);
        QFETCH(Screen, screen);
        QCOMPARE(screenFor(step, installed), screen);
        // The screen count follows the same offset: four screens with the install step, three
        // without.
        QCOMPARE(screenCount(installed), installed ? 3 : 4);
    }

    void walkThroughFromAnUninstalledCopy()
    {
        MemoryTrayBackend backend;
        backend.installed = false;
        backend.trusted = false;
        backend.reason = "No X display is reachable.";
        backend.gap = TrayBackend::TrustGap::noDisplay;
        // Allocated on the heap with WA_DeleteOnClose, so closing deletes the view. The QPointer
        // turns null at that point, which is how the test observes the close.
        auto* view = new OnboardingView(backend);
        view->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<OnboardingView> guard(view);
        view->show();
        QCOMPARE(view->windowTitle(), QStringLiteral("Welcome to Lumeno"));
        // The width is 480 scaled for the view's font, and equal minimum and maximum sizes fix it.
        QCOMPARE(view->width(), Look::scaled(480, view->font()));
        QCOMPARE(view->minimumSize(), view->maximumSize());

        QCOMPARE(view->screen(), Screen::moveToApplications);
        QVERIFY(labels(view).contains("Install Lumeno First"));
        // The install screen names the directory that AppInfo reports as the install target.
        QVERIFY(labels(view).contains(QString::fromUtf8(AppInfo::installBinDirectory().data())));
        // The relaunch fails: this copy keeps running on the same screen, and says why.
        button(view, QString::fromUtf8("I've Installed It \u2014 Relaunch"))->click();
        // The fake counts the relaunch attempt and lets it fail, so this copy stays on the install
        // screen.
        QCOMPARE(backend.relaunches, 1);
        QCOMPARE(view->screen(), Screen::moveToApplications);
        // The failure text names the path where an installed binary was looked for.
        QVERIFY(labels(view).contains("No installed Lumeno was found at /usr/local/bin/lumeno-tray."));

        button(view, "Skip")->click();
        QCOMPARE(view->screen(), Screen::welcome);
        QVERIFY(labels(view).contains("Welcome to Lumeno"));
        button(view, "Get Started")->click();
        // Step 2 here because the copy is not installed: step 0 was install, step 1 welcome, step
        // 2 accessibility.
        QCOMPARE(view->step(), 2);
        QCOMPARE(view->screen(), Screen::accessibility);
        // On X11 nothing is asked for: the screen says what it checked.
        QVERIFY(labels(view).contains("Keyboard access needed"));
        // The gap reason set on the fake is shown as the explanation.
        QVERIFY(labels(view).contains("No X display is reachable."));
        QVERIFY(labels(view).contains("This screen updates automatically once access is granted."));
        QVERIFY(button(view, "Open Help"));
        // Continue is absent, not merely disabled, until access is granted.
        QVERIFY(!button(view, "Continue"));
        // The view checks trust on a timer while this screen is showing.
        QVERIFY(view->isPolling());

        // The grant shows within about a second, without a click.
        backend.trusted = true;
        // The 1500 ms timeout leaves room for one poll of about a second.
        QTRY_VERIFY_WITH_TIMEOUT(view->accessibilityGranted(), 1500);
        QVERIFY(labels(view).contains("Keyboard access works"));
        QVERIFY(labels(view).contains("Lumeno can read the shortcut and paste on this display"));
        // Taken away again, it shows as missing again.
        backend.trusted = false;
        QTRY_VERIFY_WITH_TIMEOUT(labels(view).contains("Keyboard access needed"), 1500);
        backend.trusted = true;
        // Continue returns only once access is granted again.
        QTRY_VERIFY_WITH_TIMEOUT(button(view, "Continue"), 1500);

        button(view, "Continue")->click();
        QCOMPARE(view->screen(), Screen::done);
        // Leaving the accessibility screen stops the polling.
        QVERIFY(!view->isPolling());
        for (const char* text : {"You're all set", "Copy text from anywhere", "Press Ctrl+Shift+V to clean and paste",
                                 "Find Lumeno in your system tray anytime"})
            QVERIFY2(labels(view).contains(text), text);
        button(view, "Start Using Lumeno")->click();
        // Finishing saves the completion flag and enables autostart before closing the window.
        QVERIFY(backend.store.boolValue("hasCompletedOnboarding"));
        QVERIFY(backend.autostart);
        // QTRY is needed because deletion on close happens later, through deleteLater, not during
        // the click.
        QTRY_VERIFY(!guard);  // the window closed
    }

    void installedAndTrustedStartsAtWelcomeAndShowsTheGrantAtOnce()
    {
        MemoryTrayBackend backend;
        // The fake defaults to installed and trusted, so only the held shortcut stands in the way.
        backend.problem = "Another program holds Ctrl+Shift+V.";
        OnboardingView view(backend);
        view.show();
        QCOMPARE(view.screen(), Screen::welcome);
        button(&view, "Get Started")->click();
        QCOMPARE(view.screen(), Screen::accessibility);
        QVERIFY(labels(&view).contains("Keyboard access works"));
        // Trusted, yet the shortcut is held elsewhere: the screen says so.
        QVERIFY(labels(&view).contains("Another program holds Ctrl+Shift+V."));
        button(&view, "Continue")->click();
        // Installed, so step 2 is already the done screen.
        QCOMPARE(view.step(), 2);
        QCOMPARE(view.screen(), Screen::done);
    }

    // On Wayland the screen shows which pieces work, its button sets up what
    // the desktop lets a program set up, and the guide can be finished anyway.
    void waylandShowsEachPieceAndSetsUpWhatIsMissing()
    {
        MemoryTrayBackend backend;
        backend.wayland = true;
        // ready holds three pieces, each a ready flag with a message (shortcut trigger, clipboard,
        // paste), followed by the label of the setup button.
        backend.ready = {{false, "Your desktop needs a shortcut of its own that runs Lumeno on Ctrl+Shift+V."},
                         {true, "Lumeno can read and write the clipboard."},
                         {false, "Your desktop asks you once per login to let Lumeno paste."},
                         "Add the Shortcut and Allow Pasting"};
        OnboardingView view(backend);
        view.show();
        button(&view, "Get Started")->click();
        QCOMPARE(view.screen(), Screen::accessibility);
        const QString shown = labels(&view).join('\n');
        // Each piece is shown as its name in bold followed by the backend's message.
        QVERIFY(shown.contains("<b>Shortcut</b>: Your desktop needs a shortcut of its own"));
        QVERIFY(shown.contains("<b>Clipboard</b>: Lumeno can read and write the clipboard."));
        QVERIFY(shown.contains("<b>Paste</b>: Your desktop asks you once per login"));

        button(&view, "Add the Shortcut and Allow Pasting")->click();
        // The fake counts set-up requests, and the view shows the outcome text the fake returns.
        QCOMPARE(backend.setUps, 1);
        QVERIFY(labels(&view).contains(QString::fromStdString(backend.setUpOutcome)));

        // The desktop now allows everything: the poll turns the screen.
        backend.ready.trigger = {true, "Your desktop runs Lumeno on Ctrl+Shift+V."};
        backend.ready.paste = {true, "Lumeno pastes for you."};
        // Both remaining pieces now report ready, so the next poll switches the screen to the
        // granted state. The longer timeout covers that poll.
        QTRY_VERIFY_WITH_TIMEOUT(labels(&view).contains("You're authorized"), 2500);
        button(&view, "Continue")->click();
        QCOMPARE(view.screen(), Screen::done);

        // A desktop that never lets a program paste does not hold the guide up.
        MemoryTrayBackend noPaste;
        noPaste.wayland = true;
        noPaste.ready = {{true, "Your desktop passes Ctrl+Shift+V to Lumeno."},
                         {true, "Lumeno can read and write the clipboard."},
                         {false, "Your desktop lets no program paste: after the shortcut, press Control+V yourself."},
                         ""};
        OnboardingView other(noPaste);
        other.show();
        button(&other, "Get Started")->click();
        QVERIFY(button(&other, "Open Help"));
        button(&other, "Continue Anyway")->click();
        QCOMPARE(other.screen(), Screen::done);
    }

    // After the view is deleted, the fake's count of trust checks must stay the same across 1300
    // ms, which is longer than one poll interval.
    void closingTheWindowStopsThePolling()
    {
        MemoryTrayBackend backend;
        backend.trusted = false;
        auto* view = new OnboardingView(backend);
        view->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<OnboardingView> guard(view);
        view->show();
        button(view, "Get Started")->click();
        QVERIFY(view->isPolling());
        view->close();
        QTRY_VERIFY(!guard);
        const int checks = backend.trustChecks;
        QTest::qWait(1300);
        QCOMPARE(backend.trustChecks, checks);
    }

    void finishingWithUnwritableSettingsSaysSoAndStaysOpen()
    {
        MemoryTrayBackend backend;
        // With writes failing, the completion flag cannot be saved.
        backend.store.failWrites = true;
        OnboardingView view(backend);
        view.show();
        button(&view, "Get Started")->click();
        button(&view, "Continue")->click();
        button(&view, "Start Using Lumeno")->click();
        QVERIFY(view.isVisible());
        // Autostart is not turned on when the flag could not be stored, and the guide stays
        // visible with the error.
        QVERIFY(!backend.autostart);
        QVERIFY(labels(&view).contains(
            "Cannot save the settings file; check that you may write to /home/ada/.config/lumeno/settings."));
    }
};

static lumeno::test::RegisterTest<OnboardingViewTest> registered;

#include "OnboardingViewTest.moc"
