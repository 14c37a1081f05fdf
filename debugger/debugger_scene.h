#pragma once
// The model behind the debugger's scene page: the hierarchy of every loaded scene as a
// tree of nodes, the selected object and component with the component's inspector, the
// two searches, and the kinds that can be added to an object.
//
// Nodes are shared, so the search results the page keeps stay valid after a refresh
// rebuilds the tree; a node whose object was destroyed stays and is drawn red.
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "debugger/inspectors/custom_debugger_attribute.h"
#include "debugger/inspectors/debugger_component_base.h"
#include "platform/component.h"
#include "platform/game_object.h"
#include "platform/object_ref.h"
#include "platform/routine.h"
#include "platform/runtime_types.h"

namespace bs {

class DebuggerGameObject {
public:
    Ref<GameObject> Target;
    std::string Name;
    std::string Layer;
    bool IsExpand = false;
    DebuggerGameObject* Parent = nullptr;
    std::vector<std::shared_ptr<DebuggerGameObject>> Childrens;

    // Name and Layer are left as they are.
    void Reset() {
        Target = nullptr;
        IsExpand = false;
        Parent = nullptr;
        Childrens.clear();
    }
};

using DebuggerGameObjectList = std::vector<std::shared_ptr<DebuggerGameObject>>;

class DebuggerScene {
public:
    // Fills the inspector registry from the inspector bindings and the addable kinds
    // from the run-time types.
    DebuggerScene();

    // At the end of this frame, rebuilds the tree from the roots of every loaded scene.
    // The selection is kept while its object lives (and cleared otherwise), as are the
    // expanded branches. Runs on the debugger's instance; nothing without one.
    void Refresh();

    // Fills `list` with the nodes whose names hold GameObjectFiltrate in any letter
    // case, in pre-order; an empty text returns to the tree.
    void ExecuteGameObjectFiltrate(DebuggerGameObjectList* list);
    // Fills `list` with the addable kinds whose short names hold ComponentFiltrate.
    void ExecuteComponentFiltrate(std::vector<RuntimeType>* list);

    DebuggerGameObject* CurrentGameObject() const { return _currentGameObject.get(); }
    void SetCurrentGameObject(std::shared_ptr<DebuggerGameObject> node);
    Component* CurrentComponent() const { return _currentComponent.Get(); }
    void SetCurrentComponent(Component* component);

    const DebuggerGameObjectList& GameObjectRoots() const { return GameObjectRoots_; }
    const std::vector<Ref<Component>>& Components() const { return Components_; }
    DebuggerComponentBase* CurrentDebuggerComponent() const { return CurrentDebuggerComponent_.get(); }
    const DebuggerGameObjectList& GameObjects() const { return _gameObjects; }
    const std::vector<RuntimeType>& ComponentTypes() const { return _componentTypes; }

    // Rebuilds Components from the selected object; clears the selected component
    // and leaves the add mode.
    void CollectDebuggerComponents();

    bool IsReadyAddComponent = false;
    bool IsShowGameObjectFiltrate = false;
    std::string GameObjectFiltrate;
    std::string ComponentFiltrate;

    // Lower-cases ASCII letters only: names are matched byte for byte otherwise, so
    // text in any script searches as typed.
    static std::string Lower(std::string_view text);
    // The short name of a component's kind ("Camera"); the registered kind name or
    // "Component" for kinds without run-time type information.
    static std::string ShortTypeName(const Component& component);

private:
    Routine CollectDebuggerGameObjects();
    void CollectDebuggerGameObject(GameObject& object, DebuggerGameObject* parent);
    void Rebuild();

    std::map<std::type_index, CustomDebuggerAttribute> _debuggerComponents;
    std::vector<RuntimeType> _componentTypes;
    DebuggerGameObjectList _gameObjects;
    std::shared_ptr<DebuggerGameObject> _currentGameObject;
    Ref<Component> _currentComponent;
    std::vector<Ref<GameObject>> _gameObjectCaches;
    DebuggerGameObjectList GameObjectRoots_;
    std::vector<Ref<Component>> Components_;
    std::unique_ptr<DebuggerComponentBase> CurrentDebuggerComponent_;
};

}  // namespace bs
