#include "OnboardingView.h"

#include "AppInfo.h"
#include "SettingsKeys.h"
#include "Symbols.h"
#include "Texts.h"
#include "TrayBackend.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace lumeno {

namespace {

// The named text styles, relative to the desktop's font.
constexpr qreal titleScale = 2.0;
constexpr qreal title2Scale = 1.6;
constexpr qreal subheadlineScale = 0.92;
constexpr qreal captionScale = 0.85;
constexpr int stateChangeMillis = 200;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QLabel* text(const QString& content, const QColor& color, qreal scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(content);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* symbol(const char* name, int size, const QColor& color)
{
    auto* label = new QLabel;
    label->setPixmap(Symbols::pixmap(name, size, color, qApp->devicePixelRatio()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A prominent bordered button of large size, teal.
QPushButton* primaryButton(const char* title)
{
    auto* button = new QPushButton(QString::fromUtf8(title));
    button->setObjectName(QStringLiteral("primary"));
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: 2px solid %1; border-radius: 8px; padding: 7px 20px; }"
        "QPushButton:hover { background: %2; border-color: %2; }"
        "QPushButton:pressed { background: %3; }"
        "QPushButton:focus { outline: none; border-color: %3; }")
                              .arg(paletteTeal.name(), paletteTeal.lighter(112).name(), paletteTeal.darker(125).name()));
    return button;
}

QWidget* screenBox(QVBoxLayout*& column)
{
    auto* box = new QWidget;
    column = new QVBoxLayout(box);
    column->setContentsMargins(40, 36, 40, 20);
    column->setSpacing(14);
    return box;
}

void addCentred(QVBoxLayout* column, QWidget* widget)
{
    column->addWidget(widget, 0, Qt::AlignHCenter);
}

} // namespace

// A row of capsules, the current one long and teal. A change of the current
// step slides over in 0.2 s, easing in and out.
class StepDots : public QWidget {
public:
    StepDots(int total, int current)
        : total_(total), position_(current)
    {
        animation_.setDuration(stateChangeMillis);
        animation_.setEasingCurve(QEasingCurve::InOutQuad);
        connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            position_ = value.toReal();
            update();
        });
        setFixedSize(sizeHint());
    }

    void setState(int total, int current)
    {
        total_ = total;
        setFixedSize(sizeHint());
        animation_.stop();
        animation_.setStartValue(position_);
        animation_.setEndValue(qreal(current));
        animation_.start();
    }

    QSize sizeHint() const override { return {total_ * (dot + gap) - gap + (long_ - dot), dot}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < total_; ++i) {
            // 1 for the current capsule, falling to 0 one step away.
            const qreal near = std::max(0.0, 1.0 - std::abs(i - position_));
            const qreal width = dot + (long_ - dot) * near;
            QColor color;
            color.setRgbF(float(palettePlatinum.redF() + (paletteTeal.redF() - palettePlatinum.redF()) * near),
                          float(palettePlatinum.greenF() + (paletteTeal.greenF() - palettePlatinum.greenF()) * near),
                          float(palettePlatinum.blueF() + (paletteTeal.blueF() - palettePlatinum.blueF()) * near));
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(x, 0, width, dot), dot / 2.0, dot / 2.0);
            x += width + gap;
        }
    }

private:
    static constexpr int dot = 7;
    static constexpr int long_ = 20;
    static constexpr int gap = 7;
    int total_;
    qreal position_;
    QVariantAnimation animation_;
};

namespace {

// A numbered line of the summary: the number in a small teal circle.
QWidget* stepRow(const char* number, const char* content)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* digit = text(QString::fromUtf8(number), paletteTeal, captionScale, QFont::DemiBold);
    digit->setAlignment(Qt::AlignCenter);
    digit->setFixedSize(20, 20);
    digit->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                             .arg(withAlpha(paletteTeal, 0.12).name(QColor::HexArgb)));
    layout->addWidget(digit);
    layout->addWidget(text(QString::fromUtf8(content), paletteGrey, subheadlineScale), 1);
    return row;
}

// A small mock of a desktop panel with its tray: network and battery, then
// our icon on a teal patch.
class MenuBarVisual : public QWidget {
public:
    MenuBarVisual()
    {
        setFixedSize(200, 30);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(withAlpha(Qt::black, 0.15));
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteInk);
        painter.drawRoundedRect(rect(), 8, 8);
        const int size = 14;
        const qreal ratio = devicePixelRatioF();
        const int y = (height() - size) / 2;
        int x = width() - 14 - size;
        // Our icon, on its patch.
        painter.setBrush(withAlpha(paletteTeal, 0.12));
        painter.drawRoundedRect(QRectF(x - 4, y - 3, size + 8, size + 6), 5, 5);
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::clipboard, size, paletteTeal, ratio));
        x -= 8 + 4 + size;
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::battery, size, paletteGrey, ratio));
        x -= 8 + size;
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::network, size, paletteGrey, ratio));
    }
};

// A small dot of the install illustration.
QWidget* dot(qreal opacity)
{
    auto* d = new QWidget;
    d->setFixedSize(5, 5);
    d->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                         .arg(withAlpha(paletteCamel, opacity).name(QColor::HexArgb)));
    return d;
}

QWidget* captioned(QLabel* picture, const QString& caption)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addWidget(text(caption, paletteGrey, captionScale), 0, Qt::AlignHCenter);
    return box;
}

} // namespace

OnboardingScreen screenFor(int step, bool installed)
{
    const int first = installed ? -1 : 0;
    if (step == first)
        return OnboardingScreen::moveToApplications;
    if (step == first + 1)
        return OnboardingScreen::welcome;
    if (step == first + 2)
        return OnboardingScreen::accessibility;
    return OnboardingScreen::done;
}

int screenCount(bool installed)
{
    return installed ? 3 : 4;
}

OnboardingView::OnboardingView(TrayBackend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend), accessibilityGranted_(readAccess())
{
    setWindowTitle(QString::fromUtf8(Texts::onboardingTitle));
    // Titled and closable: no controls to resize or minimise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(Symbols::appIcon());
    setAutoFillBackground(true);
    QPalette snow = palette();
    snow.setColor(QPalette::Window, paletteSnow);
    setPalette(snow);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 28);
    layout_->setSpacing(8);
    dots_ = new StepDots(screenCount(backend_.isInstalled()), step_);
    layout_->addWidget(dots_, 0, Qt::AlignHCenter);

    pollTimer_.setInterval(1000);
    connect(&pollTimer_, &QTimer::timeout, this, &OnboardingView::pollTrust);
    connect(&backend_, &TrayBackend::stateChanged, this, [this] {
        if (screen_ == OnboardingScreen::accessibility)
            showScreen(false);
    });
    showScreen(false);
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::setStep(int step)
{
    step_ = step;
    showScreen(false);
    dots_->setState(screenCount(backend_.isInstalled()), step_);
}

void OnboardingView::showScreen(bool animate)
{
    screen_ = screenFor(step_, backend_.isInstalled());
    if (screen_ == OnboardingScreen::accessibility) {
        if (!pollTimer_.isActive())
            startPolling();
    } else {
        pollTimer_.stop();
    }
    note_ = nullptr;
    QWidget* next = nullptr;
    switch (screen_) {
    case OnboardingScreen::moveToApplications: next = moveToApplicationsStep(); break;
    case OnboardingScreen::welcome: next = welcomeStep(); break;
    case OnboardingScreen::accessibility: next = accessibilityStep(); break;
    case OnboardingScreen::done: next = doneStep(); break;
    }
    if (content_) {
        delete layout_->replaceWidget(content_, next);
        content_->hide();
        content_->deleteLater();
    } else {
        layout_->insertWidget(0, next);
    }
    content_ = next;
    next->setVisible(true);
    // The keyboard goes on where the mouse would: Space presses the screen's button.
    if (auto* primary = next->findChild<QPushButton*>(QStringLiteral("primary")))
        primary->setFocus();
    if (animate) {
        auto* fade = new QGraphicsOpacityEffect(next);
        next->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", fade);
        animation->setDuration(stateChangeMillis);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // Without the effect afterwards, the text is drawn straight again.
        connect(animation, &QPropertyAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
        animation->start();
    }
    fitToContent();
}

void OnboardingView::startPolling()
{
    pollTimer_.start();
}

// On X11 the keyboard access of the display; on Wayland, whether the
// shortcut, the clipboard and the paste all work, as the desktop allows.
bool OnboardingView::readAccess()
{
    if (!backend_.isWaylandSession())
        return backend_.isTrusted();
    readiness_ = backend_.readiness();
    return readiness_.allWork();
}

void OnboardingView::pollTrust()
{
    const TrayBackend::Readiness before = readiness_;
    const bool granted = readAccess();
    const auto same = [](const TrayBackend::Piece& a, const TrayBackend::Piece& b) {
        return a.works == b.works && a.text == b.text;
    };
    if (granted == accessibilityGranted_ && same(before.trigger, readiness_.trigger)
        && same(before.clipboard, readiness_.clipboard) && same(before.paste, readiness_.paste))
        return;
    const bool changed = granted != accessibilityGranted_;
    accessibilityGranted_ = granted;
    showScreen(changed);
}

void OnboardingView::relaunchFromApplications()
{
    if (backend_.relaunchInstalled()) {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    note_->setText(QString::fromUtf8(Texts::noInstalledCopy) + QString::fromStdString(backend_.installedProgram())
                   + QLatin1Char('.'));
    note_->show();
    fitToContent();
}

void OnboardingView::finish()
{
    if (!backend_.settings().setValue(SettingsKeys::hasCompletedOnboarding, true)) {
        note_->setText(QString::fromUtf8(Texts::cannotSaveSettings)
                       + QString::fromStdString(backend_.settingsLocation()) + QLatin1Char('.'));
        note_->show();
        fitToContent();
        return;
    }
    std::string error;
    backend_.setStartsAtLogin(true, error);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == QString::fromUtf8(Texts::onboardingTitle) && window->isVisible()) {
            window->close();
            break;
        }
    }
}

void OnboardingView::fitToContent()
{
    layout_->activate();
    setFixedSize(fixedWidth, layout_->hasHeightForWidth() ? layout_->heightForWidth(fixedWidth) : sizeHint().height());
}

// A plain borderless button in the footnote size, for the way past a screen.
QPushButton* OnboardingView::footnoteButton(const char* label)
{
    auto* button = new QPushButton(QString::fromUtf8(label));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont footnote = button->font();
    footnote.setPointSizeF(footnote.pointSizeF() * captionScale);
    button->setFont(footnote);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 8px; }").arg(paletteGrey.name()));
    return button;
}

QWidget* OnboardingView::moveToApplicationsStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    auto* illustration = new QHBoxLayout;
    illustration->setSpacing(4);
    illustration->addStretch();
    illustration->addWidget(captioned(symbol(Symbols::clipboard, 30, paletteTeal), QString::fromUtf8(Texts::appName)));
    illustration->addSpacing(10);
    for (const qreal opacity : {0.3, 0.55, 0.8})
        illustration->addWidget(dot(opacity), 0, Qt::AlignVCenter);
    illustration->addWidget(symbol(Symbols::arrowRight, 13, paletteCamel), 0, Qt::AlignVCenter);
    for (const qreal opacity : {0.75, 0.55, 0.35})
        illustration->addWidget(dot(opacity), 0, Qt::AlignVCenter);
    illustration->addSpacing(10);
    illustration->addWidget(captioned(symbol(Symbols::folder, 30, paletteGrey),
                                      QString::fromUtf8(AppInfo::installBinDirectory().data())));
    illustration->addStretch();
    column->addLayout(illustration);
    addCentred(column, text(QString::fromUtf8(Texts::installTitle), paletteInk, titleScale, QFont::DemiBold));
    column->addWidget(centred(text(QString::fromUtf8(Texts::installText), paletteGrey)));
    QPushButton* relaunch = primaryButton(Texts::installedRelaunch);
    connect(relaunch, &QPushButton::clicked, this, &OnboardingView::relaunchFromApplications);
    addCentred(column, relaunch);
    note_ = centred(text(QString(), paletteCamel.darker(130), captionScale));
    note_->hide();
    column->addWidget(note_);
    QPushButton* skip = footnoteButton(Texts::skip);
    connect(skip, &QPushButton::clicked, this, [this] { setStep(backend_.isInstalled() ? 0 : 1); });
    addCentred(column, skip);
    return box;
}

QWidget* OnboardingView::welcomeStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    addCentred(column, new MenuBarVisual);
    column->addSpacing(6);
    addCentred(column, text(QString::fromUtf8(Texts::welcomeTitle), paletteInk, title2Scale, QFont::DemiBold));
    const char* explanation = backend_.hasSystemTray() ? Texts::welcomeText : Texts::welcomeTextWithoutTray;
    column->addWidget(centred(text(QString::fromUtf8(explanation), paletteGrey)));
    QPushButton* next = primaryButton(Texts::getStarted);
    connect(next, &QPushButton::clicked, this, [this] { setStep(backend_.isInstalled() ? 1 : 2); });
    addCentred(column, next);
    return box;
}

QWidget* OnboardingView::accessibilityStep()
{
    const bool granted = accessibilityGranted_;
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    addCentred(column, symbol(granted ? Symbols::shieldCheck : Symbols::shieldHalf, 48, paletteTeal));
    addCentred(column, text(QString::fromUtf8(granted ? Texts::authorizedTitle : Texts::permissionTitle), paletteInk,
                            title2Scale, QFont::DemiBold));
    const bool wayland = backend_.isWaylandSession();
    column->addWidget(centred(
        text(QString::fromUtf8(wayland ? Texts::waylandPermissionText : Texts::permissionText), paletteGrey)));
    if (wayland) {
        // One row for each piece: a mark, its name, and what works or is missing.
        auto* pieces = new QVBoxLayout;
        pieces->setSpacing(6);
        pieces->setContentsMargins(24, 0, 24, 0);
        const std::pair<const char*, const TrayBackend::Piece*> rows[] = {
            {Texts::pieceTrigger, &readiness_.trigger},
            {Texts::pieceClipboard, &readiness_.clipboard},
            {Texts::piecePaste, &readiness_.paste},
        };
        for (const auto& [name, piece] : rows) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            const int size = QFontMetrics(font()).height();
            row->addWidget(symbol(piece->works ? Symbols::checkCircle : Symbols::shieldHalf, size,
                                  piece->works ? paletteTeal : paletteCamel),
                           0, Qt::AlignTop);
            QLabel* line = text(QStringLiteral("<b>%1</b>: %2")
                                    .arg(QString::fromUtf8(name), QString::fromStdString(piece->text).toHtmlEscaped()),
                                paletteInk);
            line->setAlignment(Qt::AlignLeft);
            line->setWordWrap(true);
            row->addWidget(line, 1);
            pieces->addLayout(row);
        }
        column->addLayout(pieces);
    } else {
        // What is missing, or what keeps the shortcut from working although
        // access is there (another program holding it).
        const std::string problem = granted ? backend_.triggerProblem() : backend_.untrustedReason();
        if (!problem.empty())
            column->addWidget(centred(text(QString::fromStdString(problem), paletteInk)));
    }
    if (!granted && wayland && !readiness_.setUpLabel.empty()) {
        // The desktop lets us set up what is missing from here.
        QPushButton* setUp = primaryButton(readiness_.setUpLabel.c_str());
        QLabel* outcome = text(QString(), paletteGrey, captionScale);
        outcome->hide();
        connect(setUp, &QPushButton::clicked, this, [this, outcome] {
            outcome->setText(QString::fromStdString(backend_.setUpMissing()));
            outcome->show();
            fitToContent();
        });
        addCentred(column, setUp);
        column->addWidget(centred(outcome));
        column->addWidget(centred(text(QString::fromUtf8(Texts::updatesAutomatically), paletteGrey, captionScale)));
    } else if (!granted) {
        QPushButton* help = primaryButton(Texts::openHelp);
        connect(help, &QPushButton::clicked, this, [this, wayland] {
            const char* help = Texts::helpNoXTest;
            switch (wayland ? TrayBackend::TrustGap::waylandOnly : backend_.trustGap()) {
            case TrayBackend::TrustGap::noDisplay: help = Texts::helpNoDisplay; break;
            case TrayBackend::TrustGap::waylandOnly: help = Texts::helpWaylandOnly; break;
            case TrayBackend::TrustGap::none:
            case TrayBackend::TrustGap::noXTest: break;
            }
            auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(Texts::helpTitle),
                                        QString::fromUtf8(help), QMessageBox::Close, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        });
        addCentred(column, help);
        column->addWidget(centred(text(QString::fromUtf8(Texts::updatesAutomatically), paletteGrey, captionScale)));
    }
    if (!granted && wayland) {
        // A desktop may never offer a piece (a paste by hand is then the way):
        // the guide can still be finished.
        QPushButton* anyway = footnoteButton(Texts::continueAnyway);
        connect(anyway, &QPushButton::clicked, this, [this] {
            pollTimer_.stop();
            setStep(backend_.isInstalled() ? 2 : 3);
        });
        addCentred(column, anyway);
    }
    if (granted) {
        auto* badge = new QWidget;
        badge->setObjectName(QStringLiteral("badge"));
        badge->setStyleSheet(QStringLiteral("#badge { background: %1; border-radius: 8px; }")
                                 .arg(withAlpha(paletteTeal, 0.10).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(6);
        const int size = QFontMetrics(badge->font()).height();
        row->addWidget(symbol(Symbols::checkCircle, size, paletteTeal));
        row->addWidget(text(QString::fromUtf8(Texts::accessGranted), paletteTeal, subheadlineScale, QFont::Medium));
        addCentred(column, badge);
        QPushButton* next = primaryButton(Texts::continueButton);
        connect(next, &QPushButton::clicked, this, [this] {
            pollTimer_.stop();
            setStep(backend_.isInstalled() ? 2 : 3);
        });
        addCentred(column, next);
    }
    return box;
}

QWidget* OnboardingView::doneStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    addCentred(column, symbol(Symbols::checkCircle, 48, paletteTeal));
    addCentred(column, text(QString::fromUtf8(Texts::doneTitle), paletteInk, title2Scale, QFont::DemiBold));
    auto* steps = new QWidget;
    auto* rows = new QVBoxLayout(steps);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(stepRow("1", Texts::doneStep1));
    rows->addWidget(stepRow("2", Texts::doneStep2));
    rows->addWidget(stepRow("3", backend_.hasSystemTray() ? Texts::doneStep3 : Texts::doneStep3WithoutTray));
    addCentred(column, steps);
    note_ = centred(text(QString(), paletteCamel.darker(130), captionScale));
    note_->hide();
    column->addWidget(note_);
    QPushButton* start = primaryButton(Texts::startUsing);
    connect(start, &QPushButton::clicked, this, &OnboardingView::finish);
    addCentred(column, start);
    return box;
}

} // namespace lumeno
