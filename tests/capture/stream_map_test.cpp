// The map of sources: what a line may say, what it may not, and how an address is written to the
// log.

#include "capture/hicap/stream_map.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

using Kind = MapEntry::Kind;

TEST(StreamMapTest, LinesNameCamerasAndTheirSources) {
    StreamMap map;
    std::string error;
    ASSERT_TRUE(map.Parse("# a site\n"
                          "1 = rtsp://admin:x@10.0.0.1/s1   # the gate\n"
                          " 2-3 = http://10.0.0.2/video.mjpg\n"
                          "4,6 = rtsp://10.0.0.4/live transport=udp\n"
                          "5 = demo/parking.mp4\n"
                          "7 = /srv/lobby.avi\n"
                          "8 = rtsp://10.0.0.8/main pictures=rtsp://u:p@10.0.0.8/sub transport=udp\n"
                          "9 = demo/a.mp4 pictures=demo/a-small.mp4\n"
                          "16 = sim\n"
                          "\n",
                          "/etc/kel", error))
        << error;
    const struct {
        int channel;
        Kind kind;
        const char* address;
        bool udp;
        const char* pictures = "";
    } expected[] = {
        {0, Kind::Network, "rtsp://admin:x@10.0.0.1/s1", false},
        {1, Kind::Network, "http://10.0.0.2/video.mjpg", false},
        {2, Kind::Network, "http://10.0.0.2/video.mjpg", false},
        {3, Kind::Network, "rtsp://10.0.0.4/live", true},
        {4, Kind::File, "/etc/kel/demo/parking.mp4", false},
        {5, Kind::Network, "rtsp://10.0.0.4/live", true},
        {6, Kind::File, "/srv/lobby.avi", false},
        {7, Kind::Network, "rtsp://10.0.0.8/main", true, "rtsp://u:p@10.0.0.8/sub"},
        {8, Kind::File, "/etc/kel/demo/a.mp4", false, "/etc/kel/demo/a-small.mp4"},
        {9, Kind::None, "", false},
        {15, Kind::Sim, "", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.channel);
        EXPECT_EQ(map.channels[e.channel].kind, e.kind);
        EXPECT_EQ(map.channels[e.channel].address, e.address);
        EXPECT_EQ(map.channels[e.channel].udp, e.udp);
        EXPECT_EQ(map.channels[e.channel].pictures, e.pictures);
    }
}

TEST(StreamMapTest, AWrongLineIsRefusedWithItsNumberAndTheMapStaysAsItWas) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 rtsp://x/y", "line 1: expected 'cameras = source'"},
        {"0 = sim", "line 1: '0' is no camera list"},
        {"17 = sim", "line 1: '17' is no camera list"},
        {"5-3 = sim", "line 1: '5-3' is no camera list"},
        {"1 = sim\n\n1-2 = sim", "line 3: a camera is named twice"},
        {"1 =", "line 1: no source"},
        {"1 = ftp://u:secret@h/x", "line 1: unknown kind of address 'ftp://u:***@h/x'"},
        {"1 = rtsp://h/x transport=sctp", "line 1: unknown option 'transport=sctp'"},
        {"1 = file.mp4 transport=udp", "line 1: unknown option 'transport=udp'"},
        {"1 = sim pictures=small.mp4", "line 1: unknown option 'pictures=small.mp4'"},
        {"1 = rtsp://h/x pictures=", "line 1: 'pictures=' names no stream"},
        {"1 = rtsp://h/x pictures=ftp://u:pw@h/y", "line 1: unknown kind of address 'ftp://u:***@h/y'"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        StreamMap map;
        map.channels[0].kind = Kind::Sim;
        std::string error;
        EXPECT_FALSE(map.Parse(text, "", error));
        EXPECT_EQ(error.rfind(why, 0), 0u) << error;
        EXPECT_EQ(map.channels[0].kind, Kind::Sim);
    }
    StreamMap map;
    std::string error;
    EXPECT_FALSE(map.Load("/no/such/map.txt", error));
    EXPECT_EQ(error, "/no/such/map.txt: cannot be read");
}

TEST(StreamMapTest, PasswordsNeverReachTheLog) {
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://admin:secret@10.0.0.1:554/s1", "rtsp://admin:***@10.0.0.1:554/s1"},
        {"rtsp://admin:p@ss@10.0.0.1/s1", "rtsp://admin:***@10.0.0.1/s1"},
        {"rtsp://admin@10.0.0.1/s1", "rtsp://admin@10.0.0.1/s1"},
        {"http://10.0.0.2/cgi?user=a&pwd=secret&fps=5", "http://10.0.0.2/cgi?user=a&pwd=***&fps=5"},
        {"http://10.0.0.2/cgi?PASSWORD=secret", "http://10.0.0.2/cgi?PASSWORD=***"},
        {"http://10.0.0.2/a@b?x=1", "http://10.0.0.2/a@b?x=1"},
        {"/srv/demo.mp4", "/srv/demo.mp4"},
    };
    for (const auto& [address, shown] : cases)
        EXPECT_EQ(StreamMap::Redacted(address), shown);
}

}  // namespace
}  // namespace kel
