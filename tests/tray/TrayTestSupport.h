// Shared pieces of the widget tests: the list of test objects that main()
// runs, and finding controls by the text a user reads.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace lumeno::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
inline std::vector<TestFactory>& registeredTests()
{
    static std::vector<TestFactory> tests;
    return tests;
}
template <typename Test>
struct RegisterTest {
    RegisterTest() { registeredTests().push_back([] { return std::make_unique<Test>(); }); }
};

// The visible button whose text is exactly `text`, or nullptr.
inline QAbstractButton* button(const QWidget* root, const QString& text)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(root->window()))
            return b;
    return nullptr;
}

// The texts of every visible label, in creation order.
inline QStringList labels(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* l : root->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(root->window()))
            texts << l->text();
    return texts;
}

} // namespace lumeno::test

namespace lumeno::test {

// Texts a window cuts: a visible label smaller than its text needs at its
// width, a button narrower than its text, or two visible labels that overlap.
// Each as "text: why".
inline QStringList clippedTexts(const QWidget* window)
{
    QStringList problems;
    QList<const QLabel*> shown;
    const QRect inside = window->rect();
    for (const QLabel* l : window->findChildren<QLabel*>()) {
        if (l->text().isEmpty() || !l->isVisibleTo(window))
            continue;
        const QRect place(l->mapTo(window, QPoint()), l->size());
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        if (l->height() + 1 < needed)
            problems << l->text() + QStringLiteral(": %1 high, needs %2").arg(l->height()).arg(needed);
        if (!l->wordWrap() && l->width() + 1 < l->minimumSizeHint().width())
            problems << l->text() + QStringLiteral(": %1 wide, needs %2").arg(l->width()).arg(l->minimumSizeHint().width());
        // Inside a scroll area a label may lie beyond the visible part.
        bool scrolled = false;
        for (const QWidget* w = l->parentWidget(); w && w != window; w = w->parentWidget())
            scrolled = scrolled || w->inherits("QAbstractScrollArea");
        if (!scrolled && !inside.contains(place))
            problems << l->text() + QStringLiteral(": outside the window");
        if (!scrolled)
            shown << l;
    }
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->text().isEmpty() || !b->inherits("QPushButton"))
            continue;
        if (b->width() + 1 < b->fontMetrics().horizontalAdvance(b->text()))
            problems << b->text() + QStringLiteral(": button too narrow");
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QRect a(shown[i]->mapTo(window, QPoint()), shown[i]->size());
            const QRect b(shown[j]->mapTo(window, QPoint()), shown[j]->size());
            if (a.intersects(b) && !shown[i]->isAncestorOf(shown[j]) && !shown[j]->isAncestorOf(shown[i]))
                problems << shown[i]->text() + QStringLiteral(" overlaps ") + shown[j]->text();
        }
    }
    return problems;
}

} // namespace lumeno::test
