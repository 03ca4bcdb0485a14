#pragma once
// zg::features::MediaGallery: a game page's trailer and screenshots, inline (a 16:9 stage,
// a thumbnail strip, a caption row) and in a full-window lightbox. Unlike the screens it
// lives across frames: it keeps the entries, the selection, the lightbox flags, the
// trailer's VideoController and the texture of the latest video frame.
//
// Main thread only. The controller's event callback may run on a player thread: it only
// posts to the main-thread queue, guarded by a weak pointer to `alive`.
//
// Node ids (inside the container the caller opens): "media" > "stage" > the stage's layers
// ("poster", "video", "dim", "center" > "play", "tag", "msg", "ext" > "retry"/"open",
// "transport" > "pp"/"time"/"seek"/"mute"/"fs", "view", "shot"); "strip" > "t<i>" > "img",
// "play", "ring"; "caption" > "t", "full". Lightbox: "overlay/media-lightbox/lb" > "top" >
// "l" > "title"/"what", "count", "r" > "close"; "mid" > "prev", "stage", "next"; "dots" > "d<i>".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/media/video_controller.h"
#include "model/game_detail.h"
#include "ui/input_event.h"
#include "ui/texture_id.h"

namespace zui {
class App;
class Ui;
struct DrawContext;
struct Rect;
} // namespace zui

namespace zg::features {

class MediaGallery {
public:
    struct Item {
        bool isTrailer = false;
        // A screenshot's URL; the trailer's video URL as the API gives it (may be relative).
        std::string url;
        // The picture that stands for the entry.
        std::string image;
        // The trailer's length in seconds; 0 for screenshots.
        double duration = 0;
        friend bool operator==(Item const&, Item const&) = default;
    };

    struct Deps {
        // May be empty: the trailer is then reported as unsupported.
        VideoController::PlayerFactory makePlayer;
        // A trailer URL as the URL to play or open; must be set.
        std::function<std::string(std::string const&)> resolveUrl;
        // Opens a URL outside the program; may be empty.
        std::function<void(std::string const&)> openExternal;
    };

    // Entries kept at most: one trailer and ten screenshots, or eleven screenshots.
    static constexpr std::size_t kMaxItems = 11;

    MediaGallery(zui::App& app, Deps deps, std::string gameId);
    ~MediaGallery();
    MediaGallery(MediaGallery const&) = delete;
    MediaGallery& operator=(MediaGallery const&) = delete;

    // Rebuilds the entries when the media changed (cheap when they did not).
    void setItems(std::string const& title, std::vector<std::string> const& screenshots,
                  std::vector<model::Trailer> const& trailers, std::string const& poster);
    std::string caption(int index) const;
    int screenshotNumber(int index) const;
    void select(int index);
    void step(int delta);
    // Previous (Left, LB, D-pad left) and next (Right, RB, D-pad right); true when used.
    bool handleNavKey(zui::InputEvent const& event);
    void openLightbox(int index);
    void closeLightbox();
    void releaseFrame();
    // Main thread: takes the newest frame into the texture and asks for a rebuild or a redraw.
    void onVideoEvent();

    void stage(zui::Ui& ui, bool lightbox);
    void buildInline(zui::Ui& ui);
    void buildLightbox(zui::Ui& ui);
    void videoLayer(zui::Ui& ui, Item const& item, bool lightbox);
    void transport(zui::Ui& ui, bool lightbox);
    // How far above the stage's bottom the trailer's error buttons sit; its message keeps
    // clear of them.
    float errorButtonsBottom(bool lightbox) const;
    // How far above the stage's bottom the big Play (or the spinner) keeps: clear of the
    // control bar, or of the "Watch trailer" caption before playback.
    float badgeRoomBottom(bool lightbox, VideoState state) const;
    // The big Play's size in the room above that, at most `size`.
    float badgeSize(bool lightbox, VideoState state, float size) const;

    zui::App& app;
    Deps deps;
    std::string gameId;
    std::string title;
    std::string itemsKey;
    std::string returnFocusId;
    std::vector<Item> items;
    int selected = 0;
    bool lightboxOpen = false;
    bool focusPending = false;
    // The lightbox's stage is too short for the trailer message's roomy form (a short
    // window at a large interface size).
    bool lightboxStageShort = false;
    // The lightbox stage's size in logical px, as its layout will give it.
    float lightboxStageWidth = 0, lightboxStageHeight = 0;
    // The page's stage width in logical px, from its last layout (0 before the first): a
    // change of it builds the page again within the same frame.
    float inlineStageWidth = 0;
    std::unique_ptr<VideoController> video;
    std::shared_ptr<int> alive;
    VideoState lastState = VideoState::Poster;
    std::int64_t lastTimeKey = -1;
    zui::TextureId frameTexture = 0;
    int frameWidth = 0, frameHeight = 0;
    std::vector<std::uint8_t> framePixels;

private:
    void drawFrame(zui::DrawContext& dc, zui::Rect const& rect, bool lightbox, float radius);
    void openInPlayer(std::string const& url);
    void requestRebuild();
};

} // namespace zg::features
