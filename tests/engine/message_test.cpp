/*
 * Checks work that is asked for now and carried out by the frame loop later: messages to an object
 * found by name, which wait in a queue until the next step, and a scene load, which swaps the
 * objects at the end of the frame.
 */
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {
namespace {

struct Receiver : Component {
    std::vector<std::string> received;
    bool ReceiveMessage(std::string_view method, const std::string& argument) override {
        // False means the method is not known here; the test of missing methods relies on it to
        // get its logged error.
        if (method != "GetMessage") return false;
        received.push_back(argument);
        return true;
    }
};

class MessageTest : public EngineFixture {};

TEST_F(MessageTest, DeliveredBetweenFramesToTheNamedObject) {
    auto& receiver = GameObject::Create("Loader").AddComponent<Receiver>();
    SendMessage("Loader", "GetMessage", "{\"path\":\"x\"}");
    EXPECT_TRUE(receiver.received.empty());  // queued, not delivered inside the call
    Step();
    EXPECT_EQ(receiver.received, (std::vector<std::string>{"{\"path\":\"x\"}"}));
}

TEST_F(MessageTest, MissingObjectOrMethodLogsAnErrorAndChangesNothing) {
    auto& receiver = GameObject::Create("Loader").AddComponent<Receiver>();
    SendMessage("Nobody", "GetMessage", "a");
    SendMessage("Loader", "NoSuchMethod", "b");
    Step();
    EXPECT_TRUE(receiver.received.empty());
    // One error for each message: the first failure does not keep the second from being tried.
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_TRUE(log.Contains("Nobody"));
    EXPECT_TRUE(log.Contains("NoSuchMethod"));
}

TEST_F(MessageTest, SceneLoadReplacesObjectsButKeepsThoseKeptAlive) {
    RegisterScene("Next", R"({"objects": [{"name": "FromScene"}]})");
    GameObject& kept = GameObject::Create("Kept");
    DontDestroyOnLoad(kept);
    Ref<GameObject> dropped(GameObject::Create("Dropped"));
    LoadScene("Next");
    EXPECT_TRUE(dropped);  // the switch happens at the end of the frame
    Step();
    EXPECT_EQ(dropped, nullptr);
    EXPECT_NE(FindObject("Kept"), nullptr);
    EXPECT_NE(FindObject("FromScene"), nullptr);
    // An unknown scene raises in the call itself, not at the end of the frame.
    EXPECT_THROW(LoadScene("NoSuchScene"), Error);
}

}  // namespace
}  // namespace bs::test
