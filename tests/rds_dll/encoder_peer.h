// The far end of the encoder library's link for a test: a pseudo-terminal, a TCP listener or
// a UDP socket on the loopback, served by a thread that records every byte the library sends
// and answers as the test asks (the byte protocol's status answer, UECP acknowledgements and
// requested elements, ASCII answers whole or as real lines bring them: in pieces, late, echoed,
// after another question's line; a flood, a peer that hangs up).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "uecp_frame.h"
#include "uecp_message.h"

namespace kem::test {

enum class PeerWire : std::uint8_t { Pty, Tcp, Udp };

enum class AckMode : std::uint8_t {
    Silent,    // never answers a UECP frame
    Positive,  // acknowledges each numbered frame with code 0
    Negative,  // acknowledges each numbered frame with `negativeCode` and its SQC
    Late,      // a positive acknowledgement `lateBy` after the frame
};

enum class AsciiPieces : std::uint8_t { Whole, CrApartFromLf, ByteByByte };

struct PeerBehaviour {
    // The answer to the byte protocol's status query, a 0x30 where a command byte is due (0:
    // none).
    char statusAnswer = 'R';
    AckMode ack = AckMode::Silent;
    std::uint8_t negativeCode = 6;
    std::chrono::milliseconds lateBy{800};
    // A UECP request gets the communication mode element (else it is acknowledged as any frame).
    bool answerRequests = true;
    // Answers are framed with the address and SQC of the frame answered, as an encoder does,
    // or with these (another encoder's answer, an answer to another frame).
    std::optional<std::uint16_t> answerAddress{};
    std::optional<std::uint8_t> answerSequence{};
    // The ASCII command set: each line received is answered with `asciiAnswer` ('+', '!', '-',
    // '/'; 0 none) and a CR LF, a line without '=' (a question) with `asciiValue` instead, each
    // after the line itself when `asciiEcho`. The byte protocol and UECP are not answered then.
    bool ascii = false;
    char asciiAnswer = '+';
    std::string asciiValue = "C201";
    bool asciiEcho = false;
    // By the name in the line: the value a question gets (else asciiValue), the answer a
    // command gets (else asciiAnswer), and a line sent before either (another question's
    // `NAME=value`, say).
    std::map<std::string, std::string> asciiValues{};
    std::map<std::string, char> asciiAnswers{};
    std::map<std::string, std::string> asciiBefore{};
    // A question answered as `NAME=value`.
    bool asciiNamed = false;
    // How the answers go out, as real lines deliver them: whole, with each CR and its LF in
    // writes `asciiGap` apart, or byte by byte `asciiGap` apart.
    AsciiPieces asciiPieces = AsciiPieces::Whole;
    std::chrono::milliseconds asciiGap{5};
    // The answer to the line of this name goes `asciiLateBy` after the line.
    std::string asciiLate{};
    std::chrono::milliseconds asciiLateBy{550};
    // A UECP request for an element with a code here is answered with that element.
    std::map<std::uint8_t, uecp::MessageElement> elementAnswers{};
    bool flood = false;           // sends 'R' as fast as the link takes it, and records nothing
    bool hangUpOnAccept = false;  // TCP: closes each connection as soon as it is accepted
};

class EncoderPeer {
public:
    explicit EncoderPeer(PeerWire wire, PeerBehaviour behaviour = {});
    ~EncoderPeer();
    EncoderPeer(const EncoderPeer&) = delete;
    EncoderPeer& operator=(const EncoderPeer&) = delete;

    // What string setting 1 holds to reach this peer: the pseudo-terminal's path, or
    // tcp://127.0.0.1:PORT, udp://127.0.0.1:PORT.
    [[nodiscard]] std::string port() const;
    // The pseudo-terminal's path (Pty only).
    [[nodiscard]] const std::string& ptyPath() const { return ptyPath_; }

    void setBehaviour(const PeerBehaviour& behaviour);
    // Forgets what was received.
    void reset();
    // The bytes received since reset(), once `count` have come (or after two seconds).
    std::vector<std::uint8_t> bytes(std::size_t count);
    // The UECP frames received since reset(), once `count` have come (or after two seconds).
    std::vector<uecp::ReadResult> frames(std::size_t count);
    // The lines received since reset() (each without its CR), once `count` have come (or after
    // two seconds).
    std::vector<std::string> lines(std::size_t count);
    // Waits (two seconds at most) until the peer has hung up on a connection; true when it has.
    bool waitForHangUp();

private:
    void run();
    void take(int fd, const std::uint8_t* data, std::size_t size, const void* from,
              unsigned fromSize);
    void answer(int fd, const uecp::Bytes& bytes, const void* to, unsigned toSize);
    // One write or send of as much of `bytes` as the line takes now.
    ssize_t send(int fd, std::span<const std::uint8_t> bytes) const;

    PeerWire wire_;
    int master_ = -1;  // Pty: the master side
    int slave_ = -1;   // Pty: held open so that the master never sees a hang-up
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t portNumber_ = 0;
    std::string ptyPath_;

    std::mutex mutex_;
    PeerBehaviour behaviour_;
    std::vector<std::uint8_t> received_;
    uecp::FrameReader reader_;
    // Where the byte protocol's command stream stands: data bytes still due for the command in
    // progress (-1: a text's length byte is next).
    int kemDataDue_ = 0;
    std::string asciiLine_;  // the ASCII line under way

    std::atomic<int> hangUps_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kem::test
