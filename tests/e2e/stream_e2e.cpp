// The real kel on a map board: cameras from an RTSP server on loopback, recorded continuously,
// some compressed again as the analogue ones are and some as the camera sends them; a full-HD
// camera's packets compared with ffmpeg's copy of the same stream, and its segment after a kill.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/config.h"
#include "platform/drive_map.h"
#include "recording/avi_reader.h"
#include "recording/schedule.h"
#include "support/station_runner.h"
#include "support/stream_servers.h"

namespace kel {
namespace {

using namespace std::chrono_literals;

class StreamE2E : public StationRunner {};

// The video packets of a recording, a line each: key-frame flag and MD5 of the data.
std::vector<std::string> PacketHashes(const std::string& path) {
    std::istringstream in(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags,data_hash "
                                "-show_data_hash md5 -of csv=p=0 '" +
                                path + "' 2>/dev/null"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Pictures ffmpeg decodes from a recording of the test server's stream (which it decodes with
// complaints of its own, the same from ffmpeg's copy); -1 when it cannot read the file.
int PlayedPictures(const std::string& path) {
    const std::string out = Shell("ffmpeg -nostdin -v quiet -i '" + path +
                                  "' -map 0:v -f framecrc - 2>/dev/null; echo \"rc=$?\"");
    if (out.find("rc=0") == std::string::npos)
        return -1;
    int pictures = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        pictures += line.rfind("0,", 0) == 0;
    return pictures;
}

// Empty when the two copies of one stream agree packet for packet wherever both hold it, past
// what the server says to each client as it joins (its first packets), over at least `least`
// packets; else how far the best alignment got.
std::string SameStretch(const std::vector<std::string>& recorded, const std::vector<std::string>& sent,
                        size_t least) {
    constexpr std::ptrdiff_t kJoin = 2;
    const auto r = static_cast<std::ptrdiff_t>(recorded.size()), w = static_cast<std::ptrdiff_t>(sent.size());
    std::ptrdiff_t best = 0, bestShift = 0;
    for (std::ptrdiff_t shift = -w; shift < r; ++shift) {  // recorded[i] against sent[i - shift]
        const std::ptrdiff_t from = std::max({kJoin, shift + kJoin, shift}), to = std::min(r, w + shift);
        std::ptrdiff_t same = 0;
        while (from + same < to && recorded[from + same] == sent[from + same - shift])
            ++same;
        if (from + same == to && same >= static_cast<std::ptrdiff_t>(least))
            return {};
        if (same > best)
            best = same, bestShift = shift;
    }
    return "at best " + std::to_string(best) + " packets agree (recorded packet i is sent packet i - " +
           std::to_string(bestShift) + ")";
}

TEST_F(StreamE2E, FourCamerasFromAnRtspServerAreRecordedAndDecodeWhole) {
    // Cameras 1 and 2 compressed again as DIV3, 3 and 4 recorded as the camera sends them.
    PrepareRecording(4, nullptr, [](TConfig& c) { c.Reencode[0] = c.Reencode[1] = 1; });
    const int port = FreePort();
    Server rtsp(dir, {"rtsp", std::to_string(port)});
    const std::string map = dir.File("cameras.txt");
    std::ofstream(map) << "# four cameras from one server\n1-4 = rtsp://viewer:hidden@127.0.0.1:" << port
                       << "/test\n";
    auto kel = Start({"--yes", "--board", "stream:" + map});
    ASSERT_TRUE(WaitForLog("Applikacje przywolano z TRAYA")) << LogText() << kel->Err();
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(WaitForLog("Kamera " + std::to_string(n) + ": obraz z rtsp://viewer:***@127.0.0.1"))
            << LogText();
    std::this_thread::sleep_for(6s);
    kel->Signal(SIGTERM);
    ASSERT_EQ(kel->Wait(), 0) << kel->Err();
    EXPECT_NE(LogText().find("Wykryto kartę: KEL-16 (kamery sieciowe)"), std::string::npos);
    EXPECT_EQ(LogText().find("hidden"), std::string::npos) << "the password stays out of the log";

    const std::string bytes = ReadFile(Work() + "/VideoIndex.dat");
    ASSERT_EQ(bytes.size() % 72, 0u);
    DriveMap drives(Work());
    std::map<int, int> pictures;
    for (size_t i = 0; i < bytes.size() / 72; ++i) {
        const char* e = bytes.data() + 72 * i;
        const std::string dos(e + 1, static_cast<uint8_t>(e[0]));
        const std::string path = drives.Resolve(dos);
        const int camera = static_cast<uint8_t>(e[51]);
        if (camera >= 3) {
            ASSERT_EQ(dos.substr(dos.size() - 4), ".mp4") << dos;
            EXPECT_EQ(ProbeStreams(path), "video,avc1\nsubtitle,tx3g\n") << dos;
            const int decoded = DecodedPictures(path);
            EXPECT_EQ(decoded, static_cast<int>(PacketHashes(path).size())) << dos;
            pictures[camera] += decoded;
            continue;
        }
        AviFile f = ReadAvi(path);
        ASSERT_TRUE(f.ok) << dos << ": " << f.problem;
        EXPECT_EQ(DecodedPictures(path), f.Count("00dc")) << dos;
        pictures[camera] += f.Count("00dc");
    }
    for (int n = 1; n <= 2; ++n)
        EXPECT_GT(pictures[n], 20) << "camera " << n;
    for (int n = 3; n <= 4; ++n)
        EXPECT_GT(pictures[n], 40) << "camera " << n << ": every picture the camera sent, 10 a second";
}

TEST_F(StreamE2E, AFullHdCameraIsRecordedAsTheCameraSendsItWithoutReencodingAndSurvivesAKill) {
    PrepareRecording(1);
    const int port = FreePort();
    Server rtsp(dir, {"rtsp-hd", std::to_string(port), dir.File("hd.mp4")});
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/hd";
    const std::string map = dir.File("cameras.txt");
    std::ofstream(map) << "1 = " << url << "\n";
    // ffmpeg's copy of the same stream, from before the station starts to after it is killed.
    const std::string reference = dir.File("reference.mp4");
    Process copy("/usr/bin/ffmpeg",
                 {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-t", "25", "-c", "copy",
                  "-y", reference},
                 {}, dir.File("copy.out"), dir.File("copy.err"));
    for (int i = 0; i < 400 && !std::filesystem::exists(reference); ++i)
        std::this_thread::sleep_for(50ms);  // its output is made once the stream has come
    auto kel = Start({"--yes", "--board", "stream:" + map});
    ASSERT_TRUE(WaitForLog("Kamera 1: obraz z " + url)) << LogText() << kel->Err();
    std::this_thread::sleep_for(10s);
    kel->Signal(SIGKILL);
    kel->Wait();
    ASSERT_EQ(copy.Wait(60s), 0) << copy.Err();
    const std::vector<std::string> sent = PacketHashes(reference);
    ASSERT_GT(sent.size(), 400u) << "the reference holds the whole stretch";

    // What the kill left: the segment under way, playable up to its last whole fragment.
    std::vector<std::string> cut;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(Work() + "/Temp/Kamera1", ec))
        cut.push_back(f.path().string());
    ASSERT_EQ(cut.size(), 1u) << "one segment open at the kill";
    ASSERT_EQ(cut[0].substr(cut[0].size() - 4), ".mp4");
    const std::vector<std::string> left = PacketHashes(cut[0]);
    EXPECT_GT(left.size(), 150u) << "the fragments of the seconds before the kill";
    const int playable = PlayedPictures(cut[0]);
    EXPECT_GT(playable, 150) << "they play";
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().substr(0, 1), "K") << "a segment starts with a key frame";
    // Every packet as the camera sent it, none missing, none changed.
    EXPECT_EQ(SameStretch(left, sent, 150), "");
    const std::string stamps =
        Shell("ffprobe -v error -select_streams s:0 -show_entries packet=pts -of csv=p=0 '" + cut[0] +
              "' 2>/dev/null | wc -l");
    EXPECT_GE(std::stoi(stamps), static_cast<int>(left.size()) - 2)
        << "a moment of arrival beside each picture";

    // The next start mends it to its last whole fragment, archives and indexes it.
    auto again = Start({"--yes", "--board", "stream:" + map});
    ASSERT_TRUE(WaitForLog("Odzyskano nagrania przerwane awaria: 1 plikow")) << LogText() << again->Err();
    ASSERT_TRUE(WaitForLog("Kamera 1: obraz z " + url, 2)) << LogText();
    std::this_thread::sleep_for(4s);
    again->Signal(SIGTERM);
    ASSERT_EQ(again->Wait(), 0) << again->Err();

    const std::string bytes = ReadFile(Work() + "/VideoIndex.dat");
    ASSERT_GE(bytes.size(), 2 * 72u);
    DriveMap drives(Work());
    const std::string first(bytes.data() + 1, static_cast<uint8_t>(bytes[0]));
    const std::string mended = drives.Resolve(first);
    EXPECT_EQ(first.substr(first.size() - 4), ".mp4");
    EXPECT_EQ(PacketHashes(mended), left) << "the mended segment holds what was left, whole";
    EXPECT_EQ(PlayedPictures(mended), playable);
    for (size_t i = 1; i < bytes.size() / 72; ++i) {
        const std::string later(bytes.data() + 72 * i + 1, static_cast<uint8_t>(bytes[72 * i]));
        EXPECT_GT(PlayedPictures(drives.Resolve(later)), 50) << later;
    }
}

}  // namespace
}  // namespace kel
