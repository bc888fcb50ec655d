// The transform command: read the clipboard, turn it into Markdown by the
// HTML road or the text road, render that Markdown to HTML, and write both
// flavours back. Shared by the keyboard trigger and the menu.
#pragma once

#include "LumenoCore/command/Clipboard.h"
#include "LumenoCore/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno::TransformCommand {

enum class Road { HTML, text };

// What the clipboard gave and which road it takes.
struct Source {
    Road road;
    std::string content; // the HTML flavour on the HTML road, the plain text on the text road
    // On the HTML road, the plain-text flavour when there is one: the text
    // road takes it if the HTML road refuses the document.
    std::optional<std::string> plainText = std::nullopt;
    // The address of the page the content was copied from, when the
    // clipboard tells it; links and images are resolved against it.
    std::string sourceURL = {};
};

// What gets written back.
struct Result {
    Road road;
    std::string markdown;    // the plain-text flavour
    std::string html;        // the HTML flavour, rendered from the Markdown
    std::int64_t lineCount;  // non-empty lines of the Markdown
    // Why the HTML road refused the document, when it did; the road is then
    // the text road on the plain text, or with no plain text the HTML road
    // with the document as it came.
    std::string htmlRefusal = {};
};

// Reads the HTML flavour, and the plain text too: on the text road when the
// HTML carries no block structure, on the HTML road for the case that the
// document is refused. Nothing when neither gives content (the clipboard
// counts as empty).
std::optional<Source> readSource(ClipboardManager& clipboard);
// The same choice over flavours at hand: HTML with block structure takes the
// HTML road (with the plain text along), anything else the text road on the
// plain text; nothing when neither gives content.
std::optional<Source> chooseSource(std::optional<std::string> html, std::optional<std::string> text,
                                   std::string sourceURL = {});
// Converts by the source's road, applies the em-dash option, renders and
// counts. A document the HTML road refuses goes the text road when the
// source has plain text. Pure.
Result convert(const Source& source, bool replaceEmDash);
// readSource, convert with the option from the settings, write. Nothing is
// written for an empty clipboard. With a log, writes the keyboard trigger's
// report lines around the work.
std::optional<Result> run(ClipboardManager& clipboard, const platform::SettingsStore& settings,
                          platform::Log* log = nullptr);

// The report lines of the keyboard trigger: after reading ("Clipboard
// empty", or the HTML road's line), and after the write (why the HTML was
// refused, when it was, and the count). Nothing without a log.
void reportSource(const std::optional<Source>& source, platform::Log* log);
void reportWritten(const Result& result, platform::Log* log);

// " — " becomes ", ", then any other "—" becomes ",".
std::string replaceEmDashes(std::string text);
// Pieces between "\n" that are not empty.
std::int64_t countLines(std::string_view text);
// The menu's status line for an outcome.
std::string statusText(const std::optional<Result>& result);

} // namespace lumeno::TransformCommand
