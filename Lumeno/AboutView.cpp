/*
 * Builds the about window as a fixed-size column: a centred header with the app name, version
 * string and tagline, a separator, then a scroll area holding one block per changelog entry. Each
 * block has a bold version, a grey date at the right edge and a bulleted list of features. Sizes
 * grow with the desktop font through Look::scaled, and Escape or Ctrl+W closes the window.
 * releaseDate puts the English date of the notes into the user's locale only when a translated
 * date format exists.
 */
#include "Lumeno/AboutView.h"

#include "LumenoCore/app/AppInfo.h"
#include "Lumeno/Look.h"
#include "Lumeno/Symbols.h"
#include "Lumeno/Texts.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumeno {

namespace {

// Makes an unparented label whose point size is the default font's times scale (0.85 gives a
// caption). Secondary text takes the palette's placeholder role rather than a fixed grey, so it
// follows light and dark schemes.
QLabel* label(const QString& text, qreal scale = 1.0, bool semibold = false, bool secondary = false)
{
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    l->setFont(font);
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

constexpr qreal caption = 0.85;

QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The release date in the user's language: the notes give it in English
// ("April 16, 2026"); other languages write it their way.
QString AboutView::releaseDate(const std::string& date)
{
    const QString english = QString::fromStdString(date);
    // The C locale parses the English month name whatever the user's locale is; text that does not
    // match the pattern gives an invalid date.
    const QDate day = QLocale::c().toDate(english, QStringLiteral("MMMM d, yyyy"));
    const QString format = Texts::tr(Texts::releaseDateFormat);
    // When translating the format key returns the key itself, no language supplies a format, so
    // the English text is kept; an unparsable date is also kept as given.
    if (!day.isValid() || format == QLatin1String(Texts::releaseDateFormat))
        return english;
    return QLocale().toString(day, format);
}

namespace {

QWidget* releaseNotes(const ChangelogEntry& entry)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* title = new QHBoxLayout;
    // The title row has the version after a letter v on the left, and the stretch pushes the date
    // to the right edge.
    title->addWidget(label(QLatin1Char('v') + QString::fromStdString(entry.version), 1.0, true));
    title->addStretch();
    title->addWidget(label(AboutView::releaseDate(entry.date), caption, false, true));
    column->addLayout(title);
    auto* features = new QVBoxLayout;
    features->setSpacing(3);
    for (const std::string& feature : entry.features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(label(QStringLiteral("\u2022"), 1.0, false, true));
        QLabel* text = label(Texts::fromCore(feature), caption);
        text->setWordWrap(true);
        // Stretch 1 lets the wrapped feature text take the rest of the row's width beside the
        // bullet.
        row->addWidget(text, 1);
        features->addLayout(row);
    }
    column->addLayout(features);
    return box;
}

} // namespace

AboutView::AboutView(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(Texts::tr(Texts::aboutTitle));
    Look::closeOnEscape(this);
    // Titled and closable: no controls to resize or minimise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowIcon(Symbols::appIcon());
    // Example: at a 12 point font the frame is 456 by 540, while any smaller font keeps 380 by
    // 450, since the scale never drops below 1.
    setFixedSize(Look::scaled(fixedWidth, font()), Look::scaled(fixedHeight, font()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    for (QLabel* line : {label(QString::fromUtf8(Texts::appName), 1.6, true),
                         label(QString::fromStdString(AppInfo::versionString()), caption, false, true),
                         label(Texts::tr(Texts::tagline), caption, false, true)}) {
        line->setAlignment(Qt::AlignHCenter);
        // A larger font wraps the line rather than cutting it.
        line->setWordWrap(true);
        header->addWidget(line);
    }
    column->addLayout(header);
    column->addWidget(separator());

    auto* notes = new QVBoxLayout;
    notes->setSpacing(12);
    notes->addWidget(label(Texts::tr(Texts::whatsNew), 1.0, true));
    auto* list = new QWidget;
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 4, 4, 4);
    entries->setSpacing(16);
    const std::vector<ChangelogEntry>& changelog = AppInfo::changelog();
    for (const ChangelogEntry& entry : changelog) {
        entries->addWidget(releaseNotes(entry));
        if (entry != changelog.back())
            entries->addWidget(separator());
    }
    entries->addStretch();
    // The list is resizable inside the scroll area, so it follows the area's width and no
    // horizontal bar is needed; the trailing stretch keeps short notes at the top.
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Both backgrounds stay unfilled, so the notes are drawn on the window's own background.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    notes->addWidget(scroll, 1);
    column->addLayout(notes, 1);
}

} // namespace lumeno
