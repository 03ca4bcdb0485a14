#pragma once
// One element of the UI tree, rebuilt on every rebuild; and the per-id state that
// outlives rebuilds (keyed by path id, never by node pointer).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/input_event.h"
#include "ui/node_pool.h"
#include "ui/rect.h"
#include "ui/style.h"

namespace zui {

struct DrawContext;

inline constexpr Color kWhite = Color::rgb(0xFFFFFF);

enum class NodeKind : std::uint8_t { Box = 0, Text = 1, Icon = 2, Image = 3, Canvas = 4, Grid = 5 };

enum class Role : std::uint8_t {
    None = 0,
    Button = 1,
    Text = 3,
    Image = 4,
    TextField = 5,
    Grid = 6,
    ListRow = 7,
    Tab = 8,
    Dialog = 9,
    Switch = 10,
    ProgressBar = 11,
};

struct GridSpec {
    int columns = 0;  // 0 or less: as many as fit
    float minColumnWidth = 220;
    float itemAspect = 0;  // width over height; 0 = none
    float extraHeight = 0;
    float gap = 16;
};

struct NodeState {
    float hover = 0, focus = 0, press = 0, fade = 0;
    float scrollX = 0, scrollY = 0;
    float targetScrollX = 0, targetScrollY = 0;
    std::string rememberedFocus;
    std::uint64_t caret = 0;
    std::uint64_t lastUsedBuild = 0;
    double createdMs = 0;
    // A container whose builder chooses what it holds by its width (a table dropping
    // columns, a control bar dropping its time) reads the width of its last layout here,
    // in logical px; 0 before the first.
    float laidOutWidth = 0;
};

// Layout's memory of a node's measured sizes within one layout pass.
struct MeasureMemo {
    std::uint64_t pass = 0;
    float availW = 0, availH = 0;
    float w = 0, h = 0;
};

using DrawFn = std::function<void(DrawContext&, Rect const&)>;
using Callback = std::function<void()>;

// What few nodes set: images, canvases, text fields, callbacks, tooltips and labels, virtual
// grids. Kept apart so the fields every layout and draw pass reads stay packed together;
// a node has these only once something writes one (see Node::extras).
struct NodeExtras {
    std::string imageSource;
    DrawFn draw;

    // Text edited by a text field. Owned by the caller, and it must stay valid until
    // the next rebuild (not only until the end of the frame): input arriving between
    // frames writes through it.
    std::string* value = nullptr;
    std::string placeholder;
    // Byte limit of the edited text; 0 means the default of 1024.
    std::size_t maxLength = 0;

    Callback onClick, onSecondary, onBack, onFocus, onSubmit, onChange;
    std::function<bool(InputEvent const&)> onKey;

    std::string tooltip, label, fullText;
    // Logical px: the narrowest the control is still of use at (a seek bar's track). The
    // layout may shrink it further in a row that has no room; the audit reports that.
    float leastWidth = 0;

    GridSpec grid;
    int itemCount = 0;
    std::function<void(int)> buildItem;
    int builtFirst = 0, builtLast = -1;
    // The item kept built outside that range because the focus lies in it (-1 for none):
    // a zoom, a resize or a scroll must not drop the focused tile out of the tree.
    int builtKept = -1;

    // Path ids of the controls this node stands in for while they are not built (a spinner
    // in place of the button that started a request; see Ui::holdFocusFor).
    std::vector<std::string> holdsFocusOf;
};

struct Node {
    // The fields layout, drawing and hit testing read for every node, kept small and together.
    NodeKind kind = NodeKind::Box;
    Role role = Role::None;
    std::uint8_t font = 0;
    std::uint8_t textAlign = 0;  // 0 start, 1 centre, 2 end
    // A CursorKind: the pointer shape over the node.
    std::uint8_t cursor = 0;
    std::uint8_t measuredNext = 0;

    bool focusable : 1 = false, clickable : 1 = false, disabled : 1 = false;
    bool focusScope : 1 = false, modal : 1 = false, selected : 1 = false;
    // Whether a switch is on: what assistive tools and UI scripts read of its state.
    bool checked : 1 = false;
    bool editable : 1 = false, password : 1 = false;
    bool contain : 1 = false;
    bool fadeIn : 1 = false;
    bool passThrough : 1 = false;
    // Left out of collected screen text and audit output (masked fields, codes, secrets).
    bool sensitive : 1 = false;
    bool ellipsisOk : 1 = false;
    // A one-line text too long for its room loses its middle, not its end (ids).
    bool cutInMiddle : 1 = false;
    bool rawIdOk : 1 = false;
    // Focus brings the node's parent whole into view with it: a tile's artwork takes the
    // focus, and the caption under it belongs to what the player looks at.
    bool revealsParent : 1 = false;
    // The tooltip opens beside the node instead of above it: the entries of a narrow
    // column stand on each other, and a tag above one would lie over its neighbour.
    bool tipBeside : 1 = false;
    // A text naming the control built right after it (a field's label): drawn only while
    // some of that control shows, so a label never stands at a scroller's edge alone.
    bool labelsNext : 1 = false;
    // A vertical scroller that marks, at rest too, each edge past which more of its content
    // lies, with a fade into the colour behind it, and keeps its scrollbar shown (a dialog's
    // content).
    bool marksMore : 1 = false;
    // A message to be read where it appears (a form's error): when it appears in a scroller
    // already shown, or says something new there, the scrollers holding it bring it into view.
    bool revealsOnShow : 1 = false;

    Node* parent = nullptr;
    std::string id;
    Style style;
    int maxLines = 1;

    Color background{};
    Color hoverBackground{};
    Color pressBackground{};
    Color borderColor{};
    Color textColor = kWhite;
    Color hoverTextColor{};
    Color tint = kWhite;
    float borderWidth = 0;
    float radius = 0;
    float opacity = 1;
    float hoverScale = 1;
    float fontSize = 14;
    // A title that keeps whole words (keepWholeWords, ui/whole_words.h): the size it asks
    // for and the least it may be set at, above 0. Layout writes the size it chose for the
    // title's room into fontSize, which drawing and the audit read.
    float askedFontSize = 0, leastFontSize = 0;

    Rect rect{};
    float contentWidth = 0, contentHeight = 0;
    std::string text;
    std::vector<TextLine> lines;
    MeasureMemo measured[2];
    // Beside the extras: giving a tree back to its pool reads only these two of each node.
    std::vector<NodePtr> children;

    Node() = default;
    Node(Node const&) = delete;
    Node& operator=(Node const&) = delete;

    bool isInteractive() const { return clickable || focusable || editable; }

    // The node's extras for writing: made (from its pool, when it has one) on first use.
    NodeExtras& extras();
    // Reads that must not make extras: null, or an empty set, when nothing was written.
    NodeExtras const* extrasOrNull() const { return extras_.get(); }
    NodeExtras const& extrasOrEmpty() const { return extras_ ? *extras_ : kNoExtras; }

private:
    friend class NodePool;
    static NodeExtras const kNoExtras;
    std::unique_ptr<NodeExtras> extras_;
    NodePool* pool_ = nullptr;
};

} // namespace zui
