// The one place that touches the system clipboard: the plain-text and HTML
// flavours, and the test whether HTML carries block structure worth
// converting.
#pragma once

#include "LumenoCore/Platform.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumeno {

class ClipboardManager {
public:
    explicit ClipboardManager(platform::Pasteboard& pasteboard) : pasteboard_(&pasteboard) {}

    // The plain-text flavour, or nothing when absent (present but empty gives "").
    std::optional<std::string> readText() { return pasteboard_->readString(platform::Flavor::PlainText); }
    // The HTML flavour, or nothing when absent.
    std::optional<std::string> readHTML() { return pasteboard_->readString(platform::Flavor::HTML); }
    // The address of the page the content was copied from, or nothing.
    std::optional<std::string> readSourceURL() { return pasteboard_->readString(platform::Flavor::SourceURL); }
    // Replaces the clipboard's content by one item with both flavours.
    void write(const std::string& plain, const std::string& html) { pasteboard_->writeItem(plain, html); }

    // What the transform needs beyond the two flavours; each is the
    // pasteboard's operation of the same name (Platform.h).
    // Bounds for the reads that follow, until set again; {} lifts them and
    // lets go of what the reads kept.
    void setReadLimits(const platform::Pasteboard::ReadLimits& limits) { pasteboard_->setReadLimits(limits); }
    // Why the last read came back short.
    platform::ReadProblem readProblem() const { return pasteboard_->readProblem(); }
    // Who holds the clipboard and what it offers, without reading its text.
    platform::ClipboardOffer offer() { return pasteboard_->offer(); }
    // Every flavour of the current item, byte for byte, for undo.
    std::optional<platform::ClipboardItem> readItem() { return pasteboard_->readItem(); }
    // write(), but only while the clipboard still holds the copy `identity` names.
    platform::Pasteboard::WriteResult writeIfUnchanged(const std::string& plain, const std::string& html,
                                                       const std::string& identity)
    {
        return pasteboard_->writeItemIfUnchanged(plain, html, identity);
    }
    // Puts an item back exactly as it was read.
    bool restore(const platform::ClipboardItem& item) { return pasteboard_->restoreItem(item); }

    // Whether the HTML holds an opening tag of a block element: what the ICU
    // pattern "<(ul|ol|li|h[1-6]|table|thead|tbody|tr|td|th|pre|blockquote|dl|dt|dd)\b",
    // case-insensitive, finds anywhere in the text (comments and scripts
    // included), scanned by hand.
    static bool hasSemanticHTML(std::string_view html);

private:
    platform::Pasteboard* pasteboard_;
};

} // namespace lumeno
