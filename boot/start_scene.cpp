/*
 * Supplies two pieces of engine template text as constant JSON: the scene the player boots, and
 * the template from which Debugger::CreateInstance makes its object. Neither function builds
 * anything; each returns a string literal, so the pointer stays valid for the whole run and the
 * caller must not free it. Objects and components are tied together inside the text by "id" and
 * "ref", and by field names that have to agree with the components' own.
 */
#include "boot/start_scene.h"

namespace bs {

// The loader, the bundle fetcher it refers to, the loading screen and, last, the
// object that starts the sequence: starts run in this order in the first frame, so
// the loader and the screen are ready when ReLoadDll calls StartGame.
//
// The screen's own object is its root: hiding the screen disables the controller
// too. "BlackBG" stays its first child, under everything else.
const char* StartSceneText() {
    // Each "ref" needs a matching "id" in this text, on an object (screen, disconnectRoot,
    // disconnectMask) or on a component (slider, logo). References may point forward: the loader
    // names "fetcher" before that object appears. LoadBgAni skips the animation when
    // bgABWebRequest is empty, so that link matters. The object name "LoadDll" repeats
    // kLoaderObjectName and must change with it.
    return R"json({
  "objects": [
    {"name": "LoadDll",
     "components": [{"kind": "LoadDll", "fields": {"bgABWebRequest": {"ref": "fetcher"}}}]},
    {"name": "BGAnimationWebRequest",
     "components": [{"kind": "WebRequest", "id": "fetcher", "fields": {"maxRetries": 3, "baseDelay": 2.0}}]},
    {"name": "UILoader", "id": "screen",
     "components": [{"kind": "UILoader", "fields": {
        "root": {"ref": "screen"},
        "messContext": {"ref": "messContext"},
        "progressText": {"ref": "progressText"},
        "m_Slider": {"ref": "slider"},
        "ReConnectBtn": {"ref": "reconnectButton"},
        "DisconnectRoot": {"ref": "disconnectRoot"},
        "DisconnectMask": {"ref": "disconnectMask"},
        "DisconnectDes": {"ref": "disconnectDes"},
        "DisconnectDesZHT": {"ref": "disconnectDesZHT"},
        "ReConnectBtnText": {"ref": "reconnectText"},
        "DisconnectTitle": {"ref": "disconnectTitle"},
        "AppMess": {"ref": "appMess"},
        "logo": {"ref": "logo"}}}],
     "children": [
       {"name": "BlackBG", "components": [{"kind": "Image"}]},
       {"name": "Slider", "anchoredPosition": [0, -420],
        "components": [{"kind": "Slider", "id": "slider", "fields": {"value": 0}}]},
       {"name": "ProgressText", "anchoredPosition": [0, -380],
        "components": [{"kind": "Text", "id": "progressText", "fields": {"text": "0%"}}]},
       {"name": "MessContext", "anchoredPosition": [0, -460],
        "components": [{"kind": "Text", "id": "messContext", "fields": {"text": ""}}]},
       {"name": "AppMess", "anchoredPosition": [0, -505],
        "components": [{"kind": "Text", "id": "appMess", "fields": {"text": "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。"}}]},
       {"name": "Logo", "anchoredPosition": [0, 360],
        "components": [{"kind": "Image", "id": "logo"}]},
       {"name": "DisconnectMask", "id": "disconnectMask", "active": false,
        "components": [{"kind": "Image"}]},
       {"name": "DisconnectRoot", "id": "disconnectRoot", "active": false,
        "children": [
          {"name": "DisconnectTitle", "anchoredPosition": [0, 120],
           "components": [{"kind": "Text", "id": "disconnectTitle", "fields": {"text": "无法链接网络"}}]},
          {"name": "DisconnectDes",
           "components": [{"kind": "Text", "id": "disconnectDes", "fields": {"text": "网络连接已断开，请检查网络后重新连接。"}}]},
          {"name": "DisconnectDesZHT", "active": false,
           "components": [{"kind": "Text", "id": "disconnectDesZHT", "fields": {"text": "網絡連接已斷開，請檢查網絡後重新連接。"}}]},
          {"name": "ReConnectBtn", "anchoredPosition": [0, -120],
           "components": [{"kind": "Button", "id": "reconnectButton"}],
           "children": [
             {"name": "ReConnectBtnText",
              "components": [{"kind": "Text", "id": "reconnectText", "fields": {"text": "重新连接"}}]}]}]}]},
    {"name": "NativeBridge", "components": [{"kind": "NativeBridgeStarter"}]},
    {"name": "ReLoadDll", "components": [{"kind": "ReLoadDll"}]}
  ]
})json";
}

// One object at the top level, with no "objects" list around it as in the scene text. It must
// carry a Debugger component, or CreateInstance falls back to a plain object.
const char* DebuggerTemplateText() {
    // The field key has to match the name Debugger::Fields passes to its visitor.
    return R"json({"name": "Debugger", "components": [{"kind": "Debugger", "fields": {"AllowDebugging": true}}]})json";
}

}  // namespace bs
