// The settings window: the trigger mode, the em-dash option, starting at
// login, notifications and the applications the shortcut leaves alone. Every
// control writes straight to the settings store and shows what the store
// holds, also after a change made elsewhere while the window is open.
#pragma once

#include "LumenoCore/Platform.h"
#include "Lumeno/TrayBackend.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace lumeno {

class TrayBackend;

class SettingsView : public QWidget {
public:
    // The width with the reference font; it grows with the desktop's font.
    static constexpr int fixedWidth = 280;

    explicit SettingsView(TrayBackend& backend, QWidget* parent = nullptr);
    ~SettingsView() override;

    bool isRecordingShortcut() const { return recording_; }
    bool isPickingWindow() const { return picking_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    bool write(std::string_view key, const platform::SettingValue& value);
    void setStartAtLogin(bool on);
    void writeExcluded(const std::vector<std::string>& classes);
    void removeExcluded();
    void pickWindowToExclude();
    void chooseRunningApplication();
    void addExcluded(const std::vector<std::string>& classes);
    void showPickNote(const QString& note);
    void showExcluded(const QString& name);
    void startRecording();
    void stopRecording(const QString& note);
    void showError(const QString& error);
    void fitToContent();

    TrayBackend& backend_;
    int observer_ = 0;
    QAbstractButton* specialRow_ = nullptr;
    QPushButton* changeShortcut_ = nullptr;
    QLabel* shortcutNote_ = nullptr;
    bool recording_ = false;
    bool picking_ = false;
    QAbstractButton* overrideRow_ = nullptr;
    QAbstractButton* emDash_ = nullptr;
    QAbstractButton* startAtLogin_ = nullptr;
    QAbstractButton* notifications_ = nullptr;
    QListWidget* excluded_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* pickNote_ = nullptr;
    QLabel* error_ = nullptr;
    QString writeError_;
};

} // namespace lumeno
