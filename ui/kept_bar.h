#pragma once
// A scroller's vertical bar: where it is drawn, and the room a scroller that keeps it shown
// at rest leaves it beside its content.
#include "ui/rect.h"

namespace zui {

class Ui;
struct Node;

// Logical pixels a scroller keeps right of its content while it keeps its bar shown at rest;
// the bar is drawn in the outer part of them, so no field's frame lies under it.
inline constexpr float kKeptBarRoom = 10;

// Whether the node keeps its vertical bar shown at rest: it marks what it holds past its
// edges (Node::marksMore) and holds more than it shows.
bool keepsBarShown(Node const& node);

// The bar's thumb for a vertical scroller whose box is drawn at `box`, scrolled by `scrollY`.
Rect verticalBarThumb(Node const& node, Rect const& box, float scrollY, float scale);

// On screen, the column the thumb of a bar kept shown at rest runs along as its scroller
// scrolls, cut to what shows of the scroller; empty when it keeps none.
Rect keptBarTrack(Ui const& ui, Node const* node);

} // namespace zui
