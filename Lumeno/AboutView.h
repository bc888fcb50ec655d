// The about window: the name, the version and build, a one-line description,
// and the release notes in a scroll area, in a fixed 380 by 450 frame.
#pragma once

#include <QWidget>

namespace lumeno {

class AboutView : public QWidget {
public:
    static constexpr int fixedWidth = 380;
    static constexpr int fixedHeight = 450;

    explicit AboutView(QWidget* parent = nullptr);
};

} // namespace lumeno
