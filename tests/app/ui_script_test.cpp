// The UI script runner: line parsing, and every command against a real window and renderer.
#include "app/ui_script.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/thread_pool.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/sdl/sdl_window.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_field.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::app::parseUiScriptLine;

// Between command and argument one blank is the separator, and further blanks belong to the
// argument, so two blanks after press leave " two blanks". Unquoted blanks and carriage returns at
// the end are dropped. Quotes come off only as an outer pair: a lone quote stays, and "a"b" keeps
// its inner one. A line that starts with a blank still counts as a command, with an empty name,
// even if a # follows; the runner then refuses it as unknown.
TEST(UiScriptParse, CommandsArgumentsQuotesAndComments) {
    struct Case {
        const char* line;
        bool command;
        const char* name;
        const char* argument;
    };
    const Case cases[] = {
        {"", false, "", ""},
        {"   \r\r", false, "", ""},
        {"# a comment", false, "", ""},
        {"press Save", true, "press", "Save"},
        {"press  two blanks", true, "press", " two blanks"},
        {"press Save  \r", true, "press", "Save"},
        {"type \"trailing \"", true, "type", "trailing "},
        {"type \"", true, "type", "\""},
        {"type \"\"", true, "type", ""},
        {"type \"a\"b\"", true, "type", "a\"b"},
        {" press Save", true, "", "press Save"},
        {"  # not a comment", true, "", " # not a comment"},
        {"expect\ttab", true, "expect\ttab", ""},
        {"audit", true, "audit", ""},
        {"Press Save", true, "Press", "Save"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseUiScriptLine(c.line);
        ASSERT_EQ(parsed.has_value(), c.command) << c.line;
        // A row that is rightly no command has nothing to dereference, so its name and argument
        // are not compared.
        if (!parsed) continue;
        EXPECT_EQ(parsed->command, c.name) << c.line;
        EXPECT_EQ(parsed->argument, c.argument) << c.line;
    }
}

// Reading stops at the first character that cannot continue a plain decimal number, so "0.25s"
// gives 0.25 and "1e3" gives 1, not 1000. Leading blanks and a minus sign are accepted, a plus
// sign is not. Text without a number gives 0, and so do the words inf and nan, which the standard
// C conversions would take.
TEST(UiScriptParse, LeadingNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"1.5", 1.5},  {"  2", 2},      {"-3", -3}, {"0.25s", 0.25}, {"abc", 0},
                          {"", 0},       {"inf", 0},      {"nan", 0}, {"1e3", 1},      {"+4", 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(zg::app::leadingNumber(c.text), c.value) << c.text;
}

// Standard output of the runner, captured through a file.
class StdoutCapture {
public:
    // The redirection works on the file descriptor, so it catches whatever the process writes to
    // standard output, by whichever stream. The flush comes first because text still in the buffer
    // would otherwise end up in the file.
    explicit StdoutCapture(const fs::path& file) : file_(file) {
        std::fflush(stdout);
        // This copy is the only way back to the real output once descriptor 1 points at the file.
        saved_ = dup(STDOUT_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        // Descriptor 1 now refers to the open file by itself, so the first descriptor is not
        // needed.
        close(fd);
    }
    // To be called once for each capture: it puts the real output back, closes the saved copy and
    // returns what was written in between. Until then all output of the process goes to the file,
    // since nothing else ends the redirection.
    std::string finish() {
        // What is still buffered belongs to the capture, so it has to reach the file before the
        // descriptor is switched back.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path file_;
    int saved_ = -1;
};

// Runs scripts through the real runner against one small screen. build() draws that screen from
// the fields below, the buttons change those fields and ask for a rebuild, and run() returns the
// exit code with the captured output, so a test can compare what the script reported with what
// really happened.
class UiScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but googletest still calls TearDown.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ::unsetenv("ZUI_RENDERER");
        zg::initThreadPools(1, 2);
        zui::AppConfig config;
        config.resourceDir = zg::test::binaryDir() / "app" / "resources";
        config.cacheDir = dir / "images";
        config.vsync = false;
        zui::sdl::WindowConfig wc;
        wc.title = "script test";
        wc.width = 800;
        wc.height = 600;
        auto window = zui::sdl::createWindow(wc);
        ASSERT_TRUE(window) << window.error().message;
        auto ok = app.init(std::move(*window), config);
        ASSERT_TRUE(ok) << ok.error().message;
        // The hook captures this fixture and draws from its fields, so a changed field shows on
        // screen only after the next rebuild.
        app.ui->buildHook = [this](zui::Ui& ui) { build(ui); };
    }
    // The pools are shut down before the queue is drained, so that an answer posted by pool work
    // is taken off as well. Those closures capture this fixture, so the queue has to be emptied
    // while it still exists.
    void TearDown() override {
        app.shutdown();
        zg::shutdownThreadPools();
        zg::mainQueue().drain();
    }

    // Ids and labels are both part of the tests: ids form paths such as root/screen/raw, and
    // scripts find elements by label. "Save all" stands before the two "Save" buttons on purpose
    // of order: a search that took the first partial match would press it for "press Save".
    void build(zui::Ui& ui) {
        ui.begin("screen", zui::Style{}.fill().column().pad(16).spacing(8));
        ui.text("hello", "Hello there", 16, 0, zui::Color::rgba(0xffffffffu));
        ui.text("clicked", "clicked " + clicked, 16, 0, zui::Color::rgba(0xffffffffu));
        ui.text("raw", rawText, 16, 0, zui::Color::rgba(0xffffffffu));
        zui::button(ui, "all", "Save all", [this] { press("all"); });
        zui::button(ui, "save1", "Save", [this] { press("first"); });
        zui::button(ui, "save2", "Save", [this] { press("second"); });
        zui::ButtonOptions off;
        off.disabled = true;
        zui::button(ui, "delete", "Delete", [this] { press("delete"); }, off);
        // The quit arrives once the next command's loop runs, well after the press settles.
        zui::button(ui, "quit", "Quit soon", [this] {
            app.ui->after(2.0, [] {
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            });
        });
        // What comes later, from a timer or from work on a pool, as a page's answer does.
        ui.text("later", later, 16, 0, zui::Color::rgba(0xffffffffu));
        zui::button(ui, "greet", "Greet later", [this] {
            // The text changes 1.5 seconds after the press, so a script line that follows the
            // press at once finds the old text and has to wait for the timer.
            app.ui->after(1.5, [this] {
                later = "Greeted";
                app.ui->rebuildRequested = true;
            });
        });
        zui::button(ui, "fetch", "Fetch", [this] {
            // The worker only sleeps and posts. The fields and the rebuild flag are touched in the
            // posted closure, which runs from the main queue and not on the pool's thread.
            zg::ioPool()->submit([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                zg::mainQueue().post([this] {
                    later = "Fetched";
                    app.ui->rebuildRequested = true;
                });
            });
        });
        zui::TextFieldOptions pw;
        pw.label = "Password";
        pw.password = true;
        // The field edits the member through this pointer, so a test can read the plain text that
        // was typed even though the screen masks it.
        zui::textField(ui, "pw", &password, pw);
        ui.end();
    }
    // Without the rebuild request the "clicked" text would go on showing the previous value.
    void press(const std::string& what) {
        clicked = what;
        app.ui->rebuildRequested = true;
    }

    struct Outcome {
        int code;
        std::string out;
    };
    Outcome run(const std::string& script) {
        const fs::path file = dir / "script.txt";
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // written out and closed before the runner opens it.
        std::ofstream(file) << script;
        StdoutCapture capture(dir / "stdout.txt");
        // Routes are added to the list and not cleared between runs, so a test with several runs
        // sees them all.
        const int code = zg::app::runUiScript(app, file, [this](const std::string& r) { routes.push_back(r); }, failureShot);
        // Ending the capture here puts the real output back before the caller's checks can print
        // anything.
        return {code, capture.finish()};
    }

    // Declared first because failureShot is initialised from it, and destroyed last, after the app
    // that was given a folder inside it.
    zg::test::TempDir dir;
    zui::App app;
    std::string clicked, password, rawText = "Plain words", later = "Nothing yet";
    std::vector<std::string> routes;
    fs::path failureShot = dir / "failure.png";
};

TEST_F(UiScriptRun, FailingCommandsNameTheirLineAndLeaveAPicture) {
    // A regular file where a folder is needed: the path blocker/x.png cannot be created, which
    // makes the screenshot command fail.
    std::ofstream(dir / "blocker") << "a file";
    struct Case {
        std::string script;
        std::string failure;
    };
    const Case cases[] = {
        {" press Save", "FAIL line 1: unknown command \n"},
        {"# comment\n\nPress Save", "FAIL line 3: unknown command Press\n"},
        {"key enter", "FAIL line 1: unknown key enter\n"},
        {"pad Start", "FAIL line 1: unknown pad button Start\n"},
        {"mouse 10", "FAIL line 1: mouse needs <x> <y>\n"},
        {"window 1366", "FAIL line 1: window needs <width>x<height> between 1 and 16384, such as 1366x768, not \"1366\"\n"},
        {"window 0x600", "FAIL line 1: window needs <width>x<height> between 1 and 16384, such as 1366x768, not \"0x600\"\n"},
        {"window 1366x768px", "FAIL line 1: window needs <width>x<height> between 1 and 16384, such as 1366x768, not \"1366x768px\"\n"},
        {"window -960x600", "FAIL line 1: window needs <width>x<height> between 1 and 16384, such as 1366x768, not \"-960x600\"\n"},
        {"window 16385x600", "FAIL line 1: window needs <width>x<height> between 1 and 16384, such as 1366x768, not \"16385x600\"\n"},
        {"type abc", "FAIL line 1: no text field is being edited\n"},
        {"expect Goodbye", "FAIL line 1: expected \"Goodbye\" on screen\n"},
        {"expect-not Hello", "FAIL line 1: did not expect \"Hello\" on screen\n"},
        {"screenshot " + (dir / "blocker" / "x.png").string(),
         "FAIL line 1: screenshot: could not write " + (dir / "blocker" / "x.png").string() + "\n"},
    };
    for (const Case& c : cases) {
        // A picture left by the previous case would otherwise satisfy the check at the end of the
        // loop.
        fs::remove(failureShot);
        const Outcome o = run(c.script);
        EXPECT_EQ(o.code, zg::app::kUiScriptFailed) << c.script;
        EXPECT_NE(o.out.find(c.failure), std::string::npos) << c.script << "\n" << o.out;
        EXPECT_EQ(o.out.find("UI script passed"), std::string::npos);
        EXPECT_TRUE(fs::exists(failureShot)) << c.script;
    }
}

// The 12 in the last output line includes the header comment and the empty line. The script also
// holds the lenient forms: expect without text, a negative wait and an unknown scroll target all
// pass.
TEST_F(UiScriptRun, PassingScriptCountsEveryLineAndEchoesCommands) {
    const Outcome o = run("# header\n\nexpect Hello\nexpect\nexpect-not Goodbye\nroute game:42\nwait -1\nkey Down\n"
                          "pad Down\nmouse 10 20\nscroll bottom\nscroll x\n");
    EXPECT_EQ(o.code, 0) << o.out;
    // The echo pads the command name to 13 columns, so "expect" is followed by seven blanks.
    EXPECT_NE(o.out.find("  expect       Hello\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("UI script passed (12 lines)\n"), std::string::npos) << o.out;
    EXPECT_EQ(routes, std::vector<std::string>{"game:42"});
}

TEST_F(UiScriptRun, MissingScriptReturnsTwoWithoutOutputOrPicture) {
    // The runner is called directly because run() would create a script file first.
    StdoutCapture capture(dir / "stdout.txt");
    EXPECT_EQ(zg::app::runUiScript(app, dir / "missing.txt", [](const std::string&) {}, failureShot),
              zg::app::kUiScriptNotOpened);
    EXPECT_EQ(capture.finish(), "");
    EXPECT_FALSE(fs::exists(failureShot));
}

TEST_F(UiScriptRun, PressPrefersExactLabelsAndSkipsDisabled) {
    struct Case {
        const char* script;
        const char* clicked;
    };
    // An exact label wins over a partial one, so "press Save" passes over "Save all", which is
    // drawn earlier. No label is exactly "all", so "press all" falls back to the label that
    // contains it. With two exact matches press takes the first and press-last the last.
    const Case cases[] = {
        {"press Save", "first"},
        {"press-last Save", "second"},
        {"press all", "all"},
        {"press-gamepad Save all", "all"},
    };
    for (const Case& c : cases) {
        // The last two rows both expect "all"; without clearing, the value left by the third would
        // let the fourth pass with no press at all.
        clicked.clear();
        const Outcome o = run(c.script);
        EXPECT_EQ(o.code, 0) << c.script << "\n" << o.out;
        EXPECT_EQ(clicked, c.clicked) << c.script;
    }
}

// The button is drawn with its label, but the search covers enabled elements only, so the command
// fails as if there were none and the handler does not run.
TEST_F(UiScriptRun, DisabledElementIsNeverPressed) {
    const Outcome o = run("press Delete");
    EXPECT_EQ(o.code, zg::app::kUiScriptFailed);
    EXPECT_NE(o.out.find("FAIL line 1: no enabled element labelled \"Delete\"\n"), std::string::npos) << o.out;
    EXPECT_NE(clicked, "delete");
}

TEST_F(UiScriptRun, WaitForTimesOutOnlyAfterTheDeadline) {
    const Outcome o = run("wait-for Hello\nwait-gone Goodbye\nwait-for Goodbye");
    EXPECT_EQ(o.code, zg::app::kUiScriptFailed);
    EXPECT_NE(o.out.find("FAIL line 3: timed out waiting for \"Goodbye\"\n"), std::string::npos) << o.out;
}

// A check of what should be so waits while anything could still bring it (a timer due, work
// on a pool and its answer) and fails as soon as nothing can, long before the line's bound;
// the caret blinking in an edited field is no reason to wait.
TEST_F(UiScriptRun, ExpectChecksWaitForWhatIsPendingAndFailOnceAtRest) {
    const char* set = std::getenv("ZG_UI_SCRIPT_WAIT_SECONDS");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards that pointer only tells whether the variable was set, so that an unset one is
    // removed again and not left empty.
    const std::string before = set ? set : "";
    ::setenv("ZG_UI_SCRIPT_WAIT_SECONDS", "30", 1);
    struct Case {
        std::string script;
        std::string failure;  // empty: passes
    };
    // With a bound of 30 seconds, the timer's 1.5 seconds and the pool's 300 milliseconds both fit
    // easily. The failing rows must report the window at rest, not a timeout. The last row also
    // shows that a press moves the focus to the pressed button.
    const Case cases[] = {
        {"press Greet later\nexpect-shown Greeted\n", ""},
        {"press Fetch\nexpect-shown Fetched\n", ""},
        {"expect-shown Goodbye", "FAIL line 1: no text \"Goodbye\" on screen (the window is at rest: nothing left could change it)\n"},
        {"press Password\nexpect-shown Goodbye",
         "FAIL line 2: no text \"Goodbye\" on screen (the window is at rest: nothing left could change it)\n"},
        {"press Save all\nexpect-focus Greet later", "FAIL line 2: focus is on \"Save all\" (root/screen/all), not \"Greet later\" "
                                                      "(the window is at rest: nothing left could change it)\n"},
    };
    for (const Case& c : cases) {
        // The passing rows leave their answer in this field, so it is put back before each run.
        later = "Nothing yet";
        const Outcome o = run(c.script);
        if (c.failure.empty()) {
            EXPECT_EQ(o.code, 0) << c.script << "\n" << o.out;
        } else {
            EXPECT_EQ(o.code, zg::app::kUiScriptFailed) << c.script;
            EXPECT_NE(o.out.find(c.failure), std::string::npos) << c.script << "\n" << o.out;
        }
    }
    if (set) ::setenv("ZG_UI_SCRIPT_WAIT_SECONDS", before.c_str(), 1);
    else ::unsetenv("ZG_UI_SCRIPT_WAIT_SECONDS");
}

// A wait met at its first look waited for nothing; the log names the line, the text that met
// it and, when that text was there before the last step that acts, that step's line.
TEST_F(UiScriptRun, AWaitMetAtOnceIsLogged) {
    struct Case {
        std::string script;
        std::string logged;
    };
    const Case cases[] = {
        {"wait-for Hello", "line 1: \"Hello\" was on screen at once (in \"Hello there\")\n"},
        {"press Save all\nwait-for clicked", "line 2: \"clicked\" was on screen at once (in \"clicked all\", as before line 1)\n"},
        {"wait-gone Nowhere", "line 1: \"Nowhere\" was off screen at once\n"},
    };
    for (const Case& c : cases) {
        const fs::path logFile = dir / "launcher.log";
        // Each case starts with a new log, so a line logged by an earlier one cannot match.
        fs::remove(logFile);
        zg::openLog(logFile.string(), zg::LogLevel::Info);
        const Outcome o = run(c.script);
        // Closed before it is read, so that everything logged is in the file.
        zg::closeLog();
        EXPECT_EQ(o.code, 0) << c.script << "\n" << o.out;
        std::stringstream logged;
        logged << std::ifstream(logFile).rdbuf();
        EXPECT_NE(logged.str().find(c.logged), std::string::npos) << c.script << "\n" << logged.str();
    }
}

// The typed text must reach the bound field and nothing else: the screen search does not find it,
// and the echo prints (hidden) in its place.
TEST_F(UiScriptRun, TypingIntoAMaskedFieldIsNeverEchoed) {
    const Outcome o = run("press Password\ntype hunter2\nexpect Password\n");
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_FALSE(zg::app::screenHasText(*app.ui, "hunter2"));
    EXPECT_EQ(password, "hunter2");
    EXPECT_EQ(o.out.find("hunter2"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  type         (hidden)\n"), std::string::npos) << o.out;
}

TEST_F(UiScriptRun, AuditFailsOrWarnsAndEscapesItsFileFields) {
    // The word with the underscore is what the audit reports as raw-id. The tab is there to test
    // the escaping, since the log separates its fields with tabs.
    rawText = "see\tan_identifier";
    const fs::path log = dir / "audit.log";
    ::setenv("ZG_UI_AUDIT_LOG", log.c_str(), 1);
    // The same issue is met twice: with warn it is printed and the script passes, without it the
    // line fails. Both runs write to the log, the second after the first, hence two lines.
    const Outcome warned = run("audit warn");
    EXPECT_EQ(warned.code, 0) << warned.out;
    EXPECT_NE(warned.out.find("  AUDIT raw-id"), std::string::npos) << warned.out;
    EXPECT_NE(warned.out.find("  audit: 1 issue(s)\n"), std::string::npos) << warned.out;
    const Outcome failed = run("audit");
    ::unsetenv("ZG_UI_AUDIT_LOG");
    EXPECT_EQ(failed.code, zg::app::kUiScriptFailed);
    EXPECT_NE(failed.out.find("FAIL line 1: layout audit found 1 issue(s)\n"), std::string::npos) << failed.out;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // An assertion, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    // The fields are script path with line number, kind, text and element path. The doubled
    // backslash stands for a backslash and a t in the file, not a tab.
    const std::string expected = (dir / "script.txt").string() + ":1\traw-id\tsee\\tan_identifier\troot/screen/raw";
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[1], expected);
}

// The line ends only once the interface lays out at the size asked for; a size below the
// window's minimum is never given, and the line says what the window has instead.
TEST_F(UiScriptRun, WindowGoesOnOnceTheInterfaceHasTheNewSize) {
    // Script sizes are in units, the interface's in pixels. At a scale of 1.5, for example, 1024
    // units are 1536 pixels.
    const auto pixels = [&](int units) {
        return static_cast<int>(std::lround(static_cast<float>(units) * app.window->info().scale));
    };
    for (const char* size : {"1024x700", "1280x720"}) {
        const Outcome o = run(std::string("window ") + size);
        EXPECT_EQ(o.code, 0) << o.out;
        // atoi stops at the x, so "1024x700" gives 1024, and the text after the x gives 700.
        const int width = std::atoi(size), height = std::atoi(std::strchr(size, 'x') + 1);
        EXPECT_EQ(app.ui->width, pixels(width)) << size;
        EXPECT_EQ(app.ui->height, pixels(height)) << size;
        EXPECT_EQ(app.window->info().width, app.ui->width) << size;
    }
    // Nothing would change past the first look: a short wait is as good as a long one.
    const char* set = std::getenv("ZG_UI_SCRIPT_WAIT_SECONDS");
    const std::string before = set ? set : "";
    ::setenv("ZG_UI_SCRIPT_WAIT_SECONDS", "1", 1);
    const Outcome refused = run("window 800x500");
    if (set) ::setenv("ZG_UI_SCRIPT_WAIT_SECONDS", before.c_str(), 1);
    else ::unsetenv("ZG_UI_SCRIPT_WAIT_SECONDS");
    EXPECT_EQ(refused.code, zg::app::kUiScriptFailed);
    const std::string asked = std::to_string(pixels(800)) + "x" + std::to_string(pixels(500));
    // The expected text stops before the size the window kept, which the test does not fix.
    EXPECT_NE(refused.out.find("FAIL line 1: window 800x500 was not taken: asked for " + asked + " pixels, the window has "),
              std::string::npos)
        << refused.out;
}

TEST_F(UiScriptRun, MeasureEndedByQuitCancelsItsTimer) {
    // The quit button's own timer has fired by the end, so the count is back at this value only if
    // the timer of "measure 30" is gone too.
    const std::size_t timersBefore = app.ui->timers.size();
    const Outcome o = run("press Quit soon\nmeasure 30\nmeasure\n");
    EXPECT_EQ(o.code, 0) << o.out;
    // Two measure lines, the first cut short by the quit.
    const auto first = o.out.find("  measure: ");
    ASSERT_NE(first, std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  measure: ", first + 1), std::string::npos) << o.out;
    // The prefix "  measure: " is 11 characters long, so the number starts right after it. The
    // quit comes about 2 seconds after the press, so the first measure must report less than its
    // full 30.
    EXPECT_LT(std::stod(o.out.substr(first + 11)), 30.0);
    EXPECT_EQ(app.ui->timers.size(), timersBefore);
}

} // namespace
