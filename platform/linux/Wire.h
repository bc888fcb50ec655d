// The messages between Lumeno and its helper processes: numbers and byte
// strings, each string preceded by its length, and a whole message preceded
// by its own length, so that a reader knows when it has all of it.
#pragma once

#include "LumenoCore/Platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno::platform::linux_desktop::wire {

void putNumber(std::string& out, std::uint64_t value);
void putBytes(std::string& out, std::string_view bytes);
// The message with its length in front, ready to send.
std::string frame(std::string_view body);

// Reads the fields of a message body in order; once a field is missing or
// runs past the end, every later read fails too.
class Reader {
public:
    explicit Reader(std::string_view body) : rest_(body) {}
    std::optional<std::uint64_t> number();
    std::optional<std::string> bytes();
    bool atEnd() const { return ok_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// Gathers one framed message from a non-blocking descriptor.
class Receiver {
public:
    enum class State { incomplete, complete, closed, invalid };
    Receiver() = default;
    // `announced` hears the message's length as soon as it is read, before
    // any room is taken for the body.
    explicit Receiver(void (*announced)(std::uint64_t length)) : announced_(announced) {}
    // Reads what is there without blocking.
    State receive(int fd);
    // The body, once complete.
    std::string_view body() const;
    void clear();

private:
    // What came so far: buffer_'s first filled_ bytes.
    std::string buffer_;
    std::size_t filled_ = 0;
    std::optional<std::uint64_t> length_;
    void (*announced_)(std::uint64_t) = nullptr;
};

// Writes all of `data` to a non-blocking descriptor, waiting for room until
// the deadline. False on a closed pipe, an error or the deadline.
bool sendBefore(int fd, std::string_view data, std::optional<Deadline> deadline);
// Receives one whole message, waiting until the deadline.
Receiver::State receiveBefore(int fd, Receiver& receiver, std::optional<Deadline> deadline);

} // namespace lumeno::platform::linux_desktop::wire
