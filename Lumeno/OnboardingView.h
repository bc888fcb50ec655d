// The first-run guide, in the window "Welcome to Lumeno": install (when this
// program does not run from the install location), welcome, keyboard access
// (polled once a second while its screen is shown), and a closing summary.
// Finishing records that the guide was completed and turns starting at login
// on. A new window starts again at the first screen.
#pragma once

#include "Lumeno/TrayBackend.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumeno {

// The guide's own colours, in a light and a dark variant; the guide takes
// the one that matches the desktop's colour scheme.
struct GuideColours {
    QColor teal, camel, platinum, snow, grey, ink;
    QColor onTeal;  // text on a teal button
    static GuideColours forPalette(const QPalette& palette);
};
inline constexpr GuideColours lightGuideColours{
    {19, 139, 117}, {184, 138, 81}, {240, 243, 242}, {250, 251, 251}, {107, 125, 120}, {27, 42, 38}, {255, 255, 255}};
inline constexpr GuideColours darkGuideColours{
    {60, 196, 163}, {217, 174, 120}, {52, 66, 62}, {24, 33, 31}, {159, 177, 172}, {230, 238, 235}, {15, 26, 23}};

enum class OnboardingScreen { moveToApplications, welcome, accessibility, done };

// The screen a step shows: the install screen comes first only while the
// program is not installed, and every step past the last shows the summary.
OnboardingScreen screenFor(int step, bool installed);
int screenCount(bool installed);

class StepDots;

class OnboardingView : public QWidget {
public:
    // The width with the reference font; it grows with the desktop's font.
    static constexpr int fixedWidth = 480;

    explicit OnboardingView(TrayBackend& backend, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return step_; }
    OnboardingScreen screen() const { return screen_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool isPolling() const { return pollTimer_.isActive(); }

    // Starts the one-second trust polling of the keyboard access screen.
    void startPolling();
    const GuideColours& colours() const { return colours_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setStep(int step);
    void showScreen(bool animate);
    bool readAccess();
    void pollTrust();
    void relaunchFromApplications();
    void finish();
    void fitToContent();
    int screenHeight(OnboardingScreen screen, int width);
    QString shortcut() const;
    QString helpText();

    QLabel* text(const QString& content, const QColor& color, qreal scale = 1.0, QFont::Weight weight = QFont::Normal);
    QLabel* symbol(const char* name, int size, const QColor& color);
    QPushButton* primaryButton(const QString& title);
    QPushButton* footnoteButton(const char* label);
    QWidget* stepRow(const char* number, const QString& content);
    QWidget* buildScreen(OnboardingScreen screen);
    QWidget* moveToApplicationsStep();
    QWidget* welcomeStep();
    QWidget* accessibilityStep();
    QWidget* doneStep();

    TrayBackend& backend_;
    GuideColours colours_;
    int step_ = 0;
    // The height of the tallest screen, which every screen keeps, so that the
    // window stays in its place from screen to screen.
    int screensHeight_ = 0;
    OnboardingScreen screen_ = OnboardingScreen::welcome;
    TrayBackend::Readiness readiness_;  // on Wayland, as last read
    bool accessibilityGranted_;
    QTimer pollTimer_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    StepDots* dots_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace lumeno
