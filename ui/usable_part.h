#pragma once
// How much of a node shows on screen, and whether that is enough of a control to be of use.
#include "ui/rect.h"

namespace zui {

class Ui;
struct Node;

// What of the node shows on screen past every box around it that cuts it (empty for none).
Rect shownPart(Ui const& ui, Node const* node);

// Whether a usable part of a control shows: on each axis the smaller of its own extent and
// half a line of its own text. A pixel row of a field's frame at a scroller's edge shows
// something, but nothing a reader can tell as a field or aim a click at; half a line shows
// its frame, its fill and the top of what it holds, which then wants its caption.
bool showsUsablePart(Ui const& ui, Node const* control);

} // namespace zui
