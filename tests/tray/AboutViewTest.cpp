/*
 * Checks the About window in three ways: its fixed size follows the font, its header and
 * release-note texts appear in order, and it has horizontal separators. There are two separators
 * between the three note entries inside the scroll area and one under the header outside it.
 */
#include "Lumeno/AboutView.h"
#include "LumenoCore/app/AppInfo.h"
#include "Lumeno/Look.h"
#include "tests/tray/TrayTestSupport.h"

#include <QFrame>
#include <QScrollArea>
#include <QTest>

using namespace lumeno;
using lumeno::test::labels;

class AboutViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerAndReleaseNotes()
    {
        AboutView view;
        view.show();
        QCOMPARE(view.windowTitle(), QStringLiteral("About"));
        // Both sides go through Look::scaled with the window's own font, so the expected size
        // follows whatever font is in use.
        QCOMPARE(view.size(), QSize(Look::scaled(380, view.font()), Look::scaled(450, view.font())));
        // Equal minimum and maximum mean the window cannot be resized.
        QCOMPARE(view.minimumSize(), view.maximumSize());
        const QStringList texts = labels(&view);
        const QStringList expected = {"Lumeno", QString::fromStdString(AppInfo::versionString()),
                                      "Fixes clipboard content for Slack, docs, and anywhere else", "What's New",
                                      "v0.3.0", "April 16, 2026", "Blockquote handling in HTML conversion",
                                      "v0.2.0", "March 26, 2026", "Em-dash replacement option", "v0.1.0",
                                      "March 11, 2026", "Initial release", "Global Ctrl+Shift+V hotkey"};
        // Each text is searched for only after the previous match, so the list must appear in this
        // order, though other labels may lie between.
        qsizetype at = 0;
        for (const QString& text : expected) {
            const qsizetype found = texts.indexOf(text, at);
            QVERIFY2(found >= 0, qPrintable(text + " (in order)"));
            at = found + 1;
        }
        // The bullet character stands alone as its own label, six times in all.
        QCOMPARE(texts.count(QStringLiteral("\u2022")), 6);
    }

    void separatorsBetweenEntriesNotAfterTheLast()
    {
        AboutView view;
        view.show();
        const QWidget* notes = view.findChild<QScrollArea*>()->widget();
        int separators = 0;
        const QWidget* last = nullptr;
        // Only direct children of the scroll area's content widget count here, and last ends up as
        // the final widget child in creation order.
        for (QObject* child : notes->children()) {
            if (auto* frame = qobject_cast<QFrame*>(child); frame && frame->frameShape() == QFrame::HLine)
                ++separators;
            if (child->isWidgetType())
                last = static_cast<QWidget*>(child);
        }
        QCOMPARE(separators, 2);
        QVERIFY(!(qobject_cast<const QFrame*>(last) && qobject_cast<const QFrame*>(last)->frameShape() == QFrame::HLine));
        // One separator under the header, outside the scroll area.
        const QList<QFrame*> frames = view.findChildren<QFrame*>();
        QCOMPARE(std::count_if(frames.begin(), frames.end(), [](const QFrame* f) { return f->frameShape() == QFrame::HLine; }),
                 3);
    }
};

static lumeno::test::RegisterTest<AboutViewTest> registered;

#include "AboutViewTest.moc"
