// Request signing against the worked examples the object store's documentation publishes (the
// same key, date and requests), and the encodings that go into the canonical request.

#include "events/s3_signer.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(S3SignerTest, SignsThePublishedExamplesAlike) {
    const S3Credentials example{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                                "us-east-1"};
    const std::string host = "examplebucket.s3.amazonaws.com", date = "20130524T000000Z";
    struct Case {
        S3Request request;
        const char* signedHeaders;
        const char* signature;
    } cases[] = {
        {{"GET",
          "/test.txt",
          "",
          {{"host", host}, {"range", "bytes=0-9"}, {"x-amz-content-sha256", kEmpty}, {"x-amz-date", date}},
          kEmpty,
          date},
         "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {{"PUT",
          "/" + S3Encode("test$file.text", true),
          "",
          {{"x-amz-storage-class", "REDUCED_REDUNDANCY"},
           {"date", "Fri, 24 May 2013 00:00:00 GMT"},
           {"host", host},
           {"x-amz-date", date},
           {"x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"}},
          "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
          date},
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {{"GET",
          "/",
          S3Query({{"lifecycle", ""}}),
          {{"host", host}, {"x-amz-content-sha256", kEmpty}, {"x-amz-date", date}},
          kEmpty,
          date},
         "host;x-amz-content-sha256;x-amz-date",
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {{"GET",
          "/",
          S3Query({{"prefix", "J"}, {"max-keys", "2"}}),
          {{"host", host}, {"x-amz-content-sha256", kEmpty}, {"x-amz-date", date}},
          kEmpty,
          date},
         "host;x-amz-content-sha256;x-amz-date",
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S3Authorization(example, c.request),
                  std::string(
                      "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                      "SignedHeaders=") +
                      c.signedHeaders + ", Signature=" + c.signature)
            << c.request.method << " " << c.request.path << "?" << c.request.query;
}

TEST(S3SignerTest, EncodesPathsQueriesAndDatesAsTheSignatureWants) {
    EXPECT_EQ(S3Encode("Stacja 1/Kamera3/091226101500.avi", true), "Stacja%201/Kamera3/091226101500.avi");
    EXPECT_EQ(S3Encode("a/b~c_d-e.f", false), "a%2Fb~c_d-e.f");
    EXPECT_EQ(S3Encode("Żuraw", true), "%C5%BBuraw");
    EXPECT_EQ(S3Query({{"uploadId", "x+y/z="}, {"partNumber", "10"}, {"uploads", ""}}),
              "partNumber=10&uploadId=x%2By%2Fz%3D&uploads=");
    EXPECT_EQ(S3Date(0), "19700101T000000Z");
    EXPECT_EQ(S3Date(1796810096), "20261209T095456Z");
}

}  // namespace
}  // namespace kel
