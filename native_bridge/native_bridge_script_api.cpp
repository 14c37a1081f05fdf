/*
 * Exposes the bridge, the receiver and the code table to scripts as three modules. Each function
 * finds its singleton through Bridge or Receiver at call time, so scripts keep working after
 * CreateInstance has replaced an instance. Script handlers are wrapped in std::function objects
 * and stored on the components, where AndroidMsgReceive later runs them.
 */
#include "native_bridge/native_bridge_script_api.h"

#include <cstdint>
#include <limits>
#include <string>

#include "native_bridge/android_mgr.h"
#include "native_bridge/android_msg_receive.h"
#include "native_bridge/merge_code.h"
#include "platform/error.h"
#include "platform/script_api.h"

namespace bs {

namespace {

AndroidMgr& Bridge(const ScriptCall& call) {
    AndroidMgr* bridge = AndroidMgr::Instance();
    if (!bridge) throw NullReferenceError(call.FunctionName() + ": no native bridge (AndroidMgr) in the scene");
    return *bridge;
}

AndroidMsgReceive& Receiver(const ScriptCall& call) {
    AndroidMsgReceive* receiver = AndroidMsgReceive::Instance();
    if (!receiver)
        throw NullReferenceError(call.FunctionName() + ": no message receiver (AndroidMsgReceive) in the scene");
    return *receiver;
}

// Checks the range before narrowing: a cast alone would turn 3000000000 into -1294967296 and send
// a different code.
std::int32_t Code(const ScriptCall& call, int index) {
    const std::int64_t code = call.Integer(index);
    if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max())
        throw Error("bad argument #" + std::to_string(index) + " to " + call.FunctionName() +
                    " (a 32-bit code expected)");
    return static_cast<std::int32_t>(code);
}

using NoPayload = void (AndroidMgr::*)();
using WithPayload = void (AndroidMgr::*)(const std::string&);

void RegisterAndroidMgr(ScriptApi& api) {
    ScriptModule module = api.Module("AndroidMgr");
    // Requests without an argument go in this table, those with one string in the next. A new
    // request of either shape needs only a row.
    const std::pair<const char*, NoPayload> fixed[] = {
        {"LoginSdk", &AndroidMgr::LoginSdk},
        {"LogoutSdk", &AndroidMgr::LogoutSdk},
        {"GetOSMsg", &AndroidMgr::GetOSMsg},
        {"bindAccount", &AndroidMgr::bindAccount},
        {"switchAccount", &AndroidMgr::switchAccount},
        {"enterGameMain", &AndroidMgr::enterGameMain},
        {"accountDelete", &AndroidMgr::accountDelete},
        {"openAccountManage", &AndroidMgr::openAccountManage},
        {"openFacebookService", &AndroidMgr::openFacebookService},
        {"showAIHelper", &AndroidMgr::showAIHelper},
        {"StoreReview", &AndroidMgr::StoreReview},
    };
    // The member pointer is copied into the lambda, because the table is local and gone by the
    // time a script calls.
    for (const auto& entry : fixed)
        module.Function(entry.first, [request = entry.second](ScriptCall& call) { (Bridge(call).*request)(); });
    const std::pair<const char*, WithPayload> supplied[] = {
        {"SubmitInfoSdk", &AndroidMgr::SubmitInfoSdk},
        {"PaySdk", &AndroidMgr::PaySdk},
        {"ShowRewardVideo", &AndroidMgr::ShowRewardVideo},
        {"LoadRewardVideo", &AndroidMgr::LoadRewardVideo},
        {"shareLink", &AndroidMgr::shareLink},
        {"shareImg", &AndroidMgr::shareImg},
        {"platformEventReport", &AndroidMgr::platformEventReport},
        {"platformEventSetSuperPropertiesToTD", &AndroidMgr::platformEventSetSuperPropertiesToTD},
        {"platformEventUserSetToTD", &AndroidMgr::platformEventUserSetToTD},
        {"UserInvite", &AndroidMgr::UserInvite},
        {"CopyTextToClipboard", &AndroidMgr::CopyTextToClipboard},
    };
    for (const auto& entry : supplied)
        module.Function(entry.first, [request = entry.second](ScriptCall& call) {
            // The bridge is looked up before the argument is read, so with no bridge in the scene
            // that is the error reported.
            AndroidMgr& bridge = Bridge(call);
            (bridge.*request)(call.Text(1));
        });
    module
        .Function("Send",
                  [](ScriptCall& call) {
                      AndroidMgr& bridge = Bridge(call);
                      // A nil or absent payload is sent as an empty string.
                      bridge.Send(Code(call, 1), call.IsNil(2) ? std::string() : call.Text(2));
                  })
        // GetUUID(argument, handler): handler(identifier) runs once, when the host answers.
        .Function("GetUUID", [](ScriptCall& call) {
            AndroidMgr& bridge = Bridge(call);
            // Both arguments are read before the bridge is changed, so an error in reading them
            // leaves an earlier pending request in place.
            const std::string argument = call.Text(1);
            ScriptCallback handler = call.Callback(2);
            AndroidMgr::UUIDCallback res;
            // Wrapped only when a handler was given. A lambda around an empty callback would make
            // a non-empty UUIDCallback, and AndroidMsgReceive::GetUUID, which tests for emptiness,
            // would call it.
            if (handler) res = [handler](const std::string& id) { handler(id); };
            bridge.GetUUID(argument, std::move(res));
        });
}

void RegisterAndroidMsgReceive(ScriptApi& api) {
    api.Module("AndroidMsgReceive")
        // AndroidMsgReceive.result = function(code, data) ... end (nil removes it).
        .Property(
            "result", {},
            [](ScriptCall& call) {
                AndroidMsgReceive& receiver = Receiver(call);
                ScriptCallback handler = call.Callback(1);
                // Cleared first, so nil ends with no handler. As with GetUUID, an empty callback
                // must not be wrapped, since the receiver calls any non-empty `result`.
                receiver.result = nullptr;
                if (handler)
                    receiver.result = [handler](std::int32_t code, const std::string& data) { handler(code, data); };
            })
        // A copy: {{code = 1001, data = "..."}, ...} in arrival order.
        .Property("cache",
                  [](ScriptCall& call) {
                      // Built anew at each read, so a script that loops over the messages should
                      // read the property once and keep the list. Changes to that list do not
                      // reach the receiver's cache.
                      ScriptList list;
                      for (const NativeMessage& m : *Receiver(call).cache)
                          list.push_back(ScriptValue::Record({{"code", m.code}, {"data", m.payload}}));
                      call.Return(ScriptValue::List(std::move(list)));
                  })
        .Function("CleanCache", [](ScriptCall& call) { Receiver(call).CleanCache(); });
}

void RegisterMergeCode(ScriptApi& api) {
    ScriptModule module = api.Module("MergeCode");
    for (const MergeCodeEntry& entry : kMergeCodes) {
        // Captured by value, so each getter keeps its own number: MergeCode.osMsg returns 3001.
        const int value = static_cast<int>(entry.code);
        module.Property(std::string(entry.name), [value](ScriptCall& call) { call.Return(value); });
    }
    // MergeCode.Name(code): the code's name, or nil for a code outside the table.
    module.Function("Name", [](ScriptCall& call) {
        // The number goes through the same 32-bit check as Send, so one outside that range raises
        // an error instead of returning nil.
        const std::string_view name = MergeCodeName(Code(call, 1));
        if (name.empty())
            call.Return(nullptr);
        else
            call.Return(name);
    });
}

}  // namespace

// The three modules do not depend on each other, and no component has to exist yet at
// registration.
void RegisterNativeBridgeScriptApi(ScriptApi& api) {
    RegisterAndroidMgr(api);
    RegisterAndroidMsgReceive(api);
    RegisterMergeCode(api);
}

}  // namespace bs
