// The Long PS and eRT beside the Latin PS and RadioText: what the library sends for them in each
// protocol, as the emulator logs it, what a receiver that shows UTF-8 reads back on air, where
// their rooms cut them, and a settings file without their keys sending what it always sent.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"
#include "encoder_peer.h"
#include "library_settings.h"
#include "rds_dll.h"
#include "rds_readback.h"
#include "temp_dir.h"
#include "utf8_readback.h"

namespace kem::test {
namespace {

using namespace std::chrono_literals;

// The station's name and a title, as the settings file (UTF-8) and the program (CP1251, the
// library's code page here) hold them.
const std::string kNameUtf8 = "Радио Маяк";
const std::string kTitleUtf8 = "Сейчас: Ария — Дайте мне";
const std::string kNameAnsi = "\xD0\xE0\xE4\xE8\xEE \xCC\xE0\xFF\xEA";
const std::string kTitleAnsi =
    "\xD1\xE5\xE9\xF7\xE0\xF1: \xC0\xF0\xE8\xFF \x97 \xC4\xE0\xE9\xF2\xE5 \xEC\xED\xE5";
const std::string kTextSection = "[Text]\nLongPS=\"Радио Маяк\"\nERT=1\n";

// A text as the emulator's log quotes it: bytes outside printable ASCII as \xHH.
std::string logged(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        }
    }
    return out + "\"";
}

// The program's calls for a title: the PS field and the output text, as StrOutRDS prepared
// them, then on air.
struct Sent {
    std::string ps;
    std::string text;
};
Sent sendNameAndTitle(const std::string& name, const std::string& title) {
    Sent sent{StrOutRDS(name.c_str()), ""};
    EXPECT_EQ(VaroPS(sent.ps.c_str()), RDS_OK);
    sent.text = StrOutRDS(title.c_str());
    EXPECT_EQ(VaroLine(sent.text.c_str()), RDS_OK);
    // On air: the byte protocol's command 60; the others send nothing for it.
    EXPECT_EQ(RDSWrByte(60, 0), RDS_OK);
    return sent;
}

struct ProtocolCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    std::string encoderSection;
    // What the emulator's log shows for the Long PS and the eRT; none: nothing is sent.
    std::vector<std::string> logged;
};

void PrintTo(const ProtocolCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<ProtocolCase> kProtocols = {
    {"ByteProtocol", {}, "[Encoder]\nProtocol=KEM\n", {}},
    {"Uecp",
     {"--protocol", "uecp", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=UECP\n",
     {"LPS " + logged(kNameUtf8), "ODA 6552 group code 24 message 0001",
      "ERT " + logged(kTitleUtf8)}},
    {"UecpAcknowledged",
     {"--protocol", "uecp", "--acknowledge", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=UECP\nAcknowledge=1\n",
     {"LPS " + logged(kNameUtf8), "ODA 6552 group code 24 message 0001",
      "ERT " + logged(kTitleUtf8)}},
    {"Ascii",
     {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0"},
     "[Encoder]\nProtocol=ASCII\n",
     {"ASCII LPS=" + logged(kNameUtf8) + " +", "ASCII ERT=" + logged(kTitleUtf8) + " +"}},
};

class Utf8TextsOnAir : public testing::TestWithParam<ProtocolCase> {};

// With LongPS= and ERT=1 the name and the title reach the emulator in UTF-8 through every
// protocol that carries them, and come back on air as the same UTF-8 in 15A and in eRT's 12A,
// announced in 3A with the UTF-8 bit; the byte protocol has no command for them and sends none.
// The Latin PS and RadioText go on air as before.
TEST_P(Utf8TextsOnAir, TheNameAndTheTitleArriveAsTheirUtf8) {
    const ProtocolCase& c = GetParam();
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    std::vector<std::string> args = c.emulatorArgs;
    args.insert(args.end(), {"--fast", "--start-on-close", "--duration", "40", "--groups", groups});
    EmulatorProcess emulator(dir.path(), args);
    Sent sent;
    {
        LibrarySettings settings(dir, emulator.linkPath());
        settings.append(c.encoderSection + kTextSection);
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN) << RDSLastError();
        sent = sendNameAndTitle(kNameAnsi, kTitleAnsi);
    }
    const std::optional<int> status = emulator.wait(10000ms);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << emulator.standardError();

    const std::string log = readFile(emulator.logPath());
    std::size_t from = 0;
    for (const std::string& line : c.logged) {
        const std::size_t at = log.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << "\nin\n" << log;
        from = at == std::string::npos ? from : at;
    }
    if (c.logged.empty()) {
        EXPECT_EQ(log.find("LPS"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERT"), std::string::npos) << log;
    }

    const std::vector<RdsGroup> stream = parseGroupLines(readFile(groups));
    const Utf8Readback utf8 = readUtf8Texts(stream);
    const ScopedUtcZone utc;
    const Readback latin = readBack(stream);
    EXPECT_EQ(latin.groupErrors, 0u);
    EXPECT_EQ(latin.radioText, sent.text);
    ASSERT_FALSE(latin.ps.empty());
    if (c.logged.empty()) {
        EXPECT_TRUE(utf8.longPs.empty());
        EXPECT_TRUE(utf8.ert.empty());
        EXPECT_EQ(utf8.ertAnnouncements, 0u);
        return;
    }
    ASSERT_EQ(utf8.longPs.size(), 1u);
    EXPECT_EQ(utf8.longPs[0].text, kNameUtf8);
    EXPECT_EQ(utf8.ertGroupCode, 24u);   // 12A
    EXPECT_EQ(utf8.ertMessage, 0x0001);  // UTF-8, left to right
    ASSERT_EQ(utf8.ert.size(), 1u);
    EXPECT_EQ(utf8.ert[0].text, kTitleUtf8);
    // The PS steps through the text (ASCII) or stands as the name (UECP), Latin either way.
    EXPECT_TRUE(latin.ps[0].text.starts_with(sent.ps.substr(0, 8)) ||
                sent.text.starts_with(latin.ps[0].text.substr(0, 8)))
        << latin.ps[0].text;
}

INSTANTIATE_TEST_SUITE_P(Protocols, Utf8TextsOnAir, testing::ValuesIn(kProtocols),
                         [](const auto& row) { return std::string(row.param.name); });

// The rooms cut at a character's end: a Long PS of 41 bytes keeps 31 (the 16th letter would end
// past byte 32), an output text of 101 letters keeps 127 bytes of eRT (the 64th would end past
// 128), though its Latin RadioText holds only 64 characters.
TEST(Utf8TextsLimits, EachRoomIsCutWhereACharacterEnds) {
    TempDir dir;
    const std::string groups = dir.file("groups.txt");
    EmulatorProcess emulator(dir.path(),
                             {"--protocol", "ascii", "--listen", "tcp://127.0.0.1:0", "--fast",
                              "--start-on-close", "--duration", "90", "--groups", groups});
    std::string zhe;  // Ж in UTF-8
    zhe = "\xD0\x96";
    std::string longName = "x";
    for (int i = 0; i < 20; ++i)
        longName += zhe;
    std::string title = "x" + std::string(100, '\xC6');  // Ж in CP1251
    {
        LibrarySettings settings(dir, emulator.linkPath());
        settings.append("[Encoder]\nProtocol=ASCII\n[Text]\nLongPS=" + longName + "\nERT=1\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN) << RDSLastError();
        sendNameAndTitle("KEM FM", title);
    }
    ASSERT_TRUE(emulator.wait(10000ms)) << emulator.standardError();
    std::string keptName = "x";
    std::string keptTitle = "x";
    for (int i = 0; i < 15; ++i)
        keptName += zhe;
    for (int i = 0; i < 63; ++i)
        keptTitle += zhe;
    const std::string log = readFile(emulator.logPath());
    EXPECT_NE(log.find("ASCII LPS=" + logged(keptName) + " +"), std::string::npos) << log;
    EXPECT_NE(log.find("ASCII ERT=" + logged(keptTitle) + " +"), std::string::npos) << log;
    const Utf8Readback utf8 = readUtf8Texts(parseGroupLines(readFile(groups)));
    ASSERT_FALSE(utf8.longPs.empty());
    EXPECT_EQ(utf8.longPs.back().text, keptName);
    ASSERT_FALSE(utf8.ert.empty());
    EXPECT_EQ(utf8.ert.back().text, keptTitle);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
        out << (i ? " " : "") << buffer;
    }
    return out.str();
}

std::string hexOf(const std::string& text) {
    return hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A settings file without the keys (or with them off) sends the bytes it sent before they
// existed, in each protocol; with them, the byte protocol still sends only those.
TEST(Utf8TextsWithoutKeys, TheBytesAreTheBytesOfBefore) {
    const std::vector<std::string> offSections = {"", "[Text]\n", "[Text]\nLongPS=\nERT=0\n"};
    const std::string ps = "Radio Ma";
    const std::string text = StrOutRDS(kTitleAnsi.c_str());
    {
        SCOPED_TRACE("ASCII");
        for (const std::string& off : offSections) {
            SCOPED_TRACE(off);
            TempDir dir;
            PeerBehaviour behaviour;
            behaviour.ascii = true;
            EncoderPeer peer(PeerWire::Pty, behaviour);
            LibrarySettings settings(dir, peer.port());
            settings.append("[Encoder]\nProtocol=ASCII\n" + off);
            ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
            sendNameAndTitle(kNameAnsi, kTitleAnsi);
            ClosePortRDS();
            EXPECT_EQ(peer.lines(5),
                      (std::vector<std::string>{"PI", "PS=" + ps, "DPS1=" + text, "RT1=" + text}));
        }
    }
    {
        SCOPED_TRACE("UECP");
        for (const std::string& off : offSections) {
            SCOPED_TRACE(off);
            TempDir dir;
            EncoderPeer peer(PeerWire::Pty);
            LibrarySettings settings(dir, peer.port());
            settings.append("[Encoder]\nProtocol=UECP\n" + off);
            ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
            sendNameAndTitle(kNameAnsi, kTitleAnsi);
            ClosePortRDS();
            const auto frames = peer.frames(3);
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(hex(frames[0].frame.message), "02 00 00 " + hexOf(ps));
            char mel[8];
            std::snprintf(mel, sizeof mel, "%02X", static_cast<unsigned>(text.size() + 1));
            EXPECT_EQ(hex(frames[1].frame.message),
                      std::string("0A 00 00 ") + mel + " 01 " + hexOf(text));
        }
    }
    {
        SCOPED_TRACE("byte protocol");
        std::vector<std::vector<std::uint8_t>> sent;
        for (const std::string& section : {std::string(), kTextSection}) {
            TempDir dir;
            EncoderPeer peer(PeerWire::Pty);
            LibrarySettings settings(dir, peer.port());
            settings.append(section);
            ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
            sendNameAndTitle(kNameAnsi, kTitleAnsi);
            ClosePortRDS();
            sent.push_back(peer.bytes(1000));
        }
        EXPECT_EQ(hex(sent[1]), hex(sent[0]));
        EXPECT_FALSE(sent[0].empty());
    }
}

// Where eRT's UTF-8 comes from: the text StrOutRDS prepared the line from, even with other texts
// prepared since (the PS, a title's parts); bytes it never prepared go as the RDS characters they
// are, by way of the code page (0x5E, a horizontal bar, is '-' in CP1251).
TEST(Utf8TextsSource, TheErtIsTheTextTheLineWasPreparedFrom) {
    struct Case {
        const char* name;
        std::function<void()> calls;
        std::string ert;
    };
    const std::vector<Case> cases = {
        {"prepared just before",
         [] {
             const std::string line = StrOutRDS(kTitleAnsi.c_str());
             VaroLine(line.c_str());
         },
         kTitleUtf8},
        {"other texts prepared between",
         [] {
             const std::string line = StrOutRDS(kTitleAnsi.c_str());
             const std::string ps = StrOutRDS(kNameAnsi.c_str());
             (void)StrOutRDS("\xC0\xF0\xE8\xFF");
             VaroPS(ps.c_str());
             VaroLine(line.c_str());
         },
         kTitleUtf8},
        {"never prepared", [] { VaroLine("KEM FM \x5E 101.5"); }, "KEM FM - 101.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PeerBehaviour behaviour;
        behaviour.ascii = true;
        EncoderPeer peer(PeerWire::Pty, behaviour);
        LibrarySettings settings(dir, peer.port());
        settings.append("[Encoder]\nProtocol=ASCII\n[Text]\nERT=1\n");
        ASSERT_EQ(OpenPortRDS(), RDS_PORT_OPEN);
        c.calls();
        ClosePortRDS();
        const std::vector<std::string> lines = peer.lines(8);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ERT=" + c.ert);
    }
}

// A switch that can't be read fails the open with a reason, rather than sending or not sending
// eRT by a guess.
TEST(Utf8TextsSettings, AnUnreadableSwitchFailsTheOpen) {
    TempDir dir;
    EncoderPeer peer(PeerWire::Pty);
    LibrarySettings settings(dir, peer.port());
    settings.append("[Text]\nERT=yes\n");
    EXPECT_EQ(OpenPortRDS(), RDS_PORT_NOT_OPENED);
    EXPECT_NE(std::string(RDSLastError()).find("ERT"), std::string::npos) << RDSLastError();
}

}  // namespace
}  // namespace kem::test
