#pragma once
// The native bridge on a test engine with a fake host: the bridge's kinds and
// templates are registered, its class-wide state is reset around each test.
#include <memory>

#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "native_bridge/native_bridge.h"
#include "platform/services.h"
#include "tests/support/host/fake_host_bridge.h"
#include "tests/support/engine/engine_fixture.h"

namespace bs::test {

class BridgeFixture : public EngineFixture {
protected:
    BridgeFixture() {
        ResetNativeBridgeStatics();
        RegisterNativeBridge();
        ProvideService<HostBridge>(host);
    }
    ~BridgeFixture() override {
        engine.reset();
        ResetNativeBridgeStatics();
    }

    // A bridge whose start step has run against the fake host.
    AndroidMgr& StartedBridge() {
        AndroidMgr& bridge = AndroidMgr::CreateInstance();
        engine->Step();
        return bridge;
    }

    std::shared_ptr<FakeHostBridge> host = std::make_shared<FakeHostBridge>();
};

}  // namespace bs::test
