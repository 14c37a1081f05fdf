// The information pages: memory, draw calls, system, screen, quality and environment
// (the time page draws nothing). Every figure is read again on each pass; a device
// kind that was not provided (a headless run) leaves its figures out.
#include <charconv>
#include <cstdint>
#include <string>

#include "debugger/debugger.h"
#include "platform/application.h"
#include "platform/device.h"
#include "platform/services.h"

namespace bs {

namespace {

// Decimal megabytes, truncated: 2,999,999 bytes are 2.
std::string Megabytes(std::int64_t bytes) { return std::to_string(bytes / 1000000) + "MB"; }

// The shortest text that reads back as the same float: 96 for 96.0, 96.5 for 96.5.
std::string FloatText(float value) {
    // The shortest form of a float fits easily in 32 characters. to_chars writes no terminating
    // zero, so the string is built from the range up to end.
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::to_string(value);
}

}  // namespace

// Both buttons are drawn with or without a profiler; without one the box stays empty and a click
// does nothing.
void Debugger::MemoryWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("内存信息", &biggerFontStyle);
    gui.EndHorizontal();

    MemoryProfiler* profiler = TryService<MemoryProfiler>();
    gui.BeginVertical(&gui.Skin().box);
    if (profiler) {
        // The figures are truncated one by one, so shown parts need not add up: 2,600,000 and
        // 2,400,000 bytes read 2MB each, while their sum reads 5MB.
        gui.Label("总内存：" + Megabytes(profiler->TotalReservedMemory()), &biggerFontStyle);
        gui.Label("已占用内存：" + Megabytes(profiler->TotalAllocatedMemory()), &biggerFontStyle);
        gui.Label("空闲中内存：" + Megabytes(profiler->TotalUnusedReservedMemory()), &biggerFontStyle);
        gui.Label("总Mivo堆内存：" + Megabytes(profiler->ManagedHeapSize()), &biggerFontStyle);
        gui.Label("已占用Mivo堆内存：" + Megabytes(profiler->ManagedUsedSize()), &biggerFontStyle);
    }
    gui.EndVertical();

    gui.BeginHorizontal();
    // The button stands first in the condition because calling it is what draws it; with the
    // profiler tested first, it would vanish in a run without one.
    if (gui.Button("卸载未使用的资源") && profiler) profiler->UnloadUnusedAssets();
    gui.EndHorizontal();
    gui.BeginHorizontal();
    if (gui.Button("使用GC垃圾回收") && profiler) profiler->CollectGarbage();
    gui.EndHorizontal();
}

void Debugger::DrawCallWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("DrawCall信息", &biggerFontStyle);
    gui.EndHorizontal();
    // The scroll position goes in and the moved one comes back, so it has to be stored on each
    // pass. The system page uses the same field, so the two pages share one position.
    _scrollSystemView = gui.BeginScrollView(_scrollSystemView, &gui.Skin().box);
    gui.Label("真机无法显示DrawCall信息");
    gui.EndScrollView();
}

void Debugger::SystemWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("System Information", &labelStyle);
    gui.EndHorizontal();
    _scrollSystemView = gui.BeginScrollView(_scrollSystemView, &gui.Skin().box);
    // The box is ours to fill: what a team asks first of a device in a bug report.
    if (SystemInfo* info = TryService<SystemInfo>()) {
        // One copy of the facts serves the whole pass, so a check and the label after it see the
        // same value. A fact that is empty or not positive gets no row.
        const SystemFacts facts = info->Facts();
        if (!facts.operatingSystem.empty()) gui.Label("操作系统：" + facts.operatingSystem, &labelStyle);
        if (!facts.deviceName.empty()) gui.Label("设备名称：" + facts.deviceName, &labelStyle);
        if (facts.processorCount > 0)
            gui.Label("处理器数量：" + std::to_string(facts.processorCount), &labelStyle);
        // Decimal units make the figure larger than the usual binary one: 8 GiB, or 8,589,934,592
        // bytes, reads 8589MB.
        if (facts.memoryBytes > 0) gui.Label("系统内存：" + Megabytes(facts.memoryBytes), &labelStyle);
    }
    gui.EndScrollView();
}

void Debugger::ScreenWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("Screen Information", &labelStyle);
    gui.EndHorizontal();

    Display* display = TryService<Display>();
    gui.BeginVertical(&gui.Skin().box);
    if (display) {
        gui.Label("DPI：" + FloatText(display->Dpi()), &labelStyle);
        gui.Label("分辨率：" + ResolutionText(display->CurrentResolution()), &labelStyle);
    }
    gui.EndVertical();

    gui.BeginHorizontal();
    if (gui.Button("全屏", &btnStyle) && display) {
        // The current size is passed back unchanged, so the button flips only the full-screen
        // flag. If the screen gets narrower, KeepExpandedOnScreen trims the window on a later
        // OnGui.
        const Resolution current = display->CurrentResolution();
        display->SetResolution(current.width, current.height, !display->FullScreen());
    }
    gui.EndHorizontal();
}

void Debugger::QualityWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("Quality Information", &labelStyle);
    gui.EndHorizontal();

    QualitySettings* quality = TryService<QualitySettings>();
    gui.BeginVertical(&gui.Skin().box);
    if (quality) {
        const std::vector<std::string> names = quality->Names();
        const int level = quality->QualityLevel();
        std::string text = "图形质量：";
        // The sign is tested before the cast, since a negative level would become a huge index. A
        // level outside the list shows no name.
        if (level >= 0 && static_cast<std::size_t>(level) < names.size()) text += names[static_cast<std::size_t>(level)];
        // The lowest level is tested first, so a system with a single level is marked lowest, not
        // highest. With six names, level 5 is the highest, as 5 + 1 equals 6.
        if (level == 0)
            text += " [最低]";
        else if (static_cast<std::size_t>(level) + 1 == names.size())
            text += " [最高]";
        gui.Label(text, &labelStyle);
    }
    gui.EndVertical();

    gui.BeginHorizontal();
    // The label above was drawn before this click is handled, so the new level shows on the next
    // pass.
    if (gui.Button("降低一级图形质量", &btnStyle) && quality) quality->DecreaseLevel();
    gui.EndHorizontal();
    gui.BeginHorizontal();
    if (gui.Button("提升一级图形质量", &btnStyle) && quality) quality->IncreaseLevel();
    gui.EndHorizontal();
}

// This page asks for no service: its texts come from Application's static functions, so its rows
// are drawn in a headless run too.
void Debugger::EnvironmentWindow() {
    Gui& gui = *gui_;
    gui.BeginHorizontal();
    gui.Label("Environment Information", &labelStyle);
    gui.EndHorizontal();

    gui.BeginVertical(&gui.Skin().box);
    gui.Label("项目名称：" + Application::ProductName(), &labelStyle);
    gui.Label("项目版本：" + Application::Version(), &labelStyle);
    gui.Label(Application::EngineName() + "版本：" + Application::EngineVersion(), &labelStyle);
    gui.Label("公司名称：" + Application::CompanyName(), &labelStyle);
    gui.EndVertical();

    gui.BeginHorizontal();
    if (gui.Button("退出程序", &btnStyle)) Application::Quit();
    gui.EndHorizontal();
}

}  // namespace bs
