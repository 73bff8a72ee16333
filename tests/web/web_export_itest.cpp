// The web view's evidence download on real recordings: the ZIP holds the manifest naming the
// station, its signature and the station's public key, the signature holds with the key of the
// working directory, and the audit record carries the manifest's hash. A damaged key is reported,
// not replaced, and nothing unsigned is handed out.

#include <gtest/gtest.h>

#include "platform/audit_trail.h"
#include "platform/sha256.h"
#include "platform/station_key.h"
#include "support/recordings.h"
#include "web/web_api.h"

namespace kel {
namespace {

class WebExportTest : public ::testing::Test {
protected:
    WebExportTest() {
        TUserTable users{};
        users[0].Login.Set("ochrona");
        users[0].Password.Set("tajne");
        users[0].CamRights[0] = 1;
        UserAccounts accounts;
        accounts.users = users;
        accounts.exports[0] = 1;  // exports need their own right
        tables.SetAccounts(accounts);
        TCameraTable cameras{};
        cameras[0].Active = 1;
        cameras[0].Name.Set("Brama wjazdowa");
        tables.SetCameras(cameras);
        station->Set("Stacja Północ");
    }

    WebReply Get(const std::string& target) {
        return api.Handle(WebRequest{"GET", target, cookie, "", "", "10.0.0.7"});
    }
    void LogIn() {
        const WebReply reply =
            api.Handle(WebRequest{"POST", "/api/login", "", "application/x-www-form-urlencoded",
                                  "login=ochrona&password=tajne", "10.0.0.7"});
        for (const auto& [name, value] : reply.headers)
            if (name == "Set-Cookie")
                cookie = value.substr(0, value.find(';'));
        ASSERT_FALSE(cookie.empty());
    }
    std::string ExportTarget() const {
        return "/api/export?camera=1&from=" + std::to_string(MsOf(At(10, 0, 0))) +
               "&to=" + std::to_string(MsOf(At(10, 0, 2)));
    }

    TestArchive archive;
    FrameBank bank;
    CameraFlags signal{}, recording{}, motion{};
    ServerTables tables;
    std::atomic<uint32_t> watched{0};
    std::vector<std::string> audit;
    WebLinks links{bank,
                   signal,
                   recording,
                   motion,
                   tables,
                   watched,
                   [](const std::string&) {},
                   [this](const std::string& who, const char* what, const std::string& detail) {
                       audit.push_back(who + "|" + what + "|" + detail);
                   },
                   nullptr,
                   nullptr,
                   PeerGuard::Timing{},
                   archive.dir.Path()};
    std::shared_ptr<StationName> station = std::make_shared<StationName>();
    WebSessions sessions;
    PeerGuard guard{links.Guard};
    WebApi api{links, sessions, guard, true, station};
    std::string cookie;
};

TEST_F(WebExportTest, TheDownloadIsSignedNamesTheStationAndItsHashIsAudited) {
    archive.Record(1, At(10, 0, 0), 10);
    LogIn();
    const WebReply pending = Get(ExportTarget());
    ASSERT_TRUE(pending.later) << pending.body;
    const WebReply zip = pending.later();
    ASSERT_EQ(zip.status, 200) << zip.body;
    ASSERT_EQ(zip.file.substr(zip.file.size() - 4), ".zip");
    const std::string folder = zip.file.substr(0, zip.file.size() - 4);
    const std::string name = std::filesystem::path(folder).filename().string();

    std::string error;
    const auto key = StationKey::LoadExisting(archive.dir.Path(), error);
    ASSERT_TRUE(key) << "the working directory's key signed it: " << error;
    EXPECT_EQ(key->Fingerprint(), StationKey::ParseFingerprint(key->FingerprintText()));
    const std::string manifest = ReadFile(folder + "/manifest.json");
    for (const std::string& part :
         {std::string("\"station\": \"Stacja Północ\""), std::string("\"exported_by\": \"ochrona\""),
          std::string("\"name\": \"Brama wjazdowa\""), "\"station_key\": \"" + key->Fingerprint() + "\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    EXPECT_TRUE(key->Verify(manifest, ReadFile(folder + "/manifest.sig")));
    EXPECT_EQ(ReadFile(folder + "/station-key.pem"), key->PublicPem());
    const std::string packed = ReadFile(zip.file);
    for (const char* file : {"manifest.json", "manifest.sig", "station-key.pem", "Kamera1.avi"})
        EXPECT_NE(packed.find(name + "/" + file), std::string::npos) << file;

    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back(),
              "ochrona|" + std::string(AuditTrail::kExport) +
                  "|WWW 10.0.0.7 kamera 1 od 2026-12-07 10:00:00 do 2026-12-07 10:00:02, manifest "
                  "SHA-256 " +
                  Sha256Hex(manifest));
    const WebReply state = Get("/api/state");
    EXPECT_NE(state.body.find(",\"station\":\"Stacja Północ\",\"key\":\"" + key->FingerprintText() + "\"}"),
              std::string::npos)
        << state.body;
}

TEST_F(WebExportTest, ADamagedKeyRefusesTheDownloadAndIsLeftAsItWas) {
    archive.Record(1, At(10, 0, 0), 10);
    const std::string keyFile = StationKey::PrivatePath(archive.dir.Path());
    WriteFile(keyFile, "-----BEGIN PRIVATE KEY-----\nuszkodzony\n");
    LogIn();
    const WebReply pending = Get(ExportTarget());
    ASSERT_TRUE(pending.later);
    const WebReply refused = pending.later();
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.file, "") << "nothing unsigned is handed out";
    EXPECT_NE(refused.body.find("Eksport nie powiódł się: klucz podpisu stacji: "), std::string::npos)
        << refused.body;
    EXPECT_EQ(ReadFile(keyFile), "-----BEGIN PRIVATE KEY-----\nuszkodzony\n");
    EXPECT_NE(Get("/api/state").body.find(",\"key\":\"\"}"), std::string::npos);
    EXPECT_EQ(audit.size(), 1u) << "the login alone";
}

}  // namespace
}  // namespace kel
