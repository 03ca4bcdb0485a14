#pragma once
// Shared helpers of the widget functions.
#include "ui/input_event.h"
#include "ui/ui.h"

namespace zui::widgets {

// Makes an activatable node: the callback, the hand cursor, focus and pointer target.
inline void makeActivatable(Node* n, Callback onClick) {
    n->extras().onClick = std::move(onClick);
    n->cursor = static_cast<int>(CursorKind::Hand);
    n->focusable = true;
    n->clickable = true;
}

// A widget built straight into a stretching column keeps its natural width.
inline void keepNaturalWidth(Ui& ui, Style& st) {
    if (ui.current && ui.current->style.direction == kColumn && ui.current->style.align == Align::Stretch)
        st.alignSelf = Align::Start;
}

} // namespace zui::widgets
