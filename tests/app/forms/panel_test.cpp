// The small-display panel on the simulated adapter and the virtual clock:
// scan pages, the connect sequences, the key and manual pages, its timers
// and its skin pictures.
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <typeinfo>

#include "app/core/Lcd_src.h"
#include "app/core/Siteservey.h"
#include "app/forms/Imageex.h"
#include "app/forms/Networkproperty_2.h"
#include "app/forms/Startup.h"
#include "imaging/ImageFormats.h"
#include "imaging/ImageFormatsPNG.h"
#include "platform/graphics/picture.h"
#include "platform/qtgraphics/bitmap_qimage.h"
#include "platform/text/hex.h"
#include "tests/app/forms/mainform_fixture.h"

namespace {

using namespace mainform;

std::string DefaultAir() {
    std::ifstream in(QZ_DEFAULT_AIR);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

sim::Network OpenNetwork(const std::string& ssid, int signal, int n) {
    sim::Network net;
    net.ssid = ssid;
    net.bssid = {
        0x00, 0x30, 0x44, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    net.signal = signal;
    return net;
}

class PanelTest : public MainFormTest {
protected:
    static void SetUpTestSuite() {
        MainFormTest::SetUpTestSuite();
        if (FileFormatList == nullptr)
            RegisterImageFormats();
    }

    void SetUp() override {
        MainFormTest::SetUp();
        SkinFolder = QZ_SKIN_DIR;
    }
    void TearDown() override {
        MainFormTest::TearDown();
        SurveyHooks() = {};  // a test may have installed the program's
    }

    // The default air (changed as asked), the adapter up, the panel showing
    // its first survey.
    void Shown(const std::function<void(sim::Air&)>& change = {}) {
        BroughtUp(DefaultAir());
        if (change) {
            ASSERT_TRUE(sim::ChangeAir(change)) << sim::LastAirError();
        }
        panel_->show();
        clock_.RunFor(400);
    }

    template <class T = QLabel>
    T* P(const char* name) {
        T* w = panel_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string Text(const char* name) { return P(name)->text().toStdString(); }
    bool Shows(const char* name) { return P<QWidget>(name)->isVisibleTo(panel_.get()); }
    // The page the user sees: the topmost visible one; -1 when the panel is closed.
    int Page() {
        if (!panel_->isVisible())
            return -1;
        for (const auto& [name, page] : {std::pair{"NoCard_Panel", 3},
                                         {"Manual_Panel", 4},
                                         {"Security_Panel", 2},
                                         {"Message_Panel", 1},
                                         {"Available_Panel", 0}}) {
            if (Shows(name))
                return page;
        }
        return -2;
    }
    QColor RowColour(int row) {
        const std::string name = "Scan_Show_" + std::to_string(row + 1);
        return P<QFrame>(name.c_str())->palette().color(QPalette::Window);
    }

    // Selects the network's row, paging to it.
    void Select(const std::string& ssid) {
        const auto& entries = DisplayScanTable.entries;
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const TDisplayScanEntry& e) { return e.ssid == ssid; });
        ASSERT_NE(it, entries.end()) << ssid;
        const int index = static_cast<int>(it - entries.begin());
        DisplayScanTable.currentPage = index / kPanelRows;
        panel_->ShowScanPage(index / kPanelRows);
        panel_->SelectRow(index % kPanelRows + 1);
        ASSERT_EQ(PanelSelectedSsid, ssid);
    }

    void TypeKey(const char* key) {
        P<QLineEdit>("Key_Edit")->setText(key);
        P<QLineEdit>("Key_Edit_Confirm")->setText(key);
    }

    // A profile stored as the properties dialog stores it; the link it
    // makes is dropped again.
    void Store(const std::string& ssid, const char* auth, const char* enc, const char* key) {
        ProfileView.Clear();
        ProfileView.ssid = ssid;
        ProfileView.authentication = auth;
        ProfileView.encryption = enc;
        ProfileView.networkType = "Infrastructure";
        properties_->LoadPropertiesFromView();
        properties_->findChild<QLineEdit*>("Net_Key_1")->setText(key);
        ASSERT_TRUE(properties_->BuildProfileFromForm());
        QZ_Disassociate();
        clock_.RunFor(100);
    }

    // The air change that gives Harbor-WEP this key 1.
    static std::function<void(sim::Air&)> HarborKey(std::vector<std::uint8_t> key) {
        return [key](sim::Air& air) {
            for (auto& n : air.networks) {
                if (n.ssid == "Harbor-WEP")
                    n.wepKeys = {key};
            }
        };
    }

    // The user opens the properties dialog for a network in the main window.
    void OpenProperties(const char* ssid, const char* channel, const char* authentication,
                        const char* encryption) {
        ProfileView.Clear();
        ProfileView.ssid = ssid;
        ProfileView.channel = channel;
        ProfileView.networkType = "Infrastructure";
        ProfileView.authentication = authentication;
        ProfileView.encryption = encryption;
        NewProfileFromView = 1;
        properties_->Open();
    }

    static std::vector<std::string> Stored() {
        ProfileArray profiles;
        const int count = LoadProfiles(profiles);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(qz::FieldText(profiles[i].ssid));
        return out;
    }
    static std::optional<ProfileRecord> StoredRecord(const std::string& ssid) {
        ProfileArray profiles;
        const int count = LoadProfiles(profiles);
        const int i = FindProfileBySsid(profiles.data(), count, ssid);
        return i < 0 ? std::nullopt : std::optional(profiles[i]);
    }
    static std::string StoredPassphrase(const std::string& ssid) {
        const auto record = StoredRecord(ssid);
        return record ? std::string(ProfilePassphrase(*record)) : "";
    }
    // A profile named apart from its network, stored as the dialog stores it.
    void StoreNamed(const char* name, const std::string& ssid, const char* auth, const char* enc,
                    const char* key) {
        ProfileView.Clear();
        ProfileView.ssid = ssid;
        ProfileView.authentication = auth;
        ProfileView.encryption = enc;
        ProfileView.networkType = "Infrastructure";
        properties_->LoadPropertiesFromView();
        properties_->findChild<QLineEdit*>("Profile_name")->setText(name);
        properties_->findChild<QLineEdit*>("Net_Key_1")->setText(key);
        ASSERT_TRUE(properties_->BuildProfileFromForm());
        QZ_Disassociate();
        clock_.RunFor(100);
    }
    static std::vector<ProfileRecord> StoredSet() {
        ProfileArray profiles;
        const int count = LoadProfiles(profiles);
        return {profiles.begin(), profiles.begin() + count};
    }
    static std::vector<bool> DefaultBits() {
        std::vector<bool> bits;
        for (const ProfileRecord& r : StoredSet())
            bits.push_back(ProfileIsDefault(r));
        return bits;
    }
    static void MakeDefault(int index) {
        std::vector<ProfileRecord> set = StoredSet();
        MarkDefaultProfileAt(set.data(), static_cast<int>(set.size()), index);
        ASSERT_TRUE(SaveProfiles(set.data(), static_cast<int>(set.size())));
    }
    static bool SameBytes(const ProfileRecord& a, const ProfileRecord& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    // The record as it would be without the default mark.
    static ProfileRecord Unmarked(ProfileRecord r) {
        r.flagsB &= ~ProfileFlagsB::kDefault;
        return r;
    }

    // The main window on its Profile page, as the user opens it from the
    // tray (which closes the panel), the list showing the store.
    QTreeWidget* OpenProfilePage() {
        form_->TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageProfile);
        clock_.RunFor(1000);
        return Profilelist();
    }
    QTreeWidget* Profilelist() { return Find<QTreeWidget>("Profilelist"); }
    // A click on a row of the list, then on a button of the page.
    void PressOnRow(const char* button, int row) {
        QTreeWidget* list = Profilelist();
        ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(StoredSet().size()));
        list->setCurrentItem(list->topLevelItem(row));
        Find<QPushButton>(button)->click();
    }
    // What the dialog shows: every edit, list and box of it and its sub-dialog.
    static std::vector<std::string> DialogControls(QWidget* dialog, QWidget* sub) {
        std::vector<std::string> out;
        for (QWidget* root : {dialog, sub}) {
            for (auto* e : root->findChildren<QLineEdit*>())
                out.push_back(e->objectName().toStdString() + "=" + e->text().toStdString());
            for (auto* b : root->findChildren<QComboBox*>()) {
                out.push_back(b->objectName().toStdString() + "=" + std::to_string(b->count()) +
                              ":" + b->currentText().toStdString());
            }
            for (auto* c : root->findChildren<QCheckBox*>())
                out.push_back(c->objectName().toStdString() + "=" + (c->isChecked() ? "1" : "0"));
        }
        return out;
    }

    // The store as bytes: every value under the profile key, by name.
    using StoreImage = std::map<std::string, std::vector<std::uint8_t>>;
    static StoreImage StoreBytes() {
        StoreImage out;
        qz::reg::HKey key;
        if (qz::reg::RegOpenKeyEx(qz::reg::Hive::CurrentUser, ProfileKeyPath, key) !=
            qz::reg::ERROR_SUCCESS) {
            return out;
        }
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        for (std::uint32_t i = 0;
             qz::reg::RegEnumValue(key, i, name, &type, &data) == qz::reg::ERROR_SUCCESS; ++i) {
            data.insert(data.begin(), static_cast<std::uint8_t>(type));
            out[name] = data;
        }
        return out;
    }
    // Where two images of the store differ, by value and first byte (after
    // the value's type); empty when they do not.
    static std::string StoreDifference(const StoreImage& before, const StoreImage& after) {
        std::string out;
        for (const auto& [name, bytes] : before) {
            const auto it = after.find(name);
            if (it == after.end()) {
                out += name + " gone; ";
                continue;
            }
            const auto [b, a] =
                std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end());
            if (b != bytes.end() || a != it->second.end()) {
                const long at = static_cast<long>(b - bytes.begin()) - 1;
                out += name + " byte " + std::to_string(at) + ": " +
                       (b != bytes.end() ? std::to_string(*b) : "end") + " -> " +
                       (a != it->second.end() ? std::to_string(*a) : "end") + "; ";
            }
        }
        for (const auto& [name, bytes] : after) {
            if (before.count(name) == 0)
                out += name + " new; ";
        }
        return out;
    }

    static std::size_t SetSsidCalls(const std::string& ssid) {
        std::size_t n = 0;
        for (const auto& c : sim::CallsTo("QZ_SetSSID"))
            n += c.args == "\"" + ssid + "\"";
        return n;
    }
};

// ---- scan pages ------------------------------------------------------------------------

TEST_F(PanelTest, ScanPagesCountersArrowsAndEmptyList) {
    struct Row {
        int networks;
        const char* counter;
        bool right;
        int pages;
    } rows[] = {
        {0, "0/0", false, 0}, {5, "1/1", false, 1}, {6, "1/2", true, 2}, {100, "1/20", true, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.networks);
        Shown([&](sim::Air& air) {
            air.networks.clear();
            for (int i = 0; i < row.networks; ++i)
                air.networks.push_back(OpenNetwork("Net-" + std::to_string(i), 50, i));
        });
        EXPECT_EQ(Page(), 0);
        EXPECT_EQ(Text("LCD_ScanCount"), row.counter);
        EXPECT_EQ(DisplayScanTable.pageCount, row.pages);
        EXPECT_FALSE(Shows("Left_Btn"));
        EXPECT_EQ(Shows("Right_Btn"), row.right);
        EXPECT_EQ(Shows("NoAP_MSG_1"), row.networks == 0);
        EXPECT_EQ(Shows("NoAP_MSG_2"), row.networks == 0);
        if (row.networks == 0) {
            EXPECT_EQ(Text("NoAP_MSG_1"), "No wireless signal or low\nsignal strength detect.");
            EXPECT_EQ(Text("NoAP_MSG_2"), "Check your antenna or\nwireless AP setup.");
            EXPECT_FALSE(Shows("Scan_Show_1"));
        }
        if (row.networks == 6) {
            panel_->Right_BtnClick();
            EXPECT_EQ(Text("LCD_ScanCount"), "2/2");
            EXPECT_TRUE(Shows("Left_Btn"));
            EXPECT_FALSE(Shows("Right_Btn"));
            EXPECT_EQ(Text("LCD_SSID_1"), "Net-5");
            for (int n = 2; n <= 5; ++n) {
                panel_->SelectRow(n);  // empty rows select nothing
                EXPECT_EQ(PanelRowSelected, 0);
            }
            panel_->Left_BtnClick();
            EXPECT_EQ(Text("LCD_ScanCount"), "1/2");
        }
        if (row.networks == 100) {
            for (int i = 1; i < 20; ++i)
                panel_->Right_BtnClick();
            EXPECT_EQ(Text("LCD_ScanCount"), "20/20");
            EXPECT_EQ(Text("LCD_SSID_5"), "Net-99");
            EXPECT_FALSE(Shows("Right_Btn"));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PanelTest, LongNamesSignalPicturesAndSelection) {
    Shown([](sim::Air& air) {
        air.networks.clear();
        air.networks.push_back(OpenNetwork("ABCDEFGHIJKLMNOPQ", 0, 1));
        air.networks.push_back(OpenNetwork("ABCDEFGHIJKLMNOPQR", 19, 2));
        air.networks.push_back(OpenNetwork("ABCDEFGHIJKLMNOPQRSTUVWXY", 20, 3));
        air.networks.push_back(OpenNetwork("Full", 100, 4));
    });
    EXPECT_EQ(Text("LCD_SSID_1"), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(Text("LCD_SSID_2"), "ABCDEFGHIJKLMNOPQR...");
    EXPECT_EQ(Text("LCD_SSID_3"), "ABCDEFGHIJKLMNOPQR...");
    // Each signal picture is the file of its band.
    const char* files[] = {"sig2-0.png", "sig2-1.png", "sig2-2.png", "sig2-5.png"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const std::string name = "LCD_Strength_" + std::to_string(row + 1);
        QLabel* picture = P(name.c_str());
        ASSERT_TRUE(Shows(name.c_str()));
        qz::TPicture expected;
        expected.LoadFromFile(SkinFolder + files[row]);
        EXPECT_EQ(picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  qz::BitmapToQImage(*expected.Bitmap()));
    }
    EXPECT_FALSE(Shows("LCD_SEC_5"));  // an empty row shows no lock

    // The lock and the signal picture of a row select it; the full SSID is kept.
    P<TImageEx>("LCD_SEC_3")->OnClick(nullptr);
    EXPECT_EQ(PanelSelectedRow, 2);
    EXPECT_EQ(PanelSelectedSsid, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(RowColour(2), QColor(0xBC, 0xD7, 0xFD));
    EXPECT_TRUE(Shows("Connect_Btn"));
    P<TImageEx>("LCD_Strength_2")->OnClick(nullptr);
    EXPECT_EQ(PanelSelectedRow, 1);
    EXPECT_EQ(RowColour(2), QColor(0xF7, 0xF6, 0xF6));
    EXPECT_EQ(RowColour(1), QColor(0xBC, 0xD7, 0xFD));
}

TEST_F(PanelTest, TheLinkedRowIsColouredOnItsPage) {
    BroughtUp(DefaultAir());
    Link("Printer-Setup");  // the eighth network: page 2, row 3
    panel_->show();
    clock_.RunFor(400);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(RowColour(row), QColor(0xF7, 0xF6, 0xF6)) << row;
    panel_->Right_BtnClick();
    EXPECT_EQ(Text("LCD_SSID_3"), "Printer-Setup");
    EXPECT_EQ(RowColour(2), QColor(0xBC, 0xD7, 0xFD));
    // As the user sees it.
    const QImage shot = panel_->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(9, 449 + 3)), QColor(0xBC, 0xD7, 0xFD));
    panel_->SelectRow(1);
    EXPECT_EQ(RowColour(2), QColor(0xF7, 0xF6, 0xF6));
}

// ---- connect sequences -------------------------------------------------------------------

struct Outcome {
    int page;  // -1: the panel closed
    std::vector<std::string> stored;
    std::string linked;
    std::string status;  // MSG_Status_String on the message page
};

TEST_F(PanelTest, ConnectRoads) {
    struct Road {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> run;
        Outcome want;
        qz::Millis elapsedMin, elapsedMax;
    };
    auto connect = [this](const char* ssid) {
        return [this, ssid] {
            Select(ssid);
            panel_->ConnectSelected();
        };
    };
    auto withKey = [this](const char* ssid, const char* key) {
        return [this, ssid, key] {
            Select(ssid);
            panel_->ConnectSelected();
            ASSERT_EQ(Page(), 2);
            EXPECT_TRUE(P<QLineEdit>("Key_Edit")->text().isEmpty());
            EXPECT_FALSE(Shows("Key_Wrong_Msg_1"));
            TypeKey(key);
            panel_->Sec_Panel_OK_ImgClick();
        };
    };
    auto storeMiller = [this] { Store("Miller-Family", "WPA-PSK", "TKIP", "sunflower42"); };
    const Road roads[] = {
        {"known network",
         storeMiller,
         connect("Miller-Family"),
         {-1, {"Miller-Family"}, "Miller-Family", ""},
         3000,
         6500},
        {"open without profile",
         {},
         connect("CoffeeHouse-Guest"),
         {-1, {"CoffeeHouse-Guest"}, "CoffeeHouse-Guest", ""},
         3000,
         6500},
        {"WPA2 right key",
         {},
         withKey("Zenith-5G", "correct horse battery"),
         {-1, {"Zenith-5G"}, "Zenith-5G", ""},
         7000,
         10500},
        {"WPA2 wrong key",
         {},
         withKey("Zenith-5G", "wrong horse battery"),
         {1, {"Zenith-5G"}, "", "Unable to create connection."},
         22000,
         23100},
        {"WEP hex key",
         {},
         withKey("Harbor-WEP", "1A2B3C4D5E"),
         {-1, {"Harbor-WEP"}, "Harbor-WEP", ""},
         7000,
         10500},
        {"802.1x",
         {},
         connect("Corp-Secure"),
         {1, {}, "", "This network needs an 802.1x login; set it up in the configuration utility."},
         3000,
         3100},
        {"zero configuration",
         [] { ZeroConfigActive = 1; },
         connect("Zenith-5G"),
         {1, {}, "", "Windows Zero Config manages the adapter."},
         0,
         0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Shown();
        if (road.setUp)
            road.setUp();
        const qz::Millis start = clock_.Now();
        road.run();
        const qz::Millis elapsed = clock_.Now() - start;
        EXPECT_GE(elapsed, road.elapsedMin);
        EXPECT_LE(elapsed, road.elapsedMax);
        EXPECT_EQ(Page(), road.want.page);
        EXPECT_EQ(Stored(), road.want.stored);
        EXPECT_EQ(sim::Link().media ? sim::Link().ssid : "", road.want.linked);
        if (road.want.page == 1) {
            EXPECT_EQ(Text("MSG_Status_String"), road.want.status);
        }
        EXPECT_EQ(AutoLinkHeld, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(PanelTest, WrongKeyReappliesOnceAtThe50thPollThenFails) {
    Shown();
    Select("Zenith-5G");
    panel_->ConnectSelected();
    TypeKey("wrong horse battery");
    sim::ClearCallLog();
    qz::Millis built = 0;
    clock_.At(clock_.Now() + 4000 + 100, [&] { built = clock_.Now(); });
    panel_->Sec_Panel_OK_ImgClick();
    const auto applies = sim::CallsTo("QZ_SetSSID");
    ASSERT_EQ(applies.size(), 2u);
    // The second about 50 polls of 100 ms after the first.
    EXPECT_GE(applies[1].at - applies[0].at, 5000);
    EXPECT_LE(applies[1].at - applies[0].at, 6100);
    EXPECT_TRUE(Shows("ReConnect_Btn"));
    EXPECT_TRUE(Shows("ReConnect_Cancel_Btn"));
    EXPECT_FALSE(Shows("MSG_Cancel_1"));
    EXPECT_FALSE(panel_->StringShow.Enabled());

    // The network changes its key to the stored one: Reconnect joins it.
    ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
        for (auto& n : air.networks) {
            if (n.ssid == "Zenith-5G")
                n.passphrase = "wrong horse battery";
        }
    }));
    panel_->ReConnect_BtnClick();
    EXPECT_EQ(Page(), -1);
    EXPECT_EQ(sim::Link().ssid, "Zenith-5G");
}

// The profile of the failed attempt removed elsewhere: Reconnect leaves the
// failure page as it is but waits all the same; a link made meanwhile by
// other means closes the panel, and the page's Cancel ends the wait.
TEST_F(PanelTest, ReconnectWithoutAStoredProfileStillWaits) {
    enum Meanwhile { kNothing, kLinkComes, kCancel };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        int page;
        qz::Millis elapsedMin, elapsedMax;
    } rows[] = {
        {"no link", kNothing, 1, 15000, 15100},
        {"a link comes", kLinkComes, -1, 3000, 6000},
        {"Cancel", kCancel, 0, 0, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Shown();
        Select("Zenith-5G");
        panel_->ConnectSelected();
        TypeKey("wrong horse battery");
        panel_->Sec_Panel_OK_ImgClick();
        ASSERT_EQ(Page(), 1);
        ASSERT_TRUE(SaveProfiles(nullptr, 0));  // removed from the main window
        const std::size_t applies = SetSsidCalls("Zenith-5G");
        const qz::Millis start = clock_.Now();
        if (row.meanwhile == kLinkComes) {
            // The network takes the key the adapter still holds.
            clock_.At(start + 2000, [] {
                ASSERT_TRUE(sim::ChangeAir([](sim::Air& air) {
                    for (auto& n : air.networks) {
                        if (n.ssid == "Zenith-5G")
                            n.passphrase = "wrong horse battery";
                    }
                }));
                QZ_SetSSID("Zenith-5G");
            });
        } else if (row.meanwhile == kCancel) {
            clock_.At(start + 50, [this] { panel_->ReConnect_Cancel_BtnClick(); });
        }
        panel_->ReConnect_BtnClick();
        const qz::Millis elapsed = clock_.Now() - start;
        EXPECT_GE(elapsed, row.elapsedMin);
        EXPECT_LE(elapsed, row.elapsedMax);
        EXPECT_EQ(Page(), row.page);
        if (row.page == 1) {
            EXPECT_EQ(Text("MSG_Status_String"), kUnableText);
            EXPECT_TRUE(Shows("ReConnect_Btn"));
            EXPECT_FALSE(Shows("MSG_Cancel_1"));
        }
        EXPECT_EQ(SetSsidCalls("Zenith-5G") - applies, row.meanwhile == kLinkComes ? 1u : 0u);
        EXPECT_EQ(Stored(), std::vector<std::string>{});
        EXPECT_EQ(AutoLinkHeld, 0);
        clock_.RunFor(20000);  // nothing of the wait comes back later
        EXPECT_EQ(Page(), row.page);
        TearDown();
        SetUp();
    }
}

TEST_F(PanelTest, CancelTakesBackOnlyWhatTheAttemptStored) {
    struct Row {
        const char* name;
        std::function<void()> run;  // starts a sequence; Cancel comes at `at`
        qz::Millis at;
        std::vector<std::string> stored;
        std::string millerPassphrase;
    };
    auto storeMiller = [this] { Store("Miller-Family", "WPA-PSK", "TKIP", "sunflower42"); };
    const Row rows[] = {
        {"in the pre-wait, an earlier attempt's SSID left",
         [&] {
             storeMiller();
             PanelConnectSsid = "Miller-Family";
             Select("CoffeeHouse-Guest");
             panel_->ConnectSelected();
         },
         1500,
         {"Miller-Family"},
         "sunflower42"},
        {"after a new profile",
         [&] {
             storeMiller();
             Select("CoffeeHouse-Guest");
             panel_->ConnectSelected();
         },
         3300,
         {"Miller-Family"},
         "sunflower42"},
        {"after a stored one",
         [&] {
             storeMiller();
             Select("Miller-Family");
             panel_->ConnectSelected();
         },
         3300,
         {"Miller-Family"},
         "sunflower42"},
        {"after a manual overwrite",
         [&] {
             storeMiller();
             panel_->Manual_BtnClick();
             P<QLineEdit>("Manual_SSID")->setText("Miller-Family");
             P<QComboBox>("Manual_Auth")->setCurrentIndex(2);
             panel_->Manual_AuthSelect();
             P<QLineEdit>("Manual_Key")->setText("not the passphrase");
             P<QLineEdit>("Manual_KeyConfrim")->setText("not the passphrase");
             panel_->Manual_OKClick();
         },
         3500,
         {"Miller-Family"},
         "sunflower42"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shown();
        // The automatic connection stays off the stored profile meanwhile.
        form_->AutoLink_Timer.SetEnabled(false);
        std::string viewSsid = "untouched";
        clock_.At(clock_.Now() + 100 + row.at, [&] {
            viewSsid = ProfileView.ssid;
            panel_->MSG_Cancel_1Click();
        });
        ProfileView.ssid = "untouched";
        row.run();
        clock_.RunFor(1000);
        EXPECT_EQ(Page(), 0);
        EXPECT_EQ(Stored(), row.stored);
        EXPECT_EQ(StoredPassphrase("Miller-Family"), row.millerPassphrase);
        EXPECT_FALSE(sim::Link().media);
        EXPECT_EQ(AutoLinkHeld, 0);
        if (row.at < 3000) {
            EXPECT_EQ(viewSsid, "Miller-Family");  // no lookup yet (the store's last view)
        }
        TearDown();
        SetUp();
    }
}

// Cancel, wherever an attempt stands, leaves the store as it was before the
// attempt, byte for byte: a profile it made is gone, a stored one it linked
// (and re-applied) has its bytes and the default mark is back on the record
// that had it; a profile the user stored meanwhile for that network stays.
TEST_F(PanelTest, PanelCancelLeavesTheStoreAsItWas) {
    const auto cancelAfter = [this](qz::Millis ms) {
        clock_.At(clock_.Now() + ms, [this] { panel_->MSG_Cancel_1Click(); });
    };
    // The connect, up to the failure page ("Unable to create connection.").
    const auto failed = [this](const char* ssid, const char* key) {
        Select(ssid);
        panel_->ConnectSelected();
        if (key != nullptr) {
            ASSERT_EQ(Page(), 2);
            TypeKey(key);
            panel_->Sec_Panel_OK_ImgClick();
        }
        ASSERT_EQ(Page(), 1);
        ASSERT_TRUE(Shows("ReConnect_Cancel_Btn"));
    };
    StoreImage before;
    struct Row {
        const char* name;
        std::function<void()> run;  // the attempt and its Cancel
    };
    const Row rows[] = {
        {"a stored network, while connecting",
         [&] {
             cancelAfter(3300);  // after the profile is linked
             Select("Miller-Family");
             panel_->ConnectSelected();
         }},
        {"a stored network, on the failure page",
         [&] {
             failed("Miller-Family", nullptr);
             panel_->ReConnect_Cancel_BtnClick();
         }},
        {"a stored WEP network, after Reconnect re-applied it",
         [&] {
             failed("Harbor-WEP", nullptr);
             // Reconnect's 50th poll stores the profile with open-system
             // authentication; Cancel comes before that links.
             clock_.At(clock_.Now() + 5600, [&] {
                 EXPECT_EQ(ProfileAuthentication(StoredSet().at(2)), 0);
                 panel_->MSG_Cancel_1Click();
             });
             panel_->ReConnect_BtnClick();
         }},
        {"a stored network, Cancel during Reconnect",
         [&] {
             failed("Miller-Family", nullptr);
             cancelAfter(1000);
             panel_->ReConnect_BtnClick();
         }},
        {"a new network, while connecting",
         [&] {
             Select("Zenith-5G");
             panel_->ConnectSelected();
             TypeKey("wrong horse battery");
             cancelAfter(4300);  // after the store
             panel_->Sec_Panel_OK_ImgClick();
         }},
        {"a new network, on the failure page",
         [&] {
             failed("Zenith-5G", "wrong horse battery");
             panel_->ReConnect_Cancel_BtnClick();
         }},
        {"another record of that network stored meanwhile",
         [&] {
             failed("Zenith-5G", "wrong horse battery");
             // The user stores the network again, which goes over the
             // attempt's profile: Cancel finds its own record gone.
             StoreNamed("Mine", "Zenith-5G", "WPA2-PSK", "AES", "correct horse battery");
             ASSERT_EQ(StoredSet().size(), 4u);
             before = StoreBytes();
             panel_->ReConnect_Cancel_BtnClick();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shown();
        form_->AutoLink_Timer.SetEnabled(false);
        StoreNamed("Home", "Miller-Family", "WPA-PSK", "TKIP", "old words 1");
        StoreNamed("Cafe", "CoffeeHouse-Guest", "Open System", "None", "");
        StoreNamed("Harbor", "Harbor-WEP", "Shared Key", "WEP", "0123456789");
        MakeDefault(1);
        before = StoreBytes();
        ASSERT_EQ(before.size(), 3u);
        row.run();
        clock_.RunFor(1000);
        EXPECT_EQ(Page(), 0);
        EXPECT_EQ(StoreDifference(before, StoreBytes()), "");
        EXPECT_FALSE(sim::Link().media);
        EXPECT_EQ(AutoLinkHeld, 0);
        TearDown();
        SetUp();
    }
}

// Each road builds from its own network: nothing an earlier connect left in
// the hidden properties dialog (keys, key form and length, the passphrase,
// the privacy of the last profile built) reaches an open network's profile.
TEST_F(PanelTest, PanelJoinsOpenNetworkAfterAnyEarlierConnect) {
    const auto bytes = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const auto keyPage = [this](const char* ssid, const char* key) {
        return [this, ssid, key] {
            Select(ssid);
            panel_->ConnectSelected();
            ASSERT_EQ(Page(), 2);
            TypeKey(key);
            panel_->Sec_Panel_OK_ImgClick();
        };
    };
    unsigned char passphraseKeys[QZ_PASSPHRASE64_SIZE] = {};
    QZ_Passphrase64("harbor lights", passphraseKeys);
    const auto manualPassphrase = [this] {
        panel_->Manual_BtnClick();
        P<QLineEdit>("Manual_SSID")->setText("Harbor-WEP");
        P<QComboBox>("Manual_Encryption")->setCurrentIndex(1);
        panel_->Manual_EncryptionSelect();
        panel_->Passphrase_check_1Click();
        P<QLineEdit>("Passphrase_Edit")->setText("harbor lights");
        panel_->Manual_OKClick();
    };
    // The user's own profile in the main window: a 128-bit key 2 of four.
    const auto mainWindowDialog = [this] {
        OpenProperties("Lab-WEP128", "4", "Open System", "WEP");
        const auto child = [this](const char* name) {
            return properties_->findChild<QLineEdit*>(name);
        };
        properties_->findChild<QComboBox*>("Key_Length")->setCurrentIndex(1);
        properties_->findChild<QComboBox*>("Key_Index")->setCurrentIndex(1);
        child("Net_Key_1")->setText("00112233445566778899AABBCC");
        child("Net_Key_2")->setText("0123456789ABCDEF0123456789");
        child("Net_Key_4")->setText("FFEEDDCCBBAA998877665544FF");
        properties_->Property_OKClick();
        ASSERT_FALSE(properties_->isVisible());
        clock_.RunFor(3000);
    };
    struct Road {
        const char* name;
        std::function<void(sim::Air&)> air;
        std::function<void()> earlier;  // ends linked to `earlierSsid`
        const char* earlierSsid;
        const char* open;  // the open network joined next
    };
    const Road roads[] = {
        {"WEP key page, 10 hex digits",
         {},
         keyPage("Harbor-WEP", "1A2B3C4D5E"),
         "Harbor-WEP",
         "GameNight"},
        {"WEP key page, 26 hex digits",
         HarborKey({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}),
         keyPage("Harbor-WEP", "0123456789ABCDEF0123456789"), "Harbor-WEP", "GameNight"},
        {"WEP key page, 5 characters", HarborKey(bytes("abcde")), keyPage("Harbor-WEP", "abcde"),
         "Harbor-WEP", "CoffeeHouse-Guest"},
        {"WEP key page, 13 characters", HarborKey(bytes("Harbor-Secret")),
         keyPage("Harbor-WEP", "Harbor-Secret"), "Harbor-WEP", "GameNight"},
        {"WPA key page",
         {},
         keyPage("Zenith-5G", "correct horse battery"),
         "Zenith-5G",
         "GameNight"},
        {"manual page, WEP passphrase",
         HarborKey(std::vector<std::uint8_t>(passphraseKeys, passphraseKeys + 5)), manualPassphrase,
         "Harbor-WEP", "GameNight"},
        {"main-window dialog, WEP keys", {}, mainWindowDialog, "Lab-WEP128", "CoffeeHouse-Guest"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Shown(road.air);
        form_->AutoLink_Timer.SetEnabled(false);
        road.earlier();
        ASSERT_EQ(sim::Link().ssid, road.earlierSsid);
        ASSERT_EQ(Stored(), std::vector<std::string>{road.earlierSsid});
        if (!panel_->isVisible()) {
            panel_->show();
            clock_.RunFor(400);
        }
        Select(road.open);
        panel_->ConnectSelected();
        EXPECT_EQ(Page(), -1) << Text("MSG_Status_String");
        EXPECT_EQ(Stored(), (std::vector<std::string>{road.earlierSsid, road.open}));
        // A missing profile has failed above; here it reads as all zero.
        const ProfileRecord open = StoredRecord(road.open).value_or(ProfileRecord{});
        EXPECT_FALSE(ProfilePrivacy(open));
        EXPECT_EQ(ProfileEncryption(open), 0);
        EXPECT_EQ(ProfileWepKeyLength(open, 0), 0);
        EXPECT_EQ(ProfileInfrastructure(open), std::string(road.open) != "GameNight");
        EXPECT_TRUE(sim::Link().media);
        EXPECT_EQ(sim::Link().ssid, road.open);
        TearDown();
        SetUp();
    }
}

// A panel connect leaves nothing for the main window's next dialog either:
// it opens with the key form and length as made and the passphrase box clear.
TEST_F(PanelTest, TheNextPropertiesDialogOpensWithoutTheLastKeyForm) {
    const std::string key = "Harbor-Secret";  // a 128-bit ASCII key
    Shown(HarborKey(std::vector<std::uint8_t>(key.begin(), key.end())));
    Select("Harbor-WEP");
    panel_->ConnectSelected();
    TypeKey(key.c_str());
    panel_->Sec_Panel_OK_ImgClick();
    ASSERT_EQ(sim::Link().ssid, "Harbor-WEP");
    auto* length = properties_->findChild<QComboBox*>("Key_Length");
    auto* hex = properties_->findChild<QCheckBox*>("Hex_Check");
    auto* ascii = properties_->findChild<QCheckBox*>("Ascii_Check");
    auto* passphraseBox = properties_->findChild<QCheckBox*>("passphrase_check");
    OpenProperties("Lab-WEP128", "4", "Open System", "WEP");
    EXPECT_EQ(length->currentIndex(), 0);
    // The user makes keys from a passphrase, and cancels.
    passphraseBox->setChecked(true);
    properties_->findChild<QLineEdit*>("Passphrase")->setText("lab words");
    unsigned char keys[QZ_PASSPHRASE64_SIZE] = {};
    QZ_Passphrase64("lab words", keys);
    EXPECT_EQ(properties_->findChild<QLineEdit*>("Net_Key_1")->text().toStdString(),
              qz::BytesToHex(keys, 5));
    properties_->Properties_cancelClick();
    OpenProperties("CoffeeHouse-Guest", "1", "Open System", "None");
    EXPECT_FALSE(passphraseBox->isChecked());
    EXPECT_TRUE(hex->isChecked());
    EXPECT_FALSE(ascii->isChecked());
    properties_->hide();
}

// The user has the properties dialog open from the main window when the
// panel connects: the panel builds through a hidden dialog of its own, so
// what the user typed and chose (the sub-dialog too) stays, and is what
// their OK stores.
TEST_F(PanelTest, PanelConnectsLeaveTheOpenPropertiesDialogAsTyped) {
    struct ProgramSubDialog {
        ProgramSubDialog() { Properties_Page_2 = &sub; }
        ~ProgramSubDialog() { Properties_Page_2 = nullptr; }
        TProperties_Page_2 sub;
    } program;
    const auto controls = [&] {
        std::vector<std::string> out;
        for (QWidget* root :
             {static_cast<QWidget*>(properties_.get()), static_cast<QWidget*>(&program.sub)}) {
            for (auto* e : root->findChildren<QLineEdit*>())
                out.push_back(e->objectName().toStdString() + "=" + e->text().toStdString());
            for (auto* b : root->findChildren<QComboBox*>()) {
                out.push_back(b->objectName().toStdString() + "=" + std::to_string(b->count()) +
                              ":" + b->currentText().toStdString());
            }
            for (auto* c : root->findChildren<QCheckBox*>())
                out.push_back(c->objectName().toStdString() + "=" + (c->isChecked() ? "1" : "0"));
        }
        return out;
    };
    Shown();
    form_->AutoLink_Timer.SetEnabled(false);
    OpenProperties("Zenith-5G", "36", "WPA2-PSK", "AES");
    properties_->findChild<QLineEdit*>("Profile_name")->setText("Upstairs");
    properties_->findChild<QLineEdit*>("Key_Input")->setText("correct horse battery");
    properties_->findChild<QLineEdit*>("Key_Input_Confirm")->setText("correct horse battery");
    const auto typed = controls();

    Select("Harbor-WEP");
    panel_->ConnectSelected();
    TypeKey("1A2B3C4D5E");
    panel_->Sec_Panel_OK_ImgClick();
    EXPECT_EQ(sim::Link().ssid, "Harbor-WEP");
    panel_->show();
    clock_.RunFor(400);
    Select("GameNight");
    panel_->ConnectSelected();
    EXPECT_EQ(sim::Link().ssid, "GameNight");
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Harbor-WEP", "GameNight"}));

    EXPECT_TRUE(properties_->isVisible());
    EXPECT_EQ(controls(), typed);
    properties_->Property_OKClick();
    EXPECT_TRUE(boxes_.Calls().empty());
    EXPECT_EQ(StoredPassphrase("Zenith-5G"), "correct horse battery");
    const auto zenith = StoredRecord("Zenith-5G");
    ASSERT_TRUE(zenith);
    EXPECT_EQ(qz::FieldText(zenith->name), "Upstairs");
    EXPECT_EQ(zenith->channel, 36);
    EXPECT_TRUE(ProfileInfrastructure(*zenith));
    clock_.RunFor(3000);
    EXPECT_EQ(sim::Link().ssid, "Zenith-5G");
}

// The store pumps messages: a Cancel just before it, inside its wait or
// just after it leaves no profile of the attempt and no link, on each road
// that stores (an open network, the key page, the manual page).
TEST_F(PanelTest, CancelAroundTheStoreLeavesNoProfileAndNoLink) {
    struct Road {
        const char* name;
        std::function<void()> prepare;  // up to the click that starts the sequence
        std::function<void()> start;
        qz::Millis store;  // when the store begins, after the start
    };
    const Road roads[] = {
        {"open network", [&] { Select("CoffeeHouse-Guest"); }, [&] { panel_->ConnectSelected(); },
         3000},
        {"key page",
         [&] {
             Select("Zenith-5G");
             panel_->ConnectSelected();
             ASSERT_EQ(Page(), 2);
             TypeKey("correct horse battery");
         },
         [&] { panel_->Sec_Panel_OK_ImgClick(); }, 4000},
        {"manual page",
         [&] {
             panel_->Manual_BtnClick();
             P<QLineEdit>("Manual_SSID")->setText("CoffeeHouse-Guest");
         },
         [&] { panel_->Manual_OKClick(); }, 3000},
    };
    for (const Road& road : roads) {
        for (const qz::Millis offset : {-1, 0, 1, 2, 300}) {
            SCOPED_TRACE(std::string(road.name) + ", Cancel at the store " +
                         (offset < 0 ? "" : "+") + std::to_string(offset) + " ms");
            Shown();
            form_->AutoLink_Timer.SetEnabled(false);
            road.prepare();
            clock_.At(clock_.Now() + road.store + offset, [&] { panel_->MSG_Cancel_1Click(); });
            road.start();
            clock_.RunFor(3000);
            EXPECT_EQ(Page(), 0);
            EXPECT_EQ(Stored(), std::vector<std::string>{});
            EXPECT_FALSE(sim::Link().media);
            EXPECT_TRUE(panel_->isVisible());
            TearDown();
            SetUp();
        }
    }
}

TEST_F(PanelTest, AutomaticConnectionWaitsWhileASequenceRuns) {
    Shown();
    Store("CoffeeHouse-Guest", "Open System", "None", "");
    sim::ClearCallLog();
    Select("Zenith-5G");
    panel_->ConnectSelected();
    TypeKey("wrong horse battery");
    panel_->Sec_Panel_OK_ImgClick();  // about 22 s, two automatic connection ticks
    EXPECT_EQ(SetSsidCalls("CoffeeHouse-Guest"), 0u);
    EXPECT_EQ(AutoLinkHeld, 0);
    clock_.RunFor(10000);  // and afterwards it goes on
    EXPECT_GE(SetSsidCalls("CoffeeHouse-Guest"), 1u);
}

TEST_F(PanelTest, ASecondConnectSupersedesTheFirst) {
    Shown();
    Store("Miller-Family", "WPA-PSK", "TKIP", "sunflower42");
    form_->AutoLink_Timer.SetEnabled(false);
    sim::ClearCallLog();
    clock_.At(clock_.Now() + 1000, [&] {
        Select("Miller-Family");
        panel_->ConnectSelected();
    });
    Select("CoffeeHouse-Guest");
    panel_->ConnectSelected();
    EXPECT_EQ(Page(), -1);
    EXPECT_EQ(sim::Link().ssid, "Miller-Family");
    EXPECT_EQ(Stored(), std::vector<std::string>{"Miller-Family"});
    EXPECT_EQ(SetSsidCalls("CoffeeHouse-Guest"), 0u);
    EXPECT_EQ(AutoLinkHeld, 0);
}

TEST_F(PanelTest, HiddenNetworkOpensTheManualPagePreset) {
    struct Row {
        const char* encryption;
        const char* auth;
        const char* manualEncryption;
        bool keyPageBeneath;
    } rows[] = {{"None", "Open", "None", false},
                {"WEP", "Open", "WEP", true},
                {"WPA", "WPA", "TKIP", true},
                {"TKIP/AES", "WPA2", "AES", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encryption);
        Shown();
        TDisplayScanEntry& e = DisplayScanTable.entries[0];
        e = TDisplayScanEntry{};
        e.kind = 2;
        e.signal = 60;
        e.encryption = row.encryption;
        e.authentication = "Open System";
        panel_->ShowScanPage(0);
        panel_->RowDblClick(1);
        EXPECT_EQ(Page(), 4);
        EXPECT_EQ(P<QLineEdit>("Manual_SSID")->text(), "");
        EXPECT_EQ(P<QComboBox>("Manual_Auth")->currentText().toStdString(), row.auth);
        EXPECT_EQ(P<QComboBox>("Manual_Encryption")->currentText().toStdString(),
                  row.manualEncryption);
        EXPECT_EQ(P<QWidget>("Security_Panel")->isVisibleTo(panel_.get()), row.keyPageBeneath);
        TearDown();
        SetUp();
    }
}

// A network that hides its name, from an air file: the survey lists it
// without a name, the main window's double click opens the dialog for a
// name to be typed, the panel shows its row without a name and opens the
// manual page for it, and the name typed there joins it, open, WEP and WPA,
// with the profile stored under that name.
TEST_F(PanelTest, HiddenNetworkJoinsThroughTheManualPage) {
    std::string air = DefaultAir();
    const std::string networks = "\"networks\": [";
    air.insert(air.find(networks) + networks.size(), R"(
      {"ssid": "Attic-Open", "hidden": true, "bssid": "00:30:44:00:10:01", "channel": 1,
       "signal": 70, "security": "open", "gateway": "10.30.0.1"},
      {"ssid": "Attic-WEP", "hidden": true, "bssid": "00:30:44:00:10:02", "channel": 6,
       "signal": 66, "security": "wep", "wepKeys": ["0A1B2C3D4E"], "gateway": "10.31.0.1"},
      {"ssid": "Attic-WPA", "hidden": true, "bssid": "00:30:44:00:10:03", "channel": 11,
       "signal": 62, "security": "wpa2-psk", "ciphers": ["aes"], "passphrase": "up the stairs",
       "gateway": "10.32.0.1"},)");
    struct Row {
        const char* ssid;
        const char* encryption;  // as the survey shows it
        const char* manualAuth;
        const char* manualEncryption;
        const char* key;
        int storedEncryption;  // 0 none, 1 WEP, 3 AES
    };
    const Row rows[] = {
        {"Attic-Open", "None", "Open", "None", "", 0},
        {"Attic-WEP", "WEP", "Open", "WEP", "0A1B2C3D4E", 1},
        {"Attic-WPA", "AES", "WPA2", "AES", "up the stairs", 3},
    };
    {
        SCOPED_TRACE("main window");
        BroughtUp(air);
        InstallFormHooks();
        form_->TrayIconLButtonDblClick();
        Pages()->setCurrentIndex(kPageAvailableNetwork);
        clock_.RunFor(10);
        QTreeWidget* list = Find<QTreeWidget>("Scanlist");
        ASSERT_GE(list->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list->topLevelItem(i)->text(0).toStdString(), "");
            EXPECT_EQ(list->topLevelItem(i)->text(2).toStdString(), rows[i].encryption);
        }
        list->setCurrentItem(list->topLevelItem(0));
        form_->ScanlistDblClick();
        ASSERT_TRUE(properties_->isVisible());
        EXPECT_EQ(properties_->findChild<QLineEdit*>("net_ssid")->text().toStdString(), "");
        EXPECT_TRUE(properties_->findChild<QLineEdit*>("net_ssid")->isEnabled());
        TearDown();
        SetUp();
    }
    for (int i = 0; i < 3; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.ssid);
        BroughtUp(air);
        form_->AutoLink_Timer.SetEnabled(false);
        panel_->show();
        clock_.RunFor(400);
        // The manual page used and left earlier: "Shared" with the
        // passphrase box ticked (the key edits covered), then "WPA2".
        panel_->Manual_BtnClick();
        for (const int auth : {1, 3}) {
            P<QComboBox>("Manual_Auth")->setCurrentIndex(auth);
            panel_->Manual_AuthSelect();
            if (auth == 1)
                panel_->Passphrase_check_1Click();
        }
        panel_->Manual_CancelClick();
        clock_.RunFor(400);
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(Text(("LCD_SSID_" + n).c_str()), "");
        EXPECT_TRUE(Shows(("LCD_SEC_" + n).c_str()));
        EXPECT_TRUE(Shows(("LCD_Strength_" + n).c_str()));
        panel_->SelectRow(i + 1);
        ASSERT_EQ(PanelRowSelected, 1);
        panel_->ConnectSelected();
        ASSERT_EQ(Page(), 4);
        EXPECT_EQ(P<QLineEdit>("Manual_SSID")->text(), "");
        EXPECT_EQ(P<QComboBox>("Manual_Auth")->currentText().toStdString(), row.manualAuth);
        EXPECT_EQ(P<QComboBox>("Manual_Encryption")->currentText().toStdString(),
                  row.manualEncryption);
        // The key is typed in the edits, uncovered.
        const bool keyed = *row.key != '\0';
        EXPECT_EQ(Shows("Manual_Key"), keyed);
        EXPECT_EQ(Shows("Manual_KeyConfrim"), keyed);
        EXPECT_FALSE(Shows("Net_Key_Disable"));
        EXPECT_FALSE(Shows("Net_Key_Confirm_Disable"));
        P<QLineEdit>("Manual_SSID")->setText(row.ssid);
        P<QLineEdit>("Manual_Key")->setText(row.key);
        P<QLineEdit>("Manual_KeyConfrim")->setText(row.key);
        panel_->Manual_OKClick();
        EXPECT_EQ(Page(), -1);
        EXPECT_EQ(sim::Link().media ? sim::Link().ssid : "", row.ssid);
        const std::vector<ProfileRecord> stored = StoredSet();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(qz::FieldText(stored[0].name), row.ssid);
        EXPECT_EQ(qz::FieldText(stored[0].ssid), row.ssid);
        EXPECT_EQ(ProfileEncryption(stored[0]), row.storedEncryption);
        TearDown();
        SetUp();
    }
}

// ---- key and manual pages -------------------------------------------------------------------

TEST_F(PanelTest, KeyPageRefusalsShowTheirTexts) {
    Shown();
    Select("Harbor-WEP");
    panel_->ConnectSelected();
    const char* refused[] = {"1A2B3C4D5G", "abcdefghijkl", "abcdef"};
    for (const char* key : refused) {
        SCOPED_TRACE(key);
        TypeKey(key);
        const qz::Millis start = clock_.Now();
        panel_->Sec_Panel_OK_ImgClick();
        EXPECT_EQ(clock_.Now() - start, 2000);
        EXPECT_EQ(Page(), 2);
        EXPECT_EQ(Text("Key_Wrong_Msg_1"), "Incorrect Network Key .");
        EXPECT_EQ(Text("Key_Wrong_Msg_2"), "Please re-enter keys .");
        EXPECT_TRUE(Shows("Key_Wrong_Msg_1"));
        EXPECT_TRUE(Shows("Key_Wrong_Msg_2"));
        EXPECT_TRUE(P<QLineEdit>("Key_Edit")->text().isEmpty());
        EXPECT_TRUE(P<QLineEdit>("Key_Edit_Confirm")->text().isEmpty());
        EXPECT_FALSE(panel_->StringShow.Enabled());
    }
    EXPECT_EQ(Stored(), std::vector<std::string>{});
    // Cancel on the key page: the scan page, dots stopped, a new survey.
    panel_->StringShow.SetEnabled(true);
    panel_->Sec_Panel_Cancel_ImgClick();
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(panel_->StringShow.Enabled());
    EXPECT_TRUE(panel_->Rescan_Timer.Enabled());
}

TEST_F(PanelTest, ManualPageRefusalsShowTheirTexts) {
    Shown();
    panel_->Manual_BtnClick();
    EXPECT_EQ(Page(), 4);
    EXPECT_EQ(P<QLineEdit>("Manual_SSID")->maxLength(), 32);
    auto set = [&](const char* ssid, int auth, int enc, const char* key, const char* confirm) {
        P<QLineEdit>("Manual_SSID")->setText(ssid);
        P<QComboBox>("Manual_Auth")->setCurrentIndex(auth);
        panel_->Manual_AuthSelect();
        P<QComboBox>("Manual_Encryption")->setCurrentIndex(enc);
        panel_->Manual_EncryptionSelect();
        P<QLineEdit>("Manual_Key")->setText(key);
        P<QLineEdit>("Manual_KeyConfrim")->setText(confirm);
    };
    struct Row {
        const char* ssid;
        int auth, enc;
        const char *key, *confirm, *text;
        bool emptied;
    } rows[] = {
        {"", 0, 0, "", "", "Incorrect SSID.", false},
        {"Home", 1, 0, "abcde", "abcdX", "Incorrect Network Key.", true},
        {"Home", 1, 0, "1A2B3C4D5G", "1A2B3C4D5G", "Incorrect Network Key.", true},
        {"Home", 3, 1, "short", "short", "Incorrect Network Key.", false},
        {"Home", 0, 1, "", "", "Incorrect Network Key.", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + "/" + r.confirm);
        set(r.ssid, r.auth, r.enc, r.key, r.confirm);
        panel_->Manual_OKClick();
        EXPECT_EQ(Page(), 4);
        EXPECT_TRUE(Shows("Manual_Wrong_Msg"));
        EXPECT_EQ(Text("Manual_Wrong_Msg"), r.text);
        EXPECT_EQ(P<QLineEdit>("Manual_Key")->text().isEmpty(), r.emptied || *r.key == '\0');
    }
    // "Shared" offers WEP only; "WPA2" preselects AES.
    set("Home", 1, 0, "", "");
    EXPECT_EQ(P<QComboBox>("Manual_Encryption")->count(), 1);
    set("Home", 3, 1, "", "");
    EXPECT_EQ(P<QComboBox>("Manual_Encryption")->currentText(), "AES");
    EXPECT_EQ(Stored(), std::vector<std::string>{});
}

TEST_F(PanelTest, ManualOpenNetworkNeedsNoKeyAndFailuresFillTheMemo) {
    Shown();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        panel_->Manual_BtnClick();
        P<QLineEdit>("Manual_SSID")->setText("Nowhere-Net");
        // Keys left in the hidden edits do not matter with "None".
        P<QLineEdit>("Manual_Key")->setText("x");
        panel_->Manual_OKClick();
        EXPECT_EQ(Page(), 1);
        EXPECT_FALSE(Shows("MSG_Status_String"));
        EXPECT_TRUE(Shows("MSG_Status_String_Manual"));
        const QString memo = P<QPlainTextEdit>("MSG_Status_String_Manual")->toPlainText();
        EXPECT_EQ(memo.count("Unable to create connection.Please check the input data or the "
                             "internet connection of the wireless device."),
                  attempt);
    }
    EXPECT_EQ(Stored(), std::vector<std::string>{"Nowhere-Net"});
    // The second attempt overwrote the first one's profile: Cancel puts
    // that back; a Cancel of the first attempt would have removed it.
    panel_->ReConnect_Cancel_BtnClick();
    EXPECT_EQ(Stored(), std::vector<std::string>{"Nowhere-Net"});
}

TEST_F(PanelTest, ProgressDots) {
    Shown();
    Select("Zenith-5G");
    std::vector<std::string> seen;
    const qz::Millis start = clock_.Now();
    for (int i = 1; i <= 2; ++i)
        clock_.At(start + 1500 * i + 1, [&] { seen.push_back(Text("MSG_Status_String")); });
    panel_->ConnectSelected();
    clock_.RunFor(100);  // the key page is up; the dots go on beneath it
    EXPECT_EQ(seen, (std::vector<std::string>{"Connecting.", "Connecting.."}));
    PanelStatusText = "Connecting......";
    panel_->StringShowTimer();
    EXPECT_EQ(Text("MSG_Status_String"), "Connecting.");
}

// ---- timers ------------------------------------------------------------------------------------

TEST_F(PanelTest, NoAdapterPagePrecedenceAndReturn) {
    Shown();
    AdapterDisabledInDeviceManager = 1;
    AdapterMissing = 1;
    panel_->LCD_No_Card_TimerTimer();
    EXPECT_EQ(Page(), 3);
    EXPECT_TRUE(P<QPlainTextEdit>("NoCard_LCD_MSG")
                    ->toPlainText()
                    .startsWith("Wireless LAN configuration is disabled in the windows device"));
    AdapterDisabledInDeviceManager = 0;
    AdapterMissing = 0;

    // The adapter goes while the key page is up, and comes back.
    Select("Zenith-5G");
    panel_->ConnectSelected();
    ASSERT_EQ(Page(), 2);
    AdapterMissing = 1;
    panel_->LCD_No_Card_TimerTimer();
    EXPECT_EQ(Page(), 3);
    EXPECT_TRUE(P<QPlainTextEdit>("NoCard_LCD_MSG")->toPlainText().contains("BIOS"));
    AdapterMissing = 0;
    panel_->LCD_No_Card_TimerTimer();
    EXPECT_EQ(Page(), 2);
}

TEST_F(PanelTest, ShownWithoutAnAdapterThenItComesBack) {
    BroughtUp(DefaultAir());
    sim::Unplug();
    clock_.RunFor(2100);
    ASSERT_EQ(AdapterMissing, 1);
    const std::size_t surveys = Count("QZ_SiteSurveyEx");
    panel_->show();
    clock_.RunFor(1000);
    EXPECT_EQ(Page(), 3);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), surveys);  // no survey without an adapter
    sim::Replug();
    clock_.RunFor(4000);
    EXPECT_EQ(Page(), 0);
    EXPECT_GT(DisplayScanTable.pageCount, 0);
}

// The tick that initialises the returning adapter clears the missing flag
// itself: the panel's one-second check does not bring its page back over the
// scan page the bring-up shows.
TEST_F(PanelTest, ReplugNeverShowsTheNoAdapterPageAfterTheScanPageIsBack) {
    Shown();
    sim::Unplug();
    clock_.RunFor(2100);
    ASSERT_EQ(Page(), 3);
    sim::Replug();
    for (int step = 0; step < 60 && AdapterReady.load() != 1; ++step)
        clock_.RunFor(100);
    ASSERT_EQ(AdapterReady, 1) << "the adapter was not initialised again";
    for (int step = 0; step < 30; ++step) {
        ASSERT_EQ(Page(), 0) << "not the scan page " << step * 100
                             << " ms after the adapter is back";
        clock_.RunFor(100);
    }
}

TEST_F(PanelTest, TwoRescansWithin300MsMakeOneSurvey) {
    Shown();
    form_->AutoLink_Timer.SetEnabled(false);
    clock_.RunFor(1000);
    const std::size_t before = Count("QZ_SiteSurveyEx");
    panel_->Refresh_BtnClick();
    clock_.RunFor(100);
    panel_->Refresh_BtnClick();
    clock_.RunFor(1000);
    EXPECT_EQ(Count("QZ_SiteSurveyEx"), before + 1);
}

// ---- pictures
// ------------------------------------------------------------------------------------

TEST_F(PanelTest, EverySkinPictureLoadsThroughOurReaders) {
    struct Row {
        const char* file;
        int width, height;
    } rows[] = {
        {"wifi_bg.bmp", 480, 800},
        {"hintbg.png", 480, 800},
        {"close_normal.bmp", 40, 40},
        {"close_over.bmp", 40, 40},
        {"button3_normal.png", 140, 60},
        {"button3_over.png", 140, 60},
        {"okcancel_normal.png", 140, 60},
        {"okcancel_over.png", 140, 60},
        {"arrowlr.bmp", 48, 40},
        {"arrow11.bmp", 48, 40},
        {"dragarrow_normal.bmp", 36, 34},
        {"dragarrow_over.bmp", 36, 34},
        {"b2_n.png", 130, 44},
        {"b2_o.png", 130, 44},
        {"b3_n.png", 160, 44},
        {"b3_o.png", 160, 44},
        {"square.bmp", 28, 28},
        {"check.bmp", 28, 28},
        {"passphrase_d.png", 420, 34},
        {"lock.bmp", 32, 32},
        {"unlock.bmp", 32, 32},
        {"sig2-0.png", 80, 40},
        {"sig2-1.png", 80, 40},
        {"sig2-2.png", 80, 40},
        {"sig2-3.png", 80, 40},
        {"sig2-4.png", 80, 40},
        {"sig2-5.png", 80, 40},
        {"sig1-0.png", 48, 32},
        {"sig1-1.png", 48, 32},
        {"sig1-2.png", 48, 32},
        {"sig1-3.png", 48, 32},
        {"sig1-4.png", 48, 32},
        {"sig1-5.png", 48, 32},
    };
    ASSERT_EQ(std::size(rows), 33u);
    Start(DefaultAir());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        qz::TPicture picture;
        picture.LoadFromFile(SkinFolder + row.file);
        ASSERT_NE(picture.Graphic(), nullptr);
        const qz::TGraphic& graphic = *picture.Graphic();
        if (std::string(row.file).ends_with(".png")) {
            EXPECT_NE(dynamic_cast<const TPNGGraphic*>(&graphic), nullptr);
        } else {
            EXPECT_EQ(typeid(graphic), typeid(qz::TBitmap));
        }
        EXPECT_EQ(picture.Width(), row.width);
        EXPECT_EQ(picture.Height(), row.height);
    }
    // The page backgrounds and the style sheet come with the showing and go
    // with the hiding.
    EXPECT_TRUE(P("LCD_BK_1")->pixmap().isNull());
    EXPECT_TRUE(panel_->styleSheet().isEmpty());
    panel_->show();
    EXPECT_TRUE(panel_->styleSheet().contains("font-weight: bold"));
    // The controls got them at their own sizes.
    for (const char* name :
         {"LCD_BK_1", "LCD_BK_2", "Close_Btn_2", "Refresh_Btn", "Left_Btn", "Manual_Btn",
          "Advance_Btn", "Passphrase_check_1", "Passphrase_Disable", "Manual_Auth_Img"}) {
        SCOPED_TRACE(name);
        QLabel* control = P(name);
        EXPECT_EQ(control->pixmap().size(), control->size());
    }
    // The corners of a bitmap button are see-through, a PNG button's too.
    EXPECT_EQ(qAlpha(P("Close_Btn_2")->pixmap().toImage().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(P("Refresh_Btn")->pixmap().toImage().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(P("Refresh_Btn")->pixmap().toImage().pixel(70, 30)), 255);
    panel_->hide();
    EXPECT_TRUE(panel_->styleSheet().isEmpty());
    for (const char* name : {"LCD_BK_1", "LCD_BK_2", "LCD_BK_5"})
        EXPECT_TRUE(P(name)->pixmap().isNull()) << name;
    EXPECT_FALSE(P("Refresh_Btn")->pixmap().isNull());
    panel_->show();
    EXPECT_EQ(P("LCD_BK_2")->pixmap().size(), P("LCD_BK_2")->size());
}

TEST_F(PanelTest, PressAndReleaseSwapPictures) {
    Start(DefaultAir());
    auto same = [&](const char* control, const char* file) {
        qz::TPicture p;
        p.LoadFromFile(SkinFolder + file);
        return P(control)->pixmap().toImage() ==
               QPixmap::fromImage(qz::BitmapToQImage(*p.Bitmap())).toImage();
    };
    P<TImageEx>("Refresh_Btn")->OnMouseDown(nullptr, Qt::LeftButton, 1, 1);
    EXPECT_TRUE(same("Refresh_Btn", "button3_over.png"));
    P<TImageEx>("Refresh_Btn")->OnMouseUp(nullptr, Qt::LeftButton, 1, 1);
    EXPECT_TRUE(same("Refresh_Btn", "button3_normal.png"));
    // The Reconnect label animates its own button.
    QLabel* label = P("ReConnect_Btn_Label");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    EXPECT_TRUE(same("ReConnect_Btn", "okcancel_over.png"));
    EXPECT_TRUE(same("MSG_Cancel_1", "okcancel_normal.png"));
    // The Advanced label leaves the picture pressed until the pointer moves over it.
    QLabel* advanced = P("Advance_Label");
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(advanced, &press);
    QApplication::sendEvent(advanced, &release);
    EXPECT_TRUE(same("Advance_Btn", "b3_o.png"));
    P<TImageEx>("Advance_Btn")->OnMouseMove(nullptr, Qt::NoButton, 3, 3);
    EXPECT_TRUE(same("Advance_Btn", "b3_n.png"));
}

TEST_F(PanelTest, AMissingPictureLeavesTheControlEmpty) {
    SkinFolder = env_.dir + "/no-skin/";
    Start(DefaultAir());
    EXPECT_TRUE(P("LCD_BK_1")->pixmap().isNull());
    EXPECT_TRUE(P("Refresh_Btn")->pixmap().isNull());
}

// The user has the properties dialog open when message 1984 brings
// the panel: 1984 hides the dialog with the application, the panel connects
// an open network, and the tray's double click shows the dialog again; what
// the user typed must still be there and be what their OK stores.
TEST_F(PanelTest, PanelConnectAfter1984LeavesTheUsersDialogAsTyped) {
    Shown();
    form_->AutoLink_Timer.SetEnabled(false);
    form_->TrayIconLButtonDblClick();
    clock_.RunFor(100);
    OpenProperties("Zenith-5G", "36", "WPA2-PSK", "AES");
    ASSERT_TRUE(properties_->isVisible());
    auto* name = properties_->findChild<QLineEdit*>("Profile_name");
    name->setText("Upstairs");
    properties_->findChild<QLineEdit*>("Key_Input")->setText("correct horse battery");
    properties_->findChild<QLineEdit*>("Key_Input_Confirm")->setText("correct horse battery");

    Post(1984);
    clock_.RunFor(400);
    ASSERT_TRUE(panel_->isVisible());
    ASSERT_FALSE(properties_->isVisible());
    Select("GameNight");
    panel_->ConnectSelected();
    clock_.RunFor(3000);
    EXPECT_EQ(sim::Link().ssid, "GameNight");

    form_->TrayIconLButtonDblClick();
    clock_.RunFor(100);
    ASSERT_TRUE(properties_->isVisible());
    EXPECT_EQ(name->text().toStdString(), "Upstairs");
    EXPECT_EQ(properties_->findChild<QLineEdit*>("net_ssid")->text().toStdString(), "Zenith-5G");
    EXPECT_EQ(properties_->findChild<QLineEdit*>("Key_Input")->text().toStdString(),
              "correct horse battery");
    boxes_.Answer(qz::msgbox::IDYES);
    properties_->Property_OKClick();
    const auto zenith = StoredRecord("Zenith-5G");
    ASSERT_TRUE(zenith);
    EXPECT_EQ(qz::FieldText(zenith->name), "Upstairs");
}

// ---- profiles the user picked ------------------------------------------------------------

// Duplicate makes two records alike in name and SSID. Edit on the second row
// overwrites the second only. On the panel, a connect links the first of the
// network; when the user then removes that one, Reconnect and Cancel leave
// the second as it is.
TEST_F(PanelTest, EditingTheSecondOfTwoDuplicatesChangesOnlyIt) {
    Shown();
    InstallFormHooks();
    form_->AutoLink_Timer.SetEnabled(false);
    StoreNamed("Home", "Miller-Family", "WPA-PSK", "TKIP", "old words 1");
    OpenProfilePage();
    PressOnRow("Pro_Config_btn", 0);
    clock_.RunFor(1000);
    const std::vector<ProfileRecord> twins = StoredSet();
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_TRUE(SameBytes(Unmarked(twins[0]), twins[1]));

    // The Profile page: Edit on the second row, a new key, OK, Yes.
    PressOnRow("Edit_Profile_btn", 1);
    ASSERT_TRUE(properties_->isVisible());
    for (const char* edit : {"Key_Input", "Key_Input_Confirm"})
        properties_->findChild<QLineEdit*>(edit)->setText("sunflower42");
    boxes_.Answer(qz::msgbox::IDYES);
    properties_->findChild<QPushButton*>("Property_OK")->click();
    ASSERT_EQ(boxes_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "Profile exist !!\nDo you want to overwrite it ?");
    const std::vector<ProfileRecord> edited = StoredSet();
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_TRUE(SameBytes(edited[0], Unmarked(twins[0])));  // the mark went to the edit
    EXPECT_EQ(ProfilePassphrase(edited[1]), "sunflower42");
    EXPECT_TRUE(ProfileIsDefault(edited[1]));
    EXPECT_EQ(qz::FieldText(edited[1].name), "Home");
    EXPECT_EQ(qz::FieldText(edited[1].ssid), "Miller-Family");
    ProfileRecord rekeyed = edited[1];
    std::memcpy(rekeyed.passphrase, twins[1].passphrase, sizeof rekeyed.passphrase);
    std::memcpy(rekeyed.pmk, twins[1].pmk, sizeof rekeyed.pmk);
    EXPECT_TRUE(SameBytes(Unmarked(rekeyed), twins[1]));  // nothing else changed

    // The panel: its connect links the first of the network, which fails.
    panel_->show();
    clock_.RunFor(400);
    Select("Miller-Family");
    panel_->ConnectSelected();
    ASSERT_EQ(Page(), 1);
    ASSERT_EQ(Text("MSG_Status_String"), kUnableText);
    EXPECT_EQ(DefaultBits(), (std::vector<bool>{true, false}));
    // The user removes that first profile in the main window.
    Profilelist()->selectionModel()->clear();
    ProfileListDirty = 1;
    clock_.RunFor(1000);
    PressOnRow("Remove_Profile_btn", 0);
    const std::vector<ProfileRecord> left = StoredSet();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(SameBytes(Unmarked(left[0]), Unmarked(edited[1])));
    // Reconnect retries the profile the attempt linked: it is gone, so the
    // failure page stays and the other profile of the network is not taken.
    panel_->ReConnect_BtnClick();
    EXPECT_EQ(Page(), 1);
    EXPECT_FALSE(sim::Link().media);
    panel_->ReConnect_Cancel_BtnClick();
    ASSERT_EQ(StoredSet().size(), 1u);
    EXPECT_TRUE(SameBytes(StoredSet()[0], left[0]));
}

// Each road that links or marks a profile, on a set with two profiles named
// "Home": afterwards only the record it acted on carries the default mark.
TEST_F(PanelTest, EveryRoadMarksOnlyTheRecordItLinks) {
    struct Road {
        const char* name;
        const char* millerKey;  // the second "Home" profile's key
        int defaultBefore;
        std::function<void()> run;
        std::vector<bool> bits;  // the default marks of the stored records after
    };
    const auto onProfilePage = [this](const char* button, int row) {
        return [this, button, row] {
            OpenProfilePage();
            PressOnRow(button, row);
            clock_.RunFor(100);
        };
    };
    const Road roads[] = {
        {"Link Profile",
         "sunflower42",
         0,
         onProfilePage("SetDefault_Profile_btn", 1),
         {false, true, false}},
        {"Add",
         "sunflower42",
         0,
         [&] {
             OpenProfilePage();
             Find<QPushButton>("Add_Profile_btn")->click();
             properties_->findChild<QLineEdit*>("Profile_name")->setText("Home");
             properties_->findChild<QLineEdit*>("net_ssid")->setText("Printer-Net");
             properties_->findChild<QPushButton*>("Property_OK")->click();
         },
         {false, false, false, true}},
        {"Remove", "sunflower42", 0, onProfilePage("Remove_Profile_btn", 2), {false, true}},
        {"Duplicate",
         "sunflower42",
         0,
         onProfilePage("Pro_Config_btn", 0),
         {true, false, false, false}},
        {"panel stored-network connect",
         "sunflower42",
         0,
         [&] {
             Select("Miller-Family");
             panel_->ConnectSelected();
             ASSERT_EQ(Page(), -1);
         },
         {false, true, false}},
        {"panel Reconnect",
         "old words 1",
         0,
         [&] {
             Select("Miller-Family");
             panel_->ConnectSelected();
             ASSERT_EQ(Page(), 1);
             MakeDefault(0);  // the user links the first "Home" meanwhile
             panel_->ReConnect_BtnClick();
         },
         {false, true, false}},
        {"panel Cancel restore",
         "sunflower42",
         1,
         [&] {
             Select("Zenith-5G");
             panel_->ConnectSelected();
             ASSERT_EQ(Page(), 2);
             TypeKey("correct horse battery");
             // After the store (4 s after OK), before the link.
             clock_.At(clock_.Now() + 4300, [&] {
                 ASSERT_EQ(StoredSet().size(), 4u);
                 panel_->MSG_Cancel_1Click();
             });
             panel_->Sec_Panel_OK_ImgClick();
             ASSERT_EQ(Page(), 0);
         },
         {false, true, false}},
        {"ConnectProfile", "sunflower42", 1, [] { ConnectProfile("Home"); }, {true, false, false}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Shown();
        InstallFormHooks();
        form_->AutoLink_Timer.SetEnabled(false);
        StoreNamed("Home", "CoffeeHouse-Guest", "Open System", "None", "");
        StoreNamed("Home", "Miller-Family", "WPA-PSK", "TKIP", road.millerKey);
        StoreNamed("Other", "Printer-Setup", "Open System", "None", "");
        MakeDefault(road.defaultBefore);
        road.run();
        EXPECT_EQ(DefaultBits(), road.bits);
        EXPECT_EQ(std::count(road.bits.begin(), road.bits.end(), true), 1);
        TearDown();
        SetUp();
    }
}

// The user has the program's dialog open, with the window (Open Config
// Utility) beside the panel, when the panel's manual page stores over a
// stored network: no box, the profile is stored, and the dialog keeps what
// was typed.
TEST_F(PanelTest, PanelBuildsNeverAsk) {
    Shown();
    InstallFormHooks();
    form_->AutoLink_Timer.SetEnabled(false);
    Store("Miller-Family", "WPA-PSK", "TKIP", "old words 1");
    form_->Open_utilityClick();
    ASSERT_TRUE(form_->isVisible());
    ASSERT_TRUE(panel_->isVisible());
    OpenProperties("Zenith-5G", "36", "WPA2-PSK", "AES");
    properties_->findChild<QLineEdit*>("Profile_name")->setText("Upstairs");
    properties_->findChild<QLineEdit*>("Key_Input")->setText("correct horse battery");
    properties_->findChild<QLineEdit*>("Key_Input_Confirm")->setText("correct horse battery");
    const auto typed = DialogControls(properties_.get(), properties_->SubDialog());

    panel_->Manual_BtnClick();
    P<QLineEdit>("Manual_SSID")->setText("Miller-Family");
    P<QComboBox>("Manual_Auth")->setCurrentIndex(2);
    panel_->Manual_AuthSelect();
    P<QLineEdit>("Manual_Key")->setText("sunflower42");
    P<QLineEdit>("Manual_KeyConfrim")->setText("sunflower42");
    panel_->Manual_OKClick();

    EXPECT_TRUE(boxes_.Calls().empty());
    EXPECT_EQ(Stored(), std::vector<std::string>{"Miller-Family"});
    EXPECT_EQ(StoredPassphrase("Miller-Family"), "sunflower42");
    EXPECT_EQ(Page(), -1);
    EXPECT_EQ(sim::Link().ssid, "Miller-Family");
    EXPECT_TRUE(properties_->isVisible());
    EXPECT_EQ(DialogControls(properties_.get(), properties_->SubDialog()), typed);
}

// The user's dialog offers what its own network said, whatever the panel
// loaded meanwhile: an ad hoc WPA-None network with AES.
TEST_F(PanelTest, TheUsersDialogKeepsTheChoicesOfItsOwnLoad) {
    Shown();
    form_->AutoLink_Timer.SetEnabled(false);
    ProfileView.Clear();
    ProfileView.ssid = "GameNight";
    ProfileView.channel = "3";
    ProfileView.networkType = "IBSS";
    ProfileView.authentication = "WPA-None";
    ProfileView.encryption = "AES";
    NewProfileFromView = 1;
    properties_->Open();
    auto* authentication = properties_->findChild<QComboBox*>("Authentication");
    auto* encryption = properties_->findChild<QComboBox*>("Encryption");
    const auto items = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < encryption->count(); ++i)
            out.push_back(encryption->itemText(i).toStdString());
        return out;
    };
    ASSERT_EQ(items(), (std::vector<std::string>{"TKIP", "AES"}));

    Select("CoffeeHouse-Guest");
    panel_->ConnectSelected();
    ASSERT_EQ(sim::Link().ssid, "CoffeeHouse-Guest");

    // The user picks Open System, then WPA-None again.
    for (const char* choice : {"Open System", "WPA-None"}) {
        authentication->setCurrentIndex(authentication->findText(choice));
        emit authentication->activated(authentication->currentIndex());
    }
    EXPECT_EQ(items(), (std::vector<std::string>{"TKIP", "AES"}));
    properties_->hide();
}

// The adapter is unplugged while the user is on the key page or the manual
// page: the no-adapter page covers it, and when the adapter is back (and
// initialised again) the page shows through with what was typed. From the
// scan page the panel surveys again as before.
TEST_F(PanelTest, KeyPageShowsThroughAfterTheAdapterReturns) {
    struct Row {
        const char* name;
        std::function<void()> open;
        int page;
        std::vector<std::pair<const char*, const char*>> typed;  // edit and text
    };
    const Row rows[] = {
        {"key page",
         [&] {
             Select("Miller-Family");
             panel_->ConnectSelected();
             TypeKey("sunflower");
         },
         2,
         {{"Key_Edit", "sunflower"}, {"Key_Edit_Confirm", "sunflower"}}},
        {"manual page",
         [&] {
             panel_->Manual_BtnClick();
             P<QComboBox>("Manual_Auth")->setCurrentIndex(3);
             panel_->Manual_AuthSelect();
             P<QLineEdit>("Manual_SSID")->setText("Attic");
             P<QLineEdit>("Manual_Key")->setText("sunflower");
         },
         4,
         {{"Manual_SSID", "Attic"}, {"Manual_Key", "sunflower"}}},
        {"scan page", [] {}, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shown();
        form_->AutoLink_Timer.SetEnabled(false);
        row.open();
        ASSERT_EQ(Page(), row.page);
        sim::Unplug();
        clock_.RunFor(2100);
        ASSERT_EQ(Page(), 3);
        const std::size_t inits = Count("QZ_Initialize");
        // A network that only a new survey of the panel can list.
        ASSERT_TRUE(sim::ChangeAir(
            [](sim::Air& air) { air.networks.push_back(OpenNetwork("Newcomer", 50, 77)); }));
        sim::Replug();
        for (int step = 0; step < 60 && AdapterReady.load() != 1; ++step)
            clock_.RunFor(100);
        ASSERT_EQ(AdapterReady, 1);
        EXPECT_GT(Count("QZ_Initialize"), inits);
        for (int step = 0; step < 50; ++step) {
            ASSERT_EQ(Page(), row.page) << step * 100 << " ms after the adapter is back";
            clock_.RunFor(100);
        }
        for (const auto& [edit, text] : row.typed)
            EXPECT_EQ(P<QLineEdit>(edit)->text().toStdString(), text) << edit;
        const auto& entries = DisplayScanTable.entries;
        const bool surveyed = std::any_of(entries.begin(), entries.end(),
                                          [](const auto& e) { return e.ssid == "Newcomer"; });
        EXPECT_EQ(surveyed, row.page == 0);
        TearDown();
        SetUp();
    }
}

}  // namespace
