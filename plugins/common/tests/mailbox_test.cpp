#include "plugins/common/mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "plugins/common/plugin_api.h"

namespace plugin {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// The loader's send loop: a 4096-byte buffer, a flag it sets to 0 before every call, and a
// buffer grown to the size a query answers.
std::vector<std::uint8_t> PullLikeLoader(Mailbox& box) {
    std::vector<char> buffer(4096);
    for (;;) {
        std::int32_t flag = 0;
        const std::int32_t n =
            box.Take(buffer.data(), static_cast<std::int32_t>(buffer.size()), &flag);
        if (n <= 0) return {};
        if (n > static_cast<std::int32_t>(buffer.size())) {
            buffer.assign(static_cast<std::size_t>(n), 0);
            continue;
        }
        return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n);
    }
}

TEST(Mailbox, SizeQueryCopiesNothingAndKeepsTheMessage) {
    Mailbox box;
    ASSERT_EQ(box.Put(Pattern(100)), PutResult::Queued);

    std::vector<char> small(40, 'x');
    std::int32_t flag = 0;
    EXPECT_EQ(box.Take(small.data(), 40, &flag), 100);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::count(small.begin(), small.end(), 'x'), 40) << "a size query copies nothing";

    std::vector<char> big(100);
    EXPECT_EQ(box.Take(big.data(), 100, &flag), 100);
    const auto expected = Pattern(100);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const std::uint8_t*>(big.data())));

    // The slot is free again: a second message goes in without waiting.
    EXPECT_EQ(box.Put(Pattern(3)), PutResult::Queued);
}

TEST(Mailbox, MessageOverPageSizeCrossesWholeThroughTheSizeQuery) {
    Mailbox box;
    const auto message = Pattern(10000, 3);
    auto producer = std::async(std::launch::async, [&] { return box.Put(message); });
    EXPECT_EQ(PullLikeLoader(box), message);
    EXPECT_EQ(producer.get(), PutResult::Queued);
}

TEST(Mailbox, NonzeroFlagHandsOverPiecesAndWritesMore) {
    Mailbox box;
    ASSERT_EQ(box.Put(Pattern(10), /*mark=*/-1), PutResult::Queued);

    std::vector<std::uint8_t> received;
    char piece[4];
    std::vector<std::int32_t> flagsAfter;
    for (int calls = 0; calls < 10 && received.size() < 10; ++calls) {
        std::int32_t flag = 1;
        const std::int32_t n = box.Take(piece, 4, &flag);
        ASSERT_GT(n, 0);
        received.insert(received.end(), piece, piece + n);
        flagsAfter.push_back(flag);
    }
    EXPECT_EQ(received, Pattern(10));
    // 4 + 4 + 2: more follows after the first two pieces; the last piece carries the mark.
    EXPECT_EQ(flagsAfter, (std::vector<std::int32_t>{1, 1, -1}));
}

TEST(Mailbox, FlagIsReadOnEveryCallNotRemembered) {
    Mailbox box;
    ASSERT_EQ(box.Put(Pattern(10)), PutResult::Queued);
    char piece[4];
    std::int32_t flag = 1;
    ASSERT_EQ(box.Take(piece, 4, &flag), 4);
    ASSERT_EQ(flag, 1);
    flag = 0;  // the caller writes 0 before the next call: a size query for the rest
    EXPECT_EQ(box.Take(piece, 4, &flag), 6);
    EXPECT_EQ(flag, 0);
    std::int32_t* noFlag = nullptr;  // a null flag counts as 0
    EXPECT_EQ(box.Take(piece, 4, noFlag), 6);
    char rest[6];
    EXPECT_EQ(box.Take(rest, 6, noFlag), 6);
}

TEST(Mailbox, NoBufferIsASizeQueryWhateverTheFlag) {
    Mailbox box;
    ASSERT_EQ(box.Put(Pattern(5)), PutResult::Queued);
    std::int32_t flag = 1;
    EXPECT_EQ(box.Take(nullptr, 100, &flag), 5);
    char one[1];
    EXPECT_EQ(box.Take(one, 0, &flag), 5);
    EXPECT_EQ(box.Take(one, -3, &flag), 5);
    EXPECT_EQ(flag, 1) << "a size query leaves the flag alone";
}

TEST(Mailbox, OneMessageAtATime) {
    Mailbox box;
    ASSERT_EQ(box.Put(Pattern(8, 1)), PutResult::Queued);

    std::atomic<bool> secondIn{false};
    auto second = std::async(std::launch::async, [&] {
        const auto r = box.Put(Pattern(8, 2));
        secondIn = true;
        return r;
    });
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(secondIn) << "a producer waits while a message is pending";

    char part[4];
    std::int32_t flag = 1;
    ASSERT_EQ(box.Take(part, 4, &flag), 4);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(secondIn) << "half a message still holds the slot";

    EXPECT_EQ(box.Take(part, 4, &flag), 4);
    EXPECT_EQ(second.get(), PutResult::Queued);
    EXPECT_EQ(PullLikeLoader(box), Pattern(8, 2));
}

TEST(Mailbox, ManyProducersEachMessageArrivesOnceAndWhole) {
    Mailbox box;
    constexpr int kProducers = 6;
    constexpr int kEach = 20;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&box, p] {
            for (int i = 0; i < kEach; ++i) {
                std::vector<std::uint8_t> message(5000 + i, static_cast<std::uint8_t>(p));
                message[0] = static_cast<std::uint8_t>(i);
                ASSERT_EQ(box.Put(std::move(message)), PutResult::Queued);
            }
        });
    }
    std::vector<std::vector<int>> seen(kProducers);
    for (int n = 0; n < kProducers * kEach; ++n) {
        const auto message = PullLikeLoader(box);
        ASSERT_GE(message.size(), 5000u);
        const int p = message.back();
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(message.size(), 5000u + message[0]) << "a message is never mixed with another";
        seen[p].push_back(message[0]);
    }
    for (auto& t : producers) t.join();
    for (const auto& order : seen) {
        std::vector<int> expected(kEach);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
    }
}

TEST(Mailbox, StopReleasesTheConsumerAndTheProducers) {
    Mailbox box;
    auto consumer = std::async(std::launch::async, [&] {
        char buffer[16];
        std::int32_t flag = 0;
        return box.Take(buffer, 16, &flag);
    });
    EXPECT_EQ(consumer.wait_for(100ms), std::future_status::timeout) << "nothing pending: waits";
    box.Stop();
    ASSERT_EQ(consumer.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), 0);

    Mailbox full;
    ASSERT_EQ(full.Put(Pattern(4)), PutResult::Queued);
    auto producer = std::async(std::launch::async, [&] { return full.Put(Pattern(4)); });
    EXPECT_EQ(producer.wait_for(100ms), std::future_status::timeout);
    full.Stop();
    ASSERT_EQ(producer.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(producer.get(), PutResult::Stopped);

    // A message still pending at the stop stays unsent; later calls end at once.
    char buffer[16];
    std::int32_t flag = 0;
    EXPECT_EQ(full.Take(buffer, 16, &flag), 0);
    EXPECT_EQ(full.Put(Pattern(4)), PutResult::Stopped);
}

TEST(Mailbox, ABoundedPutGivesUpWhenNobodyTakesAndQueuesOnceTheSlotFrees) {
    Mailbox box;
    ASSERT_EQ(box.PutWithin(Pattern(4, 1), 0), PutResult::Queued) << "a free slot takes it at once";
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(box.PutWithin(Pattern(4, 2), 200), PutResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 2s);
    // The dropped message left the pending one alone; once it is taken, the next goes in.
    auto later = std::async(std::launch::async, [&] { return box.PutWithin(Pattern(4, 3), 5000); });
    EXPECT_EQ(PullLikeLoader(box), Pattern(4, 1));
    ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(later.get(), PutResult::Queued);
    EXPECT_EQ(PullLikeLoader(box), Pattern(4, 3));
    box.Stop();
    EXPECT_EQ(box.PutWithin(Pattern(4, 4), 1000), PutResult::Stopped);
}

TEST(Mailbox, RefusesEmptyAndOversizedMessages) {
    Mailbox box;
    EXPECT_EQ(box.Put({}), PutResult::BadSize);
    EXPECT_EQ(box.Put(std::vector<std::uint8_t>(static_cast<std::size_t>(kMaxMessageSize) + 1)),
              PutResult::BadSize);
    EXPECT_EQ(box.Put(std::vector<std::uint8_t>(static_cast<std::size_t>(kMaxMessageSize))),
              PutResult::Queued);
    std::int32_t flag = 0;
    char buffer[1];
    EXPECT_EQ(box.Take(buffer, 1, &flag), kMaxMessageSize) << "the largest answer there is";
}

}  // namespace
}  // namespace plugin
