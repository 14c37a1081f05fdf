// Inspectors of the UI kinds: button, image, input field, slider, text, toggle.
#include "debugger/inspectors/inspectors.h"
#include "platform/game_object.h"

namespace bs {

// Draws the live settings of UI components and writes each row's result back to the component in
// the same pass. For buttons and toggles, OnEnable also sends the component's event through
// TextsOf, which collects pointers to its persistent listeners, and ListenerTexts turns them into
// lines such as "1: Menu / Open()", with "None" in place of a missing target. These lines and the
// count are a snapshot, so OnDebuggerGUI shows the listeners as they were at OnEnable. Each
// OnDebuggerGUI returns before drawing when its target is gone.
std::vector<std::string> ListenerTexts(const std::vector<const PersistentListener*>& listeners) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        const GameObject* target = listeners[i]->target.Get();
        texts.push_back(std::to_string(i + 1) + ": " + (target ? target->Name() : std::string("None")) + " / " +
                        listeners[i]->methodName + "()");
    }
    return texts;
}

namespace {
// Accepts any event type that offers PersistentEventCount and PersistentListenerAt. The pointers
// refer to the event's own listeners and are dropped once the texts are built, so an inspector
// keeps plain strings and nothing that points into the event.
template <class Event>
std::vector<std::string> TextsOf(const Event& event) {
    std::vector<const PersistentListener*> listeners;
    for (std::size_t i = 0; i < event.PersistentEventCount(); ++i) listeners.push_back(&event.PersistentListenerAt(i));
    return ListenerTexts(listeners);
}
}  // namespace

void DebuggerButton::OnEnable() {
    Bind();
    if (!_target) return;
    _onClickEventCount = static_cast<std::int32_t>(_target->onClick.PersistentEventCount());
    _onClickEvents = TextsOf(_target->onClick);
}

void DebuggerButton::OnDebuggerGUI() {
    UIButton* button = _target.Get();
    if (!button) return;
    Gui& gui = GUI();
    EnabledHeader(*button);
    button->interactable = gui.Toggle(button->interactable, "Interactable");
    gui.BeginHorizontal();
    gui.Label("OnClick Event Count: " + std::to_string(_onClickEventCount));
    // The condition uses the count from OnEnable, so a listener added later does not affect it
    // until OnEnable runs again. Invoke is called directly, without consulting the interactable
    // flag set above.
    if (ButtonEnabledIf(_onClickEventCount > 0, "OnClick")) button->onClick.Invoke();
    gui.EndHorizontal();
    for (const std::string& text : _onClickEvents) LabelRow(text);
}

void DebuggerImage::OnDebuggerGUI() {
    UIImage* image = _target.Get();
    if (!image) return;
    EnabledHeader(*image);
    image->raycastTarget = GUI().Toggle(image->raycastTarget, "Raycast Target");
    image->SetFillAmount(FloatRow("Fill Amount: ", image->FillAmount()));
    image->fillCenter = ToggleRow("Fill Center", image->fillCenter);
}

void DebuggerInputField::OnDebuggerGUI() {
    UIInputField* field = _target.Get();
    if (!field) return;
    Gui& gui = GUI();
    EnabledHeader(*field);
    field->interactable = gui.Toggle(field->interactable, "Interactable");
    field->readOnly = gui.Toggle(field->readOnly, "Read Only");
    // SetText runs on every pass and gets the field's own text back when nobody has typed. The
    // same holds for the character limit below.
    field->SetText(TextAreaRow("Text: ", field->Text()));
    field->SetCharacterLimit(IntRow("Character Limit: ", field->CharacterLimit()));
    LabelRow("Content Type: ");
    field->contentType = EnumField(field->contentType);
    LabelRow("Line Type: ");
    field->lineType = EnumField(field->lineType);
}

void DebuggerSlider::OnDebuggerGUI() {
    UISlider* slider = _target.Get();
    if (!slider) return;
    Gui& gui = GUI();
    EnabledHeader(*slider);
    slider->interactable = gui.Toggle(slider->interactable, "Interactable");
    gui.BeginHorizontal();
    gui.Label("Value: ");
    // The range is read afresh on each pass, so the control follows a minimum or maximum changed
    // while the inspector is open.
    slider->SetValue(gui.HorizontalSlider(slider->Value(), slider->MinValue(), slider->MaxValue()));
    gui.EndHorizontal();
}

void DebuggerText::OnDebuggerGUI() {
    UIText* text = _target.Get();
    if (!text) return;
    Gui& gui = GUI();
    EnabledHeader(*text);
    text->raycastTarget = gui.Toggle(text->raycastTarget, "Raycast Target");
    text->text = TextAreaRow("Text: ", text->text);
    LabelRow("Font Style: ");
    gui.BeginHorizontal();
    text->fontStyle = EnumField(text->fontStyle);
    gui.EndHorizontal();
    text->fontSize = IntRow("Font Size: ", text->fontSize);
    text->lineSpacing = FloatRow("Line Spacing: ", text->lineSpacing);
    text->supportRichText = ToggleRow("Rich Text", text->supportRichText);
}

void DebuggerToggle::OnEnable() {
    Bind();
    if (!_target) return;
    // The count and the texts are taken together from the same event, so the number shown agrees
    // with the lines listed under it.
    _onValueChangedEventCount = static_cast<std::int32_t>(_target->onValueChanged.PersistentEventCount());
    _onValueChangedEvents = TextsOf(_target->onValueChanged);
}

void DebuggerToggle::OnDebuggerGUI() {
    UIToggle* toggle = _target.Get();
    if (!toggle) return;
    Gui& gui = GUI();
    EnabledHeader(*toggle);
    toggle->interactable = gui.Toggle(toggle->interactable, "Interactable");
    toggle->SetIsOn(ToggleRow("Is On", toggle->IsOn()));
    gui.BeginHorizontal();
    gui.Label("OnValueChanged Event Count: " + std::to_string(_onValueChangedEventCount));
    // IsOn is read after SetIsOn above, so listeners receive the state as it stands after this
    // pass's edit, not the one the pass began with.
    if (ButtonEnabledIf(_onValueChangedEventCount > 0, "OnValueChanged")) toggle->onValueChanged.Invoke(toggle->IsOn());
    gui.EndHorizontal();
    for (const std::string& text : _onValueChangedEvents) LabelRow(text);
}

}  // namespace bs
