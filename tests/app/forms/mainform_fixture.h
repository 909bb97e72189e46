// The main form's test fixture: the forms on the simulated adapter, the
// virtual clock, the recording tray and scripted message boxes; the launcher
// and ACPI windows live in the process.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AppState.h"
#include "app/core/Hostproduct.h"
#include "app/core/Ipreleasenew.h"
#include "app/core/Profile.h"
#include "app/forms/Main.h"
#include "app/forms/Networkproperty.h"
#include "app/forms/TuvKB_LCD.h"
#include "platform/clock/clock.h"
#include "platform/framework/application.h"
#include "platform/framework/popupmenu.h"
#include "platform/msgbox/msgbox.h"
#include "platform/osinfo/osinfo.h"
#include "platform/qnzlib/qnzlib.h"
#include "platform/registry/registry.h"
#include "platform/shell/notifyicon.h"
#include "platform/sim/sim_control.h"
#include "tests/support/private_env.h"
#include "tests/support/qt_app.h"
#include "trayicon/NcTray.h"

namespace mainform {

namespace sim = qz::sim;
namespace wm = qz::wm;

constexpr char kGuid0[] = "{3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C43}";

// One adapter (unless a test changes it), one open network with DHCP, one
// IBSS network, and the keyboard's display.
inline std::string Air(const std::string& adapters, bool networks = true) {
    return R"({"adapters": [)" + adapters + R"(],
      "networks": [)" +
           (networks ? R"({"ssid": "Open", "bssid": "00:14:6C:2A:91:0E", "channel": 1, "signal": 64,
         "gateway": "10.20.0.1", "netmask": "255.255.255.0",
         "dhcpRange": ["10.20.0.100", "10.20.0.199"]},
        {"ssid": "Party", "bssid": "02:00:00:00:01:09", "channel": 3, "signal": 40, "type": "ibss"})"
                     : "") +
           R"(],
      "display": {"left": 704, "top": 528, "right": 1024, "bottom": 768},
      "timing": {"associateMs": 500, "dhcpMs": 500, "autoIpMs": 4000}})";
}

inline std::string Adapter(int n, const char* extra = "") {
    const char* guids[] = {kGuid0, "{3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C44}"};
    return std::string(R"({"name": "QNZ Adapter )") + std::to_string(n) + R"(", "guid": ")" +
           guids[n] + R"(", "mac": "00:1D:0F:A3:5C:7)" + std::to_string(n) + "\"" + extra + "}";
}

const std::string kOneAdapter = Air(Adapter(0));

// The launcher or the ACPI service: keeps what the utility sends it, by
// registered name or number.
struct HostWindow {
    HostWindow(const char* className, const char* title)
        : window(className, title, [this](wm::Msg m, wm::WParam, wm::LParam) {
              if (m < wm::WM_USER)
                  return wm::LResult{0};  // the system's notices to every window
              auto name = wm::RegisteredMessageName(m);
              got.push_back(name ? *name : std::to_string(m));
              return wm::LResult{0};
          }) {}
    std::vector<std::string> got;
    wm::MessageWindow window;
};

class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qz::test::EnsureApplication<QApplication>(); }

    void SetUp() override {
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        qz::reg::ResetForTest();
        // Each case (and each row of a table) starts with an empty store.
        std::filesystem::remove_all(env_.home);
        std::filesystem::create_directory(env_.home);
        wm::ResetForTest();
        qz::Application::Instance().ResetForTest();
        ResetAppStateForTest();
        ResetProfileHooks();
        sim::Reset();
        sim::KeepLongCallLog();  // the cases read the driver calls
        qz::osinfo::ResetForTest();
        ScreenWidth = 1280;
        ScreenHeight = 1024;
        ProfileKeyPath = "SOFTWARE\\HZX7300Pro\\tester";
        StateKeyPath = "SOFTWARE\\HZX7300Sta\\tester";
        ProgramFolder = std::string(QZ_BIN_DIR) + "/";
        NotWindows2000 = 1;
        BringUpPending = 1;
        IsAdministrator = 1;
    }

    void TearDown() override {
        Main_Form = nullptr;
        TuvKB_LCD_Form = nullptr;
        Properties_Page = nullptr;
        form_.reset();
        panel_.reset();
        properties_.reset();
        qz::Application::Instance().ResetForTest();
        ::unsetenv("QZWLAN_MACHINE_READONLY");
        qz::osinfo::ResetForTest();
        qz::reg::ResetForTest();
        wm::ResetForTest();
    }

    // The forms as the program has them, the air in force, no call logged yet.
    TMain_Form& Start(const std::string& air = kOneAdapter) {
        EXPECT_TRUE(sim::LoadAirText(air, "test air")) << sim::LastAirError();
        panel_ = std::make_unique<TTuvKB_LCD_Form>();
        TuvKB_LCD_Form = panel_.get();
        properties_ = std::make_unique<TProperties_Page>();
        Properties_Page = properties_.get();
        form_ = std::make_unique<TMain_Form>();
        Main_Form = form_.get();
        qz::Application::Instance().CreateHandle();
        form_->CreateHandle();
        form_->FormCreate();
        sim::ClearCallLog();
        return *form_;
    }

    // Start, and the bring-up one second later with the wait after it.
    TMain_Form& BroughtUp(const std::string& air = kOneAdapter) {
        TMain_Form& form = Start(air);
        clock_.RunFor(3000);
        return form;
    }

    void Link(const char* ssid = "Open") {
        QZ_SetSSID(ssid);
        clock_.RunFor(1500);
        ASSERT_EQ(sim::Link().ssid, ssid);
    }

    // The GUI thread's calls since `from`, by name (with arguments for those
    // that have them); the Set_Service threads of a park are left out.
    static std::vector<std::string> CallsSince(qz::Millis from) {
        std::vector<std::string> out;
        for (const auto& c : sim::CallLog()) {
            if (c.at >= from && c.thread == std::this_thread::get_id())
                out.push_back(c.args.empty() ? c.function : c.function + "(" + c.args + ")");
        }
        return out;
    }
    static std::vector<std::string> CallsAt(qz::Millis at) {
        std::vector<std::string> out;
        for (const auto& c : sim::CallLog()) {
            if (c.at == at && c.thread == std::this_thread::get_id())
                out.push_back(c.function);
        }
        return out;
    }
    static std::size_t Count(const char* function) { return sim::CallsTo(function).size(); }

    template <class T>
    T* Find(const char* name) {
        return form_->findChild<T*>(name);
    }
    QTabWidget* Pages() { return Find<QTabWidget>("PageControl1"); }
    bool NoCardShown() { return Find<QFrame>("NoCardPanel")->isVisibleTo(form_.get()); }
    std::string NoCardText() { return Find<QLabel>("NoCardMsg")->text().toStdString(); }

    void Post(wm::Msg msg, wm::WParam w = 0, wm::LParam l = 0) {
        ASSERT_TRUE(wm::PostMessage(form_->Handle(), msg, w, l));
    }

    qz::test::PrivateEnvironment env_;
    qz::VirtualClock clock_;
    qz::shell::ScopedRecordingBackend tray_;
    qz::msgbox::ScriptedAnswers boxes_;
    std::unique_ptr<TTuvKB_LCD_Form> panel_;
    std::unique_ptr<TProperties_Page> properties_;
    std::unique_ptr<TMain_Form> form_;
};

}  // namespace mainform
