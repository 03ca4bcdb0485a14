// The Privacy section's card: four choices and a switch, saved after every change.
#include "features/model/app_model.h"
#include "features/shell/privacy_saver.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "ui/widgets/dropdown.h"
#include "ui/widgets/toggle.h"

#include <array>
#include <map>

namespace zg::features {

namespace {

// Ties one dropdown row to one string field of the privacy record. values[i] is what gets stored
// and labels[i] is what the player reads, so both arrays must list their three entries in the same
// order.
struct Choice {
    const char* rowId;
    const char* title;
    std::string model::Privacy::*field;
    std::array<const char*, 3> values;
    std::array<const char*, 3> labels;
};

// The dropdown callbacks keep pointers to these elements beyond the frame, so the table has to
// stay alive and unmoved for the whole program.
const std::array<Choice, 4> kChoices{{
    {"profile", "Who can see my profile", &model::Privacy::profile_visibility, {"public", "friends", "private"},
     {"Everyone", "Friends", "Only me"}},
    {"presence", "Who can see when I'm online", &model::Privacy::presence_visibility, {"everyone", "friends", "nobody"},
     {"Everyone", "Friends", "Nobody"}},
    {"requests", "Who can send me friend requests", &model::Privacy::friend_requests,
     {"everyone", "friends_of_friends", "nobody"}, {"Everyone", "Friends of friends", "Nobody"}},
    {"lb", "Who can see my scores", &model::Privacy::leaderboard_visibility, {"public", "friends", "private"},
     {"Everyone", "Friends", "Only me"}},
}};

// Finds the stored value's position in the row: for "profile", "friends" gives 1 and "private"
// gives 2. A value the row doesn't list gives 0, which selects the first label without touching
// the record.
int indexOf(const Choice& choice, const std::string& value) {
    for (int i = 0; i < 3; ++i)
        if (value == choice.values[static_cast<std::size_t>(i)]) return i;
    return 0;
}

// One saver per Shell: changes go out one at a time and the newest choice's answer wins.
PrivacySaver& saverOf(Shell& shell) {
    // The saver is built on the first change rather than with the shell. Later calls must get the
    // same object, because its in-flight flag and waiting record are what keep saves in order.
    if (!shell.privacySaver) {
        Shell* s = &shell;
        std::weak_ptr<int> alive = shell.alive;
        shell.privacySaver = std::make_shared<PrivacySaver>(
            [s, alive](const model::Privacy& record, PrivacySaver::Done done) {
                if (alive.expired()) return;
                // An answer for the session that asked; a saver of an ended session is dropped whole.
                s->model.services.platformApi->setPrivacy(record, sessionGuarded(alive, s->model, std::move(done)));
            },
            [s, alive](Result<model::Privacy> r) {
                if (alive.expired()) return;
                // On success the server's record replaces the local one. On failure the local
                // record keeps the player's choices, and only the toast tells of the error.
                if (r) s->model.privacy.value = *r;
                else s->toast("Couldn't save privacy settings", r.error().message, zui::ToastKind::Error);
                s->redraw();
            });
    }
    return *shell.privacySaver;
}

} // namespace

void privacyCard(Shell& shell, zui::Ui& ui) {
    // Bound selections live as long as the program, one per row, rewritten every frame.
    static std::map<std::string, int> selected;
    model::Privacy& privacy = shell.model.privacy.value;
    Shell* s = &shell;
    for (const Choice& choice : kChoices) {
        settingLabel(ui, std::string(choice.rowId) + "-l", choice.title, {});
        int& index = selected[choice.rowId];
        // Worked out from the record in each frame, so a server answer adopted by the saver shows
        // up at the next redraw.
        index = indexOf(choice, privacy.*(choice.field));
        std::vector<std::string> labels(choice.labels.begin(), choice.labels.end());
        const Choice* c = &choice;
        zui::dropdown(ui, choice.rowId, choice.title, labels, &index, [s, c](int i) {
            // Keeps the index within the three-entry arrays before it is used below.
            if (i < 0 || i > 2) return;
            model::Privacy& p = s->model.privacy.value;
            // The local record changes first and is then sent whole, so a save also carries the
            // other rows and the switch as they stand now.
            p.*(c->field) = c->values[static_cast<std::size_t>(i)];
            saverOf(*s).save(p);
        });
    }
    // The toggle is bound directly to the record's field. The callback ignores its argument and
    // sends the record, so it relies on the new value having been written there before it runs.
    zui::toggle(ui, "activity", "Show what I'm playing", "", &privacy.show_game_activity,
                [s](bool) { saverOf(*s).save(s->model.privacy.value); });
}

} // namespace zg::features
