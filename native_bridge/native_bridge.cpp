/*
 * Registers the component kinds and the two parsed templates, and creates the two singletons when
 * the starter component is created. RegisterNativeBridge has to run first: CreateInstance raises
 * when its template is not registered.
 */
#include "native_bridge/native_bridge.h"

#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "native_bridge/payload_log.h"
#include "platform/scene.h"
#include "platform/template.h"

namespace bs {

namespace {

constexpr const char* kAndroidMgrTemplate = R"json({"name": "AndroidMgr", "components": [{"kind": "AndroidMgr"}]})json";
// The object name must stay equal to AndroidMsgReceive::kObjectName, or the host's messages find
// no target.
constexpr const char* kAndroidMsgReceiveTemplate =
    R"json({"name": "AndroidMsgReceive", "components": [{"kind": "AndroidMsgReceive"}]})json";

}  // namespace

void RegisterNativeBridge() {
    ComponentRegistry::Register<AndroidMgr>("AndroidMgr");
    ComponentRegistry::Register<AndroidMsgReceive>("AndroidMsgReceive");
    ComponentRegistry::Register<NativeBridgeStarter>("NativeBridgeStarter");
    RegisterResource(AndroidMgr::kTemplatePath, Template::Parse(kAndroidMgrTemplate, AndroidMgr::kTemplatePath));
    RegisterResource(AndroidMsgReceive::kTemplatePath,
                     Template::Parse(kAndroidMsgReceiveTemplate, AndroidMsgReceive::kTemplatePath));
}

void ResetNativeBridgeStatics() {
    AndroidMgr::ResetClassState();
    AndroidMsgReceive::ResetClassState();
    SetPayloadLogging(PayloadLogging::Masked);
}

void NativeBridgeStarter::OnCreated() {
    // Instance() also searches the scene, so an active bridge that is already there is adopted,
    // not replaced; CreateInstance would destroy it.
    if (!AndroidMgr::Instance()) AndroidMgr::CreateInstance();
    if (!AndroidMsgReceive::Instance()) AndroidMsgReceive::CreateInstance();
}

}  // namespace bs
