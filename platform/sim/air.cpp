/*
 * Reads an air document (JSON) describing adapters, networks, certificates, a display rectangle
 * and timing into an Air model. It also checks a model built in code. ReadAirFile loads the file
 * within a size limit, and ParseAir parses the JSON and hands the tree to AirReader. AirReader
 * walks the tree top down, fills defaults for absent fields and stops at the first mistake,
 * writing file, line, field path and message into the AirError it was given. CheckAir applies
 * similar limits to an Air not read from a file. The IPv4 and MAC helpers parse and format the
 * text forms used in files and messages.
 */
#include "platform/sim/air.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>

#include "platform/sim/json.h"
#include "platform/text/ascii.h"
#include "platform/text/hex.h"

namespace qz::sim {

namespace {

using json::Value;
using Type = json::Value::Type;

// Caps each rate list, both when read and in CheckAir.
constexpr int kMaxRates = 64;
constexpr std::size_t kMaxChannels = 64;  // the driver's channel list holds 64 bytes
constexpr std::size_t kMaxAdapters = 50;  // what an adapter list record holds

// C0 and C1 control characters and DEL, in the 8-bit texts used inside.
bool HasControl(std::string_view text) {
    // Works on bytes, so after ToLatin1 the range 0x80 to 0x9F means U+0080 to U+009F. Bytes from
    // 0xA0 up pass; for example, é is 0xE9.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    });
}

// The 2.4 GHz channels 1 to 14 and the 5 GHz channels 34 to 196. The gap 15 to 33 is refused; for
// example, 20 is not valid.
bool ValidChannel(int c) {
    return (c >= 1 && c <= 14) || (c >= 34 && c <= 196);
}

// UTF-8 from the file to the 8-bit texts used inside; nullopt above U+00FF.
std::optional<std::string> ToLatin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
            const auto b1 = static_cast<unsigned char>(utf8[++i]);
            out += static_cast<char>(((b & 0x03) << 6) | (b1 & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Reads the air document into the model, stopping at the first mistake.
class AirReader {
public:
    // Keeps a view of the file name and a reference to the caller's error, so both must outlive
    // the reader. Each failing check fills error_ and returns false or nullopt, and callers pass
    // that straight up.
    AirReader(std::string_view file, AirError& error) : file_(file), error_(error) {}

    std::optional<Air> Read(const Value& root) {
        Air air;
        // The top level is checked for unknown members before anything is read, so a misspelt
        // section is reported rather than ignored.
        if (!Members(root, "", {"adapters", "networks", "certificates", "display", "timing"})) {
            return std::nullopt;
        }
        // Timing is read first, over air.timing's presets; if the section is left out, they stay.
        if (const Value* v = root.Find("timing"); v != nullptr && !ReadTiming(*v, air.timing)) {
            return std::nullopt;
        }
        if (const Value* v = root.Find("adapters"); v != nullptr) {
            if (!IsArray(*v, "adapters"))
                return std::nullopt;
            // The count is refused before any adapter is read.
            if (v->items.size() > kMaxAdapters) {
                return Fail(*v, "adapters", "at most 50 adapters fit the adapter list");
            }
            for (std::size_t i = 0; i < v->items.size(); ++i) {
                AdapterSpec a;
                if (!ReadAdapter(v->items[i], Index("adapters", i), a))
                    return std::nullopt;
                // Each new adapter is compared with those already kept, so the second of two equal
                // entries is the one reported. GUIDs are compared without regard to ASCII case.
                for (const AdapterSpec& other : air.adapters) {
                    if (SameTextAscii(other.guid, a.guid)) {
                        return Fail(v->items[i], Index("adapters", i) + ".guid",
                                    "two adapters have this GUID");
                    }
                    if (other.mac == a.mac) {
                        return Fail(v->items[i], Index("adapters", i) + ".mac",
                                    "two adapters have this MAC address");
                    }
                }
                air.adapters.push_back(std::move(a));
            }
        }
        if (const Value* v = root.Find("networks"); v != nullptr) {
            if (!IsArray(*v, "networks"))
                return std::nullopt;
            if (v->items.size() > kMaxNetworks) {
                return Fail(*v, "networks",
                            "at most 10000 networks, found " + std::to_string(v->items.size()));
            }
            // The set finds a repeated BSSID as each network is added. The error is placed on the
            // later network's bssid member, which ReadNetwork has already required to exist.
            std::set<Mac> bssids;
            air.networks.reserve(v->items.size());
            for (std::size_t i = 0; i < v->items.size(); ++i) {
                Network n;
                if (!ReadNetwork(v->items[i], Index("networks", i), n))
                    return std::nullopt;
                if (!bssids.insert(n.bssid).second) {
                    return Fail(*v->items[i].Find("bssid"), Index("networks", i) + ".bssid",
                                "two networks have this BSSID");
                }
                air.networks.push_back(std::move(n));
            }
        }
        if (const Value* v = root.Find("certificates"); v != nullptr) {
            if (!IsArray(*v, "certificates"))
                return std::nullopt;
            for (std::size_t i = 0; i < v->items.size(); ++i) {
                Certificate c;
                const std::string path = Index("certificates", i);
                const Value& item = v->items[i];
                if (!Members(item, path, {"subject", "issuer", "path"}))
                    return std::nullopt;
                if (!Text(item, path, "subject", c.subject, 1, 255, true) ||
                    !Text(item, path, "issuer", c.issuer, 1, 255, true) ||
                    !Text(item, path, "path", c.path, 1, 255, false)) {
                    return std::nullopt;
                }
                // A certificate without a path gets one under CurrentUser\MY named after its
                // subject; for example, subject "VPN Client" gives CurrentUser\MY\VPN Client.
                if (c.path.empty())
                    c.path = "CurrentUser\\MY\\" + c.subject;
                air.certificates.push_back(std::move(c));
            }
        }
        if (const Value* v = root.Find("display"); v != nullptr) {
            DisplayRect r;
            if (!Members(*v, "display", {"left", "top", "right", "bottom"}))
                return std::nullopt;
            // All four edges are required, each from -100000 to 100000. Zero width or height is
            // allowed, since only right before left or bottom before top fails.
            int l = 0, t = 0, rt = 0, b = 0;
            if (!Int(*v, "display", "left", l, -100000, 100000, true) ||
                !Int(*v, "display", "top", t, -100000, 100000, true) ||
                !Int(*v, "display", "right", rt, -100000, 100000, true) ||
                !Int(*v, "display", "bottom", b, -100000, 100000, true)) {
                return std::nullopt;
            }
            if (rt < l || b < t) {
                return Fail(*v, "display", "right and bottom must not lie before left and top");
            }
            r.left = l;
            r.top = t;
            r.right = rt;
            r.bottom = b;
            air.display = r;
        }
        return air;
    }

private:
    // Builds field paths for messages: Index("networks", 3) gives networks[3], and Child of that
    // with "ssid" gives networks[3].ssid. Child of an empty path gives the bare name, for
    // top-level fields.
    static std::string Index(const std::string& path, std::size_t i) {
        return path + "[" + std::to_string(i) + "]";
    }

    static std::string Child(const std::string& path, std::string_view name) {
        return path.empty() ? std::string(name) : path + "." + std::string(name);
    }

    // Returns nullopt_t so that Read can return it directly as an empty optional; Bad wraps it for
    // the bool readers. The line is taken from the value passed, so messages point at the
    // offending value.
    std::nullopt_t Fail(const Value& at, const std::string& field, std::string message) {
        error_.file = std::string(file_);
        error_.line = at.line;
        error_.field = field;
        error_.message = std::move(message);
        return std::nullopt;
    }

    bool Bad(const Value& at, const std::string& field, std::string message) {
        Fail(at, field, std::move(message));
        return false;
    }

    bool IsArray(const Value& v, const std::string& field) {
        // Bad always yields false, so this is true only for an array and otherwise reports the
        // mistake.
        return v.type == Type::Array || Bad(v, field, "expected a list [ ... ]");
    }

    // The value must be an object holding only the named members (and any
    // "_comment", which documents the file).
    bool Members(const Value& v, const std::string& path,
                 std::initializer_list<const char*> names) {
        if (v.type != Type::Object) {
            return Bad(v, path.empty() ? "(document)" : path, "expected an object { ... }");
        }
        for (const json::Member& m : v.members) {
            if (m.key == "_comment")
                continue;
            const bool known =
                std::any_of(names.begin(), names.end(), [&](const char* n) { return m.key == n; });
            if (!known)
                return Bad(m.value, Child(path, m.key), "unknown field");
        }
        return true;
    }

    // A missing field is reported at the object that lacks it, which is in
    // the file, by the object's name.
    const Value* Get(const Value& obj, const std::string& path, const char* name, bool required) {
        const Value* v = obj.Find(name);
        if (v == nullptr && required) {
            Bad(obj, path.empty() ? "(document)" : path,
                std::string("the required field \"") + name + "\" is missing");
        }
        // An absent optional field gives null with no error, and callers then keep their preset.
        return v;
    }

    bool Text(const Value& obj, const std::string& path, const char* name, std::string& out,
              std::size_t minLen, std::size_t maxLen, bool required) {
        const Value* v = Get(obj, path, name, required);
        // Absent and optional leaves out untouched; this is how callers preset defaults such as
        // type "infrastructure".
        if (v == nullptr)
            return !required;
        const std::string field = Child(path, name);
        if (v->type != Type::String)
            return Bad(*v, field, "expected a text in double quotes");
        auto latin1 = ToLatin1(v->text);
        if (!latin1)
            return Bad(*v, field, "only Latin-1 characters are allowed");
        // Length is counted after conversion: é counts once though it takes two UTF-8 bytes.
        if (latin1->size() < minLen || latin1->size() > maxLen) {
            return Bad(*v, field,
                       "expected " + std::to_string(minLen) + " to " + std::to_string(maxLen) +
                           " characters, found " + std::to_string(latin1->size()));
        }
        out = std::move(*latin1);
        return true;
    }

    bool Int(const Value& obj, const std::string& path, const char* name, int& out, int min,
             int max, bool required) {
        const Value* v = Get(obj, path, name, required);
        if (v == nullptr)
            return !required;
        return IntValue(*v, Child(path, name), out, min, max);
    }

    bool IntValue(const Value& v, const std::string& field, int& out, int min, int max) {
        // The number must be integral and within bounds before the cast. For example, a channel of
        // 0 or 197 is refused with the bounds named.
        if (v.type != Type::Number || !v.integral || v.number < min || v.number > max) {
            return Bad(v, field,
                       "expected a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max));
        }
        out = static_cast<int>(v.number);
        return true;
    }

    // Absent leaves out as preset; unlike Get, there is no required form.
    bool Bool(const Value& obj, const std::string& path, const char* name, bool& out) {
        const Value* v = obj.Find(name);
        if (v == nullptr)
            return true;
        if (v->type != Type::Bool)
            return Bad(*v, Child(path, name), "expected true or false");
        out = v->boolean;
        return true;
    }

    bool MacField(const Value& obj, const std::string& path, const char* name, Mac& out) {
        const Value* v = Get(obj, path, name, true);
        if (v == nullptr)
            return false;
        const std::string field = Child(path, name);
        // A value that is not a string gets the same message as a badly shaped address.
        auto mac = v->type == Type::String ? ParseMac(v->text) : std::nullopt;
        if (!mac)
            return Bad(*v, field, "expected a MAC address like 00:1D:0F:A3:5C:72");
        out = *mac;
        return true;
    }

    bool Ipv4Field(const Value& obj, const std::string& path, const char* name,
                   std::uint32_t& out) {
        const Value* v = obj.Find(name);
        if (v == nullptr)
            return true;
        auto ip = v->type == Type::String ? ParseIpv4(v->text) : std::nullopt;
        if (!ip)
            return Bad(*v, Child(path, name), "expected an IPv4 address like 192.168.1.1");
        out = *ip;
        return true;
    }

    bool ReadTiming(const Value& v, Timing& t) {
        if (!Members(v, "timing", {"associateMs", "dhcpMs", "autoIpMs"}))
            return false;
        // Presets come from the current timing, so an omitted member keeps its value.
        int a = static_cast<int>(t.associateMs), d = static_cast<int>(t.dhcpMs),
            z = static_cast<int>(t.autoIpMs);
        if (!Int(v, "timing", "associateMs", a, 0, 600000, false) ||
            !Int(v, "timing", "dhcpMs", d, 0, 600000, false) ||
            !Int(v, "timing", "autoIpMs", z, 0, 600000, false)) {
            return false;
        }
        t.associateMs = a;
        t.dhcpMs = d;
        t.autoIpMs = z;
        return true;
    }

    bool ReadAdapter(const Value& v, const std::string& path, AdapterSpec& a) {
        if (!Members(v, path,
                     {"name", "guid", "mac", "channels", "channelPlan", "driverVersion",
                      "driverDate", "driverKey", "present", "disabled", "apMode"})) {
            return false;
        }
        // The checks short-circuit, so their order decides which mistake is reported first. Text
        // has already fixed the GUID at 38 characters by the time GuidShape looks at its
        // characters.
        if (!Text(v, path, "name", a.name, 1, 199, true) ||
            !Text(v, path, "guid", a.guid, 38, 38, true) || !MacField(v, path, "mac", a.mac) ||
            !Int(v, path, "channelPlan", a.channelPlan, 0, 255, false) ||
            !Text(v, path, "driverVersion", a.driverVersion, 0, 63, false) ||
            !Text(v, path, "driverDate", a.driverDate, 0, 63, false) ||
            !Text(v, path, "driverKey", a.driverKey, 1, 15, false) ||
            !Bool(v, path, "present", a.present) || !Bool(v, path, "disabled", a.disabled) ||
            !Bool(v, path, "apMode", a.apMode)) {
            return false;
        }
        if (!GuidShape(a.guid)) {
            return Bad(*v.Find("guid"), Child(path, "guid"),
                       "expected a GUID like {3F9A6C12-7B4E-4D21-9A8C-2E5B7D1F0C43}");
        }
        const Value* ch = v.Find("channels");
        if (ch == nullptr) {
            // Without a channels member, the adapter gets channels 1 to 13.
            for (int c = 1; c <= 13; ++c)
                a.channels.push_back(static_cast<std::uint8_t>(c));
            return true;
        }
        const std::string field = Child(path, "channels");
        if (!IsArray(*ch, field))
            return false;
        if (ch->items.empty() || ch->items.size() > kMaxChannels) {
            return Bad(*ch, field, "expected 1 to 64 channels");
        }
        for (std::size_t i = 0; i < ch->items.size(); ++i) {
            int c = 0;
            // IntValue bounds the channel to 1 to 196 first. ValidChannel then refuses the gap,
            // and the search refuses a repeat.
            if (!IntValue(ch->items[i], Index(field, i), c, 1, 196))
                return false;
            if (!ValidChannel(c))
                return Bad(ch->items[i], Index(field, i), "not a WLAN channel");
            if (std::find(a.channels.begin(), a.channels.end(), c) != a.channels.end()) {
                return Bad(ch->items[i], Index(field, i), "channel listed twice");
            }
            a.channels.push_back(static_cast<std::uint8_t>(c));
        }
        return true;
    }

    // The shape is {8-4-4-4-12}: indices 9, 14, 19 and 24 must be dashes, and every other index
    // between the braces must be a hex digit.
    static bool GuidShape(const std::string& g) {
        if (g.size() != 38 || g.front() != '{' || g.back() != '}')
            return false;
        for (std::size_t i = 1; i < 37; ++i) {
            const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            if (dash ? g[i] != '-' : !qz::HexDigitValue(g[i]))
                return false;
        }
        return true;
    }

    bool ReadRates(const Value& v, const std::string& field, std::vector<std::uint8_t>& out) {
        if (!IsArray(v, field))
            return false;
        if (v.items.size() > kMaxRates)
            return Bad(v, field, "at most 64 rates");
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            const Value& r = v.items[i];
            // Rates are stored in units of 500 kbit/s: 5.5 Mbit/s gives 11 and 54 gives 108. A
            // value such as 5.2 gives 10.4 units and fails the whole-number test. The top value,
            // 63.5, gives 127, so the top bit stays free for the basic flag.
            const double units = r.number * 2;
            if (r.type != Type::Number || r.number < 0.5 || r.number > 63.5 ||
                units != static_cast<double>(static_cast<int>(units))) {
                return Bad(r, Index(field, i), "expected a rate in Mbit/s from 0.5 to 63.5");
            }
            out.push_back(static_cast<std::uint8_t>(units));
        }
        return true;
    }

    bool ReadNetwork(const Value& v, const std::string& path, Network& n) {
        if (!Members(v, path, {"ssid",       "hidden",   "bssid",       "channel",    "signal",
                               "type",       "mode",     "rates",       "basicRates", "security",
                               "ciphers",    "wepKeys",  "wepKeyIndex", "passphrase", "psk",
                               "identities", "dhcp",     "dhcpRange",   "netmask",    "gateway",
                               "dns",        "internet", "rttMs"})) {
            return false;
        }
        if (!Text(v, path, "ssid", n.ssid, 1, 32, true))
            return false;
        if (HasControl(n.ssid)) {
            // The program shows and stores SSIDs as C texts: a NUL would cut
            // one short, a line break would break its lists.
            return Bad(*v.Find("ssid"), Child(path, "ssid"),
                       "NUL and control characters are not allowed in an SSID");
        }
        if (!Bool(v, path, "hidden", n.hidden) || !MacField(v, path, "bssid", n.bssid) ||
            !Int(v, path, "channel", n.channel, 1, 196, true) ||
            !Int(v, path, "signal", n.signal, 0, 100, true) ||
            !Bool(v, path, "internet", n.internet) ||
            !Int(v, path, "rttMs", n.rttMs, 1, 5000, false)) {
            return false;
        }
        // Int only bounds the channel to 1 to 196; the band gap is refused here.
        if (!ValidChannel(n.channel)) {
            return Bad(*v.Find("channel"), Child(path, "channel"), "not a WLAN channel");
        }
        std::string type = "infrastructure";
        if (!Text(v, path, "type", type, 1, 20, false))
            return false;
        if (type == "infrastructure") {
            n.type = NetworkType::Infrastructure;
        } else if (type == "ibss") {
            n.type = NetworkType::Ibss;
        } else {
            return Bad(*v.Find("type"), Child(path, "type"), "expected infrastructure or ibss");
        }
        if (!ReadMode(v, path, n))
            return false;
        if (!ReadSecurity(v, path, n))
            return false;
        return ReadAddresses(v, path, n);
    }

    bool ReadMode(const Value& v, const std::string& path, Network& n) {
        static const std::pair<const char*, int> kModes[] = {
            {"b", 1}, {"g", 2}, {"a", 3}, {"n", 4}, {"n40", 5}, {"n5", 6}, {"none", 0}};
        // A channel above 14 is 5 GHz, where the default mode is a; otherwise it is g.
        const bool fiveGhz = n.channel > 14;
        std::string mode = fiveGhz ? "a" : "g";
        if (!Text(v, path, "mode", mode, 1, 8, false))
            return false;
        auto it = std::find_if(std::begin(kModes), std::end(kModes),
                               [&](const auto& m) { return mode == m.first; });
        if (it == std::end(kModes)) {
            return Bad(*v.Find("mode"), Child(path, "mode"),
                       "expected one of b, g, a, n, n40, n5, none");
        }
        n.mode = it->second;
        const bool modeFive = n.mode == 3 || n.mode == 6;
        const bool modeTwo = n.mode == 1 || n.mode == 2 || n.mode == 4 || n.mode == 5;
        if ((fiveGhz && modeTwo) || (!fiveGhz && modeFive)) {
            return Bad(*v.Find("mode"), Child(path, "mode"),
                       "mode does not suit the channel's band");
        }
        std::vector<std::uint8_t> rates, basic;
        const Value* r = v.Find("rates");
        const Value* b = v.Find("basicRates");
        if (r != nullptr && !ReadRates(*r, Child(path, "rates"), rates))
            return false;
        if (b != nullptr && !ReadRates(*b, Child(path, "basicRates"), basic))
            return false;
        // Rates get defaults by mode and band only when rates is absent. Basic rates get defaults
        // only when basicRates is absent as well, so a given basicRates is checked against the
        // default rates. For example, mode b on channel 6 gives rates 2, 4, 11, 22, which are 1,
        // 2, 5.5 and 11 Mbit/s.
        if (r == nullptr) {
            // What such an access point typically announces.
            if (n.mode == 1) {
                rates = {2, 4, 11, 22};
            } else if (modeFive || fiveGhz) {
                rates = {12, 18, 24, 36, 48, 72, 96, 108};
            } else {
                rates = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};
            }
            if (b == nullptr) {
                basic = (modeFive || fiveGhz) ? std::vector<std::uint8_t>{12, 24, 48}
                                              : std::vector<std::uint8_t>{2, 4, 11, 22};
            }
        }
        // Every basic rate must appear among the rates. Default basic rates always do, so b is
        // non-null whenever this reports a mistake.
        for (std::size_t i = 0; i < basic.size(); ++i) {
            auto it2 = std::find(rates.begin(), rates.end(), basic[i]);
            if (it2 == rates.end()) {
                return Bad(b->items[i], Index(Child(path, "basicRates"), i),
                           "a basic rate must also be listed in rates");
            }
        }
        for (std::uint8_t rate : rates) {
            const bool isBasic = std::find(basic.begin(), basic.end(), rate) != basic.end();
            // The basic flag is the top bit: 11 (5.5 Mbit/s) as a basic rate becomes 0x8B. The
            // order of the rates list is kept.
            n.rates.push_back(static_cast<std::uint8_t>(rate | (isBasic ? 0x80 : 0)));
        }
        return true;
    }

    bool ReadSecurity(const Value& v, const std::string& path, Network& n) {
        std::string kind = "open";
        if (!Text(v, path, "security", kind, 1, 20, false))
            return false;
        struct KindInfo {
            const char* name;
            Security sec;
            bool wpa, wpa2;
        };
        // The wpa and wpa2 flags record which generations a kind allows. The three PSK kinds share
        // one Security value, and so do the three EAP kinds.
        static const KindInfo kKinds[] = {
            {"open", Security::Open, false, false},
            {"wep", Security::Wep, false, false},
            {"wpa-psk", Security::WpaPsk, true, false},
            {"wpa2-psk", Security::WpaPsk, false, true},
            {"wpa-wpa2-psk", Security::WpaPsk, true, true},
            {"wpa-eap", Security::WpaEap, true, false},
            {"wpa2-eap", Security::WpaEap, false, true},
            {"wpa-wpa2-eap", Security::WpaEap, true, true},
            {"8021x-wep", Security::Dot1xWep, false, false},
            {"wpa-none", Security::WpaNone, false, false},
        };
        auto it = std::find_if(std::begin(kKinds), std::end(kKinds),
                               [&](const KindInfo& k) { return kind == k.name; });
        if (it == std::end(kKinds)) {
            return Bad(*v.Find("security"), Child(path, "security"),
                       "expected one of open, wep, wpa-psk, wpa2-psk, wpa-wpa2-psk, wpa-eap, "
                       "wpa2-eap, wpa-wpa2-eap, 8021x-wep, wpa-none");
        }
        n.security = it->sec;
        n.wpa = it->wpa;
        n.wpa2 = it->wpa2;
        const bool adhoc = n.type == NetworkType::Ibss;
        const bool infraOnly = n.security == Security::WpaPsk || n.security == Security::WpaEap ||
                               n.security == Security::Dot1xWep;
        if (adhoc && infraOnly) {
            return Bad(*v.Find("security"), Child(path, "security"),
                       "an ad hoc network uses open, wep or wpa-none");
        }
        if (!adhoc && n.security == Security::WpaNone) {
            return Bad(*v.Find("security"), Child(path, "security"),
                       "wpa-none is for ad hoc networks");
        }
        // Fields that belong to other kinds are mistakes worth naming.
        auto refuse = [&](const char* name) {
            if (const Value* f = v.Find(name); f != nullptr) {
                return Bad(*f, Child(path, name), "does not apply to security " + kind);
            }
            return true;
        };
        // WPA-None takes ciphers and a key as PSK does. The EAP kinds and 802.1X-WEP take
        // identities, and only wep takes wepKeys.
        const bool usesCiphers = n.security == Security::WpaPsk || n.security == Security::WpaEap ||
                                 n.security == Security::WpaNone;
        const bool usesKey = n.security == Security::WpaPsk || n.security == Security::WpaNone;
        if (!usesCiphers && !refuse("ciphers"))
            return false;
        if (n.security != Security::Wep && (!refuse("wepKeys") || !refuse("wepKeyIndex"))) {
            return false;
        }
        if (!usesKey && (!refuse("passphrase") || !refuse("psk")))
            return false;
        const bool eap = n.security == Security::WpaEap || n.security == Security::Dot1xWep;
        if (!eap && !refuse("identities"))
            return false;

        // Members are read only after every refusal, so a stray member is reported before a
        // missing one.
        if (usesCiphers && !ReadCiphers(v, path, n))
            return false;
        if (n.security == Security::Wep && !ReadWepKeys(v, path, n))
            return false;
        if (usesKey && !ReadPsk(v, path, n))
            return false;
        if (eap && !ReadIdentities(v, path, n))
            return false;
        return true;
    }

    bool ReadCiphers(const Value& v, const std::string& path, Network& n) {
        const Value* c = v.Find("ciphers");
        const std::string field = Child(path, "ciphers");
        if (c == nullptr) {
            // Without a ciphers member, WPA-None takes TKIP alone. Otherwise a WPA kind gets TKIP
            // and a WPA2 kind gets AES, so wpa-wpa2 gets both.
            n.tkip = n.security == Security::WpaNone || n.wpa;
            n.aes = n.security != Security::WpaNone && n.wpa2;
            return true;
        }
        if (!IsArray(*c, field))
            return false;
        if (c->items.empty())
            return Bad(*c, field, "name at least one cipher");
        for (std::size_t i = 0; i < c->items.size(); ++i) {
            const Value& item = c->items[i];
            // A cipher named twice is accepted; it only sets its flag again.
            if (item.type == Type::String && item.text == "tkip") {
                n.tkip = true;
            } else if (item.type == Type::String && item.text == "aes") {
                n.aes = true;
            } else {
                return Bad(item, Index(field, i), "expected tkip or aes");
            }
        }
        if (n.security == Security::WpaNone && n.tkip && n.aes) {
            return Bad(*c, field, "an ad hoc WPA-None network uses one cipher");
        }
        return true;
    }

    bool ReadWepKeys(const Value& v, const std::string& path, Network& n) {
        const Value* k = Get(v, path, "wepKeys", true);
        if (k == nullptr)
            return false;
        const std::string field = Child(path, "wepKeys");
        if (!IsArray(*k, field))
            return false;
        if (k->items.empty() || k->items.size() > 4)
            return Bad(*k, field, "expected 1 to 4 keys");
        for (std::size_t i = 0; i < k->items.size(); ++i) {
            const Value& item = k->items[i];
            // A null leaves that slot empty. For example, [null, "0102030405"] gives only key 1,
            // and wepKeyIndex must then be 1.
            if (item.type == Type::Null)
                continue;
            auto bytes = item.type == Type::String ? qz::HexToBytes(item.text) : std::nullopt;
            // 5, 13 or 16 bytes make 40-, 104- or 128-bit keys, written as 10, 26 or 32 hex
            // digits.
            if (!bytes || (bytes->size() != 5 && bytes->size() != 13 && bytes->size() != 16)) {
                return Bad(item, Index(field, i), "expected 10, 26 or 32 hex digits, or null");
            }
            n.wepKeys[i] = std::move(*bytes);
        }
        if (!Int(v, path, "wepKeyIndex", n.wepKeyIndex, 0, 3, false))
            return false;
        // The chosen index must name a given key. The mistake is placed on wepKeyIndex when it is
        // present, otherwise on the key list.
        if (n.wepKeys[static_cast<std::size_t>(n.wepKeyIndex)].empty()) {
            if (const Value* at = v.Find("wepKeyIndex"); at != nullptr) {
                return Bad(*at, Child(path, "wepKeyIndex"), "the key at this index is not given");
            }
            return Bad(*k, field, "the first key, used without \"wepKeyIndex\", is not given");
        }
        return true;
    }

    bool ReadPsk(const Value& v, const std::string& path, Network& n) {
        const Value* p = v.Find("passphrase");
        const Value* k = v.Find("psk");
        // Exactly one of the two must be given. Neither is reported at the network; both is
        // reported at psk.
        if (p == nullptr && k == nullptr)
            return Bad(v, path, "give either \"passphrase\" or \"psk\"");
        if (p != nullptr && k != nullptr) {
            return Bad(*k, Child(path, "psk"), "give either \"passphrase\" or \"psk\", not both");
        }
        if (p != nullptr) {
            if (!Text(v, path, "passphrase", n.passphrase, 8, 63, true))
                return false;
            for (char c : n.passphrase) {
                // Only 0x20 to 0x7E pass. Latin-1 bytes above 0x7F are negative where char is
                // signed and fail the first test; where char is unsigned they fail the second.
                if (c < 0x20 || c > 0x7E) {
                    return Bad(*p, Child(path, "passphrase"), "only printable ASCII is allowed");
                }
            }
            return true;
        }
        auto bytes = k->type == Type::String ? qz::HexToBytes(k->text) : std::nullopt;
        // A raw key is 32 bytes, written as 64 hex digits, copied into the fixed-size Key32.
        if (!bytes || bytes->size() != 32) {
            return Bad(*k, Child(path, "psk"), "expected 64 hex digits");
        }
        Key32 key{};
        std::copy(bytes->begin(), bytes->end(), key.begin());
        n.psk = key;
        return true;
    }

    bool ReadIdentities(const Value& v, const std::string& path, Network& n) {
        const Value* ids = Get(v, path, "identities", true);
        if (ids == nullptr)
            return false;
        const std::string field = Child(path, "identities");
        if (!IsArray(*ids, field))
            return false;
        if (ids->items.empty())
            return Bad(*ids, field, "name at least one accepted identity");
        for (std::size_t i = 0; i < ids->items.size(); ++i) {
            const std::string ip = Index(field, i);
            const Value& item = ids->items[i];
            Identity id;
            if (!Members(item, ip, {"identity", "password", "certificate"}) ||
                !Text(item, ip, "identity", id.identity, 1, 255, true) ||
                !Text(item, ip, "password", id.password, 0, 255, false) ||
                !Text(item, ip, "certificate", id.certificate, 0, 255, false)) {
                return false;
            }
            n.identities.push_back(std::move(id));
        }
        return true;
    }

    bool ReadAddresses(const Value& v, const std::string& path, Network& n) {
        n.dhcp = n.type == NetworkType::Infrastructure;
        if (!Bool(v, path, "dhcp", n.dhcp))
            return false;
        n.gateway = 0xC0A80101;  // 192.168.1.1
        n.netmask = 0xFFFFFF00;
        if (!Ipv4Field(v, path, "gateway", n.gateway) ||
            !Ipv4Field(v, path, "netmask", n.netmask)) {
            return false;
        }
        const std::uint32_t inverted = ~n.netmask;
        if ((inverted & (inverted + 1)) != 0 || n.netmask == 0) {
            return Bad(*v.Find("netmask"), Child(path, "netmask"), "not a contiguous subnet mask");
        }
        // DNS defaults to the gateway, read only after the gateway is final.
        n.dns = n.gateway;
        if (!Ipv4Field(v, path, "dns", n.dns))
            return false;
        const std::uint32_t net = n.gateway & n.netmask;
        n.dhcpFirst = net | 100;
        n.dhcpLast = net | 199;
        if (const Value* r = v.Find("dhcpRange"); r != nullptr) {
            const std::string field = Child(path, "dhcpRange");
            std::optional<std::uint32_t> a, b;
            if (r->type == Type::Array && r->items.size() == 2 &&
                r->items[0].type == Type::String && r->items[1].type == Type::String) {
                a = ParseIpv4(r->items[0].text);
                b = ParseIpv4(r->items[1].text);
            }
            if (!a || !b)
                return Bad(*r, field, "expected [\"first address\", \"last address\"]");
            if (*a > *b)
                return Bad(*r, field, "the first address lies after the last");
            n.dhcpFirst = *a;
            n.dhcpLast = *b;
        }
        if ((n.dhcpFirst & n.netmask) != net || (n.dhcpLast & n.netmask) != net) {
            if (const Value* r = v.Find("dhcpRange"); r != nullptr) {
                return Bad(*r, Child(path, "dhcpRange"),
                           "the range must lie in the gateway's subnet");
            }
            // The usual range .100 to .199 does not fit this (narrow) subnet.
            const Value* mask = v.Find("netmask");
            return Bad(mask != nullptr ? *mask : v, mask != nullptr ? Child(path, "netmask") : path,
                       "the subnet does not hold the usual DHCP range .100 to .199; give "
                       "\"dhcpRange\"");
        }
        return true;
    }

    std::string_view file_;
    AirError& error_;
};

}  // namespace

std::string AirError::Text() const {
    std::string out = "air file " + file;
    if (line > 0)
        out += ", line " + std::to_string(line);
    if (!field.empty())
        out += ", field " + field;
    return out + ": " + message;
}

AirResult ParseAir(std::string_view text, std::string_view fileName) {
    AirResult result;
    json::Error jerr;
    auto doc = json::Parse(text, jerr);
    // A JSON syntax error carries the parser's line and field. No reader runs, so air stays empty.
    if (!doc) {
        result.error.file = std::string(fileName);
        result.error.line = jerr.line;
        result.error.field = jerr.field;
        result.error.message = jerr.message;
        return result;
    }
    AirReader reader(fileName, result.error);
    // An empty air means the reader stopped at a mistake and has filled result.error.
    result.air = reader.Read(*doc);
    return result;
}

AirResult ReadAirFile(const std::string& path) {
    AirResult refused;
    refused.error.file = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refused.error.message = std::string("cannot be read: ") + std::strerror(errno);
        return refused;
    }
    // Closes fd and builds the message. A size of 0 means the size is not known, and the number is
    // then left out.
    const auto tooLarge = [&](std::uint64_t size) {
        ::close(fd);
        refused.error.message =
            std::string("is ") + (size != 0 ? std::to_string(size) + " bytes, " : "") +
            "larger than an air file may be (" + std::to_string(kMaxAirFileBytes) +
            " bytes, room for " + std::to_string(kMaxNetworks) + " networks)";
        return refused;
    };
    // Refused unread when its size shows; a pipe or a file still growing is
    // cut off at the limit.
    struct stat st {};
    // For a regular file, the size from fstat refuses it before any read. If fstat fails or the
    // file is not regular, the read loop applies the limit instead.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaxAirFileBytes) {
        return tooLarge(static_cast<std::uint64_t>(st.st_size));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            refused.error.message = std::string("cannot be read: ") + std::strerror(err);
            return refused;
        }
        if (n == 0)
            break;
        // The limit is checked before appending: once the next chunk would pass kMaxAirFileBytes,
        // reading stops and the file is refused as too large.
        if (text.size() + static_cast<std::size_t>(n) > kMaxAirFileBytes)
            return tooLarge(0);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ParseAir(text, path);
}

// Checks an Air built in code against limits like the reader's and returns the first problem as
// text, or empty when there is none. Unlike the reader, it compares GUIDs exactly and checks only
// their length, from 11 to 38.
std::string CheckAir(const Air& air) {
    if (air.adapters.size() > kMaxAdapters)
        return "more than 50 adapters";
    std::set<std::string> guids;
    std::set<Mac> macs;
    for (const AdapterSpec& a : air.adapters) {
        if (a.name.empty() || a.name.size() > 199)
            return "adapter name of bad length";
        if (a.guid.size() > 38 || a.guid.size() < 11)
            return "adapter GUID of bad length";
        if (!guids.insert(a.guid).second)
            return "two adapters have GUID " + a.guid;
        if (!macs.insert(a.mac).second)
            return "two adapters have MAC " + FormatMac(a.mac);
        if (a.channels.empty() || a.channels.size() > kMaxChannels)
            return "bad channel list";
        for (int c : a.channels) {
            if (!ValidChannel(c))
                return "adapter channel " + std::to_string(c);
        }
        if (a.driverVersion.size() > 63 || a.driverDate.size() > 63)
            return "driver text too long";
        if (a.driverKey.empty() || a.driverKey.size() > 15)
            return "driver key of bad length";
    }
    if (air.networks.size() > kMaxNetworks)
        return "more than 10000 networks";
    std::set<Mac> bssids;
    for (const Network& n : air.networks) {
        if (n.ssid.empty() || n.ssid.size() > 32)
            return "SSID of bad length: " + n.ssid;
        if (HasControl(n.ssid))
            return "NUL or a control character in an SSID";
        if (!bssids.insert(n.bssid).second)
            return "two networks have BSSID " + FormatMac(n.bssid);
        if (!ValidChannel(n.channel))
            return "network channel " + std::to_string(n.channel);
        if (n.signal < 0 || n.signal > 100)
            return "signal out of 0..100";
        if (n.rates.size() > kMaxRates)
            return "more than 64 rates";
        if (n.wepKeyIndex < 0 || n.wepKeyIndex > 3)
            return "WEP key index out of 0..3";
        for (const auto& k : n.wepKeys) {
            if (k.size() > 16)
                return "WEP key longer than 16 bytes";
        }
        if (n.rttMs < 1)
            return "round-trip time below 1 ms";
    }
    return {};
}

std::string FormatIpv4(std::uint32_t a) {
    char buf[16];
    // The address is held most significant byte first: 0xC0A80101 prints as 192.168.1.1. Fifteen
    // characters plus the NUL fit in buf.
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF,
                  (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t out = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        unsigned v = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            if (++digits > 3 || v > 255)
                return std::nullopt;
            ++i;
        }
        out = (out << 8) | v;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

std::optional<Mac> ParseMac(std::string_view text) {
    Mac mac{};
    // The text must be six hex pairs in 17 characters, with ':' or '-' after each of the first
    // five pairs. Separators may be mixed, so 00-1D:0F:A3:5C:72 is read too.
    if (text.size() != 17)
        return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        auto hi = qz::HexDigitValue(text[at]);
        auto lo = qz::HexDigitValue(text[at + 1]);
        if (!hi || !lo)
            return std::nullopt;
        // The last pair has no separator to check; at i = 5 the index at+2 would be 17, past the
        // text.
        if (i < 5 && text[at + 2] != ':' && text[at + 2] != '-')
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(*hi * 16 + *lo);
    }
    return mac;
}

std::string FormatMac(const Mac& mac) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buf;
}

int ChannelToMhz(int c) {
    // Channel 1 gives 2412 MHz and channel 13 gives 2472; channel 14 stands apart at 2484. Channel
    // 36 gives 5180. Channels 184 to 196 lie at 4.9 GHz, so 184 gives 4920. Anything else, such as
    // 15, gives 0.
    if (c >= 1 && c <= 13)
        return 2407 + 5 * c;
    if (c == 14)
        return 2484;
    if (c >= 34 && c < 184)
        return 5000 + 5 * c;
    if (c >= 184 && c <= 196)
        return 4000 + 5 * c;
    return 0;
}

}  // namespace qz::sim
