// The windows as a user with another font, a dark colour scheme, the keyboard
// or another language meets them.
#include "Lumeno/AboutView.h"
#include "Lumeno/Look.h"
#include "tests/fakes/MemoryTrayBackend.h"
#include "Lumeno/MenuBarView.h"
#include "Lumeno/OnboardingView.h"
#include "Lumeno/SettingsView.h"
#include "Lumeno/ShortcutKeys.h"
#include "Lumeno/Texts.h"
#include "tests/tray/TrayTestSupport.h"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QTranslator>

using namespace lumeno;
using lumeno::test::button;
using lumeno::test::clippedTexts;
using lumeno::test::labels;
using lumeno::test::MemoryTrayBackend;
using Screen = lumeno::OnboardingScreen;

namespace {

// The desktop's font, for the length of a test.
class DesktopFont {
public:
    // Saves the application font, then sets a fixed family at the given point size for every
    // widget built while this object lives.
    explicit DesktopFont(qreal points)
        : saved_(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    // Restoring in the destructor also runs when a QVERIFY returns early, so a failing test does
    // not pass its font on to the next.
    ~DesktopFont() { QApplication::setFont(saved_); }

private:
    QFont saved_;
};

// A dark colour scheme, like qt6ct's "darker".
QPalette darkPalette()
{
    // Starts from a default palette and overrides only these roles; all other roles keep their
    // defaults.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::PlaceholderText, QColor(0xA0, 0xA0, 0xA0));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    return dark;
}

// Every screen of the guide in turn, installed or not, trusted or not.
QStringList walkTheGuide(MemoryTrayBackend& backend, QList<int>* heights = nullptr)
{
    // Returns one entry per clipped text, prefixed with the step it was found on; when heights is
    // given, it receives the window height at each step.
    QStringList problems;
    OnboardingView view(backend);
    view.show();
    // One pass per screen plus one more, so the last screen is checked after the last click too;
    // an uninstalled backend gets five passes, as theGuideKeepsItsSize expects.
    for (int step = 0; step < screenCount(backend.installed) + 1; ++step) {
        // Each pass checks the screen shown, then moves on with Skip on the move-to-applications
        // screen, else the visible primary button, else Continue Anyway; if none of these is
        // found, the next pass checks the same screen again.
        for (const QString& problem : clippedTexts(&view))
            problems << QStringLiteral("guide screen %1: ").arg(step) + problem;
        if (heights)
            *heights << view.height();
        // By the texts of the language in use.
        if (view.screen() == Screen::moveToApplications)
            button(&view, Texts::tr(Texts::skip))->click();
        else if (auto* primary = view.findChild<QPushButton*>(QStringLiteral("primary")); primary && primary->isVisible())
            primary->click();
        else if (QAbstractButton* anyway = button(&view, Texts::tr(Texts::continueAnyway)))
            anyway->click();
    }
    return problems;
}

} // namespace

class LookTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noTextIsCutAtAnyFontSize_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("10 points") << 10.0;
        QTest::newRow("12 points") << 12.0;
        QTest::newRow("14 points") << 14.0;
    }
    void noTextIsCutAtAnyFontSize()
    {
        QFETCH(qreal, points);
        DesktopFont font(points);
        MemoryTrayBackend backend;
        // A long trigger problem, so the settings window has to wrap it.
        backend.problem = "Another program uses Ctrl+Shift+V as a shortcut; Lumeno takes it as soon as it is free.";
        // Each view lives in its own block and is destroyed before the next one is measured; all
        // clipped texts are gathered and reported together rather than stopping at the first.
        QStringList problems;
        {
            SettingsView settings(backend);
            settings.show();
            problems << clippedTexts(&settings);
            // The settings width stays the scaled fixed width at every size, so longer texts must
            // wrap rather than widen the window.
            QCOMPARE(settings.width(), Look::scaled(SettingsView::fixedWidth, settings.font()));
        }
        {
            AboutView about;
            about.show();
            problems << clippedTexts(&about);
        }
        {
            MenuBarView menu(backend);
            problems << clippedTexts(menu.showWindow());
        }
        // The guide is walked as an uninstalled, untrusted copy meets it.
        backend.installed = false;
        backend.trusted = false;
        backend.reason = "No X11 display is reachable: DISPLAY is not set.";
        problems << walkTheGuide(backend);
        MemoryTrayBackend wayland;
        wayland.wayland = true;
        // A second backend walks the guide as a Wayland session, with two of its three readiness
        // items unmet.
        wayland.ready = {{false, "Your desktop needs a shortcut of its own that runs Lumeno on Ctrl+Shift+V."},
                         {true, "Lumeno can read and write the clipboard."},
                         {false, "Your desktop asks you once per login to let Lumeno paste."},
                         "Add the Shortcut and Allow Pasting"};
        problems << walkTheGuide(wayland);
        // Fails once, listing every clipped text found.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // The guide keeps its size from screen to screen, so it stays in place.
    void theGuideKeepsItsSize()
    {
        DesktopFont font(12);
        MemoryTrayBackend backend;
        backend.installed = false;
        QList<int> heights;
        walkTheGuide(backend, &heights);
        QCOMPARE(heights.size(), 5);
        // Every height must equal the first; the failure message lists all five.
        QVERIFY2(std::all_of(heights.begin(), heights.end(), [&](int h) { return h == heights.front(); }),
                 qPrintable(QStringLiteral("heights %1 %2 %3 %4 %5")
                                .arg(heights[0]).arg(heights[1]).arg(heights[2]).arg(heights[3]).arg(heights[4])));
    }

    // Under a dark colour scheme the guide is dark too, and every text on it
    // readable.
    void theGuideFollowsADarkColourScheme()
    {
        // Saved so that the light check at the end runs under the default palette again.
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(darkPalette());
        MemoryTrayBackend backend;
        OnboardingView view(backend);
        view.show();
        const QColor background = view.palette().color(QPalette::Window);
        // The guide takes on the dark scheme: its window colour is below 0.3 lightness.
        QVERIFY(background.lightnessF() < 0.3);
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            // Empty labels and labels hidden on this screen show nothing, so their contrast is not
            // checked.
            if (label->text().isEmpty() || !label->isVisibleTo(&view))
                continue;
            const qreal ratio = Look::contrast(label->palette().color(QPalette::WindowText), background);
            QVERIFY2(ratio >= 4.5, qPrintable(label->text() + QStringLiteral(": contrast %1").arg(ratio)));
        }
        const GuideColours& colours = view.colours();
        // The button's text is large and bold: 3 is enough there.
        QVERIFY(Look::contrast(colours.onTeal, colours.teal) >= 3);
        QApplication::setPalette(saved);
        OnboardingView light(backend);
        // Built after the restore, so it picks up the default palette.
        QVERIFY(light.palette().color(QPalette::Window).lightnessF() > 0.9);
        QVERIFY(Look::contrast(light.colours().onTeal, light.colours().teal) >= 3);
    }

    // Enter presses each screen's button; Tab draws a ring around the
    // focused one.
    void theGuideByKeyboard()
    {
        MemoryTrayBackend backend;
        backend.installed = false;
        OnboardingView view(backend);
        view.show();
        // Key clicks only reach an active window, so the test waits until this one is active.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* primary = view.findChild<QPushButton*>(QStringLiteral("primary"));
        // Grabbed before any key press, for comparison once focus arrives by keyboard.
        const QImage before = primary->grab().toImage();
        // Tab then Backtab returns focus to the primary button, this time by keyboard.
        QTest::keyClick(&view, Qt::Key_Tab);
        QTest::keyClick(&view, Qt::Key_Backtab);
        QVERIFY(Look::hasKeyboardFocus(primary));
        QVERIFY2(primary->grab().toImage() != before, "no focus ring drawn");

        // Tab reaches "Skip", and Enter presses the focused button.
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(qobject_cast<QPushButton*>(view.focusWidget())->text(), QStringLiteral("Skip"));
        // Skip leaves the first screen for welcome. Return and Enter then both press the primary
        // button, through accessibility to done, and the last Return completes the guide and
        // stores hasCompletedOnboarding.
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(view.screen(), Screen::welcome);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(view.screen(), Screen::accessibility);
        QTest::keyClick(&view, Qt::Key_Enter);
        QTRY_COMPARE(view.screen(), Screen::done);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_VERIFY(backend.store.boolValue("hasCompletedOnboarding"));
    }

    void theMenuWindowByKeyboard()
    {
        MemoryTrayBackend backend;
        MenuBarView menu(backend);
        QWidget* window = menu.showWindow();
        // Waits for activation, then focuses the transform button directly.
        QVERIFY(QTest::qWaitForWindowActive(window));
        button(window, "Transform Clipboard")->setFocus();
        QTest::keyClick(window, Qt::Key_Return);
        // The transform stays pending until finishTransform, which here reports an empty clipboard
        // and no paste.
        QTRY_VERIFY(backend.isTransforming());
        backend.finishTransform("Clipboard empty", false);
        // Down skips what is disabled (the undo), as in the menu.
        QTest::keyClick(window, Qt::Key_Down);
        // restorable is false by default, so the undo entry is disabled and focus goes from the
        // transform button straight to Settings.
        QCOMPARE(qobject_cast<QAbstractButton*>(window->focusWidget())->text(), QStringLiteral("Settings..."));
        QSignalSpy opened(&menu, &MenuBarView::openWindowRequested);
        QTest::keyClick(window, Qt::Key_Enter);
        QTRY_COMPARE(opened.size(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // Every text that names the shortcut names the configured one.
    void textsNameTheConfiguredShortcut()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("shortcutKeyCode", std::int64_t(0x7B));  // Left
        backend.store.setValue("shortcutModifiers", std::int64_t(0x80000 | 0x100000));
        MenuBarView menu(backend);
        QAction* transform = menu.menu()->actions().front();
        QCOMPARE(transform->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Left")));
        OnboardingView guide(backend);
        QVERIFY(labels(&guide).join('\n').contains("press Ctrl+Alt+Left, and paste something clean"));
        // Changing the mode after the menu is built changes the action's shortcut in place, so the
        // menu follows the store without being rebuilt.
        backend.store.setValue("shortcutMode", std::string("overridePasteCommand"));
        QCOMPARE(transform->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));
    }

    void keyPressesBecomeShortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("shortcut");  // empty: refused
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+Alt+V") << int(Qt::Key_V) << (ctrl | alt) << "Ctrl+Alt+V";
        // Shifted symbols are named by their unshifted key: Exclam with Shift becomes 1 and Less
        // becomes a comma, and keypad keys get a KP_ name.
        QTest::newRow("shifted digit") << int(Qt::Key_Exclam) << (ctrl | shift) << "Ctrl+Shift+1";
        QTest::newRow("shifted punctuation") << int(Qt::Key_Less) << (ctrl | shift) << "Ctrl+Shift+,";
        QTest::newRow("keypad") << int(Qt::Key_Plus) << (ctrl | int(Qt::KeypadModifier)) << "Ctrl+KP_Add";
        QTest::newRow("Super") << int(Qt::Key_Space) << int(Qt::MetaModifier) << "Super+Space";
        QTest::newRow("function key alone") << int(Qt::Key_F5) << 0 << "F5";
        // A letter alone or with only Shift is refused, while a function key alone is accepted.
        QTest::newRow("letter alone") << int(Qt::Key_V) << 0 << "";
        QTest::newRow("Shift and a letter") << int(Qt::Key_V) << shift << "";
        QTest::newRow("no such key") << int(Qt::Key_MediaPlay) << ctrl << "";
    }
    void keyPressesBecomeShortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, shortcut);
        const ShortcutKeys::Press press = ShortcutKeys::recordPress(key, Qt::KeyboardModifiers(modifiers));
        if (shortcut.isEmpty()) {
            // Refused rows only check that the press is not a shortcut; which kind it becomes
            // instead is left open.
            QVERIFY(press.kind != ShortcutKeys::Press::Kind::shortcut);
            return;
        }
        QCOMPARE(press.kind, ShortcutKeys::Press::Kind::shortcut);
        QCOMPARE(ShortcutKeys::text(press.shortcut), shortcut);
    }

    // With a German locale the German translation is used, also for what the
    // rest of Lumeno says, and dates are written the German way.
    void germanTranslation()
    {
        QTranslator german;
        // Loads the German catalogue from the :/i18n resource directory, with the file name built
        // from "lumeno", "_" and the locale.
        QVERIFY(german.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("lumeno"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&german);
        // Date formatting follows the default locale, while the translator covers the texts.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        MemoryTrayBackend backend;
        {
            SettingsView settings(backend);
            QCOMPARE(settings.windowTitle(), QStringLiteral("Einstellungen"));
            QVERIFY(labels(&settings).contains(QString::fromUtf8("Ersetzt \u2014 durch ein Komma")));
            MenuBarView menu(backend);
            QCOMPARE(menu.menu()->actions().front()->text(), QStringLiteral("Zwischenablage umwandeln"));
            menu.menu()->actions().front()->trigger();
            // The status text comes from the backend in English and is translated with its numbers
            // carried over.
            backend.finishTransform("Transformed (3 lines, text)", false);
            QCOMPARE(menu.statusText(), QStringLiteral("Umgewandelt (3 Zeilen, Text)"));
            // The longer German texts wrap rather than overlap or get cut.
            DesktopFont font(10);
            SettingsView large(backend);
            large.show();
            QStringList problems = clippedTexts(&large);
            backend.installed = false;
            problems << walkTheGuide(backend);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            // What no translation knows stays as it came.
            QCOMPARE(Texts::fromCore("Something new"), QStringLiteral("Something new"));
            // Release dates are rewritten in the default locale's format.
            QCOMPARE(AboutView::releaseDate("April 16, 2026"), QStringLiteral("16. April 2026"));
        }
        // Returning to the C locale and removing the translator means later tests and the final
        // check see English texts and dates.
        QLocale::setDefault(QLocale::c());
        QCoreApplication::removeTranslator(&german);
        // Under the C locale the date comes back as given.
        QCOMPARE(AboutView::releaseDate("April 16, 2026"), QStringLiteral("April 16, 2026"));
    }
};

static lumeno::test::RegisterTest<LookTest> registered;

#include "LookTest.moc"
