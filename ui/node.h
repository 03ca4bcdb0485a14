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
};

// Layout's memory of a node's measured sizes within one layout pass.
struct MeasureMemo {
    std::uint64_t pass = 0;
    float availW = 0, availH = 0;
    float w = 0, h = 0;
};

using DrawFn = std::function<void(DrawContext&, Rect const&)>;
using Callback = std::function<void()>;

struct Node {
    NodeKind kind = NodeKind::Box;
    std::string id;
    Style style;
    Node* parent = nullptr;
    std::vector<NodePtr> children;

    Color background{};
    Color hoverBackground{};
    Color pressBackground{};
    Color borderColor{};
    float borderWidth = 0;
    float radius = 0;
    float opacity = 1;
    float hoverScale = 1;

    std::string text;
    std::uint8_t font = 0;
    float fontSize = 14;
    Color textColor = kWhite;
    Color hoverTextColor{};
    int maxLines = 1;
    std::uint8_t textAlign = 0;  // 0 start, 1 centre, 2 end

    std::string imageSource;
    bool contain = false;
    Color tint = kWhite;
    DrawFn draw;

    bool focusable = false, clickable = false, disabled = false;
    bool focusScope = false, modal = false, selected = false;
    // Whether a switch is on: what assistive tools and UI scripts read of its state.
    bool checked = false;
    bool editable = false, password = false;
    // Text edited by a text field. Owned by the caller, and it must stay valid until
    // the next rebuild (not only until the end of the frame): input arriving between
    // frames writes through it.
    std::string* value = nullptr;
    std::string placeholder;
    // Byte limit of the edited text; 0 means the default of 1024.
    std::size_t maxLength = 0;
    bool fadeIn = false;
    bool passThrough = false;
    // Left out of collected screen text and audit output (masked fields, codes, secrets).
    bool sensitive = false;

    Callback onClick, onSecondary, onBack, onFocus, onSubmit, onChange;
    std::function<bool(InputEvent const&)> onKey;

    std::string tooltip, label, fullText;
    bool ellipsisOk = false;
    bool rawIdOk = false;
    Role role = Role::None;
    int cursor = 0;

    GridSpec grid;
    int itemCount = 0;
    std::function<void(int)> buildItem;
    int builtFirst = 0, builtLast = -1;

    Rect rect{};
    float contentWidth = 0, contentHeight = 0;
    std::vector<TextLine> lines;
    MeasureMemo measured[2];
    std::uint8_t measuredNext = 0;

    bool isInteractive() const { return clickable || focusable || editable; }
};

} // namespace zui
