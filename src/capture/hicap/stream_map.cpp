#include "capture/hicap/stream_map.h"

#include <bitset>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "capture/hicap/sim_options.h"

namespace kel {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])))
            ++j;
        if (j > i)
            words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A camera's address on the network (what libavformat reads over a connection).
bool IsNetworkAddress(std::string_view s) {
    return StartsWith(s, "rtsp://") || StartsWith(s, "rtsps://") || StartsWith(s, "http://") ||
           StartsWith(s, "https://");
}

// A file's path, a relative one taken from `folder`.
std::string FilePath(std::string_view path, const std::string& folder) {
    std::filesystem::path p(path);
    return p.is_absolute() || folder.empty() ? p.string() : (std::filesystem::path(folder) / p).string();
}

bool IsPasswordField(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "password" || lower == "pass" || lower == "pwd" || lower == "passwd";
}

}  // namespace

bool StreamMap::Parse(std::string_view text, const std::string& folder, std::string& error) {
    std::array<MapEntry, 16> result{};
    std::bitset<16> named;
    std::istringstream lines{std::string(text)};
    int number = 0;
    for (std::string raw; std::getline(lines, raw);) {
        ++number;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::string_view line = raw;
        if (size_t hash = line.find('#');
            hash != std::string_view::npos && (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t'))
            line = line.substr(0, hash);  // a '#' inside an address (a URL fragment) stays
        line = Trim(line);
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return fail("expected 'cameras = source'");
        std::string_view list = Trim(line.substr(0, eq));
        std::bitset<16> cameras;
        for (size_t start = 0; start <= list.size();) {
            size_t comma = list.find(',', start);
            if (comma == std::string_view::npos)
                comma = list.size();
            if (!AddCameraItem(Trim(list.substr(start, comma - start)), cameras))
                return fail("'" + std::string(list) + "' is no camera list (1..16, ranges like 3-5)");
            start = comma + 1;
        }
        if ((cameras & named).any())
            return fail("a camera is named twice");
        named |= cameras;
        const std::vector<std::string_view> words = Words(line.substr(eq + 1));
        if (words.empty())
            return fail("no source");
        MapEntry entry;
        const std::string_view source = words[0];
        if (source == "sim") {
            entry.kind = MapEntry::Kind::Sim;
        } else if (StartsWith(source, "v4l2:")) {
            entry.kind = MapEntry::Kind::V4l2;
            std::string_view device = source.substr(5);
            if (size_t at = device.rfind('@'); at != std::string_view::npos) {
                const std::string_view n = device.substr(at + 1);
                entry.input = 0;
                for (char ch : n)
                    entry.input = std::isdigit(static_cast<unsigned char>(ch)) && entry.input < 100
                                      ? entry.input * 10 + (ch - '0')
                                      : -1;
                if (n.empty() || entry.input < 0)
                    return fail("'" + std::string(n) + "' is no input number");
                device = device.substr(0, at);
            }
            if (device.empty() || device.front() != '/')
                return fail("a capture device is a path, like v4l2:/dev/video0");
            entry.address = device;
        } else if (IsNetworkAddress(source)) {
            entry.kind = MapEntry::Kind::Network;
            entry.address = source;
        } else if (source.find("://") != std::string_view::npos) {
            return fail("unknown kind of address '" + Redacted(source) + "'");
        } else {
            entry.kind = MapEntry::Kind::File;
            entry.address = FilePath(source, folder);
        }
        for (size_t w = 1; w < words.size(); ++w) {
            if (words[w] == "transport=udp" && StartsWith(source, "rtsp")) {
                entry.udp = true;
            } else if (words[w] == "transport=tcp" && StartsWith(source, "rtsp")) {
                entry.udp = false;
            } else if (StartsWith(words[w], "pictures=") &&
                       (entry.kind == MapEntry::Kind::Network || entry.kind == MapEntry::Kind::File)) {
                const std::string_view second = words[w].substr(9);
                if (second.empty())
                    return fail("'pictures=' names no stream");
                const bool network = IsNetworkAddress(second);
                if (!network && second.find("://") != std::string_view::npos)
                    return fail("unknown kind of address '" + Redacted(second) + "'");
                entry.pictures = network ? std::string(second) : FilePath(second, folder);
            } else {
                return fail("unknown option '" + Redacted(words[w]) + "'");
            }
        }
        for (int c = 0; c < 16; ++c)
            if (cameras[c]) {
                result[c] = entry;
                if (entry.kind == MapEntry::Kind::V4l2)
                    ++entry.input;  // the next camera, the next input
            }
    }
    channels = result;
    return true;
}

bool StreamMap::Only(MapEntry::Kind kind) const {
    bool any = false;
    for (const MapEntry& c : channels) {
        if (c.kind != MapEntry::Kind::None && c.kind != kind)
            return false;
        any = any || c.kind == kind;
    }
    return any;
}

bool StreamMap::Load(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string folder = std::filesystem::absolute(file).parent_path().string();
    if (!Parse(text.str(), folder, error)) {
        error = file + ", " + error;
        return false;
    }
    return true;
}

std::string StreamMap::Redacted(std::string_view address) {
    std::string out(address);
    // scheme://user:password@host…
    if (size_t scheme = out.find("://"); scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = out.find_first_of("/?#", start);
        const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
        if (at != std::string::npos && at >= start) {
            const size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at)
                out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // …?user=admin&pwd=secret
    if (size_t query = out.find('?'); query != std::string::npos) {
        size_t i = query + 1;
        while (i < out.size()) {
            size_t amp = out.find('&', i);
            if (amp == std::string::npos)
                amp = out.size();
            const size_t eq = out.find('=', i);
            if (eq != std::string::npos && eq < amp &&
                IsPasswordField(std::string_view(out).substr(i, eq - i))) {
                out.replace(eq + 1, amp - eq - 1, "***");
                amp = eq + 4;
            }
            i = amp + 1;
        }
    }
    return out;
}

}  // namespace kel
