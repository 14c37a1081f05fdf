// Link-time: defined once, in engine/application.cpp.
#pragma once
// Facts about the running application, set by the player when it wires the engine.
#include <string>

namespace bs {

struct ApplicationInfo {
    std::string version = "1.0.0";
    std::string productName = "bootshell";
    std::string companyName = "bootshell";
    std::string engineName = "bootshell";
    std::string engineVersion = "1.0";
    // Read-only files shipped with the application.
    std::string packageFolder;
    // Where downloaded files and the settings store live.
    std::string dataFolder;
    int targetFrameRate = 60;
};

class Application {
public:
    static const std::string& Version();
    static const std::string& ProductName();
    static const std::string& CompanyName();
    static const std::string& EngineName();
    static const std::string& EngineVersion();
    static const std::string& PackageFolder();
    static const std::string& DataFolder();
    static int TargetFrameRate();
    static void SetTargetFrameRate(int fps);
    // Quit notifications run at the end of the frame, then the loop ends.
    static void Quit();
    static bool IsQuitting();
    // Quits, and asks whoever runs the application to start it again at once, as a
    // fresh process would start: the code runtime then holds nothing of this run.
    static void Relaunch();
    static bool IsRelaunching();
};

}  // namespace bs
