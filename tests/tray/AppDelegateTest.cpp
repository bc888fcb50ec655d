/*
 * Drives AppDelegate against MemoryTrayBackend to check what it opens at launch and on request.
 * The cases are the delayed first-run guide, a single raised instance per window rather than
 * duplicates, the guide notice, a second start's show request, and the menu window when no tray
 * exists. The hasCompletedOnboarding setting decides between the guide and the settings window,
 * and it is read again on each show request.
 */
#include "Lumeno/LumenoApp.h"
#include "tests/fakes/MemoryTrayBackend.h"
#include "Lumeno/Notices.h"
#include "Lumeno/OnboardingView.h"
#include "tests/tray/TrayTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

using namespace lumeno;
using lumeno::test::MemoryTrayBackend;

class AppDelegateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLaunchOpensTheOnboardingAfterHalfASecond()
    {
        MemoryTrayBackend backend;
        AppDelegate delegate(backend);
        QElapsedTimer clock;
        clock.start();
        delegate.applicationDidFinishLaunching();
        QCOMPARE(backend.starts, 1);
        QVERIFY(delegate.trayIcon());
        QVERIFY(!delegate.onboardingWindow());
        // QTRY_VERIFY keeps processing events until the guide appears, which lets its timer fire.
        QTRY_VERIFY(delegate.onboardingWindow() && delegate.onboardingWindow()->isVisible());
        // A lower bound just under the half second, showing the guide did not open right away.
        QVERIFY(clock.elapsed() >= 450);
        QCOMPARE(delegate.onboardingWindow()->windowTitle(), QStringLiteral("Welcome to Lumeno"));
        QVERIFY(!delegate.menuBar().window());  // the tray holds the menu
    }

    void completedOnboardingOpensNothing()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("hasCompletedOnboarding", true);
        AppDelegate delegate(backend);
        delegate.applicationDidFinishLaunching();
        // Waits past the half-second delay, so a pending guide timer would already have fired.
        QTest::qWait(700);
        QVERIFY(!delegate.onboardingWindow());
    }

    void windowsAreSingleAndRaised()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("hasCompletedOnboarding", true);
        AppDelegate delegate(backend);
        delegate.applicationDidFinishLaunching();
        delegate.openWindow("settings-window");
        QWidget* settings = delegate.settingsWindow();
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(settings->windowTitle(), QStringLiteral("Settings"));
        // Closing leaves the same widget in place: reopening returns the same pointer and shows it
        // again.
        settings->close();
        delegate.openWindow("settings-window");
        QCOMPARE(delegate.settingsWindow(), settings);
        QVERIFY(settings->isVisible());
        delegate.openWindow("about-window");
        QWidget* about = delegate.aboutWindow();
        delegate.openWindow("about-window");
        QCOMPARE(delegate.aboutWindow(), about);
        QCOMPARE(about->windowTitle(), QStringLiteral("About"));
    }

    void guideNoticeRaisesOrStartsAfresh()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("hasCompletedOnboarding", true);
        AppDelegate delegate(backend);
        delegate.applicationDidFinishLaunching();
        Notices::center().post(Notices::showOnboarding);
        // The notice opens the guide at once, without waiting for events.
        auto* first = qobject_cast<QWidget*>(delegate.onboardingWindow());
        QVERIFY(first && first->isVisible());
        static_cast<OnboardingView*>(first)->findChild<QAbstractButton*>()->click();  // "Get Started"
        QCOMPARE(static_cast<OnboardingView*>(first)->step(), 1);
        Notices::center().post(Notices::showOnboarding);
        QCOMPARE(delegate.onboardingWindow(), first);  // raised, not duplicated
        first->close();
        // The closed guide goes away only after events have run, hence the retry; after that, a
        // new notice builds a guide that starts at step 0.
        QTRY_VERIFY(!delegate.onboardingWindow() || delegate.onboardingWindow() != first);
        Notices::center().post(Notices::showOnboarding);
        QVERIFY(delegate.onboardingWindow());
        QCOMPARE(static_cast<OnboardingView*>(delegate.onboardingWindow())->step(), 0);
    }

    void aSecondStartShowsWhatIsDue()
    {
        MemoryTrayBackend backend;
        AppDelegate delegate(backend);
        delegate.applicationDidFinishLaunching();
        Q_EMIT backend.showRequested();
        QVERIFY(delegate.onboardingWindow() && delegate.onboardingWindow()->isVisible());
        QVERIFY(!delegate.settingsWindow());
        // The setting changes after launch and still decides what the next show request opens.
        backend.store.setValue("hasCompletedOnboarding", true);
        Q_EMIT backend.showRequested();
        QVERIFY(delegate.settingsWindow() && delegate.settingsWindow()->isVisible());
    }

    void withoutATrayTheMenuWindowOpens()
    {
        MemoryTrayBackend backend;
        backend.tray = false;
        backend.store.setValue("hasCompletedOnboarding", true);
        AppDelegate delegate(backend);
        delegate.applicationDidFinishLaunching();
        // Without a tray, launch itself shows the menu window, and a show request brings back that
        // same window after it was closed.
        QWidget* window = delegate.menuBar().window();
        QVERIFY(window && window->isVisible());
        window->close();
        Q_EMIT backend.showRequested();
        QCOMPARE(delegate.menuBar().window(), window);
        QVERIFY(window->isVisible());
    }
};

static lumeno::test::RegisterTest<AppDelegateTest> registered;

#include "AppDelegateTest.moc"
