/*
 * Checks the requests that turn a downloaded body into a texture or a bundle, using a scripted
 * transport in place of the network. The fixture registers the transport and fills its table of
 * responses; Sent then starts a coroutine that awaits Send, and steps the engine until the
 * transfer has completed. The transport's result and the decoding are judged separately, so a
 * transfer can succeed and still give no texture or bundle.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/bundle_request.h"
#include "platform/engine.h"
#include "platform/texture_request.h"
#include "tests/support/pictures/png_chunks.h"
#include "tests/support/pictures/test_png.h"
#include "tests/support/bundles/bundle_fixture.h"

namespace bs::test {
namespace {

// Completes every started request in the next Advance with the response set for its
// address; an address with none fails to connect.
class ScriptedTransport : public WebTransport {
public:
    struct Response {
        long code = 200;
        Bytes body;
    };
    std::map<std::string, Response> responses;

    void Start(const std::shared_ptr<RequestState>& request) override { pending_.push_back(request); }
    // Matches by object identity, not by address text, so cancelling one of two requests for the
    // same URL leaves the other queued.
    void Cancel(RequestState& request) override {
        std::erase_if(pending_, [&](auto& p) { return p.get() == &request; });
    }
    void Advance() override {
        // The queue is emptied before the loop, so a request started meanwhile waits for the next
        // Advance and does not disturb the iteration.
        for (auto& request : std::exchange(pending_, {})) {
            auto it = responses.find(request->url);
            if (it == responses.end()) {
                request->error = "Cannot connect to destination host";
                request->result = RequestResult::ConnectionError;
            } else {
                request->responseCode = it->second.code;
                request->body = it->second.body;
                // Codes from 400 up count as protocol errors, but the body is filled in all the
                // same: a 404 here can carry a perfectly decodable picture.
                request->result = it->second.code >= 400 ? RequestResult::ProtocolError : RequestResult::Success;
                if (it->second.code >= 400) request->error = "HTTP/1.1 " + std::to_string(it->second.code);
            }
            // Counts from 1 in the order the requests were started, failed connections included.
            request->completionOrder = ++completed_;
        }
    }
    bool Busy() const override { return !pending_.empty(); }

private:
    std::vector<std::shared_ptr<RequestState>> pending_;
    std::uint64_t completed_ = 0;
};

class RequestVariantsTest : public BundleFixture {
protected:
    RequestVariantsTest() {
        transport = std::make_shared<ScriptedTransport>();
        ProvideService<WebTransport>(transport);
        transport->responses["http://cdn/logo.png"] = {200, MakePng(7, 4)};
        transport->responses["http://cdn/page.png"] = {200, TextBytes("<html>moved</html>")};
        auto huge = PngChunks(MakePng(2, 2));
        // Swaps the header of a 2 x 2 picture for one that claims 50000 x 50000. At four bytes per
        // pixel that would take 10,000,000,000 bytes, while the file itself stays tiny, so the
        // size has to be refused from the header.
        huge[0].data = PngHeader(50000, 50000);
        transport->responses["http://cdn/huge.png"] = {200, PngFromChunks(huge)};
        // The body is a valid picture on purpose: a null texture then shows that the failed
        // transfer, not the decoder, is the reason. The 404 for gone.bundle works the same way.
        transport->responses["http://cdn/missing.png"] = {404, MakePng(1, 1)};
        transport->responses["http://cdn/base.bundle"] = {
            200, MakeBundle({{"Game.prefab", TextBytes(R"({"name": "Game"})")}})};
        transport->responses["http://cdn/plain.zip"] = {200, MakeZip({{"Game.prefab", TextBytes("{}")}})};
        transport->responses["http://cdn/gone.bundle"] = {404, MakeBundle({})};
    }

    // Holds the request by reference, so the request must stay alive and in place until done is
    // set.
    template <class Request>
    Routine Fetch(Request& request) {
        co_await request.Send();
        done = true;
    }

    template <class Request>
    Request Sent(std::string url) {
        auto request = Request::Get(std::move(url));
        // Must be cleared before the coroutine starts, or the flag from an earlier call in the
        // same test would end the wait at once.
        done = false;
        Owner().StartCoroutine(Fetch(request));
        EXPECT_TRUE(StepUntil([&] { return done; }));
        return request;
    }

    std::shared_ptr<ScriptedTransport> transport;
    bool done = false;
};

TEST_F(RequestVariantsTest, ATextureRequestDecodesTheBodyAndKeepsTheTransportResult) {
    struct Case {
        std::string url;
        RequestResult result;
        int width;  // 0: no texture
        std::string decodeError;
    };
    for (const Case& c :
         {Case{"http://cdn/logo.png", RequestResult::Success, 7, ""},
          Case{"http://cdn/page.png", RequestResult::Success, 0, "not a PNG or JPEG picture"},
          Case{"http://cdn/huge.png", RequestResult::Success, 0,
               "picture of 50000 x 50000 pixels is too large: a side may have at most 8192 pixels"},
          Case{"http://cdn/missing.png", RequestResult::ProtocolError, 0, ""},
          Case{"http://nowhere/logo.png", RequestResult::ConnectionError, 0, ""}}) {
        SCOPED_TRACE(c.url);
        auto request = Sent<TextureRequest>(c.url);
        // Stays Success for the HTML page and the oversized picture, since a body that does not
        // decode is no transfer error.
        EXPECT_EQ(request.Result(), c.result);
        auto texture = request.GetTexture();
        // Read after GetTexture, the call that asks for the decoding. It stays empty when the
        // transfer itself failed.
        EXPECT_EQ(request.DecodeError(), c.decodeError);
        if (c.width == 0) {
            EXPECT_EQ(texture, nullptr);
        } else {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->Width(), c.width);
            // The height needs no column in the table because logo.png, 7 x 4, is the one case
            // with a texture.
            EXPECT_EQ(texture->Height(), 4);
            EXPECT_EQ(request.GetTexture(), texture) << "decoded once";
        }
        request.Release();
        // Release must not change the answer: the same texture comes back, or null again for the
        // cases without one.
        EXPECT_EQ(request.GetTexture(), texture);
    }
}

TEST_F(RequestVariantsTest, NothingIsDecodedBeforeTheTransferHasCompleted) {
    auto request = TextureRequest::Get("http://cdn/logo.png");
    // Asking too early must not fix the answer at null, as the last check of this test shows.
    EXPECT_EQ(request.GetTexture(), nullptr);
    done = false;
    Owner().StartCoroutine(Fetch(request));
    // The transport completes requests only in Advance, and no frame has been stepped since the
    // coroutine started.
    EXPECT_EQ(request.GetTexture(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return done; }));
    EXPECT_NE(request.GetTexture(), nullptr);
}

TEST_F(RequestVariantsTest, ABundleRequestOpensTheBodyAsABundle) {
    auto request = Sent<BundleRequest>("http://cdn/base.bundle");
    EXPECT_EQ(request.Result(), RequestResult::Success);
    auto bundle = request.GetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(request.GetBundle(), bundle);
    request.Release();
    // The bundle must not depend on the request's buffers, so its template still loads after
    // Release.
    ASSERT_NE(bundle->LoadTemplate("Game.prefab"), nullptr);
    EXPECT_EQ(Instantiate(*bundle->LoadTemplate("Game.prefab")).Name(), "Game");
}

TEST_F(RequestVariantsTest, ABundleRequestGivesNothingForABodyThatIsNotABundleOrAFailedTransfer) {
    struct Case {
        std::string url;
        RequestResult result;
    };
    // The first two transfers succeed with bodies that are no bundle: a zip without the marker and
    // an HTML page. gone.bundle has a valid bundle as its body but a 404 code, so the code alone
    // must rule it out.
    for (const Case& c : {Case{"http://cdn/plain.zip", RequestResult::Success},
                          Case{"http://cdn/page.png", RequestResult::Success},
                          Case{"http://cdn/gone.bundle", RequestResult::ProtocolError},
                          Case{"http://nowhere/base.bundle", RequestResult::ConnectionError}}) {
        SCOPED_TRACE(c.url);
        auto request = Sent<BundleRequest>(c.url);
        EXPECT_EQ(request.Result(), c.result);
        EXPECT_EQ(request.GetBundle(), nullptr);
    }
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
}  // namespace bs::test
