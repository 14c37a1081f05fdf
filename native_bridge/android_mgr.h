#pragma once
// The shell's one channel for requests to the native host: log-in and log-out, role
// data, payment, rewarded video, account management, sharing, analytics events, store
// review, invitations, the clipboard and the device identifier. Every request is a
// fire-and-forget call on the host activity; answers come back through
// AndroidMsgReceive. Nothing in the shell calls these: they are the game's.
//
// The activity is looked up when the component starts. Until then, and for good when
// the lookup failed (off Android, no host attached), every request is dropped without
// a trace.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/host_bridge.h"
#include "platform/object_ref.h"
#include "platform/scene_singleton.h"

namespace bs {

class AndroidMgr : public Component {
public:
    using UUIDCallback = std::function<void(const std::string& res)>;

    // ---- state ----
    // Kept only to read the activity; released on restart and destruction.
    std::shared_ptr<HostClass> jc;
    // The target of every call; while empty every request is dropped.
    std::shared_ptr<HostActivity> jo;
    // The pending GetUUID handler; AndroidMsgReceive runs and clears it.
    UUIDCallback uuidResult;

    // The cached bridge, or the first active one in the scene (may be none).
    static AndroidMgr* Instance();
    // Destroys the current bridge's object at once and instantiates the built-in
    // template "Prefab/AndroidMgr": each call yields a fresh bridge. Raises bs::Error
    // when the template is missing or holds no AndroidMgr.
    static AndroidMgr& CreateInstance();

    // Logs "Velm2Android: " + code + " 内容: " + payload and calls GetVelmMsg.
    void Send(std::int32_t code, const std::string& json);

    void LoginSdk();
    void LogoutSdk();
    void GetOSMsg();
    void SubmitInfoSdk(const std::string& json);
    void PaySdk(const std::string& json);
    void ShowRewardVideo(const std::string& json);
    void LoadRewardVideo(const std::string& json);
    void bindAccount();
    void switchAccount();
    void enterGameMain();
    void shareLink(const std::string& url);
    void shareImg(const std::string& url);
    void platformEventReport(const std::string& json);
    void platformEventSetSuperPropertiesToTD(const std::string& json);
    void platformEventUserSetToTD(const std::string& json);
    void accountDelete();
    void openAccountManage();
    void openFacebookService();
    void showAIHelper();
    void StoreReview();
    void UserInvite(const std::string& extraInfo);

    void CopyTextToClipboard(const std::string& str);
    // Stores res (replacing a pending one) and asks the host for the identifier; the
    // answer reaches res through AndroidMsgReceive. Without an activity res is not kept.
    void GetUUID(const std::string& str, UUIDCallback res);

    static constexpr const char* kTemplatePath = "Prefab/AndroidMgr";

    // Forgets the class-wide slot (tests start from a fresh process state).
    static void ResetClassState();

protected:
    void OnCreated() override;
    void OnStarted() override;
    void OnDestroyed() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<AndroidMgr> ms_instance;

private:
    // A request whose payload is fixed by the request table, so the log shows it.
    void SendFixed(std::int32_t code, const char* payload);
    void Release();
};

}  // namespace bs
