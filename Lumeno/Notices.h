// In-process notices by name, posted by the views and observed by the
// application delegate; the views need not know who acts on them.
#pragma once

#include <QObject>
#include <QString>

namespace lumeno {

class Notices : public QObject {
    Q_OBJECT
public:
    // Asks the delegate to open the onboarding window, or raise the open one.
    static inline const QString showOnboarding = QStringLiteral("LumenoShowOnboarding");

    static Notices& center();
    void post(const QString& name) { Q_EMIT posted(name); }

Q_SIGNALS:
    void posted(const QString& name);
};

} // namespace lumeno
