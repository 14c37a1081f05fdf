// The start scene brings the outbound bridge and the inbound receiver with it.
#include <gtest/gtest.h>

#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "boot/start_scene.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "tests/support/host/fake_host_bridge.h"
#include "tests/support/shell/shell_fixture.h"

namespace bs::test {
namespace {

// The start scene is loaded by hand and must bring both halves of the bridge, with the host found
// after one step. Loading it again must leave the same two objects in place.
class StartSceneBridgeTest : public ShellFixture {};

TEST_F(StartSceneBridgeTest, TheStartSceneCreatesBothAndTheStartSceneLoadedAgainKeepsThem) {
    LoadStartScene(StartSequence::Manually);
    AndroidMgr* bridge = AndroidMgr::Instance();
    AndroidMsgReceive* receiver = AndroidMsgReceive::Instance();
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(receiver, nullptr);
    EXPECT_NE(FindObject(AndroidMsgReceive::kObjectName), nullptr);
    engine->Step();
    EXPECT_TRUE(bridge->jo);

    // A pair cached before the reload; finding it afterwards shows that the receiver kept its
    // state as well as its address.
    receiver->onMsgReceive("1001|{}");
    LoadScene(kStartSceneName);
    engine->Step();
    engine->Step();
    EXPECT_EQ(AndroidMgr::Instance(), bridge);
    EXPECT_EQ(AndroidMsgReceive::Instance(), receiver);
    EXPECT_EQ(receiver->cache->size(), 1u);
}

}  // namespace
}  // namespace bs::test
