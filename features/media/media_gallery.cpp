// The gallery's entries, selection, lightbox flags and the frame texture. Its screens are
// gallery_stage.cpp (stage, inline gallery), video_layer.cpp (trailer layers, control bar)
// and lightbox.cpp.
#include "features/media/media_gallery.h"

#include <algorithm>

#include "core/main_queue.h"
#include "ui/app.h"
#include "ui/ui.h"

namespace zg::features {

MediaGallery::MediaGallery(zui::App& app, Deps deps, std::string gameId)
    : app(app), deps(std::move(deps)), gameId(std::move(gameId)), alive(std::make_shared<int>(0)) {
    // The callback holds only a weak reference, so events still in the queue do not keep the token
    // alive. The token is checked on the main thread, where the gallery is also destroyed, so the
    // gallery cannot go away between the check and the call.
    std::weak_ptr<int> token = alive;
    // May run on a player thread: it touches nothing of the gallery.
    auto onEvent = [this, token] {
        zg::mainQueue().post([this, token] {
            if (token.lock()) onVideoEvent();
        });
    };
    // The constructor's parameter has been moved from by now, so the factory is read from the
    // member through this->.
    video = std::make_unique<VideoController>(this->deps.makePlayer, std::move(onEvent));
}

// The token goes first, which turns events already queued into no-ops. The texture is released
// through `app`, so the app and its renderer must outlive the gallery.
MediaGallery::~MediaGallery() {
    alive.reset();
    video->close();
    releaseFrame();
}

void MediaGallery::requestRebuild() {
    if (app.ui) app.ui->rebuildRequested = true;
}

// The inputs are joined into one key, and an unchanged key returns before the entries, the
// selection or the player are touched. On a change the selected index is kept but clamped: index 7
// with four new entries becomes 3.
void MediaGallery::setItems(std::string const& newTitle, std::vector<std::string> const& screenshots,
                            std::vector<model::Trailer> const& trailers, std::string const& poster) {
    std::string key = newTitle + "\n" + poster;
    for (auto const& s : screenshots) key += "\n" + s;
    for (auto const& t : trailers) key += "\nT" + t.url + "|" + t.thumbnail_url;
    if (key == itemsKey) return;
    itemsKey = std::move(key);
    title = newTitle;
    items.clear();
    if (!trailers.empty()) {
        model::Trailer const& t = trailers.front();
        // The trailer's picture falls back from its own thumbnail to the first screenshot, then to
        // the poster.
        std::string image = !t.thumbnail_url.empty() ? t.thumbnail_url : !screenshots.empty() ? screenshots.front() : poster;
        items.push_back({true, t.url, std::move(image), t.duration_s});
    }
    for (auto const& s : screenshots) {
        if (items.size() >= kMaxItems) break;
        items.push_back({false, s, s, 0});
    }
    selected = items.empty() ? 0 : std::clamp(selected, 0, static_cast<int>(items.size()) - 1);
    // Without a trailer the source is empty, which makes setSource() close a player left from the
    // earlier media; its last frame is then released too.
    std::string source = !items.empty() && items.front().isTrailer ? deps.resolveUrl(items.front().url) : std::string();
    video->setSource(source);
    if (source.empty()) releaseFrame();
}

// A trailer takes index 0, so the first screenshot is number 1 at index 1 with a trailer and at
// index 0 without one.
int MediaGallery::screenshotNumber(int index) const {
    return items.empty() || !items.front().isTrailer ? index + 1 : index;
}

std::string MediaGallery::caption(int index) const {
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    if (items[index].isTrailer) return "Trailer";
    int shots = static_cast<int>(items.size()) - (items.front().isTrailer ? 1 : 0);
    return "Screenshot " + std::to_string(screenshotNumber(index)) + " of " + std::to_string(shots);
}

void MediaGallery::select(int index) {
    if (items.empty()) return;
    int next = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
    if (next == selected) return;
    // Leaving a running trailer pauses it; a selection never starts one.
    if (items[selected].isTrailer && video->isActive()) video->pause();
    selected = next;
    requestRebuild();
}

// Wraps round at both ends. The remainder of a negative number is negative in C++, so n is added
// before the second one: from 0 of 5, a step of -1 gives (-1 + 5) % 5 = 4.
void MediaGallery::step(int delta) {
    int n = static_cast<int>(items.size());
    if (n < 2) return;
    select(((selected + delta) % n + n) % n);
}

// A matching key counts as used even when there is a single entry and step() does nothing.
bool MediaGallery::handleNavKey(zui::InputEvent const& e) {
    bool previous = (e.type == zui::EventType::KeyDown && e.key == zui::Key::Left) ||
                    (e.type == zui::EventType::PadButtonDown &&
                     (e.padButton == zui::PadButton::LB || e.padButton == zui::PadButton::DpadLeft));
    bool next = (e.type == zui::EventType::KeyDown && e.key == zui::Key::Right) ||
                (e.type == zui::EventType::PadButtonDown &&
                 (e.padButton == zui::PadButton::RB || e.padButton == zui::PadButton::DpadRight));
    if (!previous && !next) return false;
    step(previous ? -1 : 1);
    return true;
}

// select() returns early when the entry is already selected, so the rebuild is requested here as
// well.
void MediaGallery::openLightbox(int index) {
    if (items.empty()) return;
    select(index);
    lightboxOpen = true;
    focusPending = true;
    requestRebuild();
}

// The player is not touched, so a running trailer plays on when the lightbox closes.
void MediaGallery::closeLightbox() {
    if (!lightboxOpen) return;
    lightboxOpen = false;
    requestRebuild();
    if (!returnFocusId.empty() && app.ui) app.ui->focus(returnFocusId);
}

// Clearing the handle and the size allows repeated calls and makes the next frame create a new
// texture.
void MediaGallery::releaseFrame() {
    if (frameTexture) app.renderer.destroyTexture(frameTexture);
    frameTexture = 0;
    frameWidth = frameHeight = 0;
}

void MediaGallery::onVideoEvent() {
    int w = 0, h = 0;
    bool uploaded = false;
    // A frame is used only when its buffer holds four bytes for each pixel: 1280 by 720 needs
    // 3686400 bytes. A shorter buffer would let the upload read past its end.
    if (video->takeFrame(framePixels, w, h) && w > 0 && h > 0 &&
        framePixels.size() >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
        std::span<const std::uint8_t> bytes(framePixels.data(), static_cast<std::size_t>(w) * h * 4);
        // Frames of an unchanged size overwrite the texture in place; another size needs a new
        // one.
        if (frameTexture && frameWidth == w && frameHeight == h) {
            app.renderer.updateTexture(frameTexture, 0, 0, w, h, bytes);
        } else {
            releaseFrame();
            frameTexture = app.renderer.createTexture(w, h, false, bytes, true, true);
            if (frameTexture) frameWidth = w, frameHeight = h;
        }
        uploaded = frameTexture != 0;
    }
    VideoState state = video->state();
    // Whole seconds; the player keeps both within its 10000000 s limit.
    auto whole = [](double t) { return t > 0 && t < 1e12 ? static_cast<std::int64_t>(t) : std::int64_t{0}; };
    // Playback at 12.7 s of 95.2 s gives 12 * 1000 + 95 = 12095, and so does 12.9 s, so the time
    // text costs a rebuild about once a second and not once a frame.
    std::int64_t key = whole(video->position()) * 1000 + whole(video->duration());
    if (state != lastState || key != lastTimeKey) {
        lastState = state;
        lastTimeKey = key;
        requestRebuild();
    } else if (uploaded && app.ui) {
        app.ui->redrawRequested = true;
    }
}

void MediaGallery::openInPlayer(std::string const& url) {
    if (deps.openExternal) deps.openExternal(deps.resolveUrl(url));
}

} // namespace zg::features
