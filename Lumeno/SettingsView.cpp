/*
 * Builds the settings window as one fixed-width column of controls and keeps every control in step
 * with the settings store. Each control writes through write(), which stores the value and calls
 * refresh(). The store's observer calls refresh() too, so changes made elsewhere show up while the
 * window is open. Recording a shortcut grabs the keyboard until a complete shortcut, a cancel or a
 * rejected key arrives. Picking a window waits for the backend's callback, which is ignored once
 * picking_ has been cleared. After any text that can change height appears, fitToContent() fixes
 * the window's size again.
 */
#include "Lumeno/SettingsView.h"

#include "Lumeno/Look.h"
#include "LumenoCore/app/Settings.h"
#include "Lumeno/ShortcutKeys.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"
#include "Lumeno/TrayBackend.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumeno {

namespace {

QLabel* heading(const char* text)
{
    auto* label = new QLabel(Texts::tr(text));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The caption font is 0.85 of the label's own: a 10 pt font becomes 8.5 pt, shown in the
// placeholder colour and wrapped.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// Two lines: the label in the primary text colour, the detail smaller in the
// secondary one. Clicks go through to the row.
QWidget* twoLines(const QString& label, const QString& detail, QLabel** top = nullptr)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* first = new QLabel(label);
    first->setWordWrap(true);
    layout->addWidget(first);
    layout->addWidget(caption(detail));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The caller may ask for the top label so that it can change the text later; ModeRow does this
    // so that setLabel() can show the recorded shortcut.
    if (top)
        *top = first;
    return box;
}

// A button drawn by us whose content is a layout: as tall as that content
// wrapped to the width it gets, so that a longer text (a larger font, a
// longer language) pushes what follows down instead of overlapping it.
class LaidOutButton : public QAbstractButton {
public:
    // Height-for-width tells the parent layout to ask heightForWidth() rather than use a fixed
    // hint. That is what lets wrapped text grow the row downward.
    LaidOutButton()
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // All three size answers come from the button's own layout, so a subclass must install one in
    // its constructor before the button is laid out.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
};

// A selectable row without button chrome: a radio symbol, the accent colour
// when selected, then the label over the detail. The row is selected when
// the mode setting holds its tag exactly; clicking it writes the tag.
class ModeRow : public LaidOutButton {
public:
    ModeRow(const QString& label, const QString& detail, std::string_view tag)
        : tag_(tag)
    {
        // The text is kept on the button as well as in the visible label, and setLabel() updates
        // both together.
        setText(label);
        setCheckable(true);
        // The rows are not exclusive among themselves: refresh() sets each row's check state from
        // the stored mode, so neither or both could be checked by the store alone.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(8);
        symbol_ = new QLabel;
        symbol_->setAlignment(Qt::AlignTop);
        symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol_, 0, Qt::AlignTop);
        layout->addWidget(twoLines(label, detail, &label_), 1);
        connect(this, &QAbstractButton::toggled, this, &ModeRow::drawSymbol);
        drawSymbol();
    }
    const std::string& tag() const { return tag_; }
    void setLabel(const QString& label)
    {
        setText(label);
        label_->setText(label);
    }

protected:
    // Only the focus ring is painted here; the symbol and text are child labels, so no button
    // frame is drawn.
    void paintEvent(QPaintEvent*) override
    {
        if (!Look::hasKeyboardFocus(this))
            return;
        QPainter painter(this);
        Look::drawFocusRing(painter, rect(), 4, palette().color(QPalette::Highlight));
    }
    void changeEvent(QEvent* event) override
    {
        // The symbol is a pixmap made with a fixed colour and size, so a palette or font change
        // has to render it again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
            drawSymbol();
        QAbstractButton::changeEvent(event);
    }
    // Clicking the selected row keeps it selected; the owner writes the tag.
    void nextCheckState() override {}

private:
    void drawSymbol()
    {
        // The symbol is one text line tall: with a font height of 16 px it is 16 px, sharpened for
        // the screen's device pixel ratio.
        const int size = fontMetrics().height();
        symbol_->setPixmap(isChecked() ? Symbols::pixmap(Symbols::radioOn, size, palette().color(QPalette::Highlight),
                                                         devicePixelRatioF())
                                       : Symbols::pixmap(Symbols::radioOff, size,
                                                         palette().color(QPalette::PlaceholderText),
                                                         devicePixelRatioF()));
    }

    std::string tag_;
    QLabel* symbol_;
    QLabel* label_ = nullptr;
};

// A switch-style toggle: two lines of label at the leading edge, the switch
// at the trailing edge.
class SwitchRow : public LaidOutButton {
public:
    SwitchRow(const char* label, const char* detail)
    {
        setText(Texts::tr(label));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        // The right margin of trackWidth + 12 = 46 px keeps the text clear of the switch, which is
        // painted rather than laid out.
        layout->setContentsMargins(2, 2, trackWidth + 12, 2);
        layout->addWidget(twoLines(Texts::tr(label), Texts::tr(detail)), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With a width of 280 the track spans x 243 to 277 at y 4, 34 by 20, drawn 3 px in from
        // the right edge.
        const QRectF track(width() - trackWidth - 3, 4, trackWidth, trackHeight);
        const QColor on = palette().color(QPalette::Highlight);
        const QColor off = palette().color(QPalette::Mid);
        painter.setPen(Qt::NoPen);
        // A disabled switch always shows the off colour, lightened, whether it is checked or not.
        painter.setBrush(isEnabled() ? (isChecked() ? on : off) : off.lighter(120));
        painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
        // The knob is 16 px, inset 2 px inside the track. For the 243–277 track, x is 259 when
        // checked and 245 when not.
        const qreal knob = trackHeight - 4;
        const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (Look::hasKeyboardFocus(this))
            Look::drawFocusRing(painter, rect(), 4, on);
    }

private:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
};

bool sameName(const std::string& a, const std::string& b)
{
    // The comparison goes through QString with Qt::CaseInsensitive, so "Firefox" and "firefox"
    // count as the same name.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

SettingsView::SettingsView(TrayBackend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend)
{
    setWindowTitle(Texts::tr(Texts::settingsTitle));
    // Titled and closable: no controls to resize or minimise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(Symbols::appIcon());
    Look::closeOnEscape(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    column->addWidget(heading(Texts::triggerHeading));
    auto* modes = new QVBoxLayout;
    modes->setSpacing(10);
    // The special row's label is the configured shortcut's text, not a fixed string; its tag is
    // the raw value of the special-hotkey mode.
    auto* special = new ModeRow(ShortcutKeys::text(ShortcutKeys::configured(backend_.settings())),
                                Texts::tr(Texts::specialDetail), PasteShortcutModes::rawValue(PasteShortcutMode::specialHotKey));
    auto* override = new ModeRow(Texts::tr(Texts::overrideLabel), Texts::tr(Texts::overrideDetail),
                                 PasteShortcutModes::rawValue(PasteShortcutMode::overridePasteCommand));
    changeShortcut_ = new QPushButton(Texts::tr(Texts::changeShortcut));
    changeShortcut_->setAccessibleName(Texts::tr(Texts::changeShortcutName));
    auto* specialLine = new QHBoxLayout;
    specialLine->setSpacing(8);
    specialLine->addWidget(special, 1);
    specialLine->addWidget(changeShortcut_, 0, Qt::AlignTop);
    modes->addLayout(specialLine);
    shortcutNote_ = caption(QString());
    shortcutNote_->hide();
    modes->addWidget(shortcutNote_);
    modes->addWidget(override);
    // Clicking a row does not check it, because nextCheckState() does nothing. The row becomes
    // checked only when write() succeeds and refresh() reads the new mode back.
    for (ModeRow* row : {special, override}) {
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            // Override mode is refused where the desktop cannot give it.
            if (row->tag() == PasteShortcutModes::rawValue(PasteShortcutMode::overridePasteCommand)) {
                // A refusal is shown as the error and the stored mode is left untouched, so the
                // previously selected row stays checked.
                if (const std::string refusal = backend_.overrideModeRefusal(); !refusal.empty()) {
                    writeError_ = Texts::fromCore(refusal);
                    refresh();
                    return;
                }
            }
            write(Settings::shortcutMode, row->tag());
        });
    }
    connect(changeShortcut_, &QPushButton::clicked, this, &SettingsView::startRecording);
    // The rows are kept as QAbstractButton pointers; refresh() and startRecording() cast them back
    // to ModeRow to reach tag() and setLabel().
    specialRow_ = special;
    overrideRow_ = override;
    column->addLayout(modes);

    column->addWidget(heading(Texts::formattingHeading));
    emDash_ = new SwitchRow(Texts::emDashLabel, Texts::emDashDetail);
    // For a SwitchRow, clicked carries the new checked state after the default toggle. If the
    // write fails, refresh() flips the switch back to the stored value.
    connect(emDash_, &QAbstractButton::clicked, this,
            [this](bool on) { write(Settings::replaceEmDash, on); });
    column->addWidget(emDash_);

    column->addWidget(heading(Texts::generalHeading));
    startAtLogin_ = new SwitchRow(Texts::startAtLoginLabel, Texts::startAtLoginDetail);
    connect(startAtLogin_, &QAbstractButton::clicked, this, &SettingsView::setStartAtLogin);
    column->addWidget(startAtLogin_);
    notifications_ = new SwitchRow(Texts::notificationsLabel, Texts::notificationsDetail);
    connect(notifications_, &QAbstractButton::clicked, this, [this](bool on) { write(Settings::showNotifications, on); });
    column->addWidget(notifications_);

    column->addWidget(heading(Texts::excludedHeading));
    auto* excludedBox = new QVBoxLayout;
    excludedBox->setSpacing(6);
    auto* detail = new QLabel(Texts::tr(Texts::excludedDetail));
    detail->setWordWrap(true);
    detail->setForegroundRole(QPalette::PlaceholderText);
    excludedBox->addWidget(detail);
    excluded_ = new QListWidget;
    // The list is fixed at five text lines tall plus 8 px for its frame.
    excluded_->setFixedHeight(excluded_->fontMetrics().height() * 5 + 8);
    excludedBox->addWidget(excluded_);
    auto* buttons = new QHBoxLayout;
    remove_ = new QPushButton(Texts::tr(Texts::removeExcluded));
    add_ = new QPushButton(Texts::tr(Texts::addExcluded));
    buttons->addWidget(remove_);
    buttons->addStretch();
    buttons->addWidget(add_);
    excludedBox->addLayout(buttons);
    pickNote_ = new QLabel;
    pickNote_->setWordWrap(true);
    pickNote_->setForegroundRole(QPalette::PlaceholderText);
    pickNote_->hide();
    excludedBox->addWidget(pickNote_);
    column->addLayout(excludedBox);
    connect(excluded_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!excluded_->selectedItems().isEmpty()); });
    connect(remove_, &QPushButton::clicked, this, &SettingsView::removeExcluded);
    connect(add_, &QPushButton::clicked, this, &SettingsView::pickWindowToExclude);

    error_ = new QLabel;
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Look::errorColour(palette()));
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);

    // The observer id is kept so that the destructor can unregister it. Every store change then
    // re-reads all controls.
    observer_ = backend_.settings().addObserver([this] { refresh(); });
    refresh();
}

SettingsView::~SettingsView()
{
    // A pending pick is cancelled first, and the observer is then removed, so neither the backend
    // nor the store calls into a destroyed view.
    if (picking_)
        backend_.cancelWindowPick();
    backend_.settings().removeObserver(observer_);
}

void SettingsView::showEvent(QShowEvent* event)
{
    // The autostart entry is not watched; read it whenever the window opens.
    refresh();
    QWidget::showEvent(event);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    // Hiding ends a recording and releases the keyboard grab, so a closed window cannot keep every
    // key. A pick is cancelled and its controls are restored.
    if (recording_)
        stopRecording(QString());
    if (picking_) {
        picking_ = false;
        backend_.cancelWindowPick();
        add_->setEnabled(true);
        pickNote_->hide();
    }
    QWidget::hideEvent(event);
}

void SettingsView::refresh()
{
    const platform::SettingsStore& store = backend_.settings();
    // A row is selected while the setting holds its tag exactly: a mode
    // that is neither selects none (and works as the special shortcut).
    const std::string mode = Settings::stringValue(store, Settings::shortcutMode);
    // A mode that matches neither tag leaves both rows unchecked.
    auto* special = static_cast<ModeRow*>(specialRow_);
    special->setChecked(mode == special->tag());
    // While recording, the special row shows the prompt to press a shortcut, and refresh() must
    // not put the stored shortcut back over it.
    if (!recording_)
        special->setLabel(ShortcutKeys::text(ShortcutKeys::configured(store)));
    overrideRow_->setChecked(mode == static_cast<ModeRow*>(overrideRow_)->tag());
    emDash_->setChecked(Settings::booleanValue(store, Settings::replaceEmDash));
    notifications_->setChecked(Settings::booleanValue(store, Settings::showNotifications));
    startAtLogin_->setChecked(backend_.startsAtLogin());

    const std::vector<std::string> classes = Settings::excludedClasses(store);
    QStringList shown;
    for (const std::string& name : classes)
        shown << QString::fromStdString(name);
    // The list is rebuilt only when its text differs from the store, in order and content.
    // Clearing it on every refresh would drop the selection and scroll position.
    QStringList listed;
    for (int i = 0; i < excluded_->count(); ++i)
        listed << excluded_->item(i)->text();
    if (shown != listed) {
        excluded_->clear();
        excluded_->addItems(shown);
    }
    remove_->setEnabled(!excluded_->selectedItems().isEmpty());
    // The stored write error is shown again on every refresh, together with any settings problem
    // the backend reports.
    showError(writeError_);
}

bool SettingsView::write(std::string_view key, const platform::SettingValue& value)
{
    const bool saved = backend_.settings().setValue(key, value);
    // On failure the message names the settings location; on success any earlier error is cleared.
    writeError_ = saved ? QString() : Texts::tr(Texts::cannotSaveSettings).arg(QString::fromStdString(backend_.settingsLocation()));
    // A failed write leaves the controls showing what the store still holds.
    refresh();
    return saved;
}

void SettingsView::setStartAtLogin(bool on)
{
    // The backend fills error only when it returns false, and a success clears a previous error.
    std::string error;
    if (!backend_.setStartsAtLogin(on, error))
        writeError_ = Texts::fromCore(error);
    else
        writeError_.clear();
    refresh();
}

void SettingsView::writeExcluded(const std::vector<std::string>& classes)
{
    write(Settings::excludedApplications, Settings::joinList(classes));
}

void SettingsView::removeExcluded()
{
    const QList<QListWidgetItem*> selected = excluded_->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected item is removed. std::remove erases every entry equal to that name,
    // compared with case.
    const std::string name = selected.front()->text().toStdString();
    std::vector<std::string> classes = Settings::excludedClasses(backend_.settings());
    classes.erase(std::remove(classes.begin(), classes.end(), name), classes.end());
    writeExcluded(classes);
}

// --- Recording the shortcut ---------------------------------------------------------

void SettingsView::startRecording()
{
    // A second start while recording is ignored, so the keyboard is never grabbed twice.
    if (recording_)
        return;
    recording_ = true;
    static_cast<ModeRow*>(specialRow_)->setLabel(Texts::tr(Texts::pressNewShortcut));
    changeShortcut_->setEnabled(false);
    shortcutNote_->setText(Texts::tr(Texts::escapeCancels));
    shortcutNote_->setForegroundRole(QPalette::PlaceholderText);
    shortcutNote_->show();
    // Focus is taken so that key events reach keyPressEvent().
    setFocus(Qt::OtherFocusReason);
    // Every key comes here while recording, also one another program holds
    // or that our own shortcut is: an active grab outranks their grabs.
    grabKeyboard();
    fitToContent();
}

// An empty note hides the caption. refresh() then puts the stored shortcut back on the row, and
// focus returns to the change button.
void SettingsView::stopRecording(const QString& note)
{
    recording_ = false;
    releaseKeyboard();
    changeShortcut_->setEnabled(true);
    shortcutNote_->setText(note);
    shortcutNote_->setVisible(!note.isEmpty());
    refresh();
    changeShortcut_->setFocus(Qt::OtherFocusReason);
}

bool SettingsView::event(QEvent* event)
{
    // While recording, keys are the shortcut being recorded, never the
    // window's own keys (Escape and Ctrl+W close it).
    if (recording_ && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    if (!recording_) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const ShortcutKeys::Press press = ShortcutKeys::recordPress(event->key(), event->modifiers());
    QPalette notePalette = shortcutNote_->palette();
    switch (press.kind) {
    // A modifier pressed alone keeps recording and the grab, waiting for the key that completes
    // the shortcut.
    case ShortcutKeys::Press::Kind::modifierOnly:
        return;
    case ShortcutKeys::Press::Kind::cancel:
        stopRecording(QString());
        return;
    case ShortcutKeys::Press::Kind::noModifier:
        stopRecording(Texts::tr(Texts::shortcutNeedsModifier));
        return;
    case ShortcutKeys::Press::Kind::unknownKey:
        stopRecording(Texts::tr(Texts::shortcutKeyUnknown));
        return;
    case ShortcutKeys::Press::Kind::shortcut:
        break;
    }
    // The keyboard is let go first: trying the shortcut registers it.
    releaseKeyboard();
    // Only a taken shortcut leaves a note naming it; every other outcome ends recording without
    // one, and refresh() shows whatever the store now holds.
    if (backend_.changeShortcut(press.shortcut) == TrayBackend::ShortcutChange::taken)
        stopRecording(Texts::tr(Texts::shortcutTaken).arg(ShortcutKeys::text(press.shortcut)));
    else
        stopRecording(QString());
}

// --- Adding an application ------------------------------------------------------------

void SettingsView::pickWindowToExclude()
{
    // Without window picking, the running applications are offered as a list instead.
    if (!backend_.canPickWindow()) {
        chooseRunningApplication();
        return;
    }
    picking_ = true;
    add_->setEnabled(false);
    showPickNote(Texts::tr(Texts::clickWindowToExclude));
    // The callback can arrive after the view is gone, or after hideEvent() cancelled the pick. The
    // QPointer and picking_ checks make it do nothing in both cases.
    QPointer<SettingsView> self(this);
    backend_.pickWindow([self](const TrayBackend::PickedWindow& picked) {
        if (!self || !self->picking_)
            return;
        self->picking_ = false;
        self->add_->setEnabled(true);
        switch (picked.outcome) {
        case TrayBackend::PickedWindow::Outcome::cancelled:
            self->showPickNote(Texts::tr(Texts::noWindowPicked));
            return;
        case TrayBackend::PickedWindow::Outcome::failed:
            self->showPickNote(Texts::tr(Texts::cannotPickWindow).arg(Texts::fromCore(picked.error)));
            return;
        case TrayBackend::PickedWindow::Outcome::picked:
            self->addExcluded(picked.classes);
            return;
        }
    });
}

// Where no window can be clicked: a list of the running applications.
void SettingsView::chooseRunningApplication()
{
    const std::vector<std::string> running = backend_.runningApplications();
    // An empty list shows a note instead of an empty dialog.
    if (running.empty()) {
        showPickNote(Texts::tr(Texts::noApplicationsFound));
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(Texts::tr(Texts::chooseApplicationTitle));
    Look::closeOnEscape(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(Texts::tr(Texts::chooseApplicationText));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* list = new QListWidget;
    for (const std::string& id : running)
        list->addItem(QString::fromStdString(id));
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(Texts::tr(Texts::addButton), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(Texts::tr(Texts::cancelButton), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    dialog.setObjectName(QStringLiteral("chooseApplication"));
    // exec() blocks until the dialog closes. Cancel, Escape or no current row all give the same
    // "no window picked" note.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
        showPickNote(Texts::tr(Texts::noWindowPicked));
        return;
    }
    addExcluded({list->currentItem()->text().toStdString()});
}

// Adds the picked window's class name, unless its class or instance name is
// listed already.
void SettingsView::addExcluded(const std::vector<std::string>& classes)
{
    // The last class name is the one that gets added, so an empty list or an empty last name is
    // refused.
    if (classes.empty() || classes.back().empty()) {
        showPickNote(Texts::tr(Texts::windowWithoutClass));
        return;
    }
    // Windows of this application itself are refused.
    if (std::any_of(classes.begin(), classes.end(), TrayBackend::isOwnWindowClass)) {
        showPickNote(Texts::tr(Texts::ownWindowPicked));
        return;
    }
    std::vector<std::string> listed = Settings::excludedClasses(backend_.settings());
    // Each listed entry is compared with every name of the picked window, case-insensitively.
    // Picking {"navigator", "Firefox"} while "firefox" is listed selects that entry and adds
    // nothing.
    for (const std::string& entry : listed) {
        if (std::any_of(classes.begin(), classes.end(), [&entry](const std::string& c) { return sameName(c, entry); })) {
            showExcluded(QString::fromStdString(entry));
            showPickNote(Texts::tr(Texts::alreadyExcluded).arg(QString::fromStdString(entry)));
            return;
        }
    }
    // writeExcluded() goes through write(), whose refresh() rebuilds the list, so showExcluded()
    // can then find the new entry.
    listed.push_back(classes.back());
    writeExcluded(listed);
    pickNote_->hide();
    showExcluded(QString::fromStdString(classes.back()));
    fitToContent();
}

void SettingsView::showPickNote(const QString& note)
{
    pickNote_->setText(note);
    pickNote_->show();
    fitToContent();
}

void SettingsView::showExcluded(const QString& name)
{
    // Qt::MatchFixedString matches the whole text without regard to case, and the first match is
    // selected and scrolled into view.
    const QList<QListWidgetItem*> found = excluded_->findItems(name, Qt::MatchFixedString);
    if (found.isEmpty())
        return;
    excluded_->setCurrentItem(found.front());
    excluded_->scrollToItem(found.front());
}

void SettingsView::showError(const QString& error)
{
    QString text = error;
    const std::string problem = backend_.settingsProblem();
    // The backend's settings problem comes first, and a write error follows on its own line.
    if (!problem.empty())
        text = text.isEmpty() ? Texts::fromCore(problem) : Texts::fromCore(problem) + QLatin1Char('\n') + text;
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    fitToContent();
}

void SettingsView::fitToContent()
{
    // Fixed at the width, as tall as the content wrapped to it.
    const int width = Look::scaled(fixedWidth, font());
    layout()->activate();
    setFixedSize(width, layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height());
}

} // namespace lumeno
