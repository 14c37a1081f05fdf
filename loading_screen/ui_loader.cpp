/*
 * Turns boot progress and connection state into widget contents. OnEnabled opens the isEnable gate
 * and OnDisabled closes it; in between, RefreshProgress and progressValue store a fraction that
 * UpdateProgress writes to both the percentage text and the slider. Discconect keeps the retry
 * action and raises the dialog, which OnEnabled and OnDisabled take down. OnStarted fills in the
 * fixed captions and starts showing the cached background.
 */
#include "loading_screen/ui_loader.h"

#include <cmath>
#include <limits>

#include "platform/log.h"
#include "platform/scene.h"

namespace bs {

namespace {

constexpr const char* kReconnectCaption = "重新连接";
constexpr const char* kDisconnectTitle = "无法链接网络";

// Hiding is tolerant of a missing element: the engine may be tearing the screen down.
void Show(const Ref<GameObject>& element, bool visible) {
    if (GameObject* object = element.Get()) object->SetActive(visible);
}

}  // namespace

SceneSingleton<UILoader> UILoader::ms_instance;

UILoader* UILoader::Instance() { return ms_instance.FindOrLookUp(); }

void UILoader::ResetClassState() { ms_instance.Reset(); }

void UILoader::Fields(FieldVisitor& v) {
    v.Field("root", root);
    v.Field("messContext", messContext);
    v.Field("progressText", progressText);
    v.Field("m_Slider", m_Slider);
    v.Field("ReConnectBtn", ReConnectBtn);
    v.Field("DisconnectRoot", DisconnectRoot);
    v.Field("DisconnectMask", DisconnectMask);
    v.Field("DisconnectDes", DisconnectDes);
    v.Field("DisconnectDesZHT", DisconnectDesZHT);
    v.Field("ReConnectBtnText", ReConnectBtnText);
    v.Field("DisconnectTitle", DisconnectTitle);
    v.Field("AppMess", AppMess);
    v.Field("logo", logo);
}

// ---- display ----

void UILoader::SetActive(bool visiable) { Show(root, visiable); }

// A non-empty lockTips replaces the caller's text but not the number: RefreshProgress(0.5,
// "Loading") with lockTips "Wait" shows 50% and "Wait...".
void UILoader::RefreshProgress(float progress, const std::string& content) {
    if (!isEnable) return;
    _progress = progress;
    UpdateProgress();
    messContext->text = (lockTips.empty() ? content : lockTips) + "...";
    if (statusShown) statusShown(messContext->text);
}

// The value is stored even while disabled, when UpdateProgress draws nothing. OnEnabled does not
// redraw, so it appears with the next update.
void UILoader::progressValue(float value) {
    _progress = value;
    UpdateProgress();
}

std::string UILoader::PercentText(float progress) {
    // Multiplied in single precision on purpose: 0.999 must show 99%, not round up.
    const float percent = progress * 100.0f;
    // As a float, 2147483647 becomes 2147483648, so the >= test below also catches the first value
    // an int32 cannot hold.
    std::int32_t whole = 0;
    // A fraction far outside 0..1 (or not a number) must not overflow the conversion.
    if (std::isnan(percent))
        whole = 0;
    else if (percent >= 2147483647.0f)
        whole = std::numeric_limits<std::int32_t>::max();
    else if (percent <= -2147483648.0f)
        whole = std::numeric_limits<std::int32_t>::min();
    else
        whole = static_cast<std::int32_t>(percent);
    return std::to_string(whole) + "%";
}

void UILoader::UpdateProgress() {
    if (!isEnable || !progressText) return;
    progressText->text = PercentText(_progress);
    m_Slider->SetValue(_progress);
}

void UILoader::SetSlider(bool active) {
    if (!isEnable || !m_Slider || !progressText || !messContext) return;
    m_Slider->gameObject().SetActive(active);
    progressText->gameObject().SetActive(active);
    messContext->gameObject().SetActive(active);
}

void UILoader::SetHealActive(bool active) {
    if (!isEnable || !AppMess) return;
    // Scaled, not deactivated: the element keeps its place in the layout.
    const float scale = active ? 1.0f : 0.0f;
    AppMess->transform().localScale = Vector3{scale, scale, scale};
}

// Takes effect at the next RefreshProgress; an empty string lets the callers' own texts through
// again.
void UILoader::SetLockTips(const std::string& s) { lockTips = s; }

void UILoader::Discconect(std::function<void()> _reconnectClickAction) {
    if (!isEnable) return;
    Log::Info("UILoader Discconect!");
    reconnectClickAction = std::move(_reconnectClickAction);
    // Without this, a second Discconect would add a second listener and one click would run the
    // action twice.
    ReConnectBtn->onClick.RemoveAllListeners();
    ReConnectBtn->onClick.AddListener([self = Ref<UILoader>(this)] {
        if (!self || !self->reconnectClickAction) return;
        // A copy, so the action may call Discconect again without destroying itself.
        auto action = self->reconnectClickAction;
        action();
    });
    // The click listener does not hide the dialog itself; it only runs the action.
    DisconnectRoot->SetActive(true);
    DisconnectMask->SetActive(true);
}

// ---- lifecycle ----

void UILoader::OnEnabled() {
    DisconnectRoot->SetActive(false);
    DisconnectMask->SetActive(false);
    isEnable = true;
    ReConnectBtn->onClick.RemoveAllListeners();
}

void UILoader::OnStarted() {
    DontDestroyOnLoad(gameObject());
    ReConnectBtnText->text = kReconnectCaption;
    DisconnectTitle->text = kDisconnectTitle;
    DisconnectDes->gameObject().SetActive(true);
    DisconnectDesZHT->gameObject().SetActive(false);
    // SetHealActive changes only the scale, so the object has to be active for a scale of 1 to
    // show it.
    AppMess->gameObject().SetActive(true);
    if (logo) logo->gameObject().SetActive(false);
    // Before any traffic: the picture of the last start shows while the boot runs.
    CheckBlackBG(nullptr);
}

void UILoader::OnDisabled() {
    if (logo) logo->sprite = nullptr;
    OssixAnimation.Reset();
    // The background routines started by CheckBlackBG hold a plain this pointer; stopping them
    // keeps them from resuming on a disabled screen.
    StopAllCoroutines();
    Show(DisconnectRoot, false);
    Show(DisconnectMask, false);
    isEnable = false;
}

void UILoader::OnApplicationQuit() { ms_instance.DestroyOnQuit(); }

}  // namespace bs
