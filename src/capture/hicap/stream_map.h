#pragma once
// Which source feeds each channel when the board is a map of sources (`--board stream:FILE`, or
// `mix:FILE`): a text file, one line per camera or group of cameras, "#" starting a comment.
//
//   # cameras = source [transport=tcp|udp]
//   1     = rtsp://admin:secret@192.168.1.20:554/stream1
//   2     = rtsp://192.168.1.21/live transport=udp
//   3-4   = http://192.168.1.30/video.mjpg
//   5     = /srv/demo/parking.mp4          (a file, played in a loop)
//   7     = rtsp://192.168.1.22/main pictures=rtsp://192.168.1.22/sub
//   6,9   = sim                            (the simulated board's camera)
//   10-13 = v4l2:/dev/video0               (a capture card's inputs 0..3)
//   14    = v4l2:/dev/video1@2             (input 2 of another)
//
// Cameras are 1..16, alone, as ranges or as lists; a camera named twice is an error. The cameras
// of a capture device take its inputs one after another from the one named (0 unless "@n"). A
// relative file path is taken from the map file's folder. Cameras the map does not name have no
// signal. Capture cards take PAL or NTSC as the station's settings say.
//
// A network camera or file may name a second stream of the same camera with "pictures=": the
// pictures the station shows, detects motion in and sends to viewers are then decoded from it (a
// camera's small second stream costs a fraction of its main one to decode), while the main stream
// is recorded as the camera sends it and never decoded. (A camera recorded in the station's own
// format is compressed from the pictures, so from the second stream.)

#include <array>
#include <string>
#include <string_view>

namespace kel {

struct MapEntry {
    enum class Kind { None, Sim, Network, File, V4l2 };
    Kind kind = Kind::None;
    std::string address;   // the URL, the file's path or the capture device
    int input = 0;         // the capture device's input
    bool udp = false;      // RTSP over UDP instead of TCP
    bool paced = true;     // a file at its own pace; false: as fast as it decodes (benchmarks)
    std::string pictures;  // the second stream the pictures come from; empty: the main one
};

class StreamMap {
public:
    std::array<MapEntry, 16> channels;  // by channel (camera - 1)
    // Whether every camera the map names is of `kind`, and it names one at least.
    bool Only(MapEntry::Kind kind) const;

    // Reads the map from `text`; `folder` is where relative file paths start. False with `error`
    // naming the line and what is wrong with it.
    bool Parse(std::string_view text, const std::string& folder, std::string& error);
    // Reads the map file.
    bool Load(const std::string& file, std::string& error);

    // The address as it may be written to a log: a password in the user part, or in a query field
    // named like one, becomes "***".
    static std::string Redacted(std::string_view address);
};

}  // namespace kel
