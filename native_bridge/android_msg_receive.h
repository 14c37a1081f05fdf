#pragma once
// The scene object the native host sends its answers and events to, by the object's
// name ("AndroidMsgReceive") and a method name:
//   onMsgReceive  "code|payload": parsed, cached, then handed to `result`
//   GetUUID       the device identifier: to AndroidMgr's pending handler, then `result`
// Messages arrive on the main thread between frames, one at a time, in the order the
// host sent them; the handlers run inside the delivery.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/object_ref.h"
#include "platform/scene_singleton.h"

namespace bs {

struct NativeMessage {
    std::int32_t code = 0;
    std::string payload;
    friend bool operator==(const NativeMessage&, const NativeMessage&) = default;
};
using NativeMessageList = std::vector<NativeMessage>;

class AndroidMsgReceive : public Component {
public:
    using ResultCallback = std::function<void(std::int32_t code, const std::string& payload)>;

    // ---- state ----
    // The one consumer of inbound pairs, installed by the game's code.
    ResultCallback result;
    // Every accepted onMsgReceive pair since the last CleanCache, in arrival order. A
    // list a reader took keeps its entries when the cache is cleaned.
    std::shared_ptr<NativeMessageList> cache = std::make_shared<NativeMessageList>();

    // The cached receiver, or the first active one in the scene (may be none).
    static AndroidMsgReceive* Instance();
    // Destroys the current receiver's object at once and instantiates the built-in
    // template "Prefab/AndroidMsgReceive". Raises bs::Error when the template is
    // missing or holds no AndroidMsgReceive.
    static AndroidMsgReceive& CreateInstance();

    void onMsgReceive(const std::string& data);
    void GetUUID(const std::string& data);
    // Replaces the cache by a new empty list.
    void CleanCache();

    bool ReceiveMessage(std::string_view method, const std::string& argument) override;

    static constexpr const char* kTemplatePath = "Prefab/AndroidMsgReceive";
    // The object name the host addresses.
    static constexpr const char* kObjectName = "AndroidMsgReceive";

    // Forgets the class-wide slot (tests start from a fresh process state).
    static void ResetClassState();

protected:
    void OnCreated() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<AndroidMsgReceive> ms_instance;
};

// The code piece of an onMsgReceive message: a signed 32-bit decimal integer with
// optional white space around it and an optional leading sign. Raises bs::Error for
// anything else, without quoting the text (it is the host's data).
std::int32_t ParseMessageCode(std::string_view piece);

}  // namespace bs
