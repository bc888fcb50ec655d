// One framed message through a pipe, however the writer's pieces fall: whole,
// a byte at a time across the length, or megabytes in large pieces; and the
// messages a reader must refuse.
#include "platform/linux/Wire.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumeno::platform::linux_desktop;

namespace {

// Writes `data` in pieces of the given sizes (the last one repeated), closes
// the pipe if asked, and receives on the other end.
wire::Receiver::State sendInPieces(const std::string& data, const std::vector<std::size_t>& pieces, bool close,
                                   std::string* body)
{
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    std::thread writer([&] {
        std::size_t at = 0;
        for (std::size_t k = 0; at < data.size(); ++k) {
            const std::size_t piece = std::min(pieces[std::min(k, pieces.size() - 1)], data.size() - at);
            for (std::size_t done = 0; done < piece;) {
                const ssize_t n = ::write(p[1], data.data() + at + done, piece - done);
                if (n > 0)
                    done += std::size_t(n);
            }
            at += piece;
        }
        if (close)
            ::close(p[1]);
    });
    wire::Receiver receiver;
    const auto state = wire::receiveBefore(p[0], receiver, lumeno::platform::Clock::now() + std::chrono::seconds(20));
    writer.join();
    if (state == wire::Receiver::State::complete)
        *body = std::string(receiver.body());
    ::close(p[0]);
    if (!close)
        ::close(p[1]);
    return state;
}

} // namespace

TEST(Wire, GathersAMessageHoweverItsPiecesFall)
{
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    const struct {
        std::string body;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {"", {100}},
        {"hello", {100}},
        {"hello", {1}},            // the length itself a byte at a time
        {"hello", {3, 9, 1}},      // the length split, then the body
        {big, {5, 70000, 1 << 20}}, // megabytes, the length and body cut anywhere
        {big, {8, 4096}},
    };
    for (const auto& c : cases) {
        std::string body;
        EXPECT_EQ(sendInPieces(wire::frame(c.body), c.pieces, false, &body), wire::Receiver::State::complete);
        EXPECT_EQ(body, c.body);
    }
}

TEST(Wire, RefusesWhatIsNoMessage)
{
    std::string body;
    // More than the length says.
    EXPECT_EQ(sendInPieces(wire::frame("hello") + "extra", {100}, false, &body), wire::Receiver::State::invalid);
    // A length past any clipboard.
    std::string huge;
    wire::putNumber(huge, std::uint64_t(1) << 40);
    EXPECT_EQ(sendInPieces(huge + "x", {100}, false, &body), wire::Receiver::State::invalid);
    // The writer leaves before the end: nothing is taken as the message.
    EXPECT_EQ(sendInPieces(wire::frame("hello").substr(0, 10), {100}, true, &body), wire::Receiver::State::closed);
}
