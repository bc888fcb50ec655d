// The first-run guide, in the window "Welcome to Lumeno": install (when this
// program does not run from the install location), welcome, keyboard access
// (polled once a second while its screen is shown), and a closing summary.
// Finishing records that the guide was completed and turns starting at login
// on. A new window starts again at the first screen.
#pragma once

#include "TrayBackend.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumeno {


// The guide's own colours.
inline constexpr QColor paletteTeal{19, 139, 117};
inline constexpr QColor paletteCamel{184, 138, 81};
inline constexpr QColor palettePlatinum{240, 243, 242};
inline constexpr QColor paletteSnow{250, 251, 251};
inline constexpr QColor paletteGrey{107, 125, 120};
inline constexpr QColor paletteInk{27, 42, 38};

enum class OnboardingScreen { moveToApplications, welcome, accessibility, done };

// The screen a step shows: the install screen comes first only while the
// program is not installed, and every step past the last shows the summary.
OnboardingScreen screenFor(int step, bool installed);
int screenCount(bool installed);

class StepDots;

class OnboardingView : public QWidget {
public:
    static constexpr int fixedWidth = 480;

    explicit OnboardingView(TrayBackend& backend, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int step() const { return step_; }
    OnboardingScreen screen() const { return screen_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool isPolling() const { return pollTimer_.isActive(); }

    // Starts the one-second trust polling of the keyboard access screen.
    void startPolling();

private:
    void setStep(int step);
    void showScreen(bool animate);
    bool readAccess();
    void pollTrust();
    void relaunchFromApplications();
    void finish();
    void fitToContent();

    QPushButton* footnoteButton(const char* label);
    QWidget* moveToApplicationsStep();
    QWidget* welcomeStep();
    QWidget* accessibilityStep();
    QWidget* doneStep();

    TrayBackend& backend_;
    int step_ = 0;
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
