#include "MenuBarView.h"

#include "Notices.h"
#include "Symbols.h"
#include "Texts.h"
#include "TrayBackend.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

// Every change of the status line, for tests and for diagnosing a desktop
// (QT_LOGGING_RULES="lumeno.menu.info=true"); silent by default.
Q_LOGGING_CATEGORY(menuLog, "lumeno.menu", QtWarningMsg)

namespace lumeno {

namespace {

using namespace std::chrono_literals;

// How long the paste after a menu transform waits for the focus to leave our
// menu and windows, and how often it looks.
constexpr auto pasteFocusWait = 1500ms;
constexpr auto pasteFocusCheck = 25ms;

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The menu's entries as a window: a flat button for each action, the status
// lines as labels, separators where the menu has them. Every entry follows
// its action's text, enabled state and visibility.
class MenuWindow : public QWidget {
public:
    MenuWindow(const QList<QAction*>& actions, const QList<QAction*>& lines)
    {
        setWindowTitle(QString::fromUtf8(Texts::appName));
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setWindowIcon(Symbols::appIcon());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(2);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        for (QAction* action : actions) {
            QWidget* entry = nullptr;
            if (action->isSeparator()) {
                auto* line = new QFrame;
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Sunken);
                entry = line;
            } else if (lines.contains(action)) {
                auto* label = new QLabel;
                label->setFont(captionFont(label->font()));
                label->setForegroundRole(QPalette::PlaceholderText);
                label->setWordWrap(true);
                label->setMinimumWidth(220);
                label->setContentsMargins(8, 2, 8, 2);
                entry = label;
                connect(action, &QAction::changed, label, [label, action] { label->setText(action->text()); });
                label->setText(action->text());
            } else {
                entry = makeButton(action);
            }
            layout->addWidget(entry);
            const auto follow = [entry, action] { entry->setVisible(action->isVisible()); };
            connect(action, &QAction::changed, entry, follow);
            follow();
        }
        // The keys of the entries work in the window as in the menu.
        addActions(actions);
    }

private:
    QWidget* makeButton(QAction* action)
    {
        auto* row = new QPushButton;
        row->setFlat(true);
        row->setText(action->text());
        row->setAccessibleName(action->text());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addStretch();
        if (!action->shortcut().isEmpty()) {
            auto* hint = new QLabel(action->shortcut().toString(QKeySequence::NativeText));
            hint->setForegroundRole(QPalette::PlaceholderText);
            hint->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(hint);
        }
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; }"));
        row->setMinimumWidth(260);
        connect(row, &QPushButton::clicked, action, &QAction::trigger);
        const auto follow = [row, action] {
            row->setText(action->text());
            row->setEnabled(action->isEnabled());
        };
        connect(action, &QAction::changed, row, follow);
        follow();
        return row;
    }
};

} // namespace

MenuBarView::MenuBarView(TrayBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend), menu_(std::make_unique<QMenu>()), statusText_(QString::fromUtf8(Texts::ready))
{
    QMenu* m = menu_.get();
    transform_ = m->addAction(QString::fromUtf8(Texts::transformClipboard), this, &MenuBarView::performTransform);
    transform_->setShortcut(QKeySequence(QString::fromUtf8(Texts::transformShortcut)));
    m->addSeparator();
    status_ = m->addAction(statusText_);
    status_->setEnabled(false);
    status_->setFont(captionFont(m->font()));
    // Why the shortcut does not work, while it does not.
    problem_ = m->addAction(QString());
    problem_->setEnabled(false);
    problem_->setFont(captionFont(m->font()));
    restore_ = m->addAction(QString::fromUtf8(Texts::restoreOriginal), this, &MenuBarView::restoreOriginal);
    m->addSeparator();
    m->addAction(QString::fromUtf8(Texts::settingsEntry), this, [this] { Q_EMIT openWindowRequested(settingsWindow); });
    m->addAction(QString::fromUtf8(Texts::aboutEntry), this, [this] { Q_EMIT openWindowRequested(aboutWindow); });
    m->addAction(QString::fromUtf8(Texts::setupGuideEntry), this,
                 [] { Notices::center().post(Notices::showOnboarding); });
    QAction* quit = m->addAction(QString::fromUtf8(Texts::quit), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(QString::fromUtf8(Texts::quitShortcut)));

    connect(m, &QMenu::aboutToShow, this, &MenuBarView::refreshState);
    connect(&backend_, &TrayBackend::stateChanged, this, &MenuBarView::refreshState);
    connect(&backend_, &TrayBackend::triggerFeedback, this, &MenuBarView::setStatusText);
    pasteTimer_.setInterval(pasteFocusCheck);
    connect(&pasteTimer_, &QTimer::timeout, this, &MenuBarView::tryPaste);
    refreshState();
}

MenuBarView::~MenuBarView()
{
    delete window_;
}

QWidget* MenuBarView::showWindow()
{
    if (!window_) {
        window_ = new MenuWindow(menu_->actions(), {status_, problem_});
        window_->setAttribute(Qt::WA_QuitOnClose, false);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            window_->adjustSize();
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

void MenuBarView::performTransform()
{
    if (backend_.isTransforming())
        return;
    transform_->setEnabled(false);
    QPointer<MenuBarView> self(this);
    backend_.transformFromMenu([self](const std::string& statusText, bool paste) {
        if (!self)
            return;
        self->transform_->setEnabled(true);
        self->setStatusText(QString::fromStdString(statusText));
        if (paste)
            self->pasteWhenFocusLeaves();
    });
}

void MenuBarView::restoreOriginal()
{
    setStatusText(QString::fromStdString(backend_.restoreOriginal()));
    refreshState();
}

void MenuBarView::setStatusText(const QString& text)
{
    statusText_ = text;
    status_->setText(text);
    qCInfo(menuLog).noquote() << "status:" << text;
}

void MenuBarView::refreshState()
{
    const QString problem = QString::fromStdString(backend_.triggerProblem());
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    restore_->setEnabled(backend_.canRestore());
}

void MenuBarView::pasteWhenFocusLeaves()
{
    pasteWait_.start();
    tryPaste();
    if (pasteWait_.isValid())
        pasteTimer_.start();
}

void MenuBarView::tryPaste()
{
    // The paste belongs to the window the user was in before opening our
    // menu: never to the menu itself or one of our windows.
    const bool oursFocused = QApplication::activePopupWidget() || QApplication::activeWindow() || [this] {
        const std::vector<std::string> classes = backend_.focusedWindowClasses();
        return std::any_of(classes.begin(), classes.end(), TrayBackend::isOwnWindowClass);
    }();
    if (!oursFocused) {
        pasteTimer_.stop();
        pasteWait_.invalidate();
        backend_.pasteNow();
        return;
    }
    if (pasteWait_.elapsed() >= std::chrono::milliseconds(pasteFocusWait).count()) {
        pasteTimer_.stop();
        pasteWait_.invalidate();
    }
}

} // namespace lumeno
