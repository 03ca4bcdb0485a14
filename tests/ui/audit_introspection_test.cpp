#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui/ui_harness.h"
#include "ui/widgets/text_field.h"

using namespace zui;
using zui::test::Harness;

namespace {

// Matches kind and id exactly and ignores the finding's text and its second node. A misspelt kind
// or path simply gives false, which would satisfy an EXPECT_FALSE, so take care with the strings
// in negative checks.
bool hasIssue(std::vector<AuditIssue> const& issues, std::string const& kind, std::string const& id) {
    return std::any_of(issues.begin(), issues.end(), [&](AuditIssue const& i) { return i.kind == kind && i.id == id; });
}

// 44 characters, about 308 px at 14 px, so it is cut in each of the 100 px boxes below.
std::string const kLong = "A title that is far too long to fit its tile";

} // namespace

// Three boxes cut the same text, and they differ in what makes up for the cut. A tooltip on the
// clickable parent carries the full text, and ellipsisOk on the text node accepts the cut, so
// neither is reported. A clickable row with neither of these is.
TEST(AuditIntrospection, EllipsizedUnlessTheFullTextIsOffered) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("tile", Style{}.w(100));
        ui.current->clickable = true;
        ui.current->extras().tooltip = kLong;
        ui.text("t", kLong, 14, 0, kWhite);
        ui.end();
        ui.begin("row", Style{}.w(100));
        ui.current->clickable = true;
        ui.text("t", kLong, 14, 0, kWhite);
        ui.end();
        ui.begin("ok", Style{}.w(100));
        ui.text("t", kLong, 14, 0, kWhite)->ellipsisOk = true;
        ui.end();
    });
    auto issues = h.ui.audit();
    EXPECT_FALSE(hasIssue(issues, "ellipsized", "root/tile/t"));
    EXPECT_TRUE(hasIssue(issues, "ellipsized", "root/row/t"));
    EXPECT_FALSE(hasIssue(issues, "ellipsized", "root/ok/t"));
}

// Runs the raw identifier rule over single texts, with a new harness for each so that "root/t"
// holds just that text. The negative rows mark the limits: version numbers, file paths, mail
// addresses, all-capital names, a leading underscore and abbreviations such as "e.g." all pass as
// prose.
TEST(AuditIntrospection, RawIdentifierWords) {
    struct Case {
        char const* text;
        bool raw;
    };
    // Punctuation around a word does not hide it: the key with a full stop at its end and the id
    // in brackets are both still found. One lower-case part is enough to tell "MAX_retries" from
    // "SHOUT_CASE".
    Case const cases[] = {
        {"Open the store_listing", true},
        {"Key settings.title.label.", true},
        {"(123e4567-e89b-12d3-a456-426614174000)", true},
        {"Version 1.2.3 is out", false},
        {"See docs/my_file.txt", false},
        {"Mail me_now@example.com", false},
        {"SHOUT_CASE only", false},
        {"_private word", false},
        {"Done.", false},
        {"ok", false},
        {"MAX_retries", true},
        {"A name (e.g. the fleet or region).", false},
        {"That is, i.e. this one", false},
    };
    for (Case const& c : cases) {
        Harness h;
        h.show([&](Ui& ui) { ui.text("t", c.text, 14, 0, kWhite); });
        EXPECT_EQ(hasIssue(h.ui.audit(), "raw-id", "root/t"), c.raw) << c.text;
        // Sets the flag on the node already built and audits again without another show, so the
        // second result can differ from the first only through rawIdOk.
        h.node("root/t").rawIdOk = true;
        EXPECT_FALSE(hasIssue(h.ui.audit(), "raw-id", "root/t")) << c.text;
    }
}

// Separates two faults: a text whose own box is lower than its line, and a text cut by the box
// around it. The second counts in a plain clipping box but not in a list that scrolls the same
// way, where the rest can be scrolled into view.
TEST(AuditIntrospection, CutVerticallyAndClipping) {
    Harness h;
    h.show([](Ui& ui) {
        Node* t = ui.text("short", "Fixed", 14, 0, kWhite);
        t->style.h(14);  // a 14 px line is 18 high
        ui.begin("list", Style{}.h(100).scrollY());
        ui.box("spacer", Style{}.h(90));
        ui.text("t", "Half out", 14, 0, kWhite);
        ui.end();
        ui.begin("box", Style{}.h(100).clip());
        // noShrink on the spacer and on the text keeps the column from squeezing them to fit. The
        // text then runs from 90 to 108 in a box 100 high, which cuts off 8 px.
        ui.box("spacer", Style{}.h(90).noShrink());
        ui.text("t", "Half out", 14, 0, kWhite)->style.noShrink();
        ui.end();
    });
    auto issues = h.ui.audit();
    EXPECT_TRUE(hasIssue(issues, "cut-vertically", "root/short"));
    EXPECT_FALSE(hasIssue(issues, "clipped-y", "root/list/t"));
    EXPECT_TRUE(hasIssue(issues, "clipped-y", "root/box/t"));
}

// The same 60 px field is built twice, once directly on the page and once inside a focusable card.
// Only the one on the page is reported for its cut placeholder.
TEST(AuditIntrospection, PlaceholderCutOnlyAtTopLevel) {
    Harness h;
    // The fields keep this string's address and the audit runs after the build function has
    // returned, so it has to live in the test body rather than in the lambda.
    std::string empty;
    h.show([&](Ui& ui) {
        auto field = [&](char const* id) {
            Node* f = ui.box(id, Style{}.w(60).h(30));
            f->editable = true;
            f->extras().value = &empty;
            f->extras().placeholder = "A placeholder far wider than the field";
        };
        field("top");
        ui.begin("card");
        ui.current->focusable = true;
        field("inner");
        ui.end();
    });
    auto issues = h.ui.audit();
    // An assertion rather than an expectation, because the loop below checks nothing if no such
    // finding exists.
    ASSERT_TRUE(hasIssue(issues, "placeholder-cut", "root/top"));
    EXPECT_FALSE(hasIssue(issues, "placeholder-cut", "root/card/inner"));
    for (auto const& i : issues) {
        if (i.kind == "placeholder-cut") {
            EXPECT_EQ(i.text, "A placeholder far wider than the field");
        }
    }
}

// The text would be a raw identifier finding if it were visible. The opacity is set on its parent,
// so an empty result shows that the whole subtree is skipped and not just the transparent node.
TEST(AuditIntrospection, TransparentSubtreesAreNotAudited) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("gone");
        ui.current->opacity = 0;
        ui.text("t", "an_identifier", 14, 0, kWhite);
        ui.end();
    });
    EXPECT_TRUE(h.ui.audit().empty());
}

// Checks that secret content stays out of all three outputs: collected text, element labels and
// audit findings. Secrecy comes from a password flag, from a sensitive flag on a field, or from a
// sensitive flag on a container, which then covers the text inside it. An ordinary field's value
// is collected, which shows that values are left out because of the flags.
TEST(AuditIntrospection, SensitiveValuesNeverLeaveTheScreen) {
    Harness h;
    std::string password = "hunter2", code = "123456", name = "Alex";
    h.show([&](Ui& ui) {
        auto field = [&](char const* id, std::string* v) {
            Node* f = ui.box(id, Style{}.h(30));
            f->editable = true;
            f->focusable = true;
            f->extras().value = v;
            return f;
        };
        Node* pw = field("pw", &password);
        pw->password = true;
        pw->extras().label = "Password";
        Node* c = field("code", &code);
        c->sensitive = true;
        c->extras().label = "Code";
        ui.begin("secret");
        ui.current->sensitive = true;
        ui.current->role = Role::ListRow;
        // Shaped like a raw identifier, so the audit would have a reason to quote it in a finding.
        // The check on issue texts further down relies on that.
        ui.text("t", "sk_live_abcdef", 14, 0, kWhite);
        ui.end();
        field("name", &name);
        // The drawn text and the accessible label differ on purpose: both are expected in the
        // collected text, so neither replaces the other.
        ui.text("label", "Visible", 14, 0, kWhite)->extras().label = "Accessible";
    });
    auto texts = h.ui.collectText();
    auto has = [&](std::string const& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
    EXPECT_FALSE(has("hunter2"));
    EXPECT_FALSE(has("123456"));
    EXPECT_FALSE(has("sk_live_abcdef"));
    EXPECT_TRUE(has("Alex"));
    EXPECT_TRUE(has("Visible"));
    EXPECT_TRUE(has("Accessible"));
    // The fields still name themselves, so a script can find and press them.
    EXPECT_TRUE(has("Password"));
    EXPECT_TRUE(has("Code"));
    std::vector<std::string> labels;
    for (auto const& e : h.ui.elements()) labels.push_back(e.label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Password"), labels.end());
    for (auto const& issue : h.ui.audit()) EXPECT_EQ(issue.text.find("sk_live"), std::string::npos);
    // A control can take its label from the text inside it, as the Save button in the next test
    // does. This checks that a sensitive row does not give its content away by that route.
    for (auto const& e : h.ui.elements()) {
        EXPECT_NE(e.label, "sk_live_abcdef");
        EXPECT_NE(e.label, "hunter2");
    }
}

// Fixes the order and content of the element list. Overlay elements come before page elements
// although the overlay is built last here, and inside a layer the order is that of building, with
// a parent before its children. Plain text nodes and disabled controls are listed too.
TEST(AuditIntrospection, ElementsInDocumentOrderWithLabels) {
    Harness h;
    h.show([](Ui& ui) {
        ui.begin("b", Style{}.px(100, 30));
        ui.current->focusable = true;
        ui.current->role = Role::Button;
        ui.text("l", "Save", 14, 0, kWhite);
        ui.end();
        ui.begin("d", Style{}.px(100, 30));
        ui.current->role = Role::Button;
        ui.current->disabled = true;
        ui.current->extras().label = "Delete";
        ui.end();
        ui.beginOverlay();
        ui.box("o", Style{}.px(10, 10))->focusable = true;
        ui.endOverlay();
    });
    h.ui.focus("root/b");
    auto els = h.ui.elements();
    std::vector<std::string> ids;
    for (auto const& e : els) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"overlay/o", "root/b", "root/b/l", "root/d"}));
    // The indexes below follow from the order just checked. "Save" comes from the text inside the
    // button, while "Delete" is the explicit label of a button that holds no text.
    EXPECT_EQ(els[1].label, "Save");
    EXPECT_TRUE(els[1].focused);
    EXPECT_EQ(els[3].label, "Delete");
}

TEST(AuditIntrospection, AFieldsLabelIsDrawnOnlyWhileAUsablePartOfItsFieldShows) {
    // A text field's label `top` px down a list 100 px tall: its 16 px line, the 8 px gap,
    // then its 44 px field, whose 15 px text makes a 19 px line.
    struct Case {
        char const* name;
        float top;
        bool standsAlone;
    };
    // The field starts 24 px below the label's top, and what shows of it is weighed against half a
    // text line, 9.5 px. At top 70 the field starts at 94 and shows 6 px, so the label stands
    // alone. At 66 it starts at 90 and shows 10 px, which is enough.
    Case const cases[] = {
        {"its field wholly past the list's edge", 84, true},
        {"a sliver of its field's frame at the edge", 74, true},
        {"under half a line of its field in view", 70, true},
        {"half a line of its field in view", 66, false},
        {"one line of its field's text in view", 56, false},
        {"most of its field in view", 40, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::string value;
        h.show([&](Ui& ui) {
            ui.begin("list", Style{}.w(200).h(100).scrollY());
            // noShrink holds the spacer at its exact height. If it gave way to fit the list, the
            // label would move up and the positions in the table would no longer apply.
            ui.box("spacer", Style{}.h(c.top).noShrink());
            TextFieldOptions o;
            o.label = "K-factor";
            ui.begin("wrap", Style{}.noShrink());
            textField(ui, "k", &value, o);
            ui.end();
            ui.end();
        });
        Node const& label = h.node("root/list/wrap/k/label");
        // Checks the pairing first, comparing node addresses: whether the label stands alone means
        // something only if it is tied to this very field.
        EXPECT_EQ(h.ui.labelledControl(&label), &h.node("root/list/wrap/k/field"));
        EXPECT_EQ(h.ui.labelStandsAlone(&label), c.standsAlone);
    }
}

// Each case builds one layout and lists exactly which geometric findings it must give, in order.
// Many cases come in pairs that differ in one number or flag, so that together they show where a
// rule starts to apply. An empty list is as strict as a full one: none of the compared kinds may
// appear.
TEST(AuditIntrospection, OverlapsOverhangsAndCutLinesWithRoom) {
    // Mirrors the kind, id and otherId of an audit finding. The last is an empty string for kinds
    // that involve a single node, such as "control-clipped".
    struct Finding {
        char const* kind;
        char const* id;
        char const* other;
    };
    struct Case {
        char const* name;
        std::function<void(Ui&)> build;
        std::vector<Finding> expected;  // every finding of the geometric kinds
    };
    auto label = [](Ui& ui, char const* id, char const* text, float x, float y) {
        return ui.text(id, text, 14, 0, kWhite)->style.at(x, y);
    };
    // Both flags are set so that the box counts as a control, which the rules on clipped, hidden
    // and covered controls look for. The box has no text of its own, so it adds no text findings
    // to a case.
    auto button = [](Ui& ui, char const* id, Style const& s) {
        Node* b = ui.box(id, s);
        b->focusable = b->clickable = true;
        return b;
    };
    // A name cut in a 100 px column beside a wide column holding a short number.
    auto nameBesideEmptyColumn = [](Ui& ui, bool cutOnPurpose) {
        ui.begin("row", Style{}.row().w(600));
        ui.begin("name", Style{}.w(100));
        // The name needs 22 characters, 154 px, and gets 100, while the other column has about 500
        // px for a 28 px number. Both cases expect the finding, so ellipsisOk excuses a cut as
        // such but not a cut beside unused room.
        ui.text("t", "Skyforge Rising Deluxe", 14, 0, kWhite)->ellipsisOk = cutOnPurpose;
        ui.end();
        ui.begin("score", Style{}.wGrow());
        ui.text("t", "1200", 14, 0, kWhite);
        ui.end();
        ui.end();
    };
    // A dialog whose scrolling content, `contentHeight` tall, ends in a 44 px field 60 px
    // down, above a row of two buttons; above that field lies another, or a text.
    enum class Above { Text, Field, FieldAndFocusBelow };
    auto fieldAboveButtons = [&](Ui& ui, float contentHeight, Above above = Above::Text) {
        ui.beginOverlay();
        ui.begin("dlg", Style{}.inset(0, 0, 0, 0));
        ui.begin("panel", Style{}.at(100, 100).w(300));
        // The field below runs from 60 to 104. With a content height of 80 only 20 px of it show
        // and the other 24 lie behind the button row, while at 110 it is whole.
        ui.begin("content", Style{}.h(contentHeight).scrollY());
        if (above == Above::Text) {
            // A 60 px text here, or a 44 px field and a 16 px gap in the other branch, puts the
            // next field at the same height either way. The cases then differ only in what stands
            // above it.
            ui.text("body", "Locks the account.", 14, 0, kWhite)->style.h(60).noShrink();
        } else {
            button(ui, "first", Style{}.h(44).noShrink())->editable = true;
            ui.box("gap", Style{}.h(16).noShrink());
        }
        Node* field = button(ui, "reason", Style{}.h(44).noShrink());
        field->editable = true;
        // With a whole field above, a half hidden field further down passes as ordinary scrolling.
        // Giving that field the keyboard focus makes it a finding again, since it is the one in
        // use.
        if (above == Above::FieldAndFocusBelow) {
            ui.focusId = field->id;
            ui.inputMode = InputMode::Keyboard;
        }
        ui.end();
        ui.begin("actions", Style{}.row().h(40).noShrink());
        button(ui, "cancel", Style{}.px(80, 36));
        button(ui, "ok", Style{}.px(80, 36));
        ui.end();
        ui.end();
        ui.end();
        ui.endOverlay();
    };
    // A notice 200 px wide at (x, y), in a layer of its own above whatever was built before.
    auto notice = [](Ui& ui, float x, float y) {
        ui.beginOverlay();
        // This layer covers the whole window, so it is marked to let input through. The findings
        // name the painted box "t1" inside it, not the layer or the stack.
        ui.begin("toasts", Style{}.inset(0, 0, 0, 0))->passThrough = true;
        ui.keepFocusClearOf(ui.begin("stack", Style{}.at(x, y).w(200)));
        ui.box("t1", Style{}.h(60))->background = kWhite;
        ui.end();
        ui.end();
        ui.endOverlay();
    };
    // An open modal dialog: a panel at (100, 100) holding Cancel and OK side by side.
    auto modalButtons = [&](Ui& ui) {
        ui.beginOverlay();
        ui.begin("dlg", Style{}.inset(0, 0, 0, 0));
        // Cancel spans x 100 to 180 and OK 180 to 260. A notice at (120, 110) reaches to x 320 and
        // covers part of both, while one at x 500 starts beyond the panel's right edge at 400.
        // Buttons in a modal panel are reported without having focus, unlike a button on the page.
        ui.begin("panel", Style{}.at(100, 100).w(300))->modal = true;
        ui.begin("actions", Style{}.row().h(40));
        button(ui, "cancel", Style{}.px(80, 36));
        button(ui, "ok", Style{}.px(80, 36));
        ui.end();
        ui.end();
        ui.end();
        ui.endOverlay();
    };
    // A page button at (10, 500), focused with its ring shown or not.
    auto pageButton = [&](Ui& ui, bool focused) {
        // Spans x 10 to 130 and y 500 to 536. The cases place a notice over it, 2 px to its right
        // where just the focus ring reaches, or ending 20 px above it where just the name tag can
        // be.
        Node* b = button(ui, "new", Style{}.at(10, 500).px(120, 36));
        if (focused) {
            ui.focusId = b->id;
            ui.inputMode = InputMode::Keyboard;
        }
    };
    // A list 100 px tall whose label "K-factor" starts `labelTop` down, with its 44 px field
    // right below it, built right after the label (which the toolkit then draws only with its
    // field) or held two boxes deep (which it does not know for the label's).
    auto labelAboveField = [&](Ui& ui, float labelTop, bool nextToIt) {
        ui.begin("list", Style{}.w(200).h(100).scrollY());
        ui.box("spacer", Style{}.h(labelTop).noShrink());
        ui.text("label", "K-factor", 14, 0, kWhite);
        if (!nextToIt) {
            ui.begin("row", Style{}.noShrink());
            ui.begin("cell", Style{}.noShrink());
        }
        Node* field = button(ui, "field", Style{}.h(44).noShrink());
        field->editable = true;
        // Carries the same words as the text above it. In the nested form the finding still names
        // this field as the label's second node, although two boxes lie between them.
        field->extras().label = "K-factor";
        if (!nextToIt) {
            ui.end();
            ui.end();
        }
        ui.end();
    };
    // A dialog panel whose content, 100 px tall, holds three 44 px rows; marked or not. The
    // rows stretch across what the content leaves them, or are laid its whole 300 px wide.
    auto rowsInDialog = [&](Ui& ui, bool marked, bool wholeWidth = false) {
        ui.beginOverlay();
        ui.begin("dlg", Style{}.inset(0, 0, 0, 0));
        Node* panel = ui.begin("panel", Style{}.at(100, 100).w(300));
        panel->modal = true;
        // Three 44 px rows make 132 px in a height of 100, so the third row shows just 12 px.
        // Unmarked, nothing tells the user that more follows. Marked, the edge fades and a bar
        // stays visible at rest, so rows laid the full width end up under that bar.
        ui.begin("content", Style{}.h(100).scrollY())->marksMore = marked;
        Style row;
        row.h(44).noShrink();
        if (wholeWidth) row.w(300);
        for (char const* id : {"a", "b", "c"}) button(ui, id, row);
        ui.end();
        ui.end();
        ui.end();
        ui.endOverlay();
    };
    // A 300 px bar holding a track that grows into what its buttons leave, and asks for 120.
    auto trackBetweenButtons = [&](Ui& ui, int buttons) {
        ui.begin("bar", Style{}.row().w(300).h(40));
        button(ui, "play", Style{}.px(44, 36).noShrink());
        // The track gets what the fixed buttons leave of 300 px: with three buttons 168, with five
        // 80, and with seven nothing, as they need 308. Its least width of 120 is met only in the
        // first of these.
        button(ui, "seek", Style{}.wGrow().h(36))->extras().leastWidth = 120;
        // Starts at 1 because "play" is already the first of the counted buttons.
        for (int i = 1; i < buttons; ++i) button(ui, ("b" + std::to_string(i)).c_str(), Style{}.px(44, 36).noShrink());
        ui.end();
    };
    Case const cases[] = {
        {"a track squeezed below its least width", [&](Ui& ui) { trackBetweenButtons(ui, 5); },
         {{"control-squeezed", "root/bar/seek", ""}}},
        {"a track squeezed to nothing", [&](Ui& ui) { trackBetweenButtons(ui, 7); },
         {{"control-squeezed", "root/bar/seek", ""}}},
        {"a track given its least width", [&](Ui& ui) { trackBetweenButtons(ui, 3); }, {}},
        {"a label at a list's edge with its field scrolled away", [&](Ui& ui) { labelAboveField(ui, 84, false); },
         {{"label-alone", "root/list/label", "root/list/row/cell/field"}}},
        {"a field's own label at the edge, drawn only with its field", [&](Ui& ui) { labelAboveField(ui, 84, true); },
         {}},
        {"a label at a list's edge with a sliver of its field", [&](Ui& ui) { labelAboveField(ui, 80, false); },
         {{"label-alone", "root/list/label", "root/list/row/cell/field"}}},
        {"a field's own label above a sliver of it, drawn only with more",
         [&](Ui& ui) { labelAboveField(ui, 80, true); }, {}},
        {"a label with the top of its field in view", [&](Ui& ui) { labelAboveField(ui, 60, false); }, {}},
        {"a dialog's rows cut at its edge with nothing saying it scrolls",
         [&](Ui& ui) { rowsInDialog(ui, false); }, {{"scroll-unmarked", "overlay/dlg/panel/content", ""}}},
        {"a dialog's rows cut at an edge that fades", [&](Ui& ui) { rowsInDialog(ui, true); }, {}},
        {"a dialog's rows laid under the bar it keeps at rest", [&](Ui& ui) { rowsInDialog(ui, true, true); },
         {{"scrollbar-over", "overlay/dlg/panel/content/a", "overlay/dlg/panel/content"},
          {"scrollbar-over", "overlay/dlg/panel/content/b", "overlay/dlg/panel/content"},
          {"scrollbar-over", "overlay/dlg/panel/content/c", "overlay/dlg/panel/content"}}},
        {"a dialog's rows that fit, laid its whole width", [&](Ui& ui) {
             ui.beginOverlay();
             ui.begin("dlg", Style{}.inset(0, 0, 0, 0));
             ui.begin("panel", Style{}.at(100, 100).w(300))->modal = true;
             ui.begin("content", Style{}.h(100).scrollY())->marksMore = true;
             // A single 44 px row fits in 100 px, so there is nothing to scroll and no bar to lie
             // over it, even at full width and with the content marked.
             button(ui, "a", Style{}.w(300).h(44).noShrink());
             ui.end();
             ui.end();
             ui.end();
             ui.endOverlay();
         }, {}},
        {"a notice over a dialog's buttons",
         [&](Ui& ui) {
             modalButtons(ui);
             notice(ui, 120, 110);
         },
         {{"notice-over", "overlay/dlg/panel/actions/ok", "overlay/toasts/stack/t1"},
          {"notice-over", "overlay/dlg/panel/actions/cancel", "overlay/toasts/stack/t1"}}},
        {"a notice beside a dialog",
         [&](Ui& ui) {
             modalButtons(ui);
             notice(ui, 500, 110);
         },
         {}},
        {"a notice over the focused button of a page",
         [&](Ui& ui) {
             pageButton(ui, true);
             notice(ui, 60, 480);
         },
         {{"notice-over", "root/new", "overlay/toasts/stack/t1"}}},
        {"a notice over nothing but the focused button's ring",
         [&](Ui& ui) {
             pageButton(ui, true);
             notice(ui, 132, 480);
         },
         {{"notice-over", "root/new", "overlay/toasts/stack/t1"}}},
        {"a notice over the name tag of the focused button",
         [&](Ui& ui) {
             pageButton(ui, true);
             ui.find("root/new")->extras().tooltip = "New game";
             notice(ui, 10, 420);
         },
         {{"notice-over", "root/new", "overlay/toasts/stack/t1"}}},
        {"a notice over a field typed into after a click",
         [&](Ui& ui) {
             // The field keeps a pointer to its value and is audited after this build function has
             // returned, so an ordinary local string would be gone by then.
             static std::string typed;
             ui.begin("form", Style{}.at(10, 500).w(200));
             Node* f = textField(ui, "search", &typed, {});
             ui.end();
             // Being typed into counts as being in use just as keyboard focus does, even though
             // the input mode is the pointer.
             ui.editingId = f->id;
             ui.inputMode = InputMode::Pointer;
             notice(ui, 60, 480);
         },
         {{"notice-over", "root/form/search/field", "overlay/toasts/stack/t1"}}},
        {"a notice over a page's button that is not focused",
         [&](Ui& ui) {
             pageButton(ui, false);
             notice(ui, 60, 480);
         },
         {}},
        {"two texts drawn over each other",
         [&](Ui& ui) {
             // The first text spans x 10 to 87 and y 10 to 28, and the second starts at (40, 14),
             // well inside it.
             label(ui, "a", "Last played", 10, 10);
             label(ui, "b", "Play now", 40, 14);
         },
         {{"overlap", "root/a", "root/b"}}},
        {"texts touching by one pixel",
         [&](Ui& ui) {
             label(ui, "a", "Hello", 10, 10);  // 35 px wide
             // "Hello" ends at x 45 and this starts at 44. One shared pixel is tolerated.
             label(ui, "b", "World", 44, 10);
         },
         {}},
        {"a button laid over a text",
         [&](Ui& ui) {
             label(ui, "t", "Last played yesterday", 10, 40);
             // The text reaches x 157 and the button starts at 100. The finding names the button
             // first although the text was built first.
             button(ui, "play", Style{}.at(100, 30).px(80, 36));
         },
         {{"overlap", "root/play", "root/t"}}},
        {"a label inside its button",
         [&](Ui& ui) {
             // A text inside its own button shares its area with it by design, so a parent and its
             // child do not count as overlapping.
             ui.begin("b", Style{}.px(120, 40));
             ui.current->clickable = ui.current->focusable = true;
             ui.text("t", "Install", 14, 0, kWhite);
             ui.end();
         },
         {}},
        {"a sibling in another layer",
         [&](Ui& ui) {
             label(ui, "t", "Under the dialog", 10, 10);
             ui.beginOverlay();
             ui.begin("dlg", Style{}.inset(0, 0, 0, 0));
             // The scrim fills the window and lies behind the panel's title in the same layer, and
             // that must not count as an overlap either, nor must the texts of the other layers.
             button(ui, "scrim", Style{}.inset(0, 0, 0, 0));
             ui.begin("panel", Style{}.at(0, 0).px(300, 200));
             ui.text("title", "A dialog title", 14, 0, kWhite);
             ui.end();
             ui.end();
             ui.endOverlay();
             ui.beginOverlay();
             label(ui, "tip", "A toast", 20, 0);
             ui.endOverlay();
         },
         {}},
        {"text running past its framed box",
         [&](Ui& ui) {
             Node* box = ui.begin("notice", Style{}.w(60).pad(4));
             box->borderColor = kWhite;
             box->borderWidth = 1;
             // The text starts 4 px in and runs to 104, past the right edge of a 60 px box.
             ui.text("t", "Credential", 14, 0, kWhite)->style.w(100);  // wider than its box
             ui.end();
         },
         {{"text-outside", "root/notice/t", "root/notice"}}},
        {"text running out of the bottom of its framed box",
         [&](Ui& ui) {
             Node* box = ui.begin("notice", Style{}.w(120).h(30).pad(4));
             box->borderColor = kWhite;
             box->borderWidth = 1;
             // Three lines, each narrower than the box, under a box one line tall.
             ui.text("t", "Credential revoked by the studio owner", 14, 0, kWhite, 3)->style.noShrink();
             ui.end();
         },
         {{"text-outside", "root/notice/t", "root/notice"}}},
        {"text inside its framed box",
         [&](Ui& ui) {
             Node* box = ui.begin("notice", Style{}.w(120).pad(4));
             box->background = kWhite;
             ui.text("t", "Credential", 14, 0, kWhite);
             ui.end();
         },
         {}},
        {"a cut name while the row's wide column stays empty", [&](Ui& ui) { nameBesideEmptyColumn(ui, false); },
         {{"ellipsis-with-room", "root/row/name/t", "root/row"}}},
        {"a cell cut on purpose while the row's wide column stays empty",
         [&](Ui& ui) { nameBesideEmptyColumn(ui, true); },
         {{"ellipsis-with-room", "root/row/name/t", "root/row"}}},
        {"a button cut by the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.row().w(200).h(40).clip());
             ui.box("spacer", Style{}.w(150).noShrink());
             // Runs from 150 to 250 in a card 200 wide, so half of it is cut off with no way to
             // scroll to it.
             button(ui, "approve", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {{"control-clipped", "root/card/approve", ""}}},
        {"a button cut by a list across its scrolling axis",
         [&](Ui& ui) {
             ui.begin("list", Style{}.w(200).h(100).scrollY());
             ui.box("spacer", Style{}.h(20).noShrink());
             // 60 px wider than the list, which scrolls down but not sideways, so the cut part
             // cannot be reached.
             button(ui, "wide", Style{}.px(260, 36).noShrink());
             ui.end();
         },
         {{"control-clipped", "root/list/wide", ""}}},
        {"a button half scrolled out along its list's axis",
         [&](Ui& ui) {
             ui.begin("list", Style{}.w(200).h(100).scrollY());
             ui.box("spacer", Style{}.h(80).noShrink());
             // Runs from 80 to 116 in a height of 100. The cut lies along the scrolling axis, so
             // scrolling brings the rest into view and nothing is reported.
             button(ui, "next", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {}},
        {"a button cut at the bottom of the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.w(200).h(60).clip());
             ui.box("spacer", Style{}.h(40).noShrink());
             button(ui, "approve", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {{"control-clipped", "root/card/approve", ""}}},
        {"a button cut at the top of the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.at(0, 100).px(200, 60).clip());
             // The negative offset puts the top 20 of its 36 px above the card, which checks the
             // near edge as well as the far one.
             button(ui, "approve", Style{}.at(0, -20).px(100, 36));
             ui.end();
         },
         {{"control-clipped", "root/card/approve", ""}}},
        {"a button cut at the bottom of a sideways strip",
         [&](Ui& ui) {
             ui.begin("strip", Style{}.row().w(200).h(30).scrollX());
             // 10 px taller than the strip, which scrolls sideways only.
             button(ui, "tile", Style{}.px(100, 40).noShrink());
             ui.end();
         },
         {{"control-clipped", "root/strip/tile", ""}}},
        {"a button pushed wholly out of the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.row().w(200).h(40).clip());
             // Pushes the button's left edge to 220, past the card's 200. With no part in view the
             // kind becomes "control-hidden" rather than "control-clipped".
             ui.box("spacer", Style{}.w(220).noShrink());
             button(ui, "approve", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {{"control-hidden", "root/card/approve", ""}}},
        {"a button pushed wholly below the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.w(200).h(60).clip());
             ui.box("spacer", Style{}.h(80).noShrink());
             button(ui, "approve", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {{"control-hidden", "root/card/approve", ""}}},
        {"a button wholly past a list across its scrolling axis",
         [&](Ui& ui) {
             // The row layout pushes the button sideways while the list scrolls down, so it cannot
             // be scrolled into view. In the later case with a 150 px spacer the button is just as
             // invisible but lies along the scrolling axis, and is not reported.
             ui.begin("list", Style{}.row().w(200).h(100).scrollY());
             ui.box("spacer", Style{}.w(220).noShrink());
             button(ui, "next", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {{"control-hidden", "root/list/next", ""}}},
        {"a button wholly past the window where nothing scrolls",
         [&](Ui& ui) { button(ui, "save", Style{}.at(820, 10).px(100, 36)); },
         {{"control-hidden", "root/save", ""}}},
        {"a button scrolled wholly out of its list along its axis",
         [&](Ui& ui) {
             ui.begin("list", Style{}.w(200).h(100).scrollY());
             ui.box("spacer", Style{}.h(150).noShrink());
             button(ui, "next", Style{}.px(100, 36).noShrink());
             ui.end();
         },
         {}},
        {"a virtual grid's rows built past the box around it",
         [&](Ui& ui) {
             ui.begin("card", Style{}.w(400).h(120).clip());
             GridSpec spec;
             spec.columns = 2;
             spec.extraHeight = 40;
             spec.gap = 0;
             // Twenty tiles in two columns make ten rows, more than the card shows. Rows that a
             // virtual grid builds past the edge are exempt, while a plain button in the same
             // place is reported as clipped or hidden.
             ui.virtualGrid("grid", Style{}.w(400).noShrink(), spec, 20,
                            [&](int) { button(ui, "tile", Style{}.wGrow().hGrow()); });
             ui.end();
         },
         {}},
        {"a marked grid holding more than it shows, its tiles clear of the bar it keeps at rest",
         [&](Ui& ui) {
             GridSpec spec;
             spec.minColumnWidth = 100;  // three columns at its whole 300 px, two beside the bar
             spec.extraHeight = 44;
             spec.gap = 0;
             // The tiles grow to fill their columns, so they stay clear of the bar only if the
             // columns are laid out in the width left beside it.
             ui.virtualGrid("grid", Style{}.w(300).h(100).noShrink().scrollY(), spec, 12,
                            [&](int) { button(ui, "tile", Style{}.wGrow().hGrow()); })
                 ->marksMore = true;
         },
         {}},
        {"a title broken inside its words",
         [&](Ui& ui) {
             // The final 0 lets the text wrap. "Skyforge" has 8 letters and only 5 fit on a line,
             // so it is split. The case with a final 1 cuts the same title to one line, which
             // breaks no word in two.
             ui.text("title", "Skyforge Lanterns", 14, 0, kWhite, 0)->style.w(40);  // 5 characters a line
         },
         {{"word-broken", "root/title", ""}}},
        {"a last word cut before its last character, where the text ends",
         [&](Ui& ui) {
             // "Lanterns" needs 56 px and has 50, so its last letter falls to a line of its own.
             // The second text checks the same break in a word that is not the first.
             ui.text("title", "Lanterns", 14, 0, kWhite, 0)->style.w(50);  // 7 characters a line
             ui.text("name", "Sky Lanterns", 14, 0, kWhite, 0)->style.at(0, 100).w(50);
         },
         {{"word-broken", "root/title", ""}, {"word-broken", "root/name", ""}}},
        {"a title wrapped at its spaces",
         [&](Ui& ui) {
             // Ten characters fit on a line and each word is shorter than that. The empty line
             // between the two newlines must not be mistaken for a break inside a word.
             ui.text("title", "Sky forge and\n\nLan terns", 14, 0, kWhite, 0)->style.w(70);
         },
         {}},
        {"a link, a key and data cut where the line ends",
         [&](Ui& ui) {
             // All three are longer than a line of 10 characters and have to be split somewhere.
             // They are not plain words, so the split is accepted.
             ui.text("url", "zenvar.games/studios/zenvar-demo", 14, 0, kWhite, 0)->style.w(70);
             ui.text("key", "island_hopper", 14, 0, kWhite, 0)->style.at(0, 100).w(70);
             ui.text("json", "{\"run_seconds\":41}", 14, 0, kWhite, 0)->style.at(0, 200).w(70);
         },
         {}},
        {"a title cut to one line",
         [&](Ui& ui) { ui.text("title", "Skyforge Lanterns", 14, 0, kWhite, 1)->style.w(40); },
         {}},
        {"a sideways strip's bar drawn over its captions",
         [&](Ui& ui) {
             // Three 90 px tiles and two 10 px gaps need 290 px, so the 200 px strip scrolls and
             // draws a bar along its bottom. Each caption ends at 58, the strip's full height,
             // right under it. Tile "c" starts at 200, wholly out of view, and is not reported.
             ui.begin("strip", Style{}.row().w(200).h(58).spacing(10).scrollX());
             for (char const* id : {"a", "b", "c"}) {
                 ui.begin(id, Style{}.w(90).h(58).noShrink());
                 ui.box("cover", Style{}.h(40));
                 ui.text("t", "Caption", 14, 0, kWhite);
                 ui.end();
             }
             ui.end();
         },
         {{"scrollbar-over", "root/strip/a/t", "root/strip"}, {"scrollbar-over", "root/strip/b/t", "root/strip"}}},
        {"a sideways strip keeping room for its bar",
         [&](Ui& ui) {
             ui.begin("strip", Style{}.row().w(200).h(58).spacing(10).scrollX());
             // The tiles are 48 high here, which leaves these 10 px at the bottom free for the
             // bar.
             ui.current->style.padBottom = 10;
             for (char const* id : {"a", "b", "c"}) {
                 ui.begin(id, Style{}.w(90).h(48).noShrink());
                 ui.box("cover", Style{}.h(30));
                 ui.text("t", "Caption", 14, 0, kWhite);
                 ui.end();
             }
             ui.end();
         },
         {}},
        {"a strip whose tiles all fit draws no bar",
         [&](Ui& ui) {
             ui.begin("strip", Style{}.row().w(200).h(58).spacing(10).scrollX());
             // The caption again reaches the bottom, but one 90 px tile fits in 200, so no bar is
             // drawn to cover it.
             ui.begin("a", Style{}.w(90).h(58).noShrink());
             ui.box("cover", Style{}.h(40));
             ui.text("t", "Caption", 14, 0, kWhite);
             ui.end();
             ui.end();
         },
         {}},
        {"a dialog's field half scrolled under its buttons", [&](Ui& ui) { fieldAboveButtons(ui, 80); },
         {{"control-covered", "overlay/dlg/panel/content/reason", "overlay/dlg/panel/actions/cancel"},
          {"control-covered", "overlay/dlg/panel/content/reason", "overlay/dlg/panel/actions/ok"}}},
        {"a dialog's field wholly above its buttons", [&](Ui& ui) { fieldAboveButtons(ui, 110); }, {}},
        {"a long form scrolled under its buttons with its first field whole",
         [&](Ui& ui) { fieldAboveButtons(ui, 80, Above::Field); }, {}},
        {"a long form's focused field half under its buttons",
         [&](Ui& ui) { fieldAboveButtons(ui, 80, Above::FieldAndFocusBelow); },
         {{"control-covered", "overlay/dlg/panel/content/reason", "overlay/dlg/panel/actions/cancel"},
          {"control-covered", "overlay/dlg/panel/content/reason", "overlay/dlg/panel/actions/ok"}}},
        {"a cut name in a full row",
         [&](Ui& ui) {
             ui.begin("row", Style{}.row().w(300));
             ui.begin("name", Style{}.w(100));
             ui.text("t", "Skyforge Rising Deluxe", 14, 0, kWhite);
             ui.end();
             ui.begin("blurb", Style{}.wGrow());
             // This text takes about 126 of its 200 px. The roughly 74 left over do not count as
             // room to give, although the name lacks only 54. The earlier row leaves more than 400
             // px unused.
             ui.text("t", "A short blurb here", 14, 0, kWhite);
             ui.end();
             ui.end();
         },
         {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, because some build functions set the focus, the edited
        // field or the input mode, which must not carry over to the next.
        Harness h;
        h.show(c.build);
        std::vector<std::string> got, want;
        // Keeps the geometric kinds only, as some layouts also cause other findings:
        // "island_hopper", for example, reads as a raw identifier. A new geometric kind has to be
        // added to this filter, or the cases will not notice it.
        for (auto const& i : h.ui.audit())
            if (i.kind == "overlap" || i.kind == "text-outside" || i.kind == "ellipsis-with-room" ||
                i.kind == "control-clipped" || i.kind == "control-hidden" || i.kind == "word-broken" ||
                i.kind == "scrollbar-over" || i.kind == "control-covered" || i.kind == "notice-over" ||
                i.kind == "label-alone" || i.kind == "scroll-unmarked" || i.kind == "control-squeezed")
                got.push_back(i.kind + " " + i.id + " " + i.otherId);
        for (auto const& f : c.expected) want.push_back(std::string(f.kind) + " " + f.id + " " + f.other);
        // Compares whole lists, so a surplus finding, a missing one or a changed order fails the
        // case. For a kind without a second node both strings end in a space, so they still match.
        EXPECT_EQ(got, want);
    }
}
