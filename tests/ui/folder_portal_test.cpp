// The folder chooser against a stand-in file-chooser portal on a private session bus
// (a dbus-daemon this test starts), and with no chooser of any kind.
#include "tests/support/bus_stand_in.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_dir.h"
#include "ui/sdl/folder_chooser.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>


namespace {

using zg::test::PrivateBus;

// The in and out arguments add up to (ssa{sv}) in and (o) out, which is what answer() unpacks and
// returns. A change to the types here has to be made there too.
constexpr char kPortalXml[] = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns the portal's name on the bus and answers OpenFile the way it is told to, on a
// thread of its own.
class StandInPortal {
public:
    // What one OpenFile call carried. An option the caller left out keeps its default, so an
    // absent folder reads as an empty string.
    struct Asked {
        bool directory = false;
        std::string currentFolder;
        std::string title;
    };

    // A response of 0 means the user picked something and 1 means they cancelled. An empty uri
    // leaves "uris" out of the results altogether. The service starts answering on its own thread,
    // so it is constructed after the fields that answer() reads.
    StandInPortal(const std::string& address, guint32 response, std::string uri)
        : response_(response), uri_(std::move(uri)),
          service_(address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                   [this](GDBusConnection* bus, const gchar* sender, GVariant* parameters,
                          GDBusMethodInvocation* invocation) { answer(bus, sender, parameters, invocation); }) {}

    bool ready() const { return service_.ready(); }
    // Locked because answer() writes the count from the service's thread while the test reads it
    // from its own.
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    Asked asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    // Replays the portal's two-step exchange: the method reply carries only a request handle, and
    // the outcome follows as a Response signal on that handle.
    void answer(GDBusConnection* bus, const gchar* sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const gchar* title = nullptr;
        GVariant* options = nullptr;
        // The &s strings point into parameters and are not freed. The @a{sv} dictionary comes with
        // a reference of its own, released by the unref below.
        g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
        Asked asked;
        asked.title = title;
        gboolean directory = FALSE;
        if (g_variant_lookup(options, "directory", "b", &directory)) asked.directory = directory;
        const gchar* folder = nullptr;
        // The lookup fails if the key is missing or is not a byte array. The result borrows from
        // options, so it is copied into a std::string before options is released.
        if (g_variant_lookup(options, "current_folder", "^&ay", &folder)) asked.currentFolder = folder;
        const gchar* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        // A request path holds the caller's unique name without its colon and with dots turned to
        // underscores: ":1.42" becomes "1_42", and with token "t" the handle ends in
        // "/request/1_42/t".
        std::string who = sender + 1;
        for (char& c : who)
            if (c == '.') c = '_';
        // Built before the unref because token may point into options.
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + who + "/" + token;
        g_variant_unref(options);
        {
            // Recorded before the reply goes out, so a test whose chooser has returned sees this
            // call counted.
            std::lock_guard lock(mutex_);
            ++calls_;
            asked_ = asked;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (!uri_.empty()) {
            const gchar* uris[] = {uri_.c_str(), nullptr};
            g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        }
        // Addressed to the caller alone. Packing &results into the tuple also ends the builder, so
        // it needs no clearing.
        g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", response_, &results), nullptr);
    }

    guint32 response_;
    std::string uri_;
    std::mutex mutex_;
    int calls_ = 0;
    Asked asked_;
    zg::test::BusStandIn service_;  // last: its thread ends before the rest goes
};

// Gives each test an environment with no session bus and no chooser programs; a test then adds the
// ones it wants. The variables belong to the whole process, so they are put back afterwards.
class FolderPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            const char* v = std::getenv(name);
            // nullopt marks a variable that was not set, which differs from one set to an empty
            // string; TearDown unsets the former again.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        // The bus daemon is found on the real PATH, before the test narrows it.
        daemon = zg::test::findBusDaemon();
        // Chooser programs come only from the test's own folder.
        ::setenv("PATH", dir.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
    }
    // A zenity that notes it ran and answers a fixed folder.
    void installZenity() {
        // The marker is made with a redirection, as PATH has no touch to run. The temporary stream
        // closes at the end of the statement, so the script is complete before it is made
        // executable.
        const auto script = dir / "zenity";
        std::ofstream(script) << "#!/bin/sh\n: > '" << (dir / "zenity-ran").string() << "'\necho /from/zenity\n";
        ::chmod(script.c_str(), 0755);
    }
    bool zenityRan() const { return std::filesystem::exists(dir / "zenity-ran"); }
    // Returns false and leaves the address at "disabled:" when the bus has no address; callers
    // then skip or stop early.
    bool useBus(const PrivateBus& bus) {
        if (bus.address().empty()) return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        return true;
    }

    zg::test::TempDir dir;
    std::filesystem::path daemon;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(FolderPortalTest, PortalAnswersFirst) {
    PrivateBus bus(daemon, dir.path());
    if (!useBus(bus)) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    // Declared after the bus, so it is destroyed while the bus still exists. The %20 in the uri
    // must come back as a space in the chosen path.
    StandInPortal portal(bus.address(), 0, "file:///games/picked%20folder");
    ASSERT_TRUE(portal.ready());
    // Installed although it should stay unused: without it, zenityRan() would be false whatever
    // the chooser did.
    installZenity();
    const zui::FolderChoice choice = zui::sdl::runFolderChooser("/games/start", "Choose a folder");
    EXPECT_EQ(choice.path, "/games/picked folder");
    EXPECT_FALSE(choice.unavailable);
    EXPECT_EQ(portal.calls(), 1);
    EXPECT_TRUE(portal.asked().directory);
    EXPECT_EQ(portal.asked().currentFolder, "/games/start");
    EXPECT_EQ(portal.asked().title, "Choose a folder");
    EXPECT_FALSE(zenityRan());
}

TEST_F(FolderPortalTest, CancelledInThePortalAsksNoOtherChooser) {
    PrivateBus bus(daemon, dir.path());
    if (!useBus(bus)) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    StandInPortal portal(bus.address(), 1, "");
    ASSERT_TRUE(portal.ready());
    installZenity();
    const zui::FolderChoice choice = zui::sdl::runFolderChooser("", "Choose a folder");
    EXPECT_TRUE(choice.path.empty());
    // An empty path alone does not tell a cancel from a missing chooser; this flag does.
    EXPECT_FALSE(choice.unavailable);
    EXPECT_EQ(portal.calls(), 1);
    EXPECT_FALSE(zenityRan());
}

TEST_F(FolderPortalTest, BusWithoutPortalFallsBackToZenity) {
    PrivateBus bus(daemon, dir.path());
    if (!useBus(bus)) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    installZenity();
    const zui::FolderChoice choice = zui::sdl::runFolderChooser("/games", "Choose a folder");
    EXPECT_EQ(choice.path, "/from/zenity");
    EXPECT_TRUE(zenityRan());
}

// The launcher ignores SIGPIPE; the dialog it starts has it at its default.
TEST_F(FolderPortalTest, TheDialogHasBrokenPipeAtItsDefault) {
    const auto script = dir / "zenity";
    // Shell built-ins only: the test's PATH holds nothing else.
    std::ofstream(script) << "#!/bin/sh\nwhile read -r line; do case $line in SigIgn*) echo \"$line\" > '"
                          << (dir / "zenity-status").string() << "';; esac; done < /proc/$$/status\necho /from/zenity\n";
    ::chmod(script.c_str(), 0755);
    // An ignored signal stays ignored across exec, unlike a handler, so the dialog would inherit
    // this unless the chooser resets it.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    const zui::FolderChoice choice = zui::sdl::runFolderChooser("/games", "Choose a folder");
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(choice.path, "/from/zenity");
    std::ifstream in(dir / "zenity-status");
    std::string status;
    std::getline(in, status);
    // Stops here if the script wrote nothing, since substr(7) throws on a shorter string.
    ASSERT_EQ(status.rfind("SigIgn:", 0), 0u) << status;
    // The mask is hexadecimal with signal n at bit n - 1. SIGPIPE is 13 on Linux, so the bit
    // tested is 0x1000.
    EXPECT_EQ(std::stoull(status.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << status;
}

TEST_F(FolderPortalTest, NoChooserAtAllSaysSo) {
    // No session bus, and neither zenity nor kdialog on PATH.
    const zui::FolderChoice choice = zui::sdl::runFolderChooser("/games", "Choose a folder");
    EXPECT_TRUE(choice.path.empty());
    EXPECT_TRUE(choice.unavailable);
    // A bus that is there but has no portal on it says the same.
    PrivateBus bus(daemon, dir.path());
    // A plain return rather than a skip, as the checks above have already run and still count.
    if (!useBus(bus)) return;
    EXPECT_TRUE(zui::sdl::runFolderChooser("/games", "Choose a folder").unavailable);
}

} // namespace
