#pragma once
// The audit's geometric checks: what a person reads or presses lying on top of something
// else they read or press, text running out of its box, a line cut short while its row has
// room to spare, a word broken across lines, a control cut or wholly hidden by a box that
// cannot scroll to it, a control whose unseen part lies under another control, a sideways
// scrollbar or a vertical one kept at rest drawn over what it scrolls, a label shown without a
// usable part of its field, and a notice over the focused control or an open dialog's
// controls. Used by
// Ui::audit, which walks the tree and hands each node here.
#include <vector>

#include "ui/ui.h"

namespace zui::detail {

// The clip passed down the audit walk; an open side is infinite.
struct AuditClip {
    float left, right, top, bottom;
};

class LayoutAudit {
public:
    LayoutAudit(Ui const& ui, std::vector<AuditIssue>& out) : ui_(ui), out_(out) {}

    // Each visible node of one layer, in walk order; r is its on-screen rectangle.
    void visit(Node const* n, Rect const& r, AuditClip const& clip);
    // Ends a layer: what two nodes of that layer covered of each other is reported here.
    void endLayer();
    // After every layer: a notice (a box focus is kept clear of, such as the toast stack)
    // lying over the focused control or over a control of the open modal, whatever their
    // layers.
    void checkNotices();

private:
    struct Mark {
        Node const* node;
        Rect box;  // what it draws, cut to what its clip lets through
    };
    struct Bar {
        Node const* scroller;
        Rect box;
    };
    // A control partly scrolled out of view: what lies where the rest of it would be.
    struct Partial {
        Node const* node;
        Node const* box;  // the nearest box around it that cuts what it shows
        Rect whole, seen;
    };

    // The extent the lines of a text node are drawn over; empty when it has no lines.
    Rect inkOf(Node const* n, Rect const& r) const;
    Rect shown(Node const* n, Rect const& r) const;
    void checkTextInsideItsBox(Node const* n, Rect const& r, Rect const& ink);
    void checkEllipsisWithRoom(Node const* n, Rect const& r);
    void checkControlClipped(Node const* n, Rect const& r, AuditClip const& clip);
    void checkControlHidden(Node const* n, Rect const& r, AuditClip const& clip);
    void checkWordsWhole(Node const* n, Rect const& r);
    void noteScrollbar(Node const* n, Rect const& r);
    void checkLabelWithItsControl(Node const* n);
    void checkControlWideEnough(Node const* n, Rect const& r);
    void checkScrollMarked(Node const* n);

    Ui const& ui_;
    std::vector<AuditIssue>& out_;
    std::vector<Mark> marks_;
    std::vector<Bar> bars_;
    std::vector<Partial> partials_;
    // The boxes that show at least one of their controls whole.
    std::vector<Node const*> showingWhole_;
};

} // namespace zui::detail
