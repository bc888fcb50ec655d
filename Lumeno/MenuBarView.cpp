/*
 * Builds the tray menu and keeps it in step with the backend. Its entries transform the clipboard,
 * show a status line and a problem line, restore the original, open windows through
 * openWindowRequested or a notice, and quit. refreshState runs when the menu is about to show,
 * when the backend changes state and when the settings change. It updates the trigger shortcut,
 * the problem text and whether restore is enabled. A transform from the menu ends with a paste
 * that a timer holds back until focus has left this application. Where no tray exists, MenuWindow
 * mirrors the same actions as buttons and labels.
 */
#include "Lumeno/MenuBarView.h"

#include "Lumeno/Look.h"
#include "Lumeno/Notices.h"
#include "Lumeno/ShortcutKeys.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"
#include "Lumeno/TrayBackend.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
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
// At most about 1500 / 25 = 60 checks happen before the paste is given up.
constexpr auto pasteFocusCheck = 25ms;

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The menu's entries as a window: a flat button for each action, the status
// lines as labels, separators where the menu has them. Every entry follows
// its action's text, enabled state and visibility. The keys work as in a
// menu: Up and Down (and Tab) move between the entries (the buttons do
// that), Enter or Space chooses the focused one.
class MenuWindow : public QWidget {
public:
    // Each action becomes one widget, in order: separators become lines, the actions listed in
    // lines become wrapping grey labels, and the rest become buttons. Every widget follows its
    // action's visibility through QAction::changed, and the fixed-size layout resizes the window
    // as entries show or hide.
    MenuWindow(const QList<QAction*>& actions, const QList<QAction*>& lines)
    {
        setWindowTitle(QString::fromUtf8(Texts::appName));
        Look::closeOnEscape(this);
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

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return and Enter click the focused enabled button with its pressed look; other keys,
        // Space included, keep the default handling of the window or the button.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (focused && focused->isEnabled()) {
                focused->animateClick();
                return;
            }
            break;
        default: break;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // A flat, left-aligned button with the action's shortcut in grey at its right. The hint label
    // sits in the button's own layout and lets mouse events pass to the button, so a click
    // anywhere on the row triggers the action.
    QWidget* makeButton(QAction* action)
    {
        auto* row = new QPushButton;
        row->setFlat(true);
        row->setText(action->text());
        row->setAccessibleName(action->text());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addStretch();
        auto* hint = new QLabel;
        hint->setForegroundRole(QPalette::PlaceholderText);
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(hint);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; }"));
        row->setMinimumWidth(Look::scaled(260, row->font()));
        connect(row, &QPushButton::clicked, action, &QAction::trigger);
        const auto follow = [row, hint, action] {
            row->setText(action->text());
            row->setEnabled(action->isEnabled());
            hint->setText(action->shortcut().toString(QKeySequence::NativeText));
            hint->setVisible(!action->shortcut().isEmpty());
            // The minimum width only grows: the text with its two spaces, the hint, and 40 pixels
            // for padding. Example: text 150 wide and a hint 50 wide need 240, so a scaled 260
            // stays; text 200 wide raises the minimum to 290.
            row->setMinimumWidth(std::max(row->minimumWidth(),
                                          row->fontMetrics().horizontalAdvance(row->text() + QStringLiteral("  "))
                                              + hint->sizeHint().width() + 40));
        };
        connect(action, &QAction::changed, row, follow);
        follow();
        return row;
    }
};

} // namespace

// The menu's order is transform, separator, status, problem, restore, separator, settings, about,
// setup guide, quit. The status and problem entries are disabled so they read as text and cannot
// be chosen.
MenuBarView::MenuBarView(TrayBackend& backend, QObject* parent)
    : QObject(parent), backend_(backend), menu_(std::make_unique<QMenu>()), statusText_(Texts::tr(Texts::ready))
{
    QMenu* m = menu_.get();
    transform_ = m->addAction(Texts::tr(Texts::transformClipboard), this, &MenuBarView::performTransform);
    m->addSeparator();
    status_ = m->addAction(statusText_);
    status_->setEnabled(false);
    status_->setFont(captionFont(m->font()));
    // Why the shortcut does not work, while it does not.
    problem_ = m->addAction(QString());
    problem_->setEnabled(false);
    problem_->setFont(captionFont(m->font()));
    restore_ = m->addAction(Texts::tr(Texts::restoreOriginal), this, &MenuBarView::restoreOriginal);
    m->addSeparator();
    m->addAction(Texts::tr(Texts::settingsEntry), this, [this] { Q_EMIT openWindowRequested(settingsWindow); });
    m->addAction(Texts::tr(Texts::aboutEntry), this, [this] { Q_EMIT openWindowRequested(aboutWindow); });
    m->addAction(Texts::tr(Texts::setupGuideEntry), this, [] { Notices::center().post(Notices::showOnboarding); });
    QAction* quit = m->addAction(Texts::tr(Texts::quit), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(QString::fromUtf8(Texts::quitShortcut)));

    connect(m, &QMenu::aboutToShow, this, &MenuBarView::refreshState);
    connect(&backend_, &TrayBackend::stateChanged, this, &MenuBarView::refreshState);
    connect(&backend_, &TrayBackend::triggerFeedback, this,
            [this](const QString& phrase) { setStatusText(Texts::fromCore(phrase.toStdString())); });
    pasteTimer_.setInterval(pasteFocusCheck);
    connect(&pasteTimer_, &QTimer::timeout, this, &MenuBarView::tryPaste);
    // The entry shows the shortcut as configured, also after a change.
    settingsObserver_ = backend_.settings().addObserver([this] { refreshState(); });
    // The observer id is kept so the destructor can unregister it. This first refresh sets the
    // shortcut, the problem line and the restore state before the menu opens; the problem entry
    // stays hidden while its text is empty.
    refreshState();
}

MenuBarView::~MenuBarView()
{
    backend_.settings().removeObserver(settingsObserver_);
    // The window has no parent, so it is freed here; the QPointer is null if the window was never
    // made.
    delete window_;
}

QWidget* MenuBarView::showWindow()
{
    if (!window_) {
        // Made once from the menu's current actions, with status_ and problem_ as the entries
        // shown as labels.
        window_ = new MenuWindow(menu_->actions(), {status_, problem_});
        window_->setAttribute(Qt::WA_QuitOnClose, false);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // adjustSize applies the fixed-size layout before the size is read for centring on the
            // primary screen.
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
    // A second request while a transform runs is ignored; the entry stays disabled until the
    // callback arrives.
    if (backend_.isTransforming())
        return;
    transform_->setEnabled(false);
    // The callback may arrive after this view is destroyed; the QPointer makes it do nothing in
    // that case.
    QPointer<MenuBarView> self(this);
    backend_.transformFromMenu([self](const std::string& statusText, bool paste) {
        if (!self)
            return;
        self->transform_->setEnabled(true);
        self->setStatusText(Texts::fromCore(statusText));
        if (paste)
            self->pasteWhenFocusLeaves();
    });
}

void MenuBarView::restoreOriginal()
{
    setStatusText(Texts::fromCore(backend_.restoreOriginal()));
    // Refreshed so the restore entry follows whether a restore is still possible.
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
    const QKeySequence trigger = ShortcutKeys::triggerKeySequence(backend_.settings());
    // Set only when different, so a refresh with unchanged settings leaves the action as it is.
    if (transform_->shortcut() != trigger)
        transform_->setShortcut(trigger);
    const QString problem = Texts::fromCore(backend_.triggerProblem());
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    restore_->setEnabled(backend_.canRestore());
}

void MenuBarView::pasteWhenFocusLeaves()
{
    // Tries at once. If the paste happened, tryPaste has invalidated the wait and no timer starts.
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
    // Focus counts as ours when a popup such as the menu is open or one of this application's
    // windows is active. Only if neither holds is the backend asked whether a focused window
    // belongs to us.
    if (!oursFocused) {
        pasteTimer_.stop();
        pasteWait_.invalidate();
        backend_.pasteNow();
        return;
    }
    // Once the wait has passed, the paste is dropped: the timer stops and the elapsed timer is
    // invalidated, leaving only the transform's status text.
    if (pasteWait_.elapsed() >= std::chrono::milliseconds(pasteFocusWait).count()) {
        pasteTimer_.stop();
        pasteWait_.invalidate();
    }
}

} // namespace lumeno
