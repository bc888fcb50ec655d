#include "SettingsView.h"

#include "SettingsKeys.h"
#include "Symbols.h"
#include "Texts.h"
#include "TrayBackend.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumeno {

namespace {

constexpr int pickSeconds = 3;

QLabel* heading(const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Focus is drawn only when the keyboard moved it, as styles do.
bool hasKeyboardFocus(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// Two lines: the label in the primary text colour, the detail smaller in the
// secondary one. Clicks go through to the row.
QWidget* twoLines(const char* label, const char* detail)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* top = new QLabel(QString::fromUtf8(label));
    auto* bottom = new QLabel(QString::fromUtf8(detail));
    QFont small = bottom->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    bottom->setFont(small);
    bottom->setForegroundRole(QPalette::PlaceholderText);
    bottom->setWordWrap(true);
    layout->addWidget(top);
    layout->addWidget(bottom);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

// A selectable row without button chrome: a radio symbol, the accent colour
// when selected, then the label over the detail. The row is selected when
// the mode setting holds its tag exactly; clicking it writes the tag.
class ModeRow : public QAbstractButton {
public:
    ModeRow(const char* label, const char* detail, std::string tag)
        : tag_(std::move(tag))
    {
        setText(QString::fromUtf8(label));
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        symbol_ = new QLabel;
        symbol_->setAlignment(Qt::AlignTop);
        symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol_);
        layout->addWidget(twoLines(label, detail), 1);
        connect(this, &QAbstractButton::toggled, this, &ModeRow::drawSymbol);
        drawSymbol();
    }
    const std::string& tag() const { return tag_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasKeyboardFocus(this))
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Clicking the selected row keeps it selected; the owner writes the tag.
    void nextCheckState() override {}

private:
    void drawSymbol()
    {
        const int size = fontMetrics().height();
        symbol_->setPixmap(isChecked() ? Symbols::pixmap(Symbols::radioOn, size, palette().color(QPalette::Highlight),
                                                         devicePixelRatioF())
                                       : Symbols::pixmap(Symbols::radioOff, size,
                                                         palette().color(QPalette::PlaceholderText),
                                                         devicePixelRatioF()));
    }

    std::string tag_;
    QLabel* symbol_;
};

// A switch-style toggle: two lines of label at the leading edge, the switch
// at the trailing edge.
class SwitchRow : public QAbstractButton {
public:
    SwitchRow(const char* label, const char* detail)
    {
        setText(QString::fromUtf8(label));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, trackWidth + 10, 0);
        layout->addWidget(twoLines(label, detail), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(width() - trackWidth - 1, 2, trackWidth, trackHeight);
        const QColor on = palette().color(QPalette::Highlight);
        const QColor off = palette().color(QPalette::Mid);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? (isChecked() ? on : off) : off.lighter(120));
        painter.drawRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
        const qreal knob = trackHeight - 4;
        const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasKeyboardFocus(this)) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(on, 1, Qt::DotLine));
            painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), trackHeight / 2.0 + 2, trackHeight / 2.0 + 2);
        }
    }

private:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
};

std::string join(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

} // namespace

std::vector<std::string> excludedApplications(const platform::SettingsStore& settings)
{
    const std::optional<std::string> stored = settings.stringValue(SettingsKeys::excludedApplications);
    const std::string_view list = stored ? std::string_view(*stored) : SettingsKeys::defaultExcludedApplications;
    std::vector<std::string> classes;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        std::string item(list.substr(start, end - start));
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty())
            classes.push_back(std::move(item));
        start = end + 1;
    }
    return classes;
}

SettingsView::SettingsView(TrayBackend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend)
{
    setWindowTitle(QString::fromUtf8(Texts::settingsTitle));
    // Titled and closable: no controls to resize or minimise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(Symbols::appIcon());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    column->addWidget(heading(Texts::triggerHeading));
    auto* modes = new QVBoxLayout;
    modes->setSpacing(10);
    auto* special = new ModeRow(Texts::specialLabel, Texts::specialDetail, "specialHotKey");
    auto* override = new ModeRow(Texts::overrideLabel, Texts::overrideDetail, "overridePasteCommand");
    for (ModeRow* row : {special, override}) {
        modes->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            // Override mode is refused where the desktop cannot give it.
            if (row->tag() == "overridePasteCommand") {
                if (const std::string refusal = backend_.overrideModeRefusal(); !refusal.empty()) {
                    writeError_ = QString::fromStdString(refusal);
                    refresh();
                    return;
                }
            }
            write(SettingsKeys::shortcutMode, row->tag());
        });
    }
    specialRow_ = special;
    overrideRow_ = override;
    column->addLayout(modes);

    column->addWidget(heading(Texts::formattingHeading));
    emDash_ = new SwitchRow(Texts::emDashLabel, Texts::emDashDetail);
    connect(emDash_, &QAbstractButton::clicked, this,
            [this](bool on) { write(SettingsKeys::replaceEmDash, on); });
    column->addWidget(emDash_);

    column->addWidget(heading(Texts::generalHeading));
    startAtLogin_ = new SwitchRow(Texts::startAtLoginLabel, Texts::startAtLoginDetail);
    connect(startAtLogin_, &QAbstractButton::clicked, this, &SettingsView::setStartAtLogin);
    column->addWidget(startAtLogin_);
    notifications_ = new SwitchRow(Texts::notificationsLabel, Texts::notificationsDetail);
    connect(notifications_, &QAbstractButton::clicked, this, [this](bool on) { write(SettingsKeys::showNotifications, on); });
    column->addWidget(notifications_);

    column->addWidget(heading(Texts::excludedHeading));
    auto* excludedBox = new QVBoxLayout;
    excludedBox->setSpacing(6);
    auto* detail = new QLabel(QString::fromUtf8(Texts::excludedDetail));
    detail->setWordWrap(true);
    detail->setForegroundRole(QPalette::PlaceholderText);
    excludedBox->addWidget(detail);
    excluded_ = new QListWidget;
    excluded_->setFixedHeight(excluded_->fontMetrics().height() * 5 + 8);
    excludedBox->addWidget(excluded_);
    auto* buttons = new QHBoxLayout;
    remove_ = new QPushButton(QString::fromUtf8(Texts::removeExcluded));
    add_ = new QPushButton(QString::fromUtf8(Texts::addExcluded));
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
    pickTimer_.setInterval(1000);
    connect(&pickTimer_, &QTimer::timeout, this, &SettingsView::countDown);

    error_ = new QLabel;
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xB3, 0x26, 0x1E));
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);

    observer_ = backend_.settings().addObserver([this] { refresh(); });
    refresh();
}

SettingsView::~SettingsView()
{
    backend_.settings().removeObserver(observer_);
}

void SettingsView::showEvent(QShowEvent* event)
{
    // The autostart entry is not watched; read it whenever the window opens.
    refresh();
    QWidget::showEvent(event);
}

void SettingsView::refresh()
{
    const platform::SettingsStore& store = backend_.settings();
    const std::string mode = store.stringValue(SettingsKeys::shortcutMode).value_or("specialHotKey");
    specialRow_->setChecked(mode == static_cast<ModeRow*>(specialRow_)->tag());
    overrideRow_->setChecked(mode == static_cast<ModeRow*>(overrideRow_)->tag());
    emDash_->setChecked(store.boolValue(SettingsKeys::replaceEmDash));
    notifications_->setChecked(store.boolValue(SettingsKeys::showNotifications));
    startAtLogin_->setChecked(backend_.startsAtLogin());

    const std::vector<std::string> classes = excludedApplications(store);
    QStringList shown;
    for (const std::string& name : classes)
        shown << QString::fromStdString(name);
    QStringList listed;
    for (int i = 0; i < excluded_->count(); ++i)
        listed << excluded_->item(i)->text();
    if (shown != listed) {
        excluded_->clear();
        excluded_->addItems(shown);
    }
    remove_->setEnabled(!excluded_->selectedItems().isEmpty());
    showError(writeError_);
}

bool SettingsView::write(std::string_view key, const platform::SettingValue& value)
{
    const bool saved = backend_.settings().setValue(key, value);
    writeError_ = saved ? QString()
                        : QString::fromUtf8(Texts::cannotSaveSettings)
                              + QString::fromStdString(backend_.settingsLocation()) + QLatin1Char('.');
    // A failed write leaves the controls showing what the store still holds.
    refresh();
    return saved;
}

void SettingsView::setStartAtLogin(bool on)
{
    std::string error;
    if (!backend_.setStartsAtLogin(on, error))
        writeError_ = QString::fromStdString(error);
    else
        writeError_.clear();
    refresh();
}

void SettingsView::writeExcluded(const std::vector<std::string>& classes)
{
    write(SettingsKeys::excludedApplications, join(classes));
}

void SettingsView::removeExcluded()
{
    const QList<QListWidgetItem*> selected = excluded_->selectedItems();
    if (selected.isEmpty())
        return;
    const std::string name = selected.front()->text().toStdString();
    std::vector<std::string> classes = excludedApplications(backend_.settings());
    classes.erase(std::remove(classes.begin(), classes.end(), name), classes.end());
    writeExcluded(classes);
}

void SettingsView::pickWindowToExclude()
{
    // Clicking our button gave our window the focus: the user has a few
    // seconds to click the window to exclude, then its class is read.
    pickSecondsLeft_ = pickSeconds;
    add_->setEnabled(false);
    pickNote_->setText(QString::fromUtf8(Texts::clickWindowToExclude) + QString::number(pickSecondsLeft_));
    pickNote_->show();
    pickTimer_.start();
    fitToContent();
}

void SettingsView::countDown()
{
    if (--pickSecondsLeft_ > 0) {
        pickNote_->setText(QString::fromUtf8(Texts::clickWindowToExclude) + QString::number(pickSecondsLeft_));
        return;
    }
    pickTimer_.stop();
    add_->setEnabled(true);
    std::vector<std::string> focused = backend_.focusedWindowClasses();
    // The instance name comes first in WM_CLASS; our own windows never count.
    if (focused.empty() || std::any_of(focused.begin(), focused.end(), TrayBackend::isOwnWindowClass)) {
        pickNote_->setText(QString::fromUtf8(Texts::noWindowToExclude));
        fitToContent();
        return;
    }
    pickNote_->hide();
    std::vector<std::string> classes = excludedApplications(backend_.settings());
    const auto same = [&focused](const std::string& name) {
        return QString::fromStdString(name).compare(QString::fromStdString(focused.front()), Qt::CaseInsensitive) == 0;
    };
    if (std::none_of(classes.begin(), classes.end(), same)) {
        classes.push_back(focused.front());
        writeExcluded(classes);
    }
    fitToContent();
}

void SettingsView::showError(const QString& error)
{
    QString text = error;
    const std::string problem = backend_.settingsProblem();
    if (!problem.empty())
        text = text.isEmpty() ? QString::fromStdString(problem) : QString::fromStdString(problem) + QLatin1Char('\n') + text;
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    fitToContent();
}

void SettingsView::fitToContent()
{
    // Fixed at the width, as tall as the content wrapped to it.
    layout()->activate();
    setFixedSize(fixedWidth, layout()->hasHeightForWidth() ? layout()->heightForWidth(fixedWidth) : sizeHint().height());
}

} // namespace lumeno
