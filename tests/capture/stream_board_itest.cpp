// The map board against real sources on loopback: an RTSP server (over TCP and UDP), an HTTP MJPEG
// stream, a file in a loop and a simulated camera side by side; then sources that fail in the ways
// cameras fail: stopped and started again, a wrong password, nobody listening, garbage bytes.

#include "capture/hicap/stream_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
}

#include "capture/resolution.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"

namespace kel {
namespace {

using namespace std::chrono_literals;

class StreamBoardTest : public ::testing::Test {
protected:
    // Short times, so that losses and returns show within seconds.
    static StreamTiming Timing() {
        StreamTiming t;
        t.connect = 3000ms;
        t.read = 1500ms;
        t.retryFirst = 100ms;
        t.retryMax = 400ms;
        t.signalFor = 1000ms;
        return t;
    }
    void Make(const std::string& map,
              SizeModes modes = SizeModes{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}) {
        StreamMap m;
        std::string error;
        ASSERT_TRUE(m.Parse(map, dir.Path(), error)) << error;
        board = std::make_unique<StreamBoard>(m, Timing());
        board->SetReporter([this](const std::string& line, bool error) {
            std::lock_guard<std::mutex> lock(mutex);
            log += (error ? "[ERR] " : "[---] ") + line + "\n";
        });
        ASSERT_EQ(board->Open(StreamBoard::kSelector, modes), kHicapOk);
        // Cameras 1, 3 and 5 share group 0, cameras 2 and 4 group 1, equally.
        board->SetShares(0, GroupShares{1000, 1000, 1000, 0, 0, 0, 0, 0});
        board->SetShares(1, GroupShares{1000, 1000, 0, 0, 0, 0, 0, 0});
        for (int ch = 0; ch < kBoardChannels; ++ch)  // the controls as a station sets them
            for (auto [control, value] : {std::pair{PictureControl::Contrast, 128},
                                          {PictureControl::SaturationU, 128},
                                          {PictureControl::SaturationV, 128}})
                board->SetControl(control, ch, value);
        ASSERT_EQ(board->TransferOn(), kHicapOk);
    }
    // Locks every channel as a capture thread would, for `time`; pictures per channel.
    std::map<int, int> Capture(std::chrono::milliseconds time,
                               std::map<int, std::vector<uint8_t>>* last = nullptr) {
        std::map<int, int> got;
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            for (int ch = 0; ch < kBoardChannels; ++ch) {
                uint8_t* p = nullptr;
                if (board->Lock(ch, p) == kHicapOk) {
                    ++got[ch];
                    if (last)
                        (*last)[ch].assign(p, p + 64);
                    board->Unlock(ch);
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return got;
    }
    std::string Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Log().find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return Log().find(text) != std::string::npos;
    }
    SignalFlags Signals() {
        SignalFlags f{};
        board->Signal(f);
        return f;
    }

    TempDir dir;
    std::mutex mutex;
    std::string log;
    std::unique_ptr<StreamBoard> board;  // last: its sources report into the log until it goes
};

TEST_F(StreamBoardTest, EachSourceDeliversPicturesOfItsChannelsSizeAtItsShare) {
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4 '" +
                           dir / "demo.mp4" + "'")
                              .c_str()),
              0);
    const int rtsp = FreePort(), http = FreePort();
    Server r(dir, {"rtsp", std::to_string(rtsp)});
    Server h(dir, {"mjpeg", std::to_string(http)});
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(rtsp) + "/test";
    SizeModes modes{1, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    Make("1 = demo.mp4\n2 = http://127.0.0.1:" + std::to_string(http) + "/video.mjpg\n3 = " + url +
             "\n4 = " + url + " transport=udp\n5 = sim\n",
         modes);
    ASSERT_TRUE(WaitForLog("Kamera 4: obraz z")) << Log();
    ASSERT_TRUE(WaitForLog("Kamera 1: obraz z")) << Log();
    ASSERT_TRUE(WaitForLog("Kamera 2: obraz z")) << Log();
    ASSERT_TRUE(WaitForLog("Kamera 3: obraz z")) << Log();
    // Group 0 holds channels 0, 2 and 4 (a third of 25 a second each), group 1 channels 1 and 3
    // (half each); the sources come at 25 (the file), 10 (the servers) and 25 (the simulation).
    // At least a few pictures each, for at least 3 s and as long as a busy machine needs (up to
    // 12 s); at most its share of the time (the contract; channel 2's server at most its own 10 a
    // second), with a picture or two of slack for a burst after a slow start.
    const std::map<int, double> perSecond{{0, 25.0 / 3}, {1, 12.5}, {2, 10.0}, {3, 12.5}, {4, 25.0 / 3}};
    std::map<int, std::vector<uint8_t>> last;
    std::map<int, int> got;
    auto few = [&] {
        return std::all_of(perSecond.begin(), perSecond.end(),
                           [&](const auto& c) { return got[c.first] >= 3; });
    };
    int seconds = 0;
    do {
        for (const auto& [ch, n] : Capture(1s, &last))
            got[ch] += n;
        ++seconds;
    } while ((seconds < 3 || !few()) && seconds < 12);
    for (const auto& [ch, rate] : perSecond) {
        SCOPED_TRACE(ch);
        EXPECT_GE(got[ch], 3);
        EXPECT_LE(got[ch], static_cast<int>(rate * seconds) + 2) << seconds << " s";
        EXPECT_NE(std::vector<uint8_t>(64, last[ch][0]), last[ch]) << "a picture, not a flat fill";
    }
    EXPECT_EQ(got.size(), 5u) << "the channels the map leaves out give nothing";
    // The picture controls act on the converted pictures: brighter with brightness up.
    auto meanLuma = [&] {
        uint8_t* p = nullptr;
        for (int i = 0; i < 200 && board->Lock(0, p) != kHicapOk; ++i)
            std::this_thread::sleep_for(10ms);
        int64_t sum = 0;
        const size_t bytes = ResolutionBytes(0);
        for (size_t i = 1; i < bytes; i += 2)
            sum += p[i];
        board->Unlock(0);
        return sum / static_cast<int64_t>(bytes / 2);
    };
    const int64_t plain = meanLuma();
    board->SetControl(PictureControl::Brightness, 0, 80);
    int64_t brighter = meanLuma();
    for (int i = 0; i < 50 && brighter <= plain + 40; ++i)  // the pictures converted since
        brighter = meanLuma();
    EXPECT_GT(brighter, plain + 40);
    SignalFlags signals = Signals();
    for (int i = 0; i < 100 && !(signals[0] && signals[1] && signals[2] && signals[3]); ++i) {
        std::this_thread::sleep_for(50ms);
        signals = Signals();
    }
    EXPECT_EQ(std::vector<int32_t>(signals.begin(), signals.begin() + 6),
              (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
    uint8_t* p = nullptr;
    EXPECT_EQ(board->Lock(5, p), kHicapNoSignal);
    EXPECT_FALSE(board->TvOut(0)) << "no monitor output for a network camera";
    EXPECT_TRUE(board->TvOut(4));
    board->Close();
    EXPECT_EQ(board->Lock(0, p), kHicapNotReady);
}

TEST_F(StreamBoardTest, ASecondStreamGivesThePicturesAndTheMainIsRecordedUndecoded) {
    auto make = [&](const std::string& source, const std::string& name) {
        return std::system(
            ("ffmpeg -v error -y -f lavfi -i " + source + " -t 2 -c:v mpeg4 '" + dir / name + "'").c_str());
    };
    ASSERT_EQ(make("testsrc=size=320x240:rate=25", "main.mp4"), 0);
    // Two pictures a second: below camera 1's share, so its taker is often owed one.
    ASSERT_EQ(make("color=c=red:size=160x120:rate=2", "small.mp4"), 0);
    std::mutex packetsMutex;
    std::map<int, std::map<int, int>> packets;  // by channel, by picture width
    Make("1 = main.mp4 pictures=small.mp4\n2 = main.mp4 pictures=missing.mp4\n");
    board->SetPacketSink([&](int32_t channel, const StreamPacket& p) {
        std::lock_guard<std::mutex> lock(packetsMutex);
        if (p.packet)
            ++packets[channel][p.params->width];
    });
    std::atomic<int> told[2] = {0, 0};  // new pictures told to the listener, cameras 1 and 2
    board->SetPictureListener([&](int32_t channel) {
        if (channel >= 0 && channel < 2)
            ++told[channel];
    });
    struct Unhook {  // sink and listener count into this test's locals: gone with them
        StreamBoard& board;
        ~Unhook() {
            board.SetPacketSink(nullptr);
            board.SetPictureListener(nullptr);
        }
    } unhook{*board};
    ASSERT_TRUE(WaitForLog("Kamera 1: strumien z")) << Log();
    ASSERT_TRUE(WaitForLog("Kamera 1: obraz z " + dir / "small.mp4")) << Log();
    ASSERT_TRUE(WaitForLog("[ERR] Kamera 2: brak obrazu z " + dir / "missing.mp4" + ": brak pliku")) << Log();
    // Camera 1's pictures are the second stream's (all red), whatever size it has.
    std::map<int, std::vector<uint8_t>> last;
    EXPECT_GE(Capture(3s, &last)[0], 3);
    ASSERT_EQ(last[0].size(), 64u);
    for (size_t i = 0; i < 64; i += 4) {
        EXPECT_NEAR(last[0][i], 90, 8) << i;       // U
        EXPECT_NEAR(last[0][i + 1], 81, 8) << i;   // Y
        EXPECT_NEAR(last[0][i + 2], 240, 8) << i;  // V
    }
    // The recorder gets the main stream's packets, both cameras': camera 2 records while its
    // picture stream is missing, though it has no signal (no picture to show or to watch).
    {
        std::lock_guard<std::mutex> lock(packetsMutex);
        EXPECT_GE(packets[0][320], 25);
        EXPECT_GE(packets[1][320], 25);
        EXPECT_EQ(packets[0].size() + packets[1].size(), 2u) << "the small stream is never recorded";
    }
    const SignalFlags signals = Signals();
    EXPECT_EQ(signals[0], 1);
    EXPECT_EQ(signals[1], 0);
    // A taker owed a picture the source has not decoded yet is told when it comes, once, and looks
    // on its own only seldom meanwhile; a taker not waiting is not told.
    EXPECT_EQ(told[0].load(), 0) << "nobody waited";
    std::chrono::steady_clock::time_point next;
    for (int i = 0; i < 20; ++i) {
        uint8_t* p = nullptr;
        while (board->Lock(0, p) != kHicapOk)
            std::this_thread::sleep_for(5ms);
        board->Unlock(0);
        std::this_thread::sleep_until(board->NextPicture(0) + 5ms);  // its share is due
        next = board->NextPicture(0);
        if (next > std::chrono::steady_clock::now() + 100ms)
            break;  // owed, and no picture came meanwhile
    }
    ASSERT_GT(next, std::chrono::steady_clock::now() + 100ms);
    for (int i = 0; i < 150 && told[0].load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(told[0].load(), 1);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(told[0].load(), 1) << "told again with nobody waiting";
    EXPECT_EQ(told[1].load(), 0);
    EXPECT_EQ(Log().find("Kamera 1: obraz z " + dir / "main.mp4"), std::string::npos) << "never decoded";
}

TEST_F(StreamBoardTest, ForMotionAloneKeyPicturesAreDecodedUnlessTheStreamIsSmallAndSlowAndTwoASecondTaken) {
    auto make = [&](const std::string& source, const std::string& name) {
        return std::system(
            ("ffmpeg -v error -y -f lavfi -i " + source + " -t 2 -c:v mpeg4 -g 25 '" + dir / name + "'")
                .c_str());
    };
    ASSERT_EQ(make("testsrc=size=320x240:rate=25", "fast.mp4"), 0);  // 1.9 million pixels a second
    ASSERT_EQ(make("testsrc=size=320x240:rate=5", "slow.mp4"), 0);
    ASSERT_EQ(make("testsrc=size=160x120:rate=5", "small.mp4"), 0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mjpeg '" +
                           dir / "every.avi" + "'")
                              .c_str()),
              0);
    Make("1 = fast.mp4\n2 = slow.mp4\n3 = fast.mp4 pictures=small.mp4\n4 = every.avi\n");
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(WaitForLog("Kamera " + std::to_string(n) + ": obraz z")) << Log();
    for (int ch = 0; ch < 4; ++ch)
        board->SetPictureDemand(ch, PictureDemand::Keys);
    std::this_thread::sleep_for(500ms);  // the pictures decoded before
    uint64_t before[4];
    for (int ch = 0; ch < 4; ++ch)
        before[ch] = board->SourcePictures(ch);
    std::this_thread::sleep_for(4s);
    // Camera 1: a key picture a second of 25 decoded. Cameras 2 and 3, 5 small pictures a second
    // (the first its only stream, the second its second stream): each one. Camera 4, 25 key
    // pictures a second (each picture one): two a second.
    const struct { uint64_t least, most; } expected[4] = {{2, 7}, {14, 25}, {14, 25}, {5, 10}};
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_GE(board->SourcePictures(ch) - before[ch], expected[ch].least);
        EXPECT_LE(board->SourcePictures(ch) - before[ch], expected[ch].most);
    }
    // Of those, motion detection is handed two a second.
    const std::map<int, int> got = Capture(3s);
    for (int ch = 1; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_GE(got.count(ch) ? got.at(ch) : 0, 4);
        EXPECT_LE(got.count(ch) ? got.at(ch) : 0, 7);
    }
    board->SetPictureDemand(0, PictureDemand::None);
    board->SetPictureDemand(1, PictureDemand::None);
    std::this_thread::sleep_for(300ms);
    const uint64_t stopped[2] = {board->SourcePictures(0), board->SourcePictures(1)};
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(board->SourcePictures(0), stopped[0]) << "nobody needs a picture: none is decoded";
    EXPECT_EQ(board->SourcePictures(1), stopped[1]);
}

TEST_F(StreamBoardTest, FailingSourcesHaveNoSignalAndALogLineAndHoldUpNoOtherChannel) {
    const int rtsp = FreePort(), http = FreePort(), garbage = FreePort(), nobody = FreePort(),
              huge = FreePort(), silent = FreePort();
    auto r = std::make_unique<Server>(dir, std::vector<std::string>{"rtsp", std::to_string(rtsp)});
    Server h(dir, {"mjpeg", std::to_string(http), "s3cret"});
    Server g(dir, {"garbage", std::to_string(garbage)});
    Server u(dir, {"huge", std::to_string(huge)});
    Server q(dir, {"silent", std::to_string(silent)});
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg4 '" +
                           dir / "demo.mp4" + "'")
                              .c_str()),
              0);
    Make("1 = rtsp://127.0.0.1:" + std::to_string(rtsp) + "/test\n" +
         "2 = http://admin:wrong@127.0.0.1:" + std::to_string(http) + "/video.mjpg\n" +
         "3 = rtsp://admin:s3cret@127.0.0.1:" + std::to_string(nobody) + "/x\n" +
         "4 = http://127.0.0.1:" + std::to_string(garbage) + "/video.mjpg?user=admin&pwd=s3cret\n" +
         "5 = demo.mp4\n" + "6 = http://127.0.0.1:" + std::to_string(huge) + "/video.mjpg\n" +
         "7 = http://127.0.0.1:" + std::to_string(silent) + "/video.mjpg\n");
    ASSERT_TRUE(WaitForLog("Kamera 1: obraz z")) << Log();
    // Each failure says why in the log's words, a time-out as one whatever the library reports.
    const std::pair<int, const char*> failures[] = {
        {2, "odmowa dostepu: zla nazwa uzytkownika lub haslo (HTTP 401)"},
        {3, "polaczenie odrzucone (nikt nie nasluchuje pod tym adresem)"},
        {4, ""},
        {7, "/video.mjpg: brak odpowiedzi w wyznaczonym czasie\n"},
    };
    for (const auto& [camera, why] : failures) {
        EXPECT_TRUE(WaitForLog("[ERR] Kamera " + std::to_string(camera) + ": brak obrazu z")) << Log();
        EXPECT_NE(Log().find(why), std::string::npos) << camera << ": " << Log();
    }
    // Camera 6's pictures go on arriving after its first second, but none decodes: it is told as
    // without a picture all the same.
    EXPECT_TRUE(WaitForLog("[ERR] Kamera 6: utracono obraz z http://127.0.0.1:" + std::to_string(huge) +
                           "/video.mjpg: strumien nie daje obrazu (dekoder: "))
        << Log();
    // The file camera goes on at its pace while the others fail and retry.
    const auto got = Capture(2s);
    EXPECT_GE(got.count(4) ? got.at(4) : 0, 3);
    EXPECT_EQ(got.count(1) + got.count(2) + got.count(3), 0u);
    EXPECT_EQ(Signals()[1] + Signals()[2] + Signals()[3], 0);

    // The server goes away: no signal and one line; it comes back: pictures again.
    r->Stop();
    EXPECT_TRUE(WaitForLog("[ERR] Kamera 1: utracono obraz z")) << Log();
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(Signals()[0], 0);
    uint8_t* p = nullptr;
    EXPECT_EQ(board->Lock(0, p), kHicapNoSignal);
    r = std::make_unique<Server>(dir, std::vector<std::string>{"rtsp", std::to_string(rtsp)});
    const size_t before = Log().rfind("utracono");
    for (int i = 0; i < 200 && Log().find("Kamera 1: obraz z", before) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(Log().find("Kamera 1: obraz z", before), std::string::npos) << Log();
    // Pictures again (a few seconds' worth: a source just reconnected starts slowly on a busy machine).
    EXPECT_GT(Capture(3s)[0], 3);

    EXPECT_EQ(Log().find("s3cret"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("wrong"), std::string::npos) << Log();
    EXPECT_NE(Log().find("http://admin:***@127.0.0.1"), std::string::npos) << Log();
    EXPECT_NE(Log().find("pwd=***"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kel
