// The about window: the name, the version and build, a one-line description,
// and the release notes in a scroll area, in a fixed frame of 380 by 450 (larger with a larger font).
#pragma once

#include <QString>
#include <QWidget>

#include <string>

namespace lumeno {

class AboutView : public QWidget {
public:
    // The frame with the reference font; it grows with the desktop's font.
    static constexpr int fixedWidth = 380;
    static constexpr int fixedHeight = 450;

    explicit AboutView(QWidget* parent = nullptr);

    // A release date of the notes ("April 16, 2026") in the user's language.
    static QString releaseDate(const std::string& date);
};

} // namespace lumeno
