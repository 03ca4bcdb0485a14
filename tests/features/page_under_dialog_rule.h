#pragma once
// The rule a modal dialog keeps over the page under it, checked in every frame: while one is
// up (a dialog's panel, or a view that fills the window such as the media lightbox), the page
// under it stays the page it was opened over, and the focus, which every key and button acts
// on, stays inside it, so no command or press reaches the page the player cannot see.
#include <string>
#include <vector>

#include "tests/features/notice_rules.h"
#include "ui/ui.h"

namespace zg::test {

class PageUnderDialogRule {
public:
    // One frame as drawn, `page` naming the page under everything (its route and history).
    void check(zui::Ui const& ui, std::string const& page, double nowMs, std::vector<NoticeBreak>& breaks) {
        zui::Node const* modal = ui.activeModal();
        if (!modal) {
            openId_.clear();
            return;
        }
        if (modal->id != openId_) {
            // A dialog opened, or another took its place over the same page.
            if (openId_.empty()) pageUnder_ = page;
            openId_ = modal->id;
        }
        if (page != pageUnder_ && !toldBefore("page-under-dialog"))
            breaks.push_back({"page-under-dialog", nowMs,
                              "the page under " + modal->id + " became " + page + " (was " + pageUnder_ + ")"});
        if (ui.focusId.empty()) return;
        zui::Node const* focused = ui.find(ui.focusId);
        if (!focused) return;
        bool inside = false;
        for (zui::Node const* a = focused; a && !inside; a = a->parent) inside = a == modal;
        if (!inside && !toldBefore("focus-under-dialog"))
            breaks.push_back({"focus-under-dialog", nowMs, "the focus is on " + ui.focusId + " under " + modal->id});
    }

private:
    // Each break is told once a scene.
    bool toldBefore(std::string const& rule) {
        for (std::string const& r : told_)
            if (r == rule) return true;
        told_.push_back(rule);
        return false;
    }

    std::string openId_, pageUnder_;
    std::vector<std::string> told_;
};

} // namespace zg::test
