// Loads the shell's start scene on our engine, through the installed headers and
// libraries only, and says whether the loader and the loading screen came up.
#include <iostream>

#include "boot/load_dll.h"
#include "boot/shell.h"
#include "boot/start_scene.h"
#include "engine/engine.h"
#include "loading_screen/ui_loader.h"

int main() {
    bs::RegisterShell();
    bs::Engine engine;
    engine.Boot(bs::kStartSceneName);
    const bool ready = bs::LoadDll::Instance() != nullptr && bs::UILoader::Instance() != nullptr;
    std::cout << (ready ? "consumer: the start scene is up" : "consumer: the start scene is missing") << '\n';
    return ready ? 0 : 1;
}
