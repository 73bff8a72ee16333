// The real kel on a map board: four cameras from an RTSP server on loopback, recorded continuously
// and stopped by SIGTERM; the segments are in the index and decode whole.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>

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

TEST_F(StreamE2E, FourCamerasFromAnRtspServerAreRecordedAndDecodeWhole) {
    PrepareRecording(4);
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
        AviFile f = ReadAvi(path);
        ASSERT_TRUE(f.ok) << dos << ": " << f.problem;
        EXPECT_EQ(DecodedPictures(path), f.Count("00dc")) << dos;
        pictures[static_cast<uint8_t>(e[51])] += f.Count("00dc");
    }
    for (int n = 1; n <= 4; ++n)
        EXPECT_GT(pictures[n], 20) << "camera " << n;
}

}  // namespace
}  // namespace kel
