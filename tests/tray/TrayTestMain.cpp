// Runs every widget test object in turn, on the offscreen platform unless a
// platform is chosen.
#include "tests/tray/TrayTestSupport.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Lumeno"));
    app.setQuitOnLastWindowClosed(false);
    int failed = 0;
    for (const auto& make : lumeno::test::registeredTests()) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
