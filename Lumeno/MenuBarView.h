// The application's menu: the system tray icon's menu, and where the desktop
// has no tray, a small window "Lumeno" holding the same entries. From it the
// user transforms the clipboard by hand and reads the outcome in its status
// line, puts the original clipboard back, opens the windows, and quits.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;

namespace lumeno {

class TrayBackend;

class MenuBarView : public QObject {
    Q_OBJECT
public:
    // Window identifiers for openWindowRequested.
    static inline const QString settingsWindow = QStringLiteral("settings-window");
    static inline const QString aboutWindow = QStringLiteral("about-window");

    explicit MenuBarView(TrayBackend& backend, QObject* parent = nullptr);
    ~MenuBarView() override;

    QMenu* menu() const { return menu_.get(); }
    // The status line: "Ready" after launch, then the outcome of the last
    // transform or undo from the menu, or of a press of the trigger that was
    // not carried out.
    const QString& statusText() const { return statusText_; }
    // The window with the menu's entries, created on first use and raised.
    QWidget* showWindow();
    QWidget* window() const { return window_; }

Q_SIGNALS:
    void openWindowRequested(const QString& identifier);

private:
    void performTransform();
    void restoreOriginal();
    void setStatusText(const QString& text);
    void refreshState();
    void pasteWhenFocusLeaves();
    void tryPaste();

    TrayBackend& backend_;
    std::unique_ptr<QMenu> menu_;
    QAction* transform_ = nullptr;
    QAction* status_ = nullptr;
    QAction* problem_ = nullptr;
    QAction* restore_ = nullptr;
    QString statusText_;
    QPointer<QWidget> window_;
    // The paste after a menu transform waits until focus has left our menu
    // and windows, for a bounded time.
    QTimer pasteTimer_;
    QElapsedTimer pasteWait_;
    int settingsObserver_ = 0;
};

} // namespace lumeno
