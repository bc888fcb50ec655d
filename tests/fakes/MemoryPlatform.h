// In-memory stand-ins for the platform services, for tests.
#pragma once

#include "LumenoCore/Platform.h"

#include <map>
#include <thread>
#include <vector>

namespace lumeno::platform::memory {

// Keeps one clipboard item as plain fields that a test sets and reads directly; the counters and
// the recorded reads let a test check what the code under test touched.
class MemoryPasteboard : public Pasteboard {
public:
    std::optional<std::string> text;
    std::optional<std::string> html;
    // The address of the page the content came from (never written by us).
    std::optional<std::string> sourceURL;
    // Flavours besides the two above, offered and restored as they are.
    ClipboardItem others;
    ClipboardOffer::Holder holder = ClipboardOffer::Holder::other;
    bool secret = false;
    // Bumped by every write; a test bumps it to stand for a new copy.
    int copy = 0;
    int writes = 0;
    // Each flavour passed to readString, in call order, including reads that fail.
    std::vector<Flavor> reads;
    // Set to make every read fail this way.
    ReadProblem failReads = ReadProblem::none;
    // How long reading the whole item takes; past the limits' deadline it
    // fails as a real one does.
    std::chrono::milliseconds readItemTime{0};
    ReadLimits limits;

    // The flavour is recorded before the failure check, so failed reads are counted too; any
    // flavour other than plain text or HTML answers with sourceURL.
    std::optional<std::string> readString(Flavor flavor) override
    {
        reads.push_back(flavor);
        problem_ = failReads;
        if (failReads != ReadProblem::none)
            return std::nullopt;
        return flavor == Flavor::PlainText ? text : flavor == Flavor::HTML ? html : sourceURL;
    }
    void writeItem(const std::string& plain, const std::string& htmlText) override
    {
        text = plain;
        html = htmlText;
        sourceURL.reset();
        others.clear();
        secret = false;
        holder = ClipboardOffer::Holder::us;
        ++copy;
        ++writes;
    }
    void setReadLimits(const ReadLimits& l) override { limits = l; }
    ReadProblem readProblem() const override { return problem_; }
    // The identity is the copy counter as text: an offer taken at copy 3 has identity "3", and
    // once a write or the test bumps copy to 4, writeItemIfUnchanged with "3" returns
    // clipboardChanged. failReads only sets the problem here and does not stop the offer; an empty
    // item returns the offer as default-constructed.
    ClipboardOffer offer() override
    {
        problem_ = failReads;
        ClipboardOffer o;
        const ClipboardItem item = currentItem();
        if (item.empty())
            return o;
        o.holder = holder;
        o.identity = std::to_string(copy);
        for (const ClipboardFlavour& f : item)
            o.types.push_back(f.type);
        o.isSecret = secret;
        return o;
    }
    std::optional<ClipboardItem> readItem() override
    {
        problem_ = failReads;
        if (failReads != ReadProblem::none)
            return std::nullopt;
        // The deadline is checked only when readItemTime is nonzero, and only after sleeping: with
        // 50 ms to read and a deadline 20 ms away, the call sleeps the full 50 ms and then reports
        // timedOut.
        if (readItemTime.count() > 0) {
            std::this_thread::sleep_for(readItemTime);
            if (limits.deadline && Clock::now() >= *limits.deadline) {
                problem_ = ReadProblem::timedOut;
                return std::nullopt;
            }
        }
        return currentItem();
    }
    WriteResult writeItemIfUnchanged(const std::string& plain, const std::string& htmlText,
                                     const std::string& identity) override
    {
        if (identity != std::to_string(copy))
            return WriteResult::clipboardChanged;
        writeItem(plain, htmlText);
        return WriteResult::written;
    }
    // Sorts flavours by exact type: only "text/plain;charset=utf-8" and "text/html" go to the two
    // fields, and everything else goes to others in the given order. Like writeItem it bumps copy
    // and writes, so identities taken earlier no longer match.
    bool restoreItem(const ClipboardItem& item) override
    {
        text.reset();
        html.reset();
        sourceURL.reset();
        others.clear();
        for (const ClipboardFlavour& f : item) {
            if (f.type == "text/plain;charset=utf-8")
                text = f.bytes;
            else if (f.type == "text/html")
                html = f.bytes;
            else
                others.push_back(f);
        }
        // Put back as it was: the user's item again, not our output.
        holder = ClipboardOffer::Holder::other;
        secret = false;
        ++copy;
        ++writes;
        return true;
    }

    // The item as a real clipboard would offer it.
    ClipboardItem currentItem() const
    {
        // The order is always HTML, then plain text, then the others, whatever order the item was
        // restored in; an absent field adds no flavour, so with nothing set the item is empty.
        ClipboardItem item;
        if (html)
            item.push_back({"text/html", *html});
        if (text)
            item.push_back({"text/plain;charset=utf-8", *text});
        item.insert(item.end(), others.begin(), others.end());
        return item;
    }

private:
    ReadProblem problem_ = ReadProblem::none;
};

class MemoryNotifier : public Notifier {
public:
    std::vector<std::string> shown;  // "summary: body"
    // Never fails; each entry joins summary and body with ": ".
    bool notify(std::string_view summary, std::string_view body) override
    {
        shown.push_back(std::string(summary) + ": " + std::string(body));
        return true;
    }
};

class MemorySettingsStore : public SettingsStore {
public:
    // The transparent comparator lets find take a string_view without building a std::string.
    std::map<std::string, SettingValue, std::less<>> values;
    bool failWrites = false;

    std::optional<SettingValue> value(std::string_view key) const override
    {
        const auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    // With failWrites set, neither the write nor the notification happens; otherwise observers run
    // after the map has changed, so they read the new value.
    bool setValue(std::string_view key, const SettingValue& v) override
    {
        if (failWrites)
            return false;
        values.insert_or_assign(std::string(key), v);
        notify();
        return true;
    }
    // Notifies even when the key was absent.
    bool removeValue(std::string_view key) override
    {
        if (failWrites)
            return false;
        if (const auto it = values.find(key); it != values.end())
            values.erase(it);
        notify();
        return true;
    }
    int addObserver(Observer observer) override
    {
        observers_.emplace(nextId_, std::move(observer));
        // Ids start at 1 and are never reused.
        return nextId_++;
    }
    void removeObserver(int id) override { observers_.erase(id); }

    void notify()
    {
        // Iterates a copy, so an observer that adds or removes observers, itself included, does
        // not disturb the loop; observers run in ascending id order, and one removed mid-loop
        // still gets this round's call.
        const auto current = observers_;
        for (const auto& [id, observer] : current)
            observer();
    }

private:
    std::map<int, Observer> observers_;
    int nextId_ = 1;
};

class MemoryLog : public Log {
public:
    std::vector<std::string> lines;
    void write(std::string_view line) override { lines.emplace_back(line); }
};

} // namespace lumeno::platform::memory
