/*
 * Forwards the game's requests to the native host, mostly as a numeric code with a text payload.
 * OnStarted looks up the host class and takes its activity into jo, which the request methods go
 * through. While jo is null, before OnStarted, after a failed lookup or after OnDestroyed, a
 * request is dropped without a log line or an error.
 */
#include "native_bridge/android_mgr.h"

#include "native_bridge/payload_log.h"
#include "platform/game_object.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs {

SceneSingleton<AndroidMgr> AndroidMgr::ms_instance;

AndroidMgr* AndroidMgr::Instance() {
    return ms_instance.FindOrLookUp();
}

AndroidMgr& AndroidMgr::CreateInstance() { return ms_instance.Create("AndroidMgr", kTemplatePath); }

void AndroidMgr::ResetClassState() { ms_instance.Reset(); }

// ---- requests ----

namespace {

void WriteRequestLine(std::int32_t code, std::string_view shown) {
    Log::Info("Velm2Android: " + std::to_string(code) + " 内容: " + std::string(shown));
}

}  // namespace

// The log line carries what LoggedPayload makes of the text, while the host receives the text
// itself.
void AndroidMgr::Send(std::int32_t code, const std::string& json) {
    if (!jo) return;
    WriteRequestLine(code, LoggedPayload(json));
    jo->GetVelmMsg(code, json);
}

// For payloads that are literals in this code, so they are logged as they stand. LoginSdk, for
// one, logs and sends code 1001 with "callLoginSdk".
void AndroidMgr::SendFixed(std::int32_t code, const char* payload) {
    if (!jo) return;
    WriteRequestLine(code, payload);
    jo->GetVelmMsg(code, payload);
}

void AndroidMgr::LoginSdk() { SendFixed(1001, "callLoginSdk"); }
void AndroidMgr::LogoutSdk() { SendFixed(1002, "callLogoutSdk"); }
void AndroidMgr::GetOSMsg() { SendFixed(1006, "callosmsg"); }
void AndroidMgr::SubmitInfoSdk(const std::string& json) { Send(1003, json); }
void AndroidMgr::PaySdk(const std::string& json) { Send(1004, json); }
void AndroidMgr::ShowRewardVideo(const std::string& json) { Send(1005, json); }
void AndroidMgr::LoadRewardVideo(const std::string& json) { Send(1018, json); }
void AndroidMgr::bindAccount() { SendFixed(1015, ""); }
void AndroidMgr::switchAccount() { SendFixed(1007, ""); }
void AndroidMgr::enterGameMain() { SendFixed(1008, ""); }
void AndroidMgr::shareLink(const std::string& url) { Send(1009, url); }
void AndroidMgr::shareImg(const std::string& url) { Send(1010, url); }
void AndroidMgr::platformEventReport(const std::string& json) { Send(1011, json); }
void AndroidMgr::platformEventSetSuperPropertiesToTD(const std::string& json) { Send(1016, json); }
void AndroidMgr::platformEventUserSetToTD(const std::string& json) { Send(1017, json); }
void AndroidMgr::accountDelete() { SendFixed(1012, ""); }
void AndroidMgr::openAccountManage() { SendFixed(1013, ""); }
void AndroidMgr::openFacebookService() { SendFixed(1014, ""); }
void AndroidMgr::showAIHelper() { SendFixed(1019, ""); }
void AndroidMgr::StoreReview() { SendFixed(1020, ""); }
void AndroidMgr::UserInvite(const std::string& extraInfo) { Send(1021, extraInfo); }

void AndroidMgr::CopyTextToClipboard(const std::string& str) {
    if (!jo) return;
    Log::Info("复制粘贴板  内容: " + LoggedPayload(str));
    jo->CopyTextToClipboard(str);
}

void AndroidMgr::GetUUID(const std::string& str, UUIDCallback res) {
    if (!jo) return;
    // Stored before the call, so a reply that arrives during it finds the callback. There is one
    // slot: a second request replaces the first one's callback. Without a host, res is dropped
    // uncalled.
    uuidResult = std::move(res);
    jo->GetUUID(9001, str);
}

// ---- life in the scene ----

void AndroidMgr::OnCreated() { DontDestroyOnLoad(gameObject()); }

void AndroidMgr::OnStarted() {
    try {
        // Drops handles from an earlier start first, so a failed lookup cannot leave an old
        // activity in use.
        Release();
        HostBridge* bridge = TryService<HostBridge>();
        if (!bridge) throw Error("no native host bridge is provided");
        jc = bridge->FindClass(kHostPlayerClass);
        jo = jc->GetStaticActivity(kHostActivityField);
        if (!jo) throw Error(std::string("the host class has no ") + kHostActivityField);
    } catch (const std::exception& e) {
        // Any failure ends with jo null, the state the request methods test for. The exception
        // stops here, so the game runs on without a host.
        jo.reset();
        Log::Error(e.what());
    }
}

// The activity goes before the class it was obtained from.
void AndroidMgr::Release() {
    jo.reset();
    jc.reset();
}

void AndroidMgr::OnDestroyed() {
    // A failure while releasing is logged rather than thrown into the object's teardown.
    try {
        Release();
    } catch (const std::exception& e) {
        Log::Error(e.what());
    }
}

void AndroidMgr::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
