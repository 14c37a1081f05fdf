// The scene page: the hierarchy column with its search, and the inspector column with
// the selected object's components, their inspectors and the add-component search.
#include <string>

#include "debugger/debugger.h"
#include "debugger/debugger_colors.h"
#include "debugger/debugger_page.h"
#include "platform/hot_update.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace bs {

using namespace debugger_colors;

// Draws the scene page as two columns over one shared DebuggerScene model: the object tree or
// search results on the left, the selected object's components on the right. The left column runs
// first, so an object picked there is already the one the right column draws in that pass. Clicks
// act on the model and the live objects at once, and deleting or adding is followed by a call that
// has the model collect again, so loops that may trigger this walk copies. The types in the
// assemblies named here are gathered in this code too.
const std::set<std::string>& Debugger::RunTimeAssemblies() {
    static const std::set<std::string> assemblies{kGameCodeAssembly, kEngineAssembly, kEngineCoreAssembly,
                                                  kEngineUIAssembly, kEnginePhysicsAssembly};
    return assemblies;
}

// Groups the registered types by assembly, in the order in which the assemblies first appear, and
// then appends the hot-update classes. Types from A, B, A come out as A, A, B when both assemblies
// are in the set.
std::vector<RuntimeType> Debugger::GetTypesInRunTimeAssemblies() {
    std::vector<RuntimeType> types;
    const auto all = RuntimeTypes::All();
    std::vector<std::string> order;
    for (const RuntimeType& t : all)
        if (std::find(order.begin(), order.end(), t.assembly) == order.end()) order.push_back(t.assembly);
    for (const std::string& assembly : order) {
        if (!RunTimeAssemblies().count(assembly)) continue;
        for (const RuntimeType& t : all)
            if (t.assembly == assembly) types.push_back(t);
    }
    if (HotUpdateRuntime* runtime = TryService<HotUpdateRuntime>()) {
        for (const auto& assembly : runtime->Assemblies()) {
            std::string simple = assembly->Name();
            // "Game.dll" becomes "Game" before the lookup, and a class Player in it is then listed
            // as "Game.Player". The length test leaves a name that is just ".dll" as it is.
            if (simple.size() > 4 && simple.ends_with(".dll")) simple.resize(simple.size() - 4);
            if (!RunTimeAssemblies().count(simple)) continue;
            for (const std::string& name : assembly->ClassNames())
                types.push_back({name, simple + "." + name, simple, std::nullopt, {}});
        }
    }
    return types;
}

// Whatever the list held before is cleared, so the caller gets the current roots only, scene by
// scene. A null result is accepted; the roots then go to a local list that is dropped on return.
void Debugger::GetRootGameObjectsInAllScene(std::vector<Ref<GameObject>>* result) {
    std::vector<Ref<GameObject>> scratch;
    std::vector<Ref<GameObject>>& roots = result ? *result : scratch;
    roots.clear();
    for (std::size_t i = 0; i < LoadedSceneCount(); ++i)
        for (GameObject* root : SceneRootObjects(i)) roots.emplace_back(root);
}

// The model is dereferenced without a test here and in both columns, so it must have been made
// before the page is drawn.
void Debugger::SceneWindow() {
    Gui& gui = *gui_;
    DebuggerScene& scene = *_debuggerScene;
    gui.BeginHorizontal();
    gui.SetContentColor(kWhite);
    if (gui.Button("Refresh", &btnStyle, GuiOptions::FixedSize(80, 20))) {
        // Nothing more of the window this pass: the tree is about to change.
        gui.EndHorizontal();
        scene.Refresh();
        return;
    }
    gui.EndHorizontal();

    gui.BeginHorizontal();
    HierarchyColumn();
    InspectorColumn();
    gui.EndHorizontal();
}

void Debugger::HierarchyColumn() {
    Gui& gui = *gui_;
    DebuggerScene& scene = *_debuggerScene;
    gui.BeginVertical(&gui.Skin().box, GuiOptions::FixedWidth(335));
    gui.SetContentColor(kYellow);
    gui.Label("Hierarchy", nullptr, GuiOptions::FixedHeight(20));
    gui.SetContentColor(kWhite);

    gui.BeginHorizontal();
    gui.Label("Search:", nullptr, GuiOptions::FixedWidth(60));
    scene.GameObjectFiltrate = gui.TextField(scene.GameObjectFiltrate);
    // The search runs on the click only; typing changes the stored filter text but not the result
    // list.
    if (gui.Button("Search", nullptr, GuiOptions::FixedWidth(60)))
        scene.ExecuteGameObjectFiltrate(&_debuggerGameObjects);
    gui.EndHorizontal();

    _scrollSceneView = gui.BeginScrollView(_scrollSceneView);
    if (scene.IsShowGameObjectFiltrate) {
        // A copy: a row may rebuild the results (none does today, but a click must
        // never walk a list it changed).
        const DebuggerGameObjectList results = _debuggerGameObjects;
        for (const auto& node : results) SearchRow(node);
    } else {
        // Copied because the Delete button inside a row refreshes the model while this loop is
        // running. The copied list holds shared pointers, so the nodes still to be drawn stay
        // alive.
        const DebuggerGameObjectList roots = scene.GameObjectRoots();
        for (const auto& node : roots) OnDebuggerGameObjectGUI(node, 0);
    }
    gui.EndScrollView();
    gui.EndVertical();
}

void Debugger::InspectorColumn() {
    Gui& gui = *gui_;
    DebuggerScene& scene = *_debuggerScene;
    gui.BeginVertical(&gui.Skin().box, GuiOptions::FixedWidth(335));
    gui.SetContentColor(kYellow);
    gui.Label("Inspector", nullptr, GuiOptions::FixedHeight(20));
    gui.SetContentColor(kWhite);

    DebuggerGameObject* selected = scene.CurrentGameObject();
    // A selected node can outlast its object, so both the selection and its target are tested
    // before any component control is drawn.
    const bool live = selected && selected->Target;
    if (live) {
        gui.BeginHorizontal();
        scene.IsReadyAddComponent = gui.Toggle(scene.IsReadyAddComponent, "Add Component", &gui.Skin().button);
        if (Component* current = scene.CurrentComponent()) {
            if (gui.Button("Delete Component")) {
                Destroy(*current);
                scene.CollectDebuggerComponents();
            }
        }
        gui.EndHorizontal();
    }

    _scrollInspectorView = gui.BeginScrollView(_scrollInspectorView);
    // The target is tested again because live was worked out before the delete button above was
    // handled.
    if (live && selected->Target) {
        if (scene.IsReadyAddComponent) {
            gui.BeginHorizontal();
            gui.Label("Search:", nullptr, GuiOptions::FixedWidth(60));
            scene.ComponentFiltrate = gui.TextField(scene.ComponentFiltrate);
            if (gui.Button("Search", nullptr, GuiOptions::FixedWidth(60))) scene.ExecuteComponentFiltrate(&_addComponents);
            gui.EndHorizontal();
            for (const RuntimeType& type : _addComponents) {
                if (gui.Button(type.fullName, &gui.Skin().label)) {
                    // A type that cannot be added is still listed, and clicking it only collects
                    // the components again. The loop ends after a click, so one pass adds at most
                    // one component.
                    if (type.CanAdd() && selected->Target) type.add(*selected->Target);
                    scene.CollectDebuggerComponents();
                    break;
                }
            }
        } else {
            // The loop walks its own list of references, since a toggle or an inspector may act on
            // the scene meanwhile. A component that is gone by its turn yields null and is
            // skipped.
            const std::vector<Ref<Component>> components = scene.Components();
            for (const Ref<Component>& ref : components) {
                Component* component = ref.Get();
                if (!component) continue;
                const bool isCurrent = component == scene.CurrentComponent();
                gui.BeginHorizontal();
                gui.SetContentColor(kCyan);
                // Toggle returns the new state, so a difference from the drawn state means a
                // click. Clicking the current component deselects it.
                if (gui.Toggle(isCurrent, DebuggerScene::ShortTypeName(*component)) != isCurrent)
                    scene.SetCurrentComponent(isCurrent ? nullptr : component);
                gui.FlexibleSpace();
                gui.EndHorizontal();
                // Asked again instead of reusing isCurrent, so a component picked just above opens
                // its inspector in this pass, and one just deselected closes.
                if (component == scene.CurrentComponent()) {
                    gui.SetContentColor(kWhite);
                    gui.BeginVertical(&gui.Skin().box);
                    if (DebuggerComponentBase* inspector = scene.CurrentDebuggerComponent())
                        inspector->OnDebuggerGUI();
                    else
                        gui.Label("No Debugger GUI!");
                    gui.EndVertical();
                    // An inspector leaves its own tint behind (grey for a disabled component).
                    gui.SetContentColor(kWhite);
                    // The enabled state carries over between controls as the tint does, so it is
                    // restored before the next component's row.
                    gui.SetEnabled(true);
                }
            }
        }
    }
    gui.EndScrollView();
    gui.EndVertical();
}

void Debugger::ObjectStateColor(const DebuggerGameObject& node) {
    GameObject* object = node.Target.Get();
    // Red marks a node whose object is gone, cyan an active object and grey an inactive one. The
    // tint stays until the next change, so it also colours the expand button drawn before the
    // name.
    gui_->SetContentColor(!object ? kRed : object->ActiveSelf() ? kCyan : kGrey);
}

void Debugger::SelectionToggle(const std::shared_ptr<DebuggerGameObject>& node) {
    DebuggerScene& scene = *_debuggerScene;
    const bool isSelected = scene.CurrentGameObject() == node.get();
    if (gui_->Toggle(isSelected, node->Name) != isSelected) scene.SetCurrentGameObject(isSelected ? nullptr : node);
}

void Debugger::SearchRow(const std::shared_ptr<DebuggerGameObject>& node) {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    ObjectStateColor(*node);
    SelectionToggle(node);
    gui.FlexibleSpace();
    gui.EndHorizontal();
    // The selection is read after the toggle, so the details open on the pass of the click. The
    // target test is required, as DetailsBox dereferences it.
    if (_debuggerScene->CurrentGameObject() == node.get() && node->Target) DetailsBox(*node);
}

void Debugger::OnDebuggerGameObjectGUI(const std::shared_ptr<DebuggerGameObject>& node, int level) {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    ObjectStateColor(*node);
    if (node->Childrens.empty()) {
        // A leaf is indented 20 further, in place of the expand button: at level 2 a leaf starts
        // at 60, while a parent's button starts at 40.
        gui.Space(static_cast<float>(level * 20 + 20));
    } else {
        gui.Space(static_cast<float>(level * 20));
        if (gui.Button(node->IsExpand ? "-" : "+", &gui.Skin().label, GuiOptions::FixedSize(16, 16)))
            node->IsExpand = !node->IsExpand;
    }
    SelectionToggle(node);
    gui.FlexibleSpace();
    gui.EndHorizontal();
    if (_debuggerScene->CurrentGameObject() == node.get() && node->Target) DetailsBox(*node);
    if (node->IsExpand) {
        // Copied for the same reason as the roots: a child's Delete button can refresh the model
        // during the walk. The node itself is held by the list the caller is walking.
        const DebuggerGameObjectList children = node->Childrens;
        for (const auto& child : children) OnDebuggerGameObjectGUI(child, level + 1);
    }
}

void Debugger::DetailsBox(DebuggerGameObject& node) {
    Gui& gui = *gui_;
    GameObject& object = *node.Target;
    gui.BeginVertical(&gui.Skin().box);
    gui.BeginHorizontal();
    gui.SetContentColor(object.ActiveSelf() ? kWhite : kGrey);
    const bool active = gui.Toggle(object.ActiveSelf(), "Active");
    // SetActive is called only when the toggle changed, so merely drawing the box never touches
    // the object's state.
    if (active != object.ActiveSelf()) object.SetActive(active);
    gui.FlexibleSpace();
    if (gui.Button("Delete")) {
        Destroy(object);
        _debuggerScene->Refresh();
    }
    gui.EndHorizontal();
    gui.BeginHorizontal();
    gui.Label("Tag: " + object.Tag());
    gui.Label("Layer: " + node.Layer);
    gui.EndHorizontal();
    gui.EndVertical();
}

// The page itself: its model and search results are the debugger's, made when it starts.
class ScenePage : public DebuggerPage {
public:
    // A click on the tab refreshes the model, so the tree takes in objects made or removed since
    // the last refresh. The test covers a click that comes before the model exists.
    void OnTabClicked(DebuggerPageContext& page) override {
        if (page.debugger._debuggerScene) page.debugger._debuggerScene->Refresh();
    }
    void OnPageGUI(DebuggerPageContext& page) override { page.debugger.SceneWindow(); }
};

std::unique_ptr<DebuggerPage> MakeScenePage() { return std::make_unique<ScenePage>(); }

}  // namespace bs
