#pragma once
// What notices are placed around (ui/notice_place.cpp): what they must leave free, the page's
// headers they had better leave whole, and the content they cover only where no place clear
// of it holds them.
#include <vector>

#include "ui/rect.h"

namespace zui {

class Ui;
struct Node;

struct NoticeRoom {
    // Never covered: an open dialog's panel (or, for a view that fills the window, its
    // controls), and the focused control with its ring, the name read with it and its name
    // tag, where it comes to rest.
    std::vector<Rect> keepFree;
    // The same with each focused control's box left open inside its ring: where notices go
    // when no place beside the focus holds even one (a media stage that fills the window),
    // rather than wait for as long as the player looks at it.
    std::vector<Rect> keepFreeInsideFocus;
    // Each page header (a heading with its subtitle and actions), and within it its words.
    std::vector<Rect> headers, headerTexts;
    // What the page shows to be read and used: its texts as far as their lines reach, its
    // icons, pictures and controls, as far as each shows. Empty under a dialog's scrim.
    std::vector<Rect> content;
    // A dialog's panel is open: notices wait beside it, or for it to close.
    bool dialogPanel = false;
};

NoticeRoom noticeRoomOf(Ui const& ui);

// A text's box as far as its lines reach across it (a short line in a wide row leaves the rest
// of the row empty), any other node's whole box, where it comes to rest once every scroll
// holding it stops.
Rect inked(Ui const& ui, Node const* n);

// Where content lies, cell by cell on a grid of `cell` px from the window's corner, so that
// whether a box lies clear of all of it (no content reaching more than half a pixel into it)
// is mostly asked in constant time: only a box whose own cells hold no content but some cell
// it cuts through does is measured against the content itself.
class ContentGrid {
public:
    ContentGrid(std::vector<Rect> content, int width, int height, float cell);
    bool clear(Rect const& box) const;

private:
    int count(int c0, int r0, int c1, int r1) const;
    std::vector<Rect> content_;
    int cols_ = 0, rows_ = 0;
    float cell_ = 8;
    // Counts of content cells above and left of each corner (a summed-area table).
    std::vector<int> sums_;
    int sumAt(int col, int row) const { return sums_[static_cast<std::size_t>(row) * (cols_ + 1) + col]; }
};

} // namespace zui
