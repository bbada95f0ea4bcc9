/*
 * Checks how ArtworkFetcher carries on when reads block. Each test hands it a reader that counts
 * its calls and can wait on a shared future, plus a short deadline in seconds, and passes the
 * callback's result through a promise to the test thread. Blocked reads are let go as the test's
 * last step, after its checks.
 */
#include "apps/mpris_bridge/ArtworkFetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

// A read that hangs, as on a file system that stopped answering, costs its deadline
// and nothing more: the next cover is read meanwhile, and the fetcher goes at once.
TEST(ArtworkFetcher, GivesUpOnAReadThatHangsAndGoesOnWithTheNext) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<int> reads{0};
    // The count goes up before the wait, so a read released at the end no longer touches the local
    // counter. The future is captured by value, which gives the reader its own hold on the shared
    // state.
    const auto reader = [released, &reads](const std::string& url, const Artwork::Limits&) -> Expected<Data> {
        ++reads;
        if (url == "file:///stuck/cover.jpg") released.wait();
        return Data(std::string_view(url));
    };
    const auto started = std::chrono::steady_clock::now();
    {
        ArtworkFetcher fetcher({}, reader, 0.2);
        std::promise<Expected<Data>> stuck, next;
        fetcher.fetch("file:///stuck/cover.jpg",
                      [&](Expected<Data> got) { stuck.set_value(std::move(got)); });
        auto given = stuck.get_future();
        ASSERT_EQ(given.wait_for(10s), std::future_status::ready);
        const Expected<Data> gaveUp = given.get();
        ASSERT_FALSE(gaveUp);
        EXPECT_NE(gaveUp.error().message.find("took longer than 0.2 s"), std::string::npos)
            << gaveUp.error().message;

        fetcher.fetch("file:///fine/cover.jpg", [&](Expected<Data> got) { next.set_value(std::move(got)); });
        auto arrived = next.get_future();
        ASSERT_EQ(arrived.wait_for(10s), std::future_status::ready);
        const Expected<Data> cover = arrived.get();
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->text(), "file:///fine/cover.jpg");
    }
    // Gone while the first read still hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(reads, 2);
    release->set_value();
}

// Reads that hang pile up no threads: past a few, covers are refused at once.
TEST(ArtworkFetcher, RefusesCoversWhileSeveralReadsHang) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<int> reads{0};
    ArtworkFetcher fetcher(
        {},
        [released, &reads](const std::string&, const Artwork::Limits&) -> Expected<Data> {
            ++reads;
            released.wait();
            return Data();
        },
        0.05);
    std::string last;
    // Runs once more than the limit and awaits each answer, so one read has passed its deadline
    // before the next cover is asked for. Were the limit 4, five covers would be asked for and
    // four reads started, the fifth being refused without a call to the reader.
    for (int i = 0; i <= ArtworkFetcher::maxAbandoned; ++i) {
        std::promise<std::string> done;
        fetcher.fetch("file:///stuck/" + std::to_string(i),
                      [&](Expected<Data> got) { done.set_value(got ? "" : got.error().message); });
        auto message = done.get_future();
        ASSERT_EQ(message.wait_for(10s), std::future_status::ready);
        last = message.get();
    }
    EXPECT_EQ(reads, ArtworkFetcher::maxAbandoned);
    EXPECT_NE(last.find("earlier reads still hang"), std::string::npos) << last;
    release->set_value();
}

}  // namespace
