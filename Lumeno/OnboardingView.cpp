/*
 * Shows the first-run guide as a sequence of screens above a row of step dots: an install screen
 * when the program is not installed, a welcome, an access check and a summary. setStep records the
 * step, and showScreen rebuilds the current screen from scratch and swaps it into the layout.
 * fitToContent then sizes the window to the tallest screen. On the access screen, a one-second
 * timer rereads the backend's access state and rebuilds the screen when something changed.
 * Finishing saves the completed flag, turns on start at login and closes the window.
 */
#include "Lumeno/OnboardingView.h"

#include "LumenoCore/app/AppInfo.h"
#include "Lumeno/Look.h"
#include "LumenoCore/app/Settings.h"
#include "Lumeno/ShortcutKeys.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"
#include "Lumeno/TrayBackend.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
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
// The duration shared by the step dots' slide and a screen's fade-in.
constexpr int stateChangeMillis = 200;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Centres and wraps, then returns the same label so calls can nest.
QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// The guide's buttons, drawn in its own colours: the prominent teal one of
// each screen, and plain borderless ones in the footnote size for the way
// past a screen. A ring around the button shows the keyboard focus.
class GuideButton : public QPushButton {
public:
    // Primary buttons take a demibold font at 1.1 times the size, the others the caption size.
    // WA_Hover makes the button repaint as the mouse enters and leaves, so underMouse takes
    // effect.
    GuideButton(const QString& title, bool primary, const GuideColours& colours)
        : QPushButton(title), primary_(primary), colours_(colours)
    {
        QFont font = this->font();
        if (primary) {
            font.setPointSizeF(font.pointSizeF() * 1.1);
            font.setWeight(QFont::DemiBold);
        } else {
            font.setPointSizeF(font.pointSizeF() * captionScale);
        }
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const QSize padding = primary_ ? QSize(20, 7) : QSize(8, 2);
        // The text size plus padding on each side, plus room for the focus ring and border.
        // Example: text 100 by 16 on a primary button gives 100 + 40 + 10 = 150 by 16 + 14 + 10 =
        // 40.
        return QSize(metrics.horizontalAdvance(text()), metrics.height()) + 2 * padding
               + 2 * QSize(ring + border, ring + border);
    }
    // The minimum matches the hint, so layouts never squeeze the button.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The body leaves ring pixels free on each side for the focus ring. The ring is drawn on
        // the full rect with a radius grown by the same amount, so both outlines share a centre.
        const QRectF body = QRectF(rect()).adjusted(ring, ring, -ring, -ring);
        if (primary_) {
            QColor fill = colours_.teal;
            // A press darkens the teal and hover lightens it; the text is then drawn in onTeal.
            if (isDown())
                fill = fill.darker(125);
            else if (underMouse())
                fill = fill.lighter(112);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(body, radius, radius);
            painter.setPen(colours_.onTeal);
        } else {
            // Secondary buttons draw only their text: grey, or ink while under the mouse.
            painter.setPen(underMouse() ? colours_.ink : colours_.grey);
        }
        painter.setFont(font());
        painter.drawText(body, Qt::AlignCenter, text());
        if (Look::hasKeyboardFocus(this))
            Look::drawFocusRing(painter, rect(), radius + ring, primary_ ? colours_.ink : colours_.teal);
    }

private:
    static constexpr int ring = 3;
    static constexpr int border = 2;
    static constexpr qreal radius = 8;
    bool primary_;
    GuideColours colours_;
};

// Makes a screen's container and hands back its column through the reference, so every screen
// shares these margins and this spacing.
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

GuideColours GuideColours::forPalette(const QPalette& palette)
{
    // Picks one of the two fixed colour sets by the lightness of the desktop palette.
    return Look::isDark(palette) ? darkGuideColours : lightGuideColours;
}

// A row of capsules, the current one long and teal. A change of the current
// step slides over in 0.2 s, easing in and out.
class StepDots : public QWidget {
public:
    // position_ is a fractional step index: painting reads it and the animation moves it.
    StepDots(int total, int current, const GuideColours& colours)
        : total_(total), position_(current), colours_(colours)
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
        // The slide starts from the current position, even mid-slide, so a quick second change
        // carries on from where the capsules are.
        animation_.setStartValue(position_);
        animation_.setEndValue(qreal(current));
        animation_.start();
    }

    // The width of total capsules, one of them long. Example: total 4 gives 4 × 14 − 7 + 13 = 62
    // by 7.
    QSize sizeHint() const override { return {total_ * (dot + gap) - gap + (long_ - dot), dot}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor from = colours_.platinum, to = colours_.teal;
        qreal x = 0;
        for (int i = 0; i < total_; ++i) {
            // 1 for the current capsule, falling to 0 one step away.
            const qreal near = std::max(0.0, 1.0 - std::abs(i - position_));
            // Example: at position 1.5, capsules 1 and 2 each have near 0.5, so each is 13.5 wide
            // and halfway from platinum to teal. Together they are 27 wide, the same as one long
            // and one short capsule, so the row keeps its width during the slide.
            const qreal width = dot + (long_ - dot) * near;
            QColor color;
            color.setRgbF(float(from.redF() + (to.redF() - from.redF()) * near),
                          float(from.greenF() + (to.greenF() - from.greenF()) * near),
                          float(from.blueF() + (to.blueF() - from.blueF()) * near));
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
    GuideColours colours_;
    QVariantAnimation animation_;
};

namespace {

// A small mock of a desktop panel with its tray: network and battery, then
// our icon on a teal patch. The panel is dark in both colour schemes.
class MenuBarVisual : public QWidget {
public:
    explicit MenuBarVisual(const GuideColours& colours)
        : colours_(colours)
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
        // The panel is filled with the light set's ink in both schemes; on a dark desktop, a
        // one-pixel platinum outline sets it apart from the window.
        painter.setBrush(lightGuideColours.ink);
        if (Look::isDark(palette()))
            painter.setPen(QPen(colours_.platinum, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(Qt::NoPen);
        const int size = 14;
        const qreal ratio = devicePixelRatioF();
        const int y = (height() - size) / 2;
        // Icons are placed right to left, each 14 square, vertically centred and drawn at the
        // device pixel ratio. In the 200 by 30 frame, ours starts at x 172, y 8, the battery at
        // 146 and the network at 124.
        int x = width() - 14 - size;
        // Our icon, on its patch.
        painter.setBrush(withAlpha(colours_.teal, 0.12));
        painter.drawRoundedRect(QRectF(x - 4, y - 3, size + 8, size + 6), 5, 5);
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::clipboard, size, colours_.teal, ratio));
        x -= 8 + 4 + size;
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::battery, size, lightGuideColours.platinum.darker(140), ratio));
        x -= 8 + size;
        painter.drawPixmap(x, y, Symbols::pixmap(Symbols::network, size, lightGuideColours.platinum.darker(140), ratio));
    }

private:
    GuideColours colours_;
};

// A small dot of the install illustration.
QWidget* dot(qreal opacity, const QColor& colour)
{
    auto* d = new QWidget;
    d->setFixedSize(5, 5);
    // A 5 by 5 square with a 2 pixel corner radius; the colour is written as #AARRGGBB so the
    // opacity applies.
    d->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(withAlpha(colour, opacity).name(QColor::HexArgb)));
    return d;
}

} // namespace

// Maps a step to a screen. When installed, first is −1, so step 0 is already the welcome and the
// install screen is never reached. Example: when not installed, step 2 is the access screen; when
// installed, step 2 is done. Any step past the last also gives done.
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
    // The install screen is counted only when the program is not installed.
    return installed ? 3 : 4;
}

// Colours are chosen from the palette as it is at construction. The window's own palette then
// takes the guide's snow and ink, so child labels inherit them.
OnboardingView::OnboardingView(TrayBackend& backend, QWidget* parent)
    : QWidget(parent), backend_(backend), colours_(GuideColours::forPalette(palette())),
      accessibilityGranted_(readAccess())
{
    setWindowTitle(Texts::tr(Texts::onboardingTitle));
    // Titled and closable: no controls to resize or minimise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(Symbols::appIcon());
    setAutoFillBackground(true);
    QPalette own = palette();
    own.setColor(QPalette::Window, colours_.snow);
    own.setColor(QPalette::WindowText, colours_.ink);
    setPalette(own);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 28);
    layout_->setSpacing(8);
    // The dots are added first and each screen is inserted at index 0, so the content sits above
    // the dots.
    dots_ = new StepDots(screenCount(backend_.isInstalled()), step_, colours_);
    layout_->addWidget(dots_, 0, Qt::AlignHCenter);

    pollTimer_.setInterval(1000);
    connect(&pollTimer_, &QTimer::timeout, this, &OnboardingView::pollTrust);
    // A backend change can alter what the access screen reports, so only that screen is rebuilt,
    // without a fade.
    connect(&backend_, &TrayBackend::stateChanged, this, [this] {
        if (screen_ == OnboardingScreen::accessibility)
            showScreen(false);
    });
    showScreen(false);
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::setStep(int step)
{
    // The dots get the screen count again, since whether the program is installed is read afresh
    // on each step.
    step_ = step;
    showScreen(false);
    dots_->setState(screenCount(backend_.isInstalled()), step_);
}

QWidget* OnboardingView::buildScreen(OnboardingScreen screen)
{
    switch (screen) {
    case OnboardingScreen::moveToApplications: return moveToApplicationsStep();
    case OnboardingScreen::welcome: return welcomeStep();
    case OnboardingScreen::accessibility: return accessibilityStep();
    case OnboardingScreen::done: break;
    }
    return doneStep();
}

void OnboardingView::showScreen(bool animate)
{
    // Polling runs only while the access screen is shown; any other screen stops the timer.
    screen_ = screenFor(step_, backend_.isInstalled());
    if (screen_ == OnboardingScreen::accessibility) {
        if (!pollTimer_.isActive())
            startPolling();
    } else {
        pollTimer_.stop();
    }
    // note_ belongs to the screen being replaced; the builders of the install and summary screens
    // set it anew.
    note_ = nullptr;
    QWidget* next = buildScreen(screen_);
    if (content_) {
        // replaceWidget returns the old layout item, which is deleted. The old screen itself is
        // only hidden and deleted later, as this often runs from a click on one of its own
        // buttons.
        delete layout_->replaceWidget(content_, next);
        content_->hide();
        content_->deleteLater();
    } else {
        layout_->insertWidget(0, next, 1);
    }
    content_ = next;
    next->setVisible(true);
    // The keyboard goes on where the mouse would: Enter or Space presses the
    // screen's button.
    if (auto* primary = next->findChild<QPushButton*>(QStringLiteral("primary")))
        primary->setFocus();
    // The opacity effect is owned by the new screen and the animation by the effect, so both go
    // with the screen if it is replaced mid-fade.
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

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, else the screen's own.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && content_) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // A focused button outside the screen, or none at all, falls back to the screen's primary
        // button. A hidden or disabled button lets the key through to the default handling.
        if (!focused || !content_->isAncestorOf(focused))
            focused = content_->findChild<QPushButton*>(QStringLiteral("primary"));
        if (focused && focused->isVisible() && focused->isEnabled()) {
            focused->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::startPolling()
{
    pollTimer_.start();
}

// On X11 the keyboard access of the display; on Wayland, whether the
// shortcut, the clipboard and the paste all work, as the desktop allows.
bool OnboardingView::readAccess()
{
    // On X11 only the trust flag counts; on Wayland the three pieces are stored in readiness_ for
    // the access screen to show.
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
    // Nothing is rebuilt while the grant and every piece's state and text are unchanged, so the
    // one-second poll does not rebuild the screen on each tick.
    if (granted == accessibilityGranted_ && same(before.trigger, readiness_.trigger)
        && same(before.clipboard, readiness_.clipboard) && same(before.paste, readiness_.paste))
        return;
    const bool changed = granted != accessibilityGranted_;
    accessibilityGranted_ = granted;
    // A change of grant fades the new screen in; a change only in a piece's text rebuilds the
    // screen without a fade.
    showScreen(changed);
}

void OnboardingView::relaunchFromApplications()
{
    if (backend_.relaunchInstalled()) {
        // The quit is queued so the click handler that called this returns before the event loop
        // stops.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    // note_ here is the install screen's note, since that is the only screen with this button; the
    // text names the installed program that could not be started.
    note_->setText(Texts::tr(Texts::noInstalledCopy).arg(QString::fromStdString(backend_.installedProgram())));
    note_->show();
    fitToContent();
}

void OnboardingView::finish()
{
    // The flag is saved first. If saving fails, the guide stays open with a note naming the
    // settings location, and start at login is left alone.
    if (!backend_.settings().setValue(Settings::hasCompletedOnboarding, true)) {
        note_->setText(Texts::tr(Texts::cannotSaveSettings).arg(QString::fromStdString(backend_.settingsLocation())));
        note_->show();
        fitToContent();
        return;
    }
    std::string error;
    backend_.setStartsAtLogin(true, error);
    // Closes the first visible top-level window whose title is the guide's.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == Texts::tr(Texts::onboardingTitle) && window->isVisible()) {
            window->close();
            break;
        }
    }
}

// The height the layout needs with that screen in it, at the given width:
// the screen takes the shown one's place for the measurement.
int OnboardingView::screenHeight(OnboardingScreen screen, int width)
{
    // Building a screen may set note_, so it is saved and restored to keep pointing at the shown
    // screen's note.
    QLabel* const note = note_;
    QWidget* probe = buildScreen(screen);
    note_ = note;
    // The probe is never shown on screen while it stands in the layout.
    probe->setAttribute(Qt::WA_DontShowOnScreen);
    QWidget* shown = content_;
    if (shown)
        delete layout_->replaceWidget(shown, probe);
    else
        layout_->insertWidget(0, probe, 1);
    layout_->invalidate();
    layout_->activate();
    // Word-wrapped labels make the height depend on the width, so heightForWidth is used when the
    // layout offers it.
    const int height = layout_->hasHeightForWidth() ? layout_->heightForWidth(width) : layout_->sizeHint().height();
    // The shown screen goes back in its place, and the probe is freed before the layout is
    // recomputed.
    if (shown)
        delete layout_->replaceWidget(probe, shown);
    else
        layout_->removeWidget(probe);
    delete probe;
    layout_->invalidate();
    return height;
}

void OnboardingView::fitToContent()
{
    const int width = Look::scaled(fixedWidth, font());
    // Measured once per window; screensHeight_ stays above zero afterwards.
    if (screensHeight_ == 0) {
        // Every screen as tall as the tallest, so that the window keeps its
        // place and size from screen to screen.
        const bool installed = backend_.isInstalled();
        const bool granted = accessibilityGranted_;
        for (int step = 0; step < screenCount(installed); ++step) {
            const OnboardingScreen screen = screenFor(step, installed);
            // The access screen is measured both granted and not, since the two differ.
            // accessibilityGranted_ is switched for each measurement because accessibilityStep
            // reads it, and restored afterwards. Example: when installed, three screens give six
            // measurements.
            for (const bool state : {false, true}) {
                accessibilityGranted_ = screen == OnboardingScreen::accessibility ? state : granted;
                screensHeight_ = std::max(screensHeight_, screenHeight(screen, width));
            }
        }
        accessibilityGranted_ = granted;
    }
    layout_->invalidate();
    layout_->activate();
    const int needed = layout_->hasHeightForWidth() ? layout_->heightForWidth(width) : sizeHint().height();
    // The window takes the larger of this screen's need and the tallest screen. Example: growing
    // from 500 to 540 moves the window up by 20, never above y 0.
    const int height = std::max(needed, screensHeight_);
    // A screen that needs more room (a note shown) grows the window evenly
    // up and down, so that it stays centred where it was.
    if (isVisible() && height > this->height())
        move(x(), std::max(0, y() - (height - this->height()) / 2));
    // The width is the designed width scaled with the font; fixing the height as well keeps the
    // user from resizing the window.
    setFixedSize(width, height);
}

QString OnboardingView::shortcut() const { return ShortcutKeys::triggerText(backend_.settings()); }

// The label's colour goes through the WindowText palette role, with size and weight taken from the
// default font.
QLabel* OnboardingView::text(const QString& content, const QColor& color, qreal scale, QFont::Weight weight)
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

QLabel* OnboardingView::symbol(const char* name, int size, const QColor& color)
{
    auto* label = new QLabel;
    // Drawn at the application's device pixel ratio so the symbol is sharp on high-density
    // screens.
    label->setPixmap(Symbols::pixmap(name, size, color, qApp->devicePixelRatio()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* OnboardingView::primaryButton(const QString& title)
{
    auto* button = new GuideButton(title, true, colours_);
    // The object name marks the screen's main button, which showScreen focuses and Enter presses.
    button->setObjectName(QStringLiteral("primary"));
    return button;
}

QPushButton* OnboardingView::footnoteButton(const char* label)
{
    return new GuideButton(Texts::tr(label), false, colours_);
}

// A numbered line of the summary: the number in a small teal circle.
QWidget* OnboardingView::stepRow(const char* number, const QString& content)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* digit = text(QString::fromUtf8(number), colours_.teal, captionScale, QFont::DemiBold);
    digit->setAlignment(Qt::AlignCenter);
    // At least 20 pixels; a radius of half the size turns the square into a circle. Example: a
    // font 18 high gives 22 by 22 with radius 11.
    const int size = std::max(20, digit->fontMetrics().height() + 4);
    digit->setFixedSize(size, size);
    digit->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(withAlpha(colours_.teal, 0.12).name(QColor::HexArgb))
                             .arg(size / 2));
    layout->addWidget(digit, 0, Qt::AlignTop);
    layout->addWidget(text(content, colours_.grey, subheadlineScale), 1);
    return row;
}

QWidget* OnboardingView::moveToApplicationsStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    column->addStretch();
    const auto captioned = [this](QLabel* picture, const QString& caption) {
        auto* captionedBox = new QWidget;
        auto* inner = new QVBoxLayout(captionedBox);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(4);
        inner->addWidget(picture, 0, Qt::AlignHCenter);
        inner->addWidget(text(caption, colours_.grey, captionScale), 0, Qt::AlignHCenter);
        return captionedBox;
    };
    auto* illustration = new QHBoxLayout;
    illustration->setSpacing(4);
    illustration->addStretch();
    illustration->addWidget(captioned(symbol(Symbols::clipboard, 30, colours_.teal), QString::fromUtf8(Texts::appName)));
    illustration->addSpacing(10);
    // The dots fade in toward the arrow and out after it, between the program and the install
    // directory.
    for (const qreal opacity : {0.3, 0.55, 0.8})
        illustration->addWidget(dot(opacity, colours_.camel), 0, Qt::AlignVCenter);
    illustration->addWidget(symbol(Symbols::arrowRight, 13, colours_.camel), 0, Qt::AlignVCenter);
    for (const qreal opacity : {0.75, 0.55, 0.35})
        illustration->addWidget(dot(opacity, colours_.camel), 0, Qt::AlignVCenter);
    illustration->addSpacing(10);
    illustration->addWidget(captioned(symbol(Symbols::folder, 30, colours_.grey),
                                      QString::fromUtf8(AppInfo::installBinDirectory().data())));
    illustration->addStretch();
    column->addLayout(illustration);
    column->addWidget(centred(text(Texts::tr(Texts::installTitle), colours_.ink, titleScale, QFont::DemiBold)));
    // The command stays on one line.
    QString install = Texts::tr(Texts::installText).toHtmlEscaped();
    // The translated text is escaped before the span is added, so only this markup is read as rich
    // text.
    install.replace(QStringLiteral("cmake --install"), QStringLiteral("<span style=\"white-space: nowrap\">cmake --install</span>"));
    QLabel* explanation = centred(text(install, colours_.grey));
    explanation->setTextFormat(Qt::RichText);
    column->addWidget(explanation);
    QPushButton* relaunch = primaryButton(Texts::tr(Texts::installedRelaunch));
    connect(relaunch, &QPushButton::clicked, this, &OnboardingView::relaunchFromApplications);
    addCentred(column, relaunch);
    note_ = centred(text(QString(), Look::errorColour(palette()), captionScale));
    note_->hide();
    column->addWidget(note_);
    QPushButton* skip = footnoteButton(Texts::skip);
    // Skip leads to the welcome screen in both cases: step 0 when installed, step 1 when not.
    connect(skip, &QPushButton::clicked, this, [this] { setStep(backend_.isInstalled() ? 0 : 1); });
    addCentred(column, skip);
    column->addStretch();
    return box;
}

QWidget* OnboardingView::welcomeStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    column->addStretch();
    addCentred(column, new MenuBarVisual(colours_));
    column->addSpacing(6);
    column->addWidget(centred(text(Texts::tr(Texts::welcomeTitle), colours_.ink, title2Scale, QFont::DemiBold)));
    const char* explanation = backend_.hasSystemTray() ? Texts::welcomeText : Texts::welcomeTextWithoutTray;
    column->addWidget(centred(text(Texts::tr(explanation).arg(shortcut()), colours_.grey)));
    QPushButton* next = primaryButton(Texts::tr(Texts::getStarted));
    // On to the access screen: step 1 when installed, step 2 when not.
    connect(next, &QPushButton::clicked, this, [this] { setStep(backend_.isInstalled() ? 1 : 2); });
    addCentred(column, next);
    column->addStretch();
    return box;
}

// The help for what keeps the shortcut from working, in the words of what
// the screen shows.
QString OnboardingView::helpText()
{
    if (backend_.isWaylandSession()) {
        QString help = Texts::tr(Texts::helpWaylandOnly).arg(shortcut());
        // On Wayland the base help is followed by one sentence each for the trigger and the paste
        // when they do not work; the clipboard piece adds none.
        if (!readiness_.trigger.works)
            help += QLatin1Char(' ') + Texts::tr(Texts::helpWaylandTrigger).arg(shortcut());
        if (!readiness_.paste.works)
            help += QLatin1Char(' ') + Texts::tr(Texts::helpWaylandPaste).arg(shortcut());
        return help;
    }
    switch (backend_.trustGap()) {
    case TrayBackend::TrustGap::noDisplay: return Texts::tr(Texts::helpNoDisplay);
    case TrayBackend::TrustGap::waylandOnly: return Texts::tr(Texts::helpWaylandOnly).arg(shortcut());
    case TrayBackend::TrustGap::none:
    // No gap and a missing XTest both fall through to the XTest help.
    case TrayBackend::TrustGap::noXTest: break;
    }
    return Texts::tr(Texts::helpNoXTest);
}

QWidget* OnboardingView::accessibilityStep()
{
    // Read once per build; a change of grant arrives through pollTrust, which rebuilds the screen.
    const bool granted = accessibilityGranted_;
    const bool wayland = backend_.isWaylandSession();
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    column->addStretch();
    addCentred(column, symbol(granted ? Symbols::shieldCheck : Symbols::shieldHalf, 48, colours_.teal));
    // On X11 nothing is asked for: the screen says what it checked.
    const char* title = wayland ? (granted ? Texts::authorizedTitle : Texts::permissionTitle)
                                : (granted ? Texts::displayAccessTitle : Texts::displayAccessMissingTitle);
    column->addWidget(centred(text(Texts::tr(title), colours_.ink, title2Scale, QFont::DemiBold)));
    column->addWidget(centred(text(wayland ? Texts::tr(Texts::waylandPermissionText) : Texts::tr(Texts::permissionText).arg(shortcut()),
                                   colours_.grey)));
    if (wayland) {
        // One row for each piece: a mark, its name, and what works or is missing.
        auto* pieces = new QVBoxLayout;
        pieces->setSpacing(6);
        pieces->setContentsMargins(24, 0, 24, 0);
        // The rows point into readiness_, which readAccess refreshes before each rebuild.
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
                                  piece->works ? colours_.teal : colours_.camel),
                           0, Qt::AlignTop);
            // The piece's text is escaped, since the line is rich text for the bold name.
            QLabel* line = text(QStringLiteral("<b>%1</b>: %2").arg(Texts::tr(name), Texts::fromCore(piece->text).toHtmlEscaped()),
                                colours_.ink);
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
        // With access, the problem shown is the trigger problem; without it, the reason access is
        // missing. An empty text adds no line.
        if (!problem.empty())
            column->addWidget(centred(text(Texts::fromCore(problem), colours_.ink)));
    }
    // Offered only when the desktop gives a set-up label. The outcome of the attempt appears below
    // the button, and the window grows to fit it.
    if (!granted && wayland && !readiness_.setUpLabel.empty()) {
        // The desktop lets us set up what is missing from here.
        QPushButton* setUp = primaryButton(Texts::fromCore(readiness_.setUpLabel));
        QLabel* outcome = centred(text(QString(), colours_.grey, captionScale));
        outcome->hide();
        connect(setUp, &QPushButton::clicked, this, [this, outcome] {
            outcome->setText(Texts::fromCore(backend_.setUpMissing()));
            outcome->show();
            fitToContent();
        });
        addCentred(column, setUp);
        column->addWidget(outcome);
        column->addWidget(centred(text(Texts::tr(Texts::updatesAutomatically), colours_.grey, captionScale)));
    } else if (!granted) {
        QPushButton* help = primaryButton(Texts::tr(Texts::openHelp));
        connect(help, &QPushButton::clicked, this, [this] {
            // A non-modal message box that is freed when closed.
            auto* box = new QMessageBox(QMessageBox::Information, Texts::tr(Texts::helpTitle), helpText(), QMessageBox::Close, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        });
        addCentred(column, help);
        column->addWidget(centred(text(Texts::tr(Texts::updatesAutomatically), colours_.grey, captionScale)));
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
                                 .arg(withAlpha(colours_.teal, 0.10).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(6);
        const int size = QFontMetrics(badge->font()).height();
        row->addWidget(symbol(Symbols::checkCircle, size, colours_.teal), 0, Qt::AlignTop);
        QLabel* checked = text(Texts::tr(wayland ? Texts::accessGranted : Texts::displayAccessChecked), colours_.teal,
                               subheadlineScale, QFont::Medium);
        // A longer text wraps inside the badge, which then spans the column.
        const int room = Look::scaled(fixedWidth, font()) - 2 * 40 - 2 * 16 - 6 - size;
        // The room for the text on one line is the scaled width less the screen margins of 40, the
        // badge margins of 16, the spacing of 6 and the icon. Example: a width of 380 and an icon
        // 17 high leave 380 − 80 − 32 − 6 − 17 = 245.
        if (checked->sizeHint().width() > room) {
            checked->setWordWrap(true);
            row->addWidget(checked, 1);
            column->addWidget(badge);
        } else {
            row->addWidget(checked, 1);
            addCentred(column, badge);
        }
        QPushButton* next = primaryButton(Texts::tr(Texts::continueButton));
        // Polling stops before leaving; the summary is step 2 when installed, step 3 when not.
        connect(next, &QPushButton::clicked, this, [this] {
            pollTimer_.stop();
            setStep(backend_.isInstalled() ? 2 : 3);
        });
        addCentred(column, next);
    }
    column->addStretch();
    return box;
}

QWidget* OnboardingView::doneStep()
{
    QVBoxLayout* column;
    QWidget* box = screenBox(column);
    column->addStretch();
    addCentred(column, symbol(Symbols::checkCircle, 48, colours_.teal));
    column->addWidget(centred(text(Texts::tr(Texts::doneTitle), colours_.ink, title2Scale, QFont::DemiBold)));
    auto* steps = new QWidget;
    auto* rows = new QVBoxLayout(steps);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(stepRow("1", Texts::tr(Texts::doneStep1)));
    rows->addWidget(stepRow("2", Texts::tr(Texts::doneStep2).arg(shortcut())));
    rows->addWidget(stepRow("3", Texts::tr(backend_.hasSystemTray() ? Texts::doneStep3 : Texts::doneStep3WithoutTray)));
    addCentred(column, steps);
    // The note reports a settings save that failed in finish.
    note_ = centred(text(QString(), Look::errorColour(palette()), captionScale));
    note_->hide();
    column->addWidget(note_);
    QPushButton* start = primaryButton(Texts::tr(Texts::startUsing));
    connect(start, &QPushButton::clicked, this, &OnboardingView::finish);
    addCentred(column, start);
    column->addStretch();
    return box;
}

} // namespace lumeno
