/*
 * Hands each control's value straight back and reports no button as pressed, so no widget changes
 * its caller's state. Window content still runs, inside the Window call itself, so the code that
 * builds the widgets does its usual work.
 */
#pragma once
// A GUI that draws nothing and takes no input, for headless runs and for measuring
// what a pass costs its callers alone.
#include "platform/gui.h"

namespace bs {

class NullGui : public Gui {
public:
    void Pass() { RunPasses(); }

    // An empty content is skipped, since calling an empty std::function throws. The rectangle
    // comes back as given: nothing can drag a window here.
    Rect Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view) override {
        if (content) content(id);
        return rect;
    }
    void DragWindow(Rect) override {}
    void BeginHorizontal(const GuiStyle*, GuiOptions) override {}
    void EndHorizontal() override {}
    void BeginVertical(const GuiStyle*, GuiOptions) override {}
    void EndVertical() override {}
    Vector2 BeginScrollView(Vector2 position, const GuiStyle*, GuiOptions) override { return position; }
    void EndScrollView() override {}
    void Space(float) override {}
    void FlexibleSpace() override {}
    void Box(std::string_view, const GuiStyle*, GuiOptions) override {}
    void Label(std::string_view, const GuiStyle*, GuiOptions) override {}
    bool Button(std::string_view, const GuiStyle*, GuiOptions) override { return false; }
    bool RepeatButton(std::string_view, const GuiStyle*, GuiOptions) override { return false; }
    bool Toggle(bool value, std::string_view, const GuiStyle*, GuiOptions) override { return value; }
    // Copied into a new string, so the result does not depend on the buffer behind the view.
    std::string TextField(std::string_view text, const GuiStyle*, GuiOptions) override { return std::string(text); }
    std::string TextArea(std::string_view text, const GuiStyle*, GuiOptions) override { return std::string(text); }
    float HorizontalSlider(float value, float, float, GuiOptions) override { return value; }
    void LabelAt(Rect, std::string_view, const GuiStyle*) override {}
};

}  // namespace bs
