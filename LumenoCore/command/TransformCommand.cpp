/*
 * Carries one transform from the clipboard flavours to the written result. readSource or
 * chooseSource picks the road; convert produces Markdown and renders it back to HTML; run writes
 * both and reports. When the HTML converter refuses a document, the HTML road can fall back to the
 * plain text. The em-dash option is applied to the final Markdown before rendering, so both
 * written flavours agree.
 */
#include "LumenoCore/command/TransformCommand.h"

#include "LumenoCore/rich/HTMLToMarkdown.h"
#include "LumenoCore/rich/MarkdownToHTML.h"
#include "LumenoCore/app/Settings.h"
#include "LumenoCore/text/TextTransformer.h"

namespace lumeno::TransformCommand {

namespace {

// Replaces matches that do not overlap, left to right, going on searching just after each match;
// with no match the input string is returned as it came.
std::string replaceAll(std::string text, std::string_view what, std::string_view with)
{
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + what.size())) {
        out.append(text, copied, i - copied);
        out.append(with);
        copied = i + what.size();
    }
    // copied stays 0 only when nothing matched, because each match moves it past a needle that is
    // not empty.
    if (copied == 0)
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

} // namespace

std::optional<Source> chooseSource(std::optional<std::string> html, std::optional<std::string> text,
                                   std::string sourceURL)
{
    // Only HTML with block structure takes the HTML road; an empty plain-text string still counts
    // as content and takes the text road.
    if (html && ClipboardManager::hasSemanticHTML(*html))
        return Source{Road::HTML, std::move(*html), std::move(text), std::move(sourceURL)};
    if (text)
        return Source{Road::text, std::move(*text), std::nullopt, std::move(sourceURL)};
    return std::nullopt;
}

std::optional<Source> readSource(ClipboardManager& clipboard)
{
    // Read first: what the pasteboard says went wrong is then about the
    // content, read after it.
    std::optional<std::string> url = clipboard.readSourceURL();
    std::string sourceURL = url ? std::move(*url) : std::string();
    // The plain text is read after the HTML on both branches; HTML without block structure is
    // dropped here, so chooseSource does not test it again.
    if (auto html = clipboard.readHTML(); html && ClipboardManager::hasSemanticHTML(*html))
        return chooseSource(std::move(html), clipboard.readText(), std::move(sourceURL));
    return chooseSource(std::nullopt, clipboard.readText(), std::move(sourceURL));
}

Result convert(const Source& source, bool replaceEmDash)
{
    Road road = source.road;
    std::string markdown, refusal;
    if (road == Road::HTML) {
        HTMLToMarkdown::Conversion conversion = HTMLToMarkdown::convertReporting(source.content, source.sourceURL);
        refusal = std::move(conversion.refusal);
        // After a refusal, the road switches when plain text is at hand; without plain text, the
        // converter's Markdown is kept despite the refusal.
        if (refusal.empty() || !source.plainText)
            markdown = std::move(conversion.markdown);
        else
            road = Road::text;
    }
    if (road == Road::text)
        markdown = TextTransformer::transform(road == source.road ? source.content : *source.plainText);
    if (replaceEmDash)
        markdown = replaceEmDashes(std::move(markdown));
    // The HTML is rendered from the Markdown after the em-dash step, so both flavours carry the
    // same replacement.
    std::string html = MarkdownToHTML::textToHTML(markdown, source.sourceURL);
    const std::int64_t lines = countLines(markdown);
    return {road, std::move(markdown), std::move(html), lines, std::move(refusal)};
}

void reportSource(const std::optional<Source>& source, platform::Log* log)
{
    if (!log)
        return;
    if (!source)
        log->write("[Lumeno] Clipboard empty");
    else if (source->road == Road::HTML)
        log->write("[Lumeno] HTML path \xE2\x80\x94 converting HTML to markdown");
}

void reportWritten(const Result& result, platform::Log* log)
{
    if (!log)
        return;
    if (!result.htmlRefusal.empty())
        log->write("[Lumeno] The HTML could not be converted (" + result.htmlRefusal + "); "
                   + (result.road == Road::text ? "using the plain text instead" : "keeping it as it came"));
    log->write("[Lumeno] Transformed " + std::to_string(result.lineCount) + " lines ("
               + (result.road == Road::HTML ? "HTML" : "text") + " path)");
}

std::optional<Result> run(ClipboardManager& clipboard, const platform::SettingsStore& settings, platform::Log* log)
{
    if (log)
        log->write("[Lumeno] Transform triggered");
    const std::optional<Source> source = readSource(clipboard);
    reportSource(source, log);
    if (!source)
        return std::nullopt;
    Result result = convert(*source, Settings::booleanValue(settings, Settings::replaceEmDash));
    clipboard.write(result.markdown, result.html);
    reportWritten(result, log);
    return result;
}

std::string replaceEmDashes(std::string text)
{
    // The spaced form is replaced first; the other order would leave " , ". Example: "a — b—c"
    // becomes "a, b,c".
    return replaceAll(replaceAll(std::move(text), " \xE2\x80\x94 ", ", "), "\xE2\x80\x94", ",");
}

std::int64_t countLines(std::string_view text)
{
    std::int64_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // Each piece runs up to the next newline or the end, and empty pieces add nothing.
        // Example: "a\n\nb\n" has the pieces a, empty, b, empty and gives 2; an empty text gives
        // 0.
        const std::size_t length = (end == std::string_view::npos ? text.size() : end) - start;
        count += length > 0;
        if (end == std::string_view::npos)
            return count;
        start = end + 1;
    }
}

std::string statusText(const std::optional<Result>& result)
{
    if (!result)
        return "Clipboard empty";
    // Example: three lines on the HTML road read "Transformed (3 lines, HTML)".
    return "Transformed (" + std::to_string(result->lineCount) + " lines, "
           + (result->road == Road::HTML ? "HTML" : "text") + ")";
}

} // namespace lumeno::TransformCommand
