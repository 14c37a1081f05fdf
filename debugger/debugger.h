#pragma once
// The runtime debugger: a small draggable window with the frame rate that expands
// into a tabbed window (log console, memory, scene, draw calls, system, screen,
// quality, time, environment). It lives on its own scene object, made from the
// built-in template "Prefab/Debugger", and keeps one class-wide instance.
//
// Drawing goes through the GUI service (platform/gui.h); without one (a headless run)
// the debugger still captures the log and measures the frame rate.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "debugger/debug_type.h"
#include "debugger/debugger_page.h"
#include "debugger/debugger_scene.h"
#include "debugger/log_data.h"
#include "platform/component.h"
#include "platform/gui.h"
#include "platform/log.h"
#include "platform/object_ref.h"
#include "platform/picture.h"
#include "platform/scene_singleton.h"
#include "platform/template.h"

namespace bs {

class Debugger : public Component {
public:
    // Master switch: read when the object starts and on every frame and drawing pass.
    // Turned on after a start with it off, the debugger starts then (log capture,
    // scene model, styles); messages written before are not captured.
    bool AllowDebugging = true;

    // The current debugger, or nullptr; never creates one.
    static Debugger* Instance();
    // Destroys the current debugger's object at once, then instantiates the built-in
    // template. Without a usable template (none, or no Debugger in it) the error is
    // logged and a plain debugger object is made instead, so a boot never stops here.
    static Debugger& CreateInstance();
    // Destroys this debugger's scene object at once.
    void ForceDestory();

    // The simple names of the modules whose types the scene page can add: the game's
    // main code assembly and the engine's main, core, UI and physics modules.
    static const std::set<std::string>& RunTimeAssemblies();
    // Every type of those modules, module by module: the engine's component kinds, then
    // the script classes of the loaded code assemblies.
    static std::vector<RuntimeType> GetTypesInRunTimeAssemblies();
    // The root objects of every loaded scene, in scene order; `result` is emptied first.
    static void GetRootGameObjectsInAllScene(std::vector<Ref<GameObject>>* result);

    // The handler of the engine log's message event.
    void LogHandler(const std::string& condition, const std::string& stackTrace, LogType level);

    void Fields(FieldVisitor& v) override { v.Field("AllowDebugging", AllowDebugging); }

    // Forgets the class-wide slot (tests start from a fresh process state).
    static void ResetClassState();

    static constexpr const char* kTemplatePath = "Prefab/Debugger";

protected:
    void OnCreated() override;
    void OnStarted() override;
    void OnUpdate() override;
    void OnDestroyed() override;
    // The quit handler.
    void OnApplicationQuit() override;

    static SceneSingleton<Debugger> ms_instance;

private:
    // Where the console's levels are kept beside each entry, so that a pass tells
    // them apart without comparing texts.
    enum class EntryLevel : std::uint8_t { Unknown, Info, Warning, Error, Fatal };

    // Start-up work that needs AllowDebugging: log capture, scene model, styles.
    void StartDebugging();
    void MakeStyles(const GuiSkin& skin);
    void FrameRateMeter();
    void OnGui();
    void KeepExpandedOnScreen();
    void ShrinkGUIWindow();
    void ExpansionGUIWindow();
    // The console and scene pages (pages/), which draw the debugger's own state.
    friend class ConsolePage;
    friend class ScenePage;
    void ConsoleWindow();
    void SceneWindow();
    void HierarchyColumn();
    void InspectorColumn();
    void OnDebuggerGameObjectGUI(const std::shared_ptr<DebuggerGameObject>& node, int level);
    void SearchRow(const std::shared_ptr<DebuggerGameObject>& node);
    void SelectionToggle(const std::shared_ptr<DebuggerGameObject>& node);
    void DetailsBox(DebuggerGameObject& node);
    void ObjectStateColor(const DebuggerGameObject& node);
    int ScreenWidth() const;
    int ScreenHeight() const;

    // The console's entries beyond this many go, oldest first.
    static constexpr std::size_t kMaxLogEntries = 5000;

    // ---- state, in declaration order ----
    DebugType _debugType = DebugType::Console;
    std::vector<LogData> _logInformations;
    std::int32_t _currentLogIndex = -1;
    std::int32_t _infoLogCount = 0;
    std::int32_t _warningLogCount = 0;
    std::int32_t _errorLogCount = 0;
    std::int32_t _fatalLogCount = 0;
    bool _showInfoLog = false;
    bool _showWarningLog = true;
    bool _showErrorLog = true;
    bool _showFatalLog = true;
    std::unique_ptr<DebuggerScene> _debuggerScene;
    std::shared_ptr<Picture> _expandTexture;
    std::shared_ptr<Picture> _retractTexture;
    DebuggerGameObjectList _debuggerGameObjects;
    std::vector<RuntimeType> _addComponents;
    Vector2 _scrollSceneView;
    Vector2 _scrollInspectorView;
    Vector2 _scrollLogView;
    Vector2 _scrollCurrentLogView;
    Vector2 _scrollSystemView;
    bool _expansion = false;
    Rect _windowRect{30, 200, 100, 60};
    std::int32_t _fps = 0;
    Color _fpsColor{1, 1, 1, 1};
    std::int32_t _frameNumber = 0;
    float _lastShowFPSTime = 0;
    GuiStyle labelStyle;
    GuiStyle textFieldStyle;
    GuiStyle btnStyle;
    GuiStyle togStyle;
    GuiStyle biggerFontStyle;

    // ---- wiring ----
    // The pages of the table (pages/page_table.cpp), made at the first expanded pass.
    std::vector<std::unique_ptr<DebuggerPage>> pages_;
    std::vector<EntryLevel> _logLevels;  // beside _logInformations, one each
    int logSubscription_ = 0;            // 0: the handler is not registered
    bool debuggingStarted_ = false;
    Gui* gui_ = nullptr;
    int guiPass_ = 0;
    // Reused for the labels of every listed entry, so a pass allocates nothing per entry.
    std::string typeLabel_;
    std::string timeLabel_;
};

}  // namespace bs
