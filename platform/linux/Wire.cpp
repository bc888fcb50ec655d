/*
 * Encodes and decodes the length-prefixed messages exchanged with helper processes. Numbers go out
 * as eight little-endian bytes, strings as their length and then their bytes, and frame puts the
 * length of a whole body in front of it. Receiver gathers one frame from a non-blocking descriptor
 * over several calls. sendBefore and receiveBefore repeat writing or receiving, waiting with poll
 * until an optional deadline.
 */
#include "platform/linux/Wire.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace lumeno::platform::linux_desktop::wire {

namespace {

// Messages carry clipboards: generous, but a garbled length must not make us
// reserve the whole memory.
constexpr std::uint64_t largestMessage = std::uint64_t(4) << 30;

// Without a deadline this gives -1, so poll waits without limit. A past deadline gives 0, and a
// far one is capped at 1 << 30 milliseconds so it fits an int.
int millisecondsLeft(std::optional<Deadline> deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

} // namespace

void putNumber(std::string& out, std::uint64_t value)
{
    // Least significant byte first: 258 becomes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

void putBytes(std::string& out, std::string_view bytes)
{
    putNumber(out, bytes.size());
    out.append(bytes);
}

std::string frame(std::string_view body)
{
    std::string out;
    out.reserve(body.size() + 8);
    putBytes(out, body);
    return out;
}

std::optional<std::uint64_t> Reader::number()
{
    // Clearing ok_ here makes every later read fail too, and atEnd() false.
    if (!ok_ || rest_.size() < 8) {
        ok_ = false;
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(rest_[std::size_t(i)])) << (8 * i);
    rest_.remove_prefix(8);
    return value;
}

std::optional<std::string> Reader::bytes()
{
    const auto length = number();
    // A length past what remains fails the reader without copying anything.
    if (!length || *length > rest_.size()) {
        ok_ = false;
        return std::nullopt;
    }
    std::string out(rest_.substr(0, std::size_t(*length)));
    rest_.remove_prefix(std::size_t(*length));
    return out;
}

Receiver::State Receiver::receive(int fd)
{
    char chunk[1 << 16];
    while (true) {
        // The header is parsed once, as soon as eight bytes have come. Bytes beyond the declared
        // frame are not kept for a next message, so they make the state invalid.
        if (!length_ && filled_ >= 8) {
            Reader header(std::string_view(buffer_).substr(0, 8));
            length_ = header.number();
            if (*length_ > largestMessage || filled_ > *length_ + 8)
                return State::invalid;
            if (announced_)
                announced_(*length_);
            buffer_.reserve(std::size_t(*length_) + 8);
        }
        if (length_ && filled_ == *length_ + 8)
            return State::complete;
        ssize_t n;
        if (length_) {
            // The rest is read straight into the buffer. Its size grows by
            // doubling up to the whole message, so that each byte is cleared
            // once or twice however the pieces come, and a garbled length
            // clears no more than what does come.
            const std::size_t whole = std::size_t(*length_) + 8;
            // The buffer grows only when it is full. For example, with 70,000 bytes filled of a
            // 1,000,008-byte whole, it grows to 140,000 bytes, never past the whole.
            if (filled_ == buffer_.size())
                buffer_.resize(std::min(whole, std::max(2 * filled_, filled_ + sizeof chunk)));
            n = ::read(fd, buffer_.data() + filled_, buffer_.size() - filled_);
            if (n > 0)
                filled_ += std::size_t(n);
        } else {
            n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                buffer_.append(chunk, std::size_t(n));
                filled_ = buffer_.size();
            }
        }
        if (n > 0)
            continue;
        if (n == 0)
            return State::closed;
        if (errno == EINTR)
            continue;
        // EAGAIN means nothing more is there for now; any other error counts as closed.
        return errno == EAGAIN ? State::incomplete : State::closed;
    }
}

std::string_view Receiver::body() const { return std::string_view(buffer_).substr(8); }

void Receiver::clear()
{
    // Swapping with an empty string releases the buffer's memory, not only its contents.
    std::string().swap(buffer_);
    filled_ = 0;
    length_.reset();
}

bool sendBefore(int fd, std::string_view data, std::optional<Deadline> deadline)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int timeout = millisecondsLeft(deadline);
        if (timeout == 0 || ::poll(&p, 1, timeout) == 0)
            return false;
    }
    return true;
}

Receiver::State receiveBefore(int fd, Receiver& receiver, std::optional<Deadline> deadline)
{
    while (true) {
        const Receiver::State state = receiver.receive(fd);
        if (state != Receiver::State::incomplete)
            return state;
        pollfd p{fd, POLLIN, 0};
        const int timeout = millisecondsLeft(deadline);
        // With no time left this returns incomplete without polling. A poll interrupted by a
        // signal leads to another receive.
        if (timeout == 0)
            return state;
        const int ready = ::poll(&p, 1, timeout);
        if (ready == 0)
            return state;
        if (ready < 0 && errno != EINTR)
            return Receiver::State::closed;
    }
}

} // namespace lumeno::platform::linux_desktop::wire
