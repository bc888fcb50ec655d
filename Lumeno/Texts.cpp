/*
 * Translates sentences that arrive already filled in from the core library. Each English source in
 * coreTexts becomes an anchored regular expression with one lazy capture per placeholder. fromCore
 * finds the first pattern the sentence matches, translates that source and puts the captured
 * values back in. A sentence that matches nothing comes back unchanged. Until installTranslations
 * has run, tr finds no translation and gives back the English.
 */
#include "Lumeno/Texts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <vector>

namespace lumeno::Texts {

namespace {

// The sentences the rest of Lumeno gives the windows, with "%1", "%2" where a
// value stands (a count, a name, a path). Only their English is known here;
// a translation carries them like every other text.
constexpr const char* coreTexts[] = {
    // The status line: the menu's transform, undo, and presses of the trigger.
    QT_TRANSLATE_NOOP("Lumeno", "Transformed (%1 lines, text)"),
    QT_TRANSLATE_NOOP("Lumeno", "Transformed (%1 lines, HTML)"),
    QT_TRANSLATE_NOOP("Lumeno", "Clipboard empty"),
    QT_TRANSLATE_NOOP("Lumeno", "A transform is still running"),
    QT_TRANSLATE_NOOP("Lumeno", "Abandoned: the transform took too long"),
    QT_TRANSLATE_NOOP("Lumeno", "Failed: the conversion stopped"),
    QT_TRANSLATE_NOOP("Lumeno", "Dropped: the clipboard changed meanwhile"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: the clipboard could not be written"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: a transform is still running"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: %1 is excluded"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: clipboard larger than %1"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: the clipboard's owner did not answer"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: the display is gone"),
    QT_TRANSLATE_NOOP("Lumeno", "Not transformed: the clipboard holds a password"),
    QT_TRANSLATE_NOOP("Lumeno", "Already transformed"),
    QT_TRANSLATE_NOOP("Lumeno", "Nothing to restore"),
    QT_TRANSLATE_NOOP("Lumeno", "Not restored: the clipboard changed since"),
    QT_TRANSLATE_NOOP("Lumeno", "Not restored: the clipboard could not be written"),
    QT_TRANSLATE_NOOP("Lumeno", "Restored the original clipboard"),
    QT_TRANSLATE_NOOP("Lumeno", "Not pasted: press Ctrl+V to paste"),
    // Why the shortcut does not work.
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno is waiting for access to the keyboard."),
    QT_TRANSLATE_NOOP("Lumeno", "Another program uses %1 as a shortcut; Lumeno takes it as soon as it is free."),
    QT_TRANSLATE_NOOP("Lumeno", "The key of %1 is not on this keyboard; choose another shortcut."),
    QT_TRANSLATE_NOOP("Lumeno", "The shortcut %1 could not be registered."),
    QT_TRANSLATE_NOOP("Lumeno", "The X server offers no XTEST extension, so Lumeno cannot paste for you."),
    QT_TRANSLATE_NOOP("Lumeno", "No X11 display is reachable: DISPLAY is not set."),
    QT_TRANSLATE_NOOP("Lumeno", "The X11 display \"%1\" cannot be reached."),
    QT_TRANSLATE_NOOP("Lumeno", "Override mode needs to hold back every Control+V on its way to the focused "
                                "application, which Wayland lets no program do; use the special shortcut "
                                "(Control+Shift+V) on this desktop."),
    // What works on this desktop.
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno watches for the shortcut."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno reads and writes the clipboard."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno pastes for you."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno takes %1 itself."),
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop passes %1 to Lumeno."),
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop runs Lumeno on %1."),
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop needs a shortcut of its own that runs Lumeno on %1."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno can read and write the clipboard."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno cannot reach the clipboard on this desktop."),
    QT_TRANSLATE_NOOP("Lumeno", "Lumeno can paste into X11 applications; elsewhere press Control+V yourself."),
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop asks you once per login to let Lumeno paste."),
    QT_TRANSLATE_NOOP("Lumeno", "Your desktop lets no program paste: after the shortcut, press Control+V yourself."),
    QT_TRANSLATE_NOOP("Lumeno", "Add the Shortcut"),
    QT_TRANSLATE_NOOP("Lumeno", "Allow Pasting"),
    QT_TRANSLATE_NOOP("Lumeno", "Add the Shortcut and Allow Pasting"),
    QT_TRANSLATE_NOOP("Lumeno", "Approve the request your desktop shows to let Lumeno paste."),
    QT_TRANSLATE_NOOP("Lumeno", "Everything Lumeno needs works on this desktop."),
    // The release notes.
    QT_TRANSLATE_NOOP("Lumeno", "Blockquote handling in HTML conversion"),
    QT_TRANSLATE_NOOP("Lumeno", "Em-dash replacement option"),
    QT_TRANSLATE_NOOP("Lumeno", "Initial release"),
    QT_TRANSLATE_NOOP("Lumeno", "HTML-to-Markdown conversion for web copies"),
    QT_TRANSLATE_NOOP("Lumeno", "Terminal text transformation pipeline"),
    QT_TRANSLATE_NOOP("Lumeno", "Global Ctrl+Shift+V hotkey"),
    // Starting at login.
    QT_TRANSLATE_NOOP("Lumeno", "Cannot create the folder %1: %2."),
    QT_TRANSLATE_NOOP("Lumeno", "Cannot write in %1: %2."),
    QT_TRANSLATE_NOOP("Lumeno", "Cannot write %1: %2."),
    QT_TRANSLATE_NOOP("Lumeno", "Cannot remove %1: %2."),
};

// Keeps the English source for the later tr lookup next to the pattern compiled from it.
struct Pattern {
    const char* source;
    QRegularExpression match;
};

// Each text as a pattern over the whole sentence, a value in place of "%n".
const std::vector<Pattern>& patterns()
{
    // Built once on first use as a function-local static, in the array's order. That order matters
    // because the first match wins. "Cannot write in %1: %2." comes before "Cannot write %1: %2.",
    // and "Cannot write in /x: denied." would otherwise match the latter with %1 as "in /x".
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> built;
        // Only %1 to %9 are found, and captures are numbered in the order the placeholders appear
        // in the sentence, not by their digit.
        static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        for (const char* source : coreTexts) {
            const QString text = QString::fromUtf8(source);
            QString pattern = QStringLiteral("\\A");
            qsizetype at = 0;
            for (auto it = placeholder.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // Literal text between placeholders is escaped and each %n becomes a lazy (.+?);
                // e.g. "Not transformed: %1 is excluded" becomes \A, the escaped "Not transformed:
                // ", (.+?), the escaped " is excluded", then \z.
                pattern += QRegularExpression::escape(text.mid(at, m.capturedStart() - at)) + QStringLiteral("(.+?)");
                at = m.capturedEnd();
            }
            // The \A and \z anchors make the pattern cover the whole sentence, and
            // DotMatchesEverything lets a value span lines. With two lazy groups the first takes
            // as little as it can: "Cannot write /a: b: c." gives %1 "/a" and %2 "b: c".
            pattern += QRegularExpression::escape(text.mid(at)) + QStringLiteral("\\z");
            built.push_back({source, QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)});
        }
        return built;
    }();
    return all;
}

} // namespace

QString fromCore(const std::string& text)
{
    const QString english = QString::fromStdString(text);
    if (english.isEmpty())
        return english;
    for (const Pattern& pattern : patterns()) {
        const QRegularExpressionMatch m = pattern.match.match(english);
        if (!m.hasMatch())
            continue;
        // All values at once, so that a "%2" inside a value stays as it is.
        const QString translated = tr(pattern.source);
        // Every group must capture for the anchored pattern to match, so this is the number of
        // placeholders in the matched source; coreTexts uses none, one or two, and the default
        // case fills three.
        switch (m.lastCapturedIndex()) {
        case 0: return translated;
        case 1: return translated.arg(m.captured(1));
        case 2: return translated.arg(m.captured(1), m.captured(2));
        default: return translated.arg(m.captured(1), m.captured(2), m.captured(3));
        }
    }
    // No pattern matched, so the core's English is shown as it came.
    return english;
}

void installTranslations(QCoreApplication& application)
{
    // A default-constructed QLocale is the default locale, which is the system's unless the
    // program set another.
    const QLocale locale;
    // Each translator is parented to the application so it lives as long as the application, and
    // it is installed only if its file loaded. Qt's own comes from Qt's translations directory and
    // Lumeno's from the :/i18n resource, the file name being the base name, the "_" prefix and the
    // locale's language.
    auto* qt = new QTranslator(&application);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto* ours = new QTranslator(&application);
    if (ours->load(locale, QStringLiteral("lumeno"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(ours);
}

} // namespace lumeno::Texts
