/*
 * Holds the model behind the debugger's scene view: a snapshot of the loaded scenes' objects as
 * nodes, the selected object with its components, and the inspector of one selected component.
 * Refresh schedules a Rebuild, which replaces the nodes but carries expansion and selection over.
 * A selection runs from SetCurrentGameObject through CollectDebuggerComponents to
 * SetCurrentComponent. The filters search the collected nodes and types, not the live scenes.
 */
#include "debugger/debugger_scene.h"

#include <set>

#include "debugger/debugger.h"
#include "platform/ui.h"
#include "platform/template.h"

namespace bs {

DebuggerScene::DebuggerScene() {
    // When two bindings name the same type, the later one replaces the earlier.
    for (const CustomDebuggerAttribute& binding : CustomDebuggerAttribute::All())
        _debuggerComponents.insert_or_assign(binding.InspectedType(), binding);
    for (RuntimeType& type : Debugger::GetTypesInRunTimeAssemblies())
        if (type.CanAdd()) _componentTypes.push_back(std::move(type));
}

// The routine runs on the debugger component, so without a current debugger nothing is refreshed.
void DebuggerScene::Refresh() {
    if (Debugger* debugger = Debugger::Instance()) debugger->StartCoroutine(CollectDebuggerGameObjects());
}

Routine DebuggerScene::CollectDebuggerGameObjects() {
    // The old nodes stay in place for the rest of this frame.
    co_await EndOfFrame();
    Rebuild();
}

void DebuggerScene::Rebuild() {
    // The nodes are about to be replaced, so expansion is remembered by the object's address;
    // nodes whose object is gone are left out.
    std::set<const GameObject*> expanded;
    for (auto& node : _gameObjects)
        if (node->IsExpand && node->Target) expanded.insert(node->Target.Get());
    GameObject* selected = _currentGameObject ? _currentGameObject->Target.Get() : nullptr;

    _gameObjects.clear();
    GameObjectRoots_.clear();
    Debugger::GetRootGameObjectsInAllScene(&_gameObjectCaches);
    for (auto& root : _gameObjectCaches)
        if (root) CollectDebuggerGameObject(*root, nullptr);
    _gameObjectCaches.clear();

    // If the selected object no longer turns up in the scenes, keep stays empty and the selection
    // is cleared along with its component list.
    std::shared_ptr<DebuggerGameObject> keep;
    for (auto& node : _gameObjects) {
        node->IsExpand = expanded.count(node->Target.Get()) > 0;
        if (selected && node->Target.Get() == selected) keep = node;
    }
    if (keep) {
        // Same object: the component list and the open inspector stay as they are.
        _currentGameObject = keep;
    } else if (_currentGameObject) {
        SetCurrentGameObject(nullptr);
    }
}

// Adds the node before descending, so the flat list has parents ahead of children: A with children
// B and D, where B holds C, gives A, B, C, D, and only A becomes a root. The parent is passed as a
// plain pointer; the flat list keeps its node alive.
void DebuggerScene::CollectDebuggerGameObject(GameObject& object, DebuggerGameObject* parent) {
    auto node = std::make_shared<DebuggerGameObject>();
    node->Target = object;
    node->Name = object.Name();
    node->Layer = std::string(object.LayerName());
    node->Parent = parent;
    _gameObjects.push_back(node);
    if (parent)
        parent->Childrens.push_back(node);
    else
        GameObjectRoots_.push_back(node);
    for (std::size_t i = 0; i < object.ChildCount(); ++i) CollectDebuggerGameObject(object.Child(i), node.get());
}

// Changes ASCII letters only: 'B' (66) becomes 66 - 65 + 97 = 98, 'b'. Bytes of other scripts pass
// through unchanged.
std::string DebuggerScene::Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// With an empty filter the result is empty and the flag goes off. Otherwise names match on any
// part, ignoring ASCII case: "log" finds "Logo". A null list is allowed and updates only the flag.
void DebuggerScene::ExecuteGameObjectFiltrate(DebuggerGameObjectList* list) {
    DebuggerGameObjectList scratch;
    DebuggerGameObjectList& result = list ? *list : scratch;
    result.clear();
    if (GameObjectFiltrate.empty()) {
        IsShowGameObjectFiltrate = false;
        return;
    }
    IsShowGameObjectFiltrate = true;
    const std::string f = Lower(GameObjectFiltrate);
    for (auto& node : _gameObjects)
        if (Lower(node->Name).find(f) != std::string::npos) result.push_back(node);
}

// Unlike the object filter, an empty text matches every name here, so all addable types are
// listed.
void DebuggerScene::ExecuteComponentFiltrate(std::vector<RuntimeType>* list) {
    std::vector<RuntimeType> scratch;
    std::vector<RuntimeType>& result = list ? *list : scratch;
    result.clear();
    const std::string f = Lower(ComponentFiltrate);
    for (auto& type : _componentTypes)
        if (Lower(type.name).find(f) != std::string::npos) result.push_back(type);
}

void DebuggerScene::SetCurrentGameObject(std::shared_ptr<DebuggerGameObject> node) {
    _currentGameObject = std::move(node);
    // Reads the selection set just above, so the order matters.
    CollectDebuggerComponents();
}

void DebuggerScene::CollectDebuggerComponents() {
    Components_.clear();
    if (_currentGameObject && _currentGameObject->Target) {
        GameObject& object = *_currentGameObject->Target;
        // The object's placement first: its rectangle transform when it has one, else
        // its transform.
        RectTransform* rect = object.GetComponent<RectTransform>();
        Components_.emplace_back(rect ? static_cast<Component&>(*rect) : static_cast<Component&>(object.transform()));
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component& c = object.ComponentAt(i);
            // The rectangle transform is already first in the list and must not appear twice.
            if (c.Alive() && &c != rect) Components_.emplace_back(c);
        }
    }
    SetCurrentComponent(nullptr);
    IsReadyAddComponent = false;
}

void DebuggerScene::SetCurrentComponent(Component* component) {
    // Selecting the same component again keeps its inspector, with whatever state it holds, and
    // does not run OnEnable a second time.
    if (component == _currentComponent.Get()) return;
    _currentComponent = Ref<Component>(component);
    CurrentDebuggerComponent_.reset();
    if (!component) return;
    // Looks up the exact runtime type, so a binding for a base class does not serve classes
    // derived from it. A component without a binding stays selected but has no inspector.
    auto it = _debuggerComponents.find(std::type_index(typeid(*component)));
    if (it == _debuggerComponents.end()) return;
    CurrentDebuggerComponent_ = it->second.MakeInspector();
    // Set before OnEnable, so the inspector already has its component when that runs.
    CurrentDebuggerComponent_->Target = Ref<Component>(component);
    CurrentDebuggerComponent_->OnEnable();
}

// Prefers the registered type's name, then the component's kind name, and falls back to
// "Component" when that is empty.
std::string DebuggerScene::ShortTypeName(const Component& component) {
    if (auto type = RuntimeTypes::Find(std::type_index(typeid(component)))) return type->name;
    const std::string_view kind = component.KindName();
    return kind.empty() ? "Component" : std::string(kind);
}

}  // namespace bs
