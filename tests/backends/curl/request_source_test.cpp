/*
 * Checks that the address of a request, set against the package and data folders, decides where
 * the request is counted as coming from, and that each result keeps its fixed name. No request is
 * sent: both functions are called with plain values.
 */
#include <gtest/gtest.h>

#include "platform/url_request.h"

namespace bs::test {
namespace {

struct SourceCase {
    const char* url;
    RequestSource expected;
};

class RequestSourceTest : public ::testing::TestWithParam<SourceCase> {};

// The data folder lies inside the package folder, so a data path matches both and the narrower one
// must win. Folders match by whole path parts, with or without a closing slash: /app/package/data
// counts as data, but database.bytes beside it belongs to the package and /app/packaged to
// neither.
TEST_P(RequestSourceTest, AddressDecidesTheSource) {
    EXPECT_EQ(ClassifyRequestSource(GetParam().url, "/app/package", "/app/package/data/"), GetParam().expected)
        << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestSourceTest,
    ::testing::Values(SourceCase{"http://cdn.example/HotUpdate/a.bytes", RequestSource::ContentServer},
                      SourceCase{"HTTPS://cdn.example//GameConf/x.json", RequestSource::ContentServer},
                      SourceCase{"file:///app/package/data/a.bytes", RequestSource::DataFolder},
                      SourceCase{"/app/package/data/a.bytes", RequestSource::DataFolder},
                      SourceCase{"/app/package/data", RequestSource::DataFolder},
                      SourceCase{"/app/package/Android/a.bytes", RequestSource::PackageFolder},
                      SourceCase{"file:///app/package/Android/a.bytes", RequestSource::PackageFolder},
                      SourceCase{"/app/package/database.bytes", RequestSource::PackageFolder},
                      SourceCase{"/app/packaged/a.bytes", RequestSource::LocalFile},
                      SourceCase{"file:///tmp/a.bytes", RequestSource::LocalFile},
                      SourceCase{"a.bytes", RequestSource::LocalFile}));

// An empty string is a prefix of every path, so a folder that is not set needs its own check.
TEST(RequestSourceTest, EmptyFoldersMatchNothing) {
    EXPECT_EQ(ClassifyRequestSource("/a.bytes", "", ""), RequestSource::LocalFile);
}

TEST(RequestResultNameTest, NamesAreTheStableLogNames) {
    EXPECT_EQ(RequestResultName(RequestResult::Success), "Success");
    EXPECT_EQ(RequestResultName(RequestResult::ConnectionError), "ConnectionError");
    EXPECT_EQ(RequestResultName(RequestResult::ProtocolError), "ProtocolError");
    EXPECT_EQ(RequestResultName(RequestResult::DataProcessingError), "DataProcessingError");
    EXPECT_EQ(RequestResultName(RequestResult::InProgress), "InProgress");
}

}  // namespace
}  // namespace bs::test
