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
