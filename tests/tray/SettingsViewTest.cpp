#include "MemoryTrayBackend.h"
#include "SettingsView.h"
#include "TrayTestSupport.h"

#include <QListWidget>
#include <QTest>

using namespace lumeno;
using lumeno::test::button;
using lumeno::test::labels;
using lumeno::test::MemoryTrayBackend;
using platform::SettingValue;

namespace {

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
    void emptyStoreShowsTheDefaultsInAFixedWindow()
    {
        MemoryTrayBackend backend;
        SettingsView view(backend);
        view.show();
        QCOMPARE(view.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(view.width(), 280);
        QCOMPARE(view.minimumSize(), view.maximumSize());
        QVERIFY(button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        QVERIFY(!button(&view, "Replace em dashes")->isChecked());
        QVERIFY(!button(&view, "Show notifications")->isChecked());
        const QStringList texts = labels(&view);
        for (const char* text : {"Trigger", "Transform then paste", "Transform before every paste", "Formatting",
                                 "Converts \u2014 to , in output", "General"})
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
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        QVERIFY(backend.autostart);
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        QVERIFY(!backend.autostart);
        // The window offers no way to change the key.
        QVERIFY(!backend.store.value("shortcutKeyCode"));
    }

    void changesMadeElsewhereShowAtOnce()
    {
        MemoryTrayBackend backend;
        SettingsView view(backend);
        backend.store.setValue("replaceEmDash", true);
        QVERIFY(button(&view, "Replace em dashes")->isChecked());
        backend.store.setValue("shortcutMode", std::string("overridePasteCommand"));
        QVERIFY(button(&view, "Override Ctrl+V")->isChecked());
        // A mode that is neither tag selects neither row.
        backend.store.setValue("shortcutMode", std::string("OverridePasteCommand"));
        QVERIFY(!button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        // The first row's label names the default shortcut whatever the key.
        backend.store.setValue("shortcutKeyCode", std::int64_t(11));
        QVERIFY(button(&view, "Ctrl+Shift+V"));
        backend.store.setValue("excludedApplications", std::string("kitty, foot,,"));
        QCOMPARE(listed(view), QStringList({"kitty", "foot"}));
    }

    void failuresAreShownNotDropped()
    {
        MemoryTrayBackend backend;
        backend.problemWithSettings = "The settings file has an error on line 3; the defaults stand in.";
        SettingsView view(backend);
        view.show();
        QVERIFY(labels(&view).contains(QString::fromStdString(backend.problemWithSettings)));

        backend.problemWithSettings.clear();
        backend.store.failWrites = true;
        QTest::mouseClick(button(&view, "Replace em dashes"), Qt::LeftButton);
        QVERIFY(!button(&view, "Replace em dashes")->isChecked());
        const QString error = "Cannot save the settings file; check that you may write to "
                              "/home/ada/.config/lumeno/settings.";
        QVERIFY(labels(&view).contains(error));

        backend.store.failWrites = false;
        backend.autostartFails = true;
        QTest::mouseClick(button(&view, "Start Lumeno at login"), Qt::LeftButton);
        QVERIFY(!button(&view, "Start Lumeno at login")->isChecked());
        QVERIFY(labels(&view).contains("Cannot write /home/ada/.config/autostart/lumeno.desktop: Read-only file system."));
    }

    // Where the desktop cannot hold back every Ctrl+V, override mode is
    // refused with the reason, and the special shortcut stays chosen.
    void overrideModeRefusedWhereTheDesktopCannotGiveIt()
    {
        MemoryTrayBackend backend;
        backend.refusal = "Override mode needs to hold back every Control+V on its way to the focused application, "
                          "which Wayland lets no program do; use the special shortcut (Control+Shift+V) on this desktop.";
        SettingsView view(backend);
        view.show();
        QTest::mouseClick(button(&view, "Override Ctrl+V"), Qt::LeftButton);
        QCOMPARE(backend.store.value("shortcutMode"), std::nullopt);
        QVERIFY(button(&view, "Ctrl+Shift+V")->isChecked());
        QVERIFY(!button(&view, "Override Ctrl+V")->isChecked());
        QVERIFY(labels(&view).contains(QString::fromStdString(backend.refusal)));
    }

    void excludedApplicationsRemoveAndAddTheFocusedWindow()
    {
        MemoryTrayBackend backend;
        backend.store.setValue("excludedApplications", std::string("xterm,kitty"));
        SettingsView view(backend);
        view.show();
        QListWidget* list = view.findChild<QListWidget*>();
        QVERIFY(!button(&view, "Remove")->isEnabled());
        list->setCurrentRow(0);
        QTest::mouseClick(button(&view, "Remove"), Qt::LeftButton);
        QCOMPARE(backend.store.stringValue("excludedApplications"), std::optional<std::string>("kitty"));

        // Our own window still has the focus when the countdown ends.
        backend.focusedClasses = {"lumeno-tray", "Lumeno"};
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        QVERIFY(labels(&view).contains(QString::fromUtf8("Click the window to exclude\u2026 3")));
        QTRY_VERIFY_WITH_TIMEOUT(labels(&view).contains("No other window had the focus; try again."), 4000);
        QCOMPARE(listed(view), QStringList({"kitty"}));

        backend.focusedClasses = {"Alacritty", "Alacritty"};
        QTest::mouseClick(button(&view, "Add Window..."), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(listed(view), QStringList({"kitty", "Alacritty"}), 4000);
        QCOMPARE(backend.store.stringValue("excludedApplications"), std::optional<std::string>("kitty,Alacritty"));
    }
};

static lumeno::test::RegisterTest<SettingsViewTest> registered;

#include "SettingsViewTest.moc"
