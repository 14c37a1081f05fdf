#pragma once
// A page of the expanded debugger: a tab, and what it draws below the tab bar while
// its tab is selected. Each page is a class in a file of its own under pages/ that
// keeps its own state; pages/page_table.cpp lists them in tab order, one line each
// (with the declaration of the function that makes it). The debugger makes its
// pages when it starts and draws the tab bar from the table.
//
// To add a page: a file pages/my_page.cpp with
//
//   class MyPage : public DebuggerPage {
//       void OnPageGUI(DebuggerPageContext& page) override { page.gui.Label("...", &page.labelStyle); }
//   };
//   std::unique_ptr<DebuggerPage> MakeMyPage() { return std::make_unique<MyPage>(); }
//
// and its line in the table.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gui.h"
#include "platform/math.h"

namespace bs {

class Debugger;

// What a page draws with, handed to it in every pass.
struct DebuggerPageContext {
    Debugger& debugger;
    Gui& gui;
    GuiStyle& labelStyle;
    GuiStyle& btnStyle;
    // Its text colour is the one the console set last, on every page.
    GuiStyle& biggerFontStyle;
    // The scroll position the information pages share: scrolling one moves the others.
    Vector2& sharedScroll;
};

class DebuggerPage {
public:
    virtual ~DebuggerPage() = default;
    // Its tab was clicked (also while it was selected).
    virtual void OnTabClicked(DebuggerPageContext&) {}
    // Below the tab bar, in every pass while its tab is selected.
    virtual void OnPageGUI(DebuggerPageContext& page) = 0;
};

struct DebuggerPageBinding {
    std::string_view tab;
    std::unique_ptr<DebuggerPage> (*make)();
};

// The pages in tab order; the index of a page is its DebugType value.
const std::vector<DebuggerPageBinding>& DebuggerPageTable();

}  // namespace bs
