#pragma once
// zui::Ui: the immediate-mode UI context every screen function receives. It owns the
// two node trees (root and overlay layers), the per-id widget state that survives
// rebuilds, the timers and the frame clock, and dispatches input.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/node.h"
#include "ui/node_index.h"
#include "ui/text_measure.h"

namespace zui {

class Renderer;
class Fonts;
class ImageCache;
class Window;

enum class InputMode : std::uint8_t { Pointer = 0, Keyboard = 1, Gamepad = 2 };

struct Timer {
    int id = 0;
    double dueMs = 0;
    std::function<void()> fn;
};

struct AuditIssue {
    std::string kind;
    std::string id;
    std::string text;
    Rect rect{};
    // The second node a finding is about (the node overlapped, the box the text leaves,
    // the row with room to spare); empty when there is none.
    std::string otherId;
};

struct UiElement {
    std::string id;
    std::string label;
    Role role = Role::None;
    Rect rect{};
    bool focused = false;
};

// Transparent hashing so lookups by string_view do not allocate.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

class Ui {
public:
    Ui(Renderer& renderer, Fonts& fonts, ImageCache& images, Window& window);
    ~Ui();
    Ui(Ui const&) = delete;
    Ui& operator=(Ui const&) = delete;

    // --- services (not owned) ---
    Renderer& renderer;
    Fonts& fonts;
    ImageCache& images;
    Window& window;
    // How layout, audit and tooltips measure text. Defaults to the shaping of `fonts`;
    // tests replace it with a fixed-advance measure.
    TextMeasure textMeasure;

    // --- hooks ---
    std::function<void(Ui&)> buildHook;
    std::function<void(std::string_view)> commandHook;
    std::function<void(std::string const& fieldId, bool editing)> textInputHook;

    // --- trees and build state ---
    // Before the trees, which hand their nodes back to it.
    NodePool nodePool;
    NodePtr root;
    NodePtr overlay;
    Node* current = nullptr;
    // Views of the path ids of open containers (the nodes own the text).
    std::vector<std::string_view> idStack;
    // Unordered maps keep the address of their elements across inserts and rehashes:
    // callbacks may hold pointers into them until the entry is erased.
    StringMap<NodeState> states;
    NodeIndex ids;
    StringMap<std::int32_t> intState;
    std::uint64_t generation = 0;

    // --- requests and frame clock ---
    bool rebuildRequested = true, layoutDirty = true, redrawRequested = true;
    bool animating = false;
    int width = 0, height = 0;
    float scale = 1.0f;
    // The viewport's width in logical pixels, the unit styles are written in.
    float logicalWidth() const { return scale > 0 ? static_cast<float>(width) / scale : static_cast<float>(width); }
    double nowMs = 0, lastFrameMs = 0;
    float dt = 0;
    // The clock timers are armed from (milliseconds, same base as the times given to
    // frame and handle). Defaults to zg::traceMs; tests inject their own.
    std::function<double()> clock;

    // --- focus, hover, press, editing ---
    std::string focusId, pendingFocusId, hoverId, pressedId, editingId;
    InputMode inputMode = InputMode::Pointer;

    // Overlay boxes that keyboard and gamepad focus is kept out from under (the toast
    // stack), by path id; their builders name them again in every build.
    std::vector<std::string> focusCovers;
    // Of those, the ones moved clear of an open dialog and of the focused control after each
    // layout (see placeNotices), and the ones held back in the last layout for want of room.
    std::vector<std::string> movableNotices, heldNotices;
    // Notices (a movable box's children) held back last when not all fit: errors. Their
    // builders name them again in every build.
    std::vector<std::string> noticesHeldLast;
    // Each notice shown in the last layout (a movable box's children, by path id), where it
    // showed (its row, and its box's bottom right corner), and since when on the frame clock:
    // one held back, or moved with its box, begins again, so it is read in one place for its
    // whole time. A row sliding up its box as a newer one comes under it stays in its place.
    struct ShownNotice {
        std::string id;
        double sinceMs = 0;
        Rect at{};
        float right = 0, bottom = 0;
    };
    std::vector<ShownNotice> shownNotices;
    // What the window system last said of the window (see windowSeen); a window is taken as
    // seen until it says otherwise.
    bool windowShown = true, windowInFront = true;
    // When the player last stopped seeing the window, on the frame clock: a notice's wait
    // for room counts only while the window is seen (see noticeWaitedMs).
    double windowUnseenSinceMs = 0;
    // Seen again since the last layout: the notices shown begin their time in the first frame
    // drawn where the player sees them.
    bool noticeTimesRestart = false;
    // The bottom right corner of the place each notice shown by the last placing shows in.
    std::vector<std::pair<std::string, std::pair<float, float>>> noticeCorners;
    // Each notice waiting unseen in the last layout, and since when, less the time the window
    // was not seen: one that has waited a notice's time shows before newer ones.
    std::vector<std::pair<std::string, double>> waitingNotices;
    // Notices are built in their compact form (one line, tighter) while the window has found
    // no place for the full one clear of the page's headings, and at `noticeWidth` logical px
    // (0: their own width) while no place clear of the focus holds even that; a new viewport,
    // or no notice left, brings the full form back, and so does a room other than the one
    // those forms were tried for (`noticeFormsTriedFor`, what they kept free) when none holds
    // the notices in the room now.
    bool compactNotices = false;
    float noticeWidth = 0;
    // The last layout placed notices inside the focused control, clear of its ring: no place
    // beside it held even one.
    bool noticesInsideFocus = false;
    std::vector<Rect> noticeFormsTriedFor;
    // Where the controls the notices keep clear of came to rest when they were last placed: a
    // scroll that moves them (the wheel, say) places the notices again.
    std::vector<Rect> noticesPlacedFor;

    std::vector<Timer> timers;
    int nextTimerId = 1;
    std::vector<Node*> scrollContainers, grids;
    // The path ids of the containers that read builtWidth in the latest build.
    std::vector<std::string> widthReaders;

    // --- statistics ---
    std::uint64_t builds = 0, layouts = 0, draws = 0;
    double buildMs = 0, layoutMs = 0, drawMs = 0;
    std::uint64_t nodeCount = 0, stateCount = 0;
    // Repeated layout passes run by frames because a virtual grid needed more items.
    std::uint64_t gridPasses = 0;
    std::uint64_t layoutPass = 0;

    bool caretVisible = true;
    int blinkTimer = 0;
    double lastScrollMs = -1e9;
    Rect focusRingRect{};
    float focusRingRadius = 0;
    bool focusRingPresent = false;

    // --- input ---
    float pointerX = -1, pointerY = -1;
    float stickX = 0, stickY = 0;
    int repeatDx = 0, repeatDy = 0;
    double nextRepeatMs = 0;
    bool swapConfirmBack = false;

    // --- focus ring ---
    Rect ringRect{};
    float ringRadius = 0;
    float ringAlpha = 0;
    bool ringPlaced = false;

    // --- tooltips ---
    std::string tipTextId;
    double tooltipSinceMs = 0;
    // Where the latest tooltip was drawn (empty when none), for tests and automation.
    Rect lastTooltipRect{};

    // ================= build API (node tree) =================
    // Pointers returned here stay valid until the next rebuild (grid items: until their
    // grid's range changes). Pointers a node keeps to caller-owned values (`value`,
    // bound selections) must stay valid until the next rebuild as well, not only until
    // the end of the frame: input is handled between frames against this tree.
    Node* begin(std::string_view id, Style const& style = {});
    void end();
    Node* box(std::string_view id, Style const& style = {});
    Node* text(std::string_view id, std::string_view text, float size, int font, Color color, int maxLines = 1);
    Node* icon(std::string_view id, int codePoint, float size, Color color);
    Node* image(std::string_view id, std::string source, Style const& style, float radius = 0, bool contain = false);
    Node* canvas(std::string_view id, Style const& style, DrawFn draw);
    Node* virtualGrid(std::string_view id, Style const& style, GridSpec const& spec, int count,
                      std::function<void(int)> buildItem);
    void beginOverlay();
    void endOverlay();
    std::string childPath(std::string_view localId) const;

    Node* find(std::string_view id) const;
    void unregisterSubtree(Node* node);
    void buildGridItems(Node* grid, int first, int last, int kept = -1);
    double rebuild();
    void setViewport(int width, int height, float scale);

    // Per-id state; created on first use. References stay valid until the entry is
    // collected (entries unused for 64 rebuilds, once more than 4096 exist).
    NodeState& state(std::string_view id);
    NodeState const* findState(std::string_view id) const;
    // The logical width the node being built was last laid out at (0 before its first
    // layout). A container that reads it is built again, within the same frame, whenever
    // its width changes, so what it chose to hold always fits the width it has.
    float builtWidth();
    std::int32_t& intValue(std::string_view key);

    // ================= layout =================
    void layout();

    // ================= frame cycle =================
    bool frame(double now);
    int after(double seconds, std::function<void()> fn);
    void cancelTimer(int id);
    int nextTimerDelay(double now) const;
    void scheduleBlink();

    // ================= drawing =================
    void draw();
    void drawNode(Node* node, float offsetX, float offsetY);
    // The fades a marksMore scroller draws at each edge past which it holds more.
    void drawMoreFades(Node const* node, Rect const& r, float scrollY);
    // Logical px: how far into a marksMore scroller its fades reach, in bands.
    static constexpr float kMoreFadeHeight = 28;
    static constexpr int kMoreFadeBands = 8;
    void drawFocusRing();
    void drawTooltip();

    // ================= tree queries =================
    Rect screenRect(Node const* node) const;
    // Where the node shows once every scroll holding it has come to rest: a gliding scroll
    // counts where it is heading.
    Rect restingRect(Node const* node) const;
    Rect visibleRect(Node const* node) const;
    // Whether any of the node shows on screen past every box around it that cuts it.
    bool showsAny(Node const* node) const;
    // The control a text names: the one built right after it (or first inside what comes
    // after it) when the text is marked labelsNext or is that control's label; else null.
    Node const* labelledControl(Node const* text) const;
    // The same, for a text and the node built right after it.
    Node const* controlNamedBy(Node const* text, Node const* next) const;
    // A text naming a control of which no usable part shows (ui/usable_part.h): not drawn.
    bool labelStandsAlone(Node const* text) const;
    Node* hitTest(float x, float y, int mode) const;
    Node* activeModal() const;
    bool routeKey(InputEvent const& event);
    static void collectFocusable(Node* node, std::vector<Node*>& out);

    // ================= scrolling =================
    bool scrollBy(Node* node, float dx, float dy);
    bool scrollLargestTo(float y);
    void scrollTo(std::string_view id, float y, bool animate);
    // One step of every scroll's glide; true when any content moved.
    bool animateScroll();
    void scrollIntoView(std::string_view id);
    // How far a vertical container may scroll past its content: as far as covering boxes
    // hide its bottom, so that its last controls can be brought out from under them.
    float coveredRoom(Node const* container) const;

    // ================= covering boxes =================
    void keepFocusClearOf(Node const* node);
    // What the covering boxes shown cover on screen, a stack of notices each place it shows
    // in (it may show in two); a box or notice held back covers nothing.
    std::vector<Rect> focusCoverRects() const;

    // ================= notices =================
    // An absolute overlay box (the toast stack) that must not lie over an open dialog or
    // over a focused control that no scroller can bring out from under it: after each
    // layout it is moved to the nearest free place, or held back while there is none.
    void placeClearOfDialogs(Node const* node);
    // A notice of such a box (an error) that is the last held back when not all fit.
    void holdNoticeLast(Node const* notice);
    // True when the notices are to be built again, compact, before anything is drawn.
    bool placeNotices();
    // Keeps shownNotices to what the frame about to be drawn shows: placings the frame made
    // before it came to rest (a focus brought into view, a form built anew) showed nothing.
    void noteShownNotices();
    // Whether the controls notices keep clear of rest elsewhere than they were placed for.
    bool noticesPlacedForElsewhere() const;
    bool noticeHeld(std::string_view id) const;
    // When the notice `id` (a child of a movable box) began to show where the player can
    // see it, in ms on the frame clock; negative while it is not shown or the window is not
    // seen (see windowSeen).
    double noticeShownSince(std::string_view id) const;
    // How long the notice `id` has waited for room while the player saw the window, in ms;
    // 0 for one not waiting.
    double noticeWaitedMs(std::string_view id) const;
    // The window was minimised, hidden or shown, or lost or took the keyboard focus: once
    // the player sees it again, every notice shown begins its time again.
    void noteWindowSeen(bool shown, bool inFront);
    // Whether the player sees the window: shown (not minimised or hidden) and in front of
    // the others (it has the keyboard focus). A notice's time counts only while it is.
    bool windowSeen() const { return windowShown && windowInFront; }

    // ================= input =================
    void handle(InputEvent const& event, double now);
    bool back();
    void activate();
    void navigate(int dx, int dy);
    void repeatStep(double now);

    // ================= focus =================
    void setFocus(Node* node);
    void focus(std::string_view id);
    // `standIn` takes the place of its sibling `siblingId` for a while, as a spinner does of
    // the button that started a request: the focus on that sibling waits on it, and goes
    // back to the sibling once it is built again, unless the player has moved the focus.
    void holdFocusFor(Node* standIn, std::string_view siblingId);
    void ensureFocus();
    void tabFocus(bool backwards);
    void moveFocus(int dx, int dy);
    // After the next layout, scrolls the focused node into view: a change of the interface
    // size moves every control, and the one the user is on must not be left cut or hidden.
    void revealFocusAfterLayout() { revealFocusPending_ = true; }
    // After a layout: brings into view each revealsOnShow message that appeared, or changed,
    // in a scroller the layout before it showed too, or with `all` every one shown there (see
    // ui/reveal_messages.cpp). True when there was one.
    bool revealNewMessages(bool all = false);
    // After messages were brought into view: the focused control they moved out of view in
    // their scroller comes back too, unless that would take one of them out of view again.
    void keepFocusInViewWith(std::vector<std::string> const& messages);

    // ================= text editing =================
    void startEditing(std::string_view id);
    void stopEditing();
    void insertText(std::string_view text);
    void backspace();

    // ================= tooltips and cut text =================
    bool isTextCut(Node const* node) const;
    Node* findCutText(Node* node, float x, float y) const;
    Node* findCutTextWith(Node* node, std::string const* wanted) const;
    std::string tooltipText(Node const* node) const;
    // Where the tag saying `tip` of `subject` is drawn, in screen px, with its lines.
    Rect tooltipBox(Node const* subject, std::string_view tip, std::vector<TextLine>* lines = nullptr) const;
    // The same for the subject shown at `at` (where it comes to rest, say).
    Rect tooltipBoxAt(Node const* subject, Rect const& at, std::string_view tip,
                      std::vector<TextLine>* lines = nullptr) const;

    // ================= audit and introspection =================
    std::vector<AuditIssue> audit() const;
    std::vector<std::string> collectText() const;
    std::vector<UiElement> elements() const;

private:
    Node* addNode(std::string_view id, Style const& style, NodeKind kind);
    // childPath written into `path`, keeping its room.
    void writeChildPath(std::string& path, std::string_view localId) const;
    void registerNode(Node* n);
    bool gridsStale() const;
    void setMode(InputMode mode);
    // Keeps the window's text input on exactly while a field is edited or an editable
    // field holds the focus, so typing into a focused field is never lost.
    void syncTextInput();
    void passFocusToStandIn();
    bool focusTakesTyping() const;
    void onMouseMove(InputEvent const& e);
    // What lies under the pointer at (x, y) is hovered, and its name tag is the one to show.
    void hoverAt(float x, float y);
    void onMouseDown(InputEvent const& e);
    void onMouseUp(InputEvent const& e);
    void onKeyDown(InputEvent const& e);
    void onEditingKey(InputEvent const& e);
    void onPadButtonDown(InputEvent const& e);
    void onPadAxis(InputEvent const& e);
    void updateTooltipSubject(Node* hit);
    void holdDirection(int dx, int dy);
    Node* overlayReturn_ = nullptr;
    bool textInputOn_ = false;
    // The control whose focus waits on a stand-in (holdFocusFor) while the focus is there,
    // and that stand-in's id; both empty otherwise.
    std::string focusHeldFor_, focusStandIn_;
    bool revealFocusPending_ = false;
    // What each revealsOnShow message said in the latest layout, by path id, and the scrollers
    // that layout showed.
    StringMap<std::string> shownMessages_;
    StringMap<bool> shownScrollers_;
};

// The controls notices keep clear of besides a dialog: the focused control while its ring is
// shown, and the field being typed into, whatever gave it the focus.
std::vector<Node const*> focusedInUse(Ui const& ui);
// `box` with the reach of the focus ring drawn around it at the interface's size.
Rect withFocusRing(Ui const& ui, Rect const& box);
// The ring's four sides: the band of `ringed` (a box with its ring) around the box `inner`.
std::vector<Rect> focusRingSides(Rect const& ringed, Rect const& inner);
// What a focused control is read as, when more than the control itself: a tile's artwork
// takes the focus, and the name under it tells what the focus is on (null otherwise).
Node const* focusReadWith(Node const* focused);

// The shared animation step: x moves towards target by 1 - exp(-dt * rate), snapping
// within 0.002; with reduced motion it jumps.
float approach(float current, float target, float dt, float rate);
void setReducedMotion(bool on);

// One U+2022 bullet per code point.
std::string maskText(std::string_view text);

} // namespace zui
