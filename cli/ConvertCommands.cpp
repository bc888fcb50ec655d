// lumeno transform: the transform command over flavours given on the command
// line. (lumeno clipboard, the same on the live clipboard, is in
// ClipboardCommand.cpp.)
#include "LumenoCore/command/ClipboardText.h"
#include "cli/CommandLine.h"
#include "platform/Process.h"
#include "LumenoCore/app/JsonText.h"
#include "LumenoCore/app/Settings.h"
#include "LumenoCore/command/TransformCommand.h"
#include "LumenoCore/text/Unicode.h"

#include <fcntl.h>

namespace lumeno::cli {

namespace {

using TransformCommand::Result;
using TransformCommand::Road;

// Which part of the result goes to standard output; json carries every part of it at once.
enum class Output { markdown, html, json };

// Reads a whole file into out, or standard input when the path is "-"; false when the file cannot
// be opened or read, which the caller reports with strerror(errno).
bool readPath(const std::string& path, std::string& out)
{
    if (path == "-")
        return readForConversion(STDIN_FILENO, out);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = readForConversion(fd, out);
    close(fd);
    return ok;
}

// With no result, json still yields an object whose road is "empty", while markdown and html yield
// an empty string, so the command writes nothing.
std::string render(const std::optional<Result>& result, Output output)
{
    if (output == Output::json) {
        if (!result)
            return "{\"road\":\"empty\"}";
        std::string out = "{\"road\":";
        // The road names the flavour the conversion took: any road other than HTML is reported as
        // "text".
        JsonText::appendString(out, result->road == Road::HTML ? "html" : "text");
        out += ",\"markdown\":";
        JsonText::appendString(out, result->markdown);
        out += ",\"html\":";
        JsonText::appendString(out, result->html);
        out += ",\"lines\":" + std::to_string(result->lineCount) + "}";
        return out;
    }
    if (!result)
        return {};
    return output == Output::html ? result->html : result->markdown;
}

} // namespace

// Arguments begin at index 2, past the program and the subcommand name; a repeated option
// overwrites the value given before it.
int runTransform(int argc, char** argv)
{
    std::optional<std::string> textPath, htmlPath;
    std::string sourceURL;
    bool forceEmDash = false;
    Output output = Output::markdown;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the value after an option and moves i past it; with none left it prints the error
        // and returns null, and the caller then returns status 2.
        const auto operand = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::string message = "'";
                message.append(arg).append("' needs ").append(what);
                fail(message, 2);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--text" || arg == "--html") {
            const char* path = operand("a file name, or - for standard input");
            if (!path)
                return 2;
            (arg == "--text" ? textPath : htmlPath) = path;
        } else if (arg == "--source-url") {
            const char* url = operand("the address of the page the content was copied from");
            if (!url)
                return 2;
            sourceURL = url;
        } else if (arg == "--replace-em-dash") {
            forceEmDash = true;
        } else if (arg == "--output") {
            const char* kind = operand("markdown, html or json");
            if (!kind)
                return 2;
            const std::string_view k = kind;
            if (k == "markdown")
                output = Output::markdown;
            else if (k == "html")
                output = Output::html;
            else if (k == "json")
                output = Output::json;
            else
                return fail("unknown output '" + std::string(k) + "': use markdown, html or json", 2);
        } else {
            return fail("unknown option '" + std::string(arg) + "' for 'transform' (see 'lumeno --help')", 2);
        }
    }
    // With neither flavour named, the text flavour comes from standard input.
    if (!textPath && !htmlPath)
        textPath = "-";
    // Standard input can be read only once, so it cannot feed both flavours; an empty optional
    // never compares equal to "-".
    if (textPath == "-" && htmlPath == "-")
        return fail("only one of --text and --html can read standard input", 2);

    // The given flavours stand in for the clipboard.
    std::optional<std::string> html, text;
    // HTML is read before text, and a read failure of either ends the command with status 1,
    // naming that path.
    if (htmlPath) {
        std::string bytes;
        if (!readPath(*htmlPath, bytes))
            return fail("cannot read '" + *htmlPath + "': " + std::strerror(errno), 1);
        html = ClipboardText::decodeHtml(bytes);
    }
    if (textPath) {
        std::string bytes;
        if (!readPath(*textPath, bytes))
            return fail("cannot read '" + *textPath + "': " + std::strerror(errno), 1);
        text = unicode::toValidUtf8(bytes);
    }
    // Settings problems are reported by the store; the option then reads as off.
    const bool replaceEmDash =
        forceEmDash || Settings::booleanValue(platform::SettingsFileAccess().store(), Settings::replaceEmDash);
    std::optional<Result> result;
    // The conversion runs only when chooseSource picks a source from the flavours; otherwise
    // result stays empty.
    if (const auto source = TransformCommand::chooseSource(std::move(html), std::move(text), std::move(sourceURL)))
        result = TransformCommand::convert(*source, replaceEmDash);
    // Nothing to convert is no error: the message goes to standard error, fail's status is ignored
    // and the command still returns 0; json reports the same through its "empty" road.
    if (!result && output != Output::json)
        fail("nothing to convert: the HTML holds no block structure and no text was given", 0);
    // A failed write goes through outputFailed, so a reader that went away ends the command with
    // the SIGPIPE status rather than an error line.
    if (!writeAll(STDOUT_FILENO, render(result, output)))
        return outputFailed();
    return 0;
}

} // namespace lumeno::cli
