#pragma once
// The loading screen's controller: progress bar, percentage, status line, health
// advice, logo and the disconnect dialog. The widgets are laid out in the start
// scene; this component only switches them on and off and sets their contents.
// While the component is disabled every display call is dropped, except SetActive,
// SetLockTips and writing progressValue, which keep their effect.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/bytes.h"
#include "platform/object_ref.h"
#include "platform/picture.h"
#include "platform/routine.h"
#include "platform/scene_singleton.h"
#include "platform/template.h"
#include "platform/ui.h"

namespace bs {

class UILoader : public Component {
public:
    // ---- state, in declaration order ----
    bool isEnable = false;
    Ref<GameObject> root;
    Ref<UIText> messContext;
    Ref<UIText> progressText;
    Ref<UISlider> m_Slider;
    Ref<UIButton> ReConnectBtn;
    Ref<GameObject> DisconnectRoot;
    Ref<GameObject> DisconnectMask;
    Ref<UIText> DisconnectDes;
    Ref<UIText> DisconnectDesZHT;
    Ref<UIText> ReConnectBtnText;
    Ref<UIText> DisconnectTitle;
    Ref<UIText> AppMess;
    std::function<void()> reconnectClickAction;
    Ref<UIImage> logo;

private:
    float _progress = 0;

public:
    Ref<GameObject> OssixAnimation;
    std::string lockTips;

    // The loading screen: the cached one, or the first active one in the scene.
    static UILoader* Instance();

    void SetActive(bool visiable);
    void RefreshProgress(float progress, const std::string& content);
    // Told each status text RefreshProgress shows, the moment it shows it (the player's
    // timeline of stages); a stage may begin and end between two frames.
    static inline std::function<void(const std::string&)> statusShown;
    float progressValue() const { return _progress; }
    void progressValue(float value);
    void SetSlider(bool active);
    void SetHealActive(bool active);
    void SetLockTips(const std::string& s);
    void Discconect(std::function<void()> _reconnectClickAction);

    // ---- splash pictures (ui_loader_splash.cpp) ----
    using BytesSuccess = std::function<void(const Bytes& bytes)>;
    // Always receives nullptr: a failed read has no bytes.
    using BytesFailure = std::function<void(const Bytes* bytes)>;

    // Shows the background picture cached by an earlier start, if there is one;
    // reports true once a picture was set, false otherwise. The report may come in a
    // later frame, or never when the screen is disabled first.
    void CheckBlackBG(std::function<void(bool)> callback);
    // Why the cached picture's bytes may not be shown, or "" when they may.
    using BytesCheck = std::function<std::string(const Bytes& bytes)>;
    // As above, but a file that `check` refuses is not shown: its reason goes to the log
    // as an error and the report is false. An empty check refuses nothing.
    void CheckBlackBG(std::function<void(bool)> callback, BytesCheck check);
    // Reads a local file; the caller starts the routine on this screen.
    Routine LoadPersistentDataPathWWW(std::string path, BytesSuccess succ, BytesFailure fail);
    // Puts the picture on "BlackBG" and hides (not destroys) the background animation.
    void SetBlackBG(std::shared_ptr<Picture> picture);
    // Creates and starts a background animation from the template, or from the
    // built-in "Prefab/BGAnimation" when there is none or it cannot be built.
    void RefreshBGAnimation(std::shared_ptr<const Template> animationTemplate);

    // The percentage text for a progress fraction, as the screen shows it.
    static std::string PercentText(float progress);

    void Fields(FieldVisitor& v) override;

    // Forgets the class-wide slot (tests start from a fresh process state).
    static void ResetClassState();

protected:
    void OnEnabled() override;
    void OnStarted() override;
    void OnDisabled() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<UILoader> ms_instance;

private:
    void UpdateProgress();
    // CheckBlackBG's picture: decoded on a worker, then shown with a report of true;
    // one that does not decode is logged and reported false.
    Routine ShowCachedBackground(Bytes bytes, std::string fullPath, std::function<void(bool)> report);
};

}  // namespace bs
